/*
 * The shared store over libpq. Why it is built as it is:
 *
 * - Every change locks its locale's row first (FOR UPDATE), then checks
 *   and writes inside the same transaction, so the bounds of a locale
 *   (5,000 coins, 1,000 nyms present) and "present"/"not_present" hold
 *   across processes; a unique key on (locale, denomination, issuer,
 *   serial, amount) keeps one record of a coin in a locale, and a remove
 *   must delete a row (of two racing removes, the second finds none:
 *   "msg_not_found").
 * - Requests are committed many to a transaction, each under a savepoint
 *   (all or nothing, with its own answer): one flush of the log serves
 *   them all, and nothing is answered before its commit. The requests
 *   made most are one statement each, a function whose exception block
 *   stands for the savepoint, and a batch sends them together (pipeline
 *   mode): one round trip for many requests rather than some ten each.
 * - What a request causes for another process's sessions is a row of the
 *   outbox, written by the same transaction, so it exists if and only if
 *   the change committed; the receiving process is woken by one
 *   pg_notify per commit, whatever the number of rows, and takes its rows
 *   in their order. Per-message notifications would serialise the
 *   commits of every process on PostgreSQL's notify lock.
 * - Texts for this process's own sessions are numbered from the same
 *   sequence and handed over after the commit, never ahead of a row of a
 *   lower number: a locale's texts are numbered while its row is locked,
 *   so every session hears a locale's changes in the order of the commits.
 * - Names and texts are bytea, the bytes nodes send, so any database
 *   encoding serves.
 * - Transactions that change nothing (a talk, a refusal, a list) commit
 *   without waiting for the disk; every change waits (synchronous_commit
 *   on), so an acknowledged change survives a crash of the database too.
 * - The server's totals (10,000 locales, 100,000 coins) are kept in 16
 *   counter rows, each request connection writing one of its own at the
 *   end of its transaction, so transactions running at once never wait
 *   on each other's counts (a row shared by all would make every change
 *   wait for the previous commit's flush); the total is their sum, read
 *   without a lock, and may be passed by the few changes running at once.
 */
#include "pgstore.h"

#include <cmath>
#include <cstring>

#ifdef TESK_LIBPQ

#include <libpq-fe.h>
#include <poll.h>

#ifndef LIBPQ_HAS_PIPELINING
#error "vornd's shared store needs libpq 14 or later (pipeline mode)"
#endif

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <deque>
#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

/* The database's marks: whose it is and the version of its tables. */
const char *const APPLICATION = "vornd";
const char *const SCHEMA_VERSION = "3";
/* Taken while the tables are made or checked, so processes starting
   together do not both make them. "Vorn". */
const char *const SCHEMA_LOCK = "SELECT pg_advisory_xact_lock(1450144366)";
const int SLOTS = 16;
/* Requests one transaction takes at most. */
const size_t BATCH_MAX = 256;
/* A transaction that lost a deadlock or a serialization race, or waited
   too long for a lock, is run again this many times before it counts as
   a failure. */
const int RETRIES = 5;
/* A request that waited too long for a lock another process holds is
   tried again in the next batch this many times (about a second each):
   the holder's own time-outs, or the sweep once its lease has run out,
   let the lock go within a node's wait, and a request is answered rather
   than dropped while they do. */
const int LOCK_RETRIES = 30;
/* Statements sent at once in one round trip, at most: a batch's
   one-statement requests side by side, and the writes at its end. Few
   and small enough (a request's statement is under 1 KiB) that sending
   them never waits for the database to be read from. */
const size_t PIPELINE_MAX = 64;
/* Every transaction is bounded, so a process stopped inside one (a paused
   machine, a cut network) holds up no other: a lock is waited for this
   long before the transaction is run again; a statement runs this long at
   most; a transaction left open by a silent client is ended by the
   database after this long, and its locks with it. Far below the 8 s a
   node waits for an answer. */
const int LOCK_MS = 1000, STATEMENT_MS = 5000, IDLE_MS = 2000;

const char *const SCHEMA =
    "CREATE TABLE vornd_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE process (id SERIAL PRIMARY KEY, lease_until TIMESTAMPTZ NOT NULL);"
    "CREATE TABLE locale (name BYTEA PRIMARY KEY CHECK (octet_length(name) < 128),"
    " maker BYTEA NOT NULL DEFAULT '' CHECK (octet_length(maker) < 128),"
    " coins INTEGER NOT NULL DEFAULT 0, present INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX locale_maker ON locale (maker);"
    "CREATE TABLE coin (seq BIGSERIAL PRIMARY KEY, locale BYTEA NOT NULL REFERENCES locale,"
    " denomination BYTEA NOT NULL CHECK (octet_length(denomination) < 128),"
    " issuer BYTEA NOT NULL CHECK (octet_length(issuer) < 128), serial BIGINT NOT NULL,"
    " amount DOUBLE PRECISION NOT NULL);"
    "CREATE INDEX coin_place ON coin (locale, seq);"
    "CREATE UNIQUE INDEX coin_record ON coin (locale, denomination, issuer, serial, amount);"
    "CREATE TABLE holder (nym BYTEA PRIMARY KEY CHECK (octet_length(nym) < 128),"
    " proc INTEGER NOT NULL REFERENCES process ON DELETE CASCADE, session INTEGER NOT NULL,"
    " addr BIGINT NOT NULL DEFAULT 0, grace_until TIMESTAMPTZ);"
    "CREATE INDEX holder_session ON holder (proc, session);"
    "CREATE TABLE presence (locale BYTEA NOT NULL REFERENCES locale, nym BYTEA NOT NULL, ord BIGSERIAL,"
    " PRIMARY KEY (locale, nym));"
    "CREATE INDEX presence_nym ON presence (nym);"
    "CREATE INDEX presence_order ON presence (locale, ord);"
    "CREATE TABLE outbox (id BIGSERIAL PRIMARY KEY, proc INTEGER NOT NULL REFERENCES process ON DELETE CASCADE,"
    " session INTEGER NOT NULL, text BYTEA NOT NULL);"
    "CREATE INDEX outbox_proc ON outbox (proc, id);"
    "CREATE TABLE total (slot INTEGER PRIMARY KEY, locales BIGINT NOT NULL, coins BIGINT NOT NULL);"
    "INSERT INTO total SELECT g, 0, 0 FROM generate_series(0, 15) g;";

/* The requests most made (add, remove, list), each one statement: a
   function of the connection's own (pg_temp, made when it connects, so the
   tables stay as they are and processes of the last version share them).
   Its exception block makes it whole or nothing, as a savepoint would,
   without the round trips of one. Rows: for a change, the sessions to tell
   (in order of entering); for a list, 'n' rows (nyms present, in order of
   entering) and 'c' rows (coins, in order of arrival); the last row is the
   outcome: a word of the protocol, 'ok', 'not_held' (the nym was freed
   under this process), 'full'/'full_all' (a bound), 'retry STATE' (lost a
   lock or a race: again in the next batch) or 'fail STATE message'. Every
   step locks or reads exactly as the statements it replaces did. */
const char *const FUNCTIONS =
    /* The coins the server holds as this transaction sees them: the sum of
       the counter rows once, then counted by its own adds and removes (a
       savepoint undone undoes its count too); the rows themselves are
       written at its end (see post). */
    "CREATE OR REPLACE FUNCTION pg_temp.vornd_coins_now() RETURNS bigint LANGUAGE plpgsql AS $$"
    " DECLARE c bigint := nullif(current_setting('vornd.coins', true), '')::bigint; BEGIN"
    "  IF c IS NULL THEN SELECT coalesce(sum(coins), 0) INTO c FROM total; END IF;"
    "  RETURN c;"
    " END $$;"
    "CREATE OR REPLACE FUNCTION pg_temp.vornd_count_coins(by_n int) RETURNS void LANGUAGE plpgsql AS $$"
    " BEGIN"
    "  PERFORM set_config('vornd.coins', (pg_temp.vornd_coins_now() + by_n)::text, true);"
    " END $$;"
    /* The coin is written before the bounds are checked, so a coin already
       there is found by the write itself; a bound passed raises, and the
       exception block undoes the write. No one else present: no one to
       tell, and no query for them. */
    "CREATE OR REPLACE FUNCTION pg_temp.vornd_add(me int, s int, who bytea, loc bytea, den bytea, iss bytea,"
    " ser bigint, amt float8, readable boolean, max_coins int, max_all bigint)"
    " RETURNS TABLE (r_word text, r_proc int, r_session int) LANGUAGE plpgsql AS $$"
    " DECLARE n int; pr int; BEGIN"
    "  PERFORM 1 FROM holder WHERE nym = who AND proc = me AND session = s AND grace_until IS NULL FOR KEY SHARE;"
    "  IF NOT FOUND THEN RETURN QUERY SELECT 'not_held', 0, 0; RETURN; END IF;"
    "  SELECT coins, present INTO n, pr FROM locale WHERE name = loc FOR UPDATE;"
    "  IF NOT FOUND THEN RETURN QUERY SELECT 'loc_not_found', 0, 0; RETURN; END IF;"
    "  PERFORM 1 FROM presence WHERE locale = loc AND nym = who;"
    "  IF NOT FOUND THEN RETURN QUERY SELECT 'not_present', 0, 0; RETURN; END IF;"
    "  IF NOT readable THEN RETURN QUERY SELECT 'request_refused', 0, 0; RETURN; END IF;"
    "  INSERT INTO coin (locale, denomination, issuer, serial, amount) VALUES (loc, den, iss, ser, amt)"
    "   ON CONFLICT DO NOTHING;"
    "  IF NOT FOUND THEN RETURN QUERY SELECT 'exists', 0, 0; RETURN; END IF;"
    "  IF n >= max_coins THEN RAISE SQLSTATE 'VRF01'; END IF;"
    "  IF pg_temp.vornd_coins_now() >= max_all THEN RAISE SQLSTATE 'VRF02'; END IF;"
    "  UPDATE locale SET coins = coins + 1 WHERE name = loc;"
    "  PERFORM pg_temp.vornd_count_coins(1);"
    "  IF pr > 1 THEN"
    "   RETURN QUERY SELECT '', h.proc, h.session FROM presence p JOIN holder h ON h.nym = p.nym"
    "    WHERE p.locale = loc AND p.nym <> who ORDER BY p.ord;"
    "  END IF;"
    "  RETURN QUERY SELECT 'ok', 0, 0;"
    " EXCEPTION WHEN SQLSTATE 'VRF01' THEN RETURN QUERY SELECT 'full', 0, 0;"
    " WHEN SQLSTATE 'VRF02' THEN RETURN QUERY SELECT 'full_all', 0, 0;"
    " WHEN lock_not_available OR query_canceled OR deadlock_detected OR serialization_failure THEN"
    "  RETURN QUERY SELECT 'retry ' || SQLSTATE || ' ' || SQLERRM, 0, 0;"
    " WHEN OTHERS THEN RETURN QUERY SELECT 'fail ' || SQLSTATE || ' ' || SQLERRM, 0, 0;"
    " END $$;"
    "CREATE OR REPLACE FUNCTION pg_temp.vornd_remove(me int, s int, who bytea, loc bytea, den bytea, iss bytea,"
    " ser bigint, amt float8)"
    " RETURNS TABLE (r_word text, r_proc int, r_session int) LANGUAGE plpgsql AS $$"
    " DECLARE pr int; BEGIN"
    "  PERFORM 1 FROM holder WHERE nym = who AND proc = me AND session = s AND grace_until IS NULL FOR KEY SHARE;"
    "  IF NOT FOUND THEN RETURN QUERY SELECT 'not_held', 0, 0; RETURN; END IF;"
    "  SELECT present INTO pr FROM locale WHERE name = loc FOR UPDATE;"
    "  IF NOT FOUND THEN RETURN QUERY SELECT 'loc_not_found', 0, 0; RETURN; END IF;"
    "  PERFORM 1 FROM presence WHERE locale = loc AND nym = who;"
    "  IF NOT FOUND THEN RETURN QUERY SELECT 'not_present', 0, 0; RETURN; END IF;"
    "  IF amt IS NULL THEN RETURN QUERY SELECT 'msg_not_found', 0, 0; RETURN; END IF;"
    "  DELETE FROM coin WHERE seq = (SELECT seq FROM coin WHERE locale = loc AND denomination = den"
    "   AND issuer = iss AND serial = ser AND amount = amt LIMIT 1);"
    "  IF NOT FOUND THEN RETURN QUERY SELECT 'msg_not_found', 0, 0; RETURN; END IF;"
    "  UPDATE locale SET coins = coins - 1 WHERE name = loc;"
    "  PERFORM pg_temp.vornd_count_coins(-1);"
    "  IF pr > 1 THEN"
    "   RETURN QUERY SELECT '', h.proc, h.session FROM presence p JOIN holder h ON h.nym = p.nym"
    "    WHERE p.locale = loc AND p.nym <> who ORDER BY p.ord;"
    "  END IF;"
    "  RETURN QUERY SELECT 'ok', 0, 0;"
    " EXCEPTION WHEN lock_not_available OR query_canceled OR deadlock_detected OR serialization_failure THEN"
    "  RETURN QUERY SELECT 'retry ' || SQLSTATE || ' ' || SQLERRM, 0, 0;"
    " WHEN OTHERS THEN RETURN QUERY SELECT 'fail ' || SQLSTATE || ' ' || SQLERRM, 0, 0;"
    " END $$;"
    /* The row is held (shared) while the list is read, so no change of the
       locale commits meanwhile, and the read, a statement after the lock,
       sees every change committed before it: the list shows every change
       whose notices came before it. */
    "CREATE OR REPLACE FUNCTION pg_temp.vornd_list(loc bytea)"
    " RETURNS TABLE (r_word text, r_a bytea, r_b bytea, r_serial bigint, r_amount float8) LANGUAGE plpgsql AS $$"
    " BEGIN"
    "  PERFORM 1 FROM locale WHERE name = loc FOR SHARE;"
    "  IF NOT FOUND THEN RETURN QUERY SELECT 'none', NULL::bytea, NULL::bytea, 0::bigint, 0::float8; RETURN; END IF;"
    "  RETURN QUERY SELECT x.w, x.a, x.b, x.sr, x.am FROM ("
    "   SELECT 'n' w, nym a, NULL::bytea b, 0::bigint sr, 0::float8 am, 0 k, ord o FROM presence WHERE locale = loc"
    "   UNION ALL SELECT 'c', denomination, issuer, serial, amount, 1, seq FROM coin WHERE locale = loc) x"
    "   ORDER BY x.k, x.o;"
    "  RETURN QUERY SELECT 'ok', NULL::bytea, NULL::bytea, 0::bigint, 0::float8;"
    " EXCEPTION WHEN lock_not_available OR query_canceled OR deadlock_detected OR serialization_failure THEN"
    "  RETURN QUERY SELECT 'retry ' || SQLSTATE || ' ' || SQLERRM, NULL::bytea, NULL::bytea, 0::bigint, 0::float8;"
    " WHEN OTHERS THEN"
    "  RETURN QUERY SELECT 'fail ' || SQLSTATE || ' ' || SQLERRM, NULL::bytea, NULL::bytea, 0::bigint, 0::float8;"
    " END $$;";

/* The type of a column that holds bytes. */
const Oid BYTEA = 17;

/* A statement's parameter: bytes (names and texts, as nodes send them,
   stored unchanged whatever the database's encoding), or a number. */
struct pv {
    std::string v;
    bool bytes = true;
    bool null = false;
    pv(std::string s, bool b = true) : v(std::move(s)), bytes(b) {}
};

pv null_value() {
    pv p("", false);
    p.null = true;
    return p;
}

/* Version 1 to 2: a coin is one record per locale (no longer one place
   on the whole server), and a nym's holder keeps its session's address
   and, once that session was dropped, until when the nym waits for it. */
const char *const MIGRATE_1 =
    "ALTER TABLE coin DROP CONSTRAINT IF EXISTS coin_denomination_issuer_serial_key;"
    "CREATE UNIQUE INDEX coin_record ON coin (locale, denomination, issuer, serial, amount);"
    "ALTER TABLE holder ADD COLUMN addr BIGINT NOT NULL DEFAULT 0, ADD COLUMN grace_until TIMESTAMPTZ;"
    "UPDATE vornd_meta SET value = '2' WHERE key = 'version';";

/* Version 2 to 3: names and texts were text in an SQL_ASCII database
   (which keeps any byte but zero as it is); the same bytes move into
   bytea columns. What lives only while processes serve (presences, nym
   holders, the outbox) is dropped: no process of an earlier version may
   be serving then. */
const char *const MIGRATE_2 =
    "DELETE FROM outbox; DELETE FROM presence; DELETE FROM holder; DELETE FROM process;"
    "ALTER TABLE coin DROP CONSTRAINT coin_locale_fkey;"
    "ALTER TABLE presence DROP CONSTRAINT presence_locale_fkey;"
    "ALTER TABLE locale ALTER name TYPE bytea USING convert_to(name, 'SQL_ASCII'),"
    " ALTER maker DROP DEFAULT, ALTER maker TYPE bytea USING convert_to(maker, 'SQL_ASCII'),"
    " ALTER maker SET DEFAULT '';"
    "ALTER TABLE coin ALTER locale TYPE bytea USING convert_to(locale, 'SQL_ASCII'),"
    " ALTER denomination TYPE bytea USING convert_to(denomination, 'SQL_ASCII'),"
    " ALTER issuer TYPE bytea USING convert_to(issuer, 'SQL_ASCII');"
    "ALTER TABLE holder ALTER nym TYPE bytea USING convert_to(nym, 'SQL_ASCII');"
    "ALTER TABLE presence ALTER locale TYPE bytea USING convert_to(locale, 'SQL_ASCII'),"
    " ALTER nym TYPE bytea USING convert_to(nym, 'SQL_ASCII');"
    "ALTER TABLE outbox ALTER text TYPE bytea USING convert_to(text, 'SQL_ASCII');"
    "CREATE INDEX outbox_proc ON outbox (proc, id);"
    "ALTER TABLE coin ADD FOREIGN KEY (locale) REFERENCES locale;"
    "ALTER TABLE presence ADD FOREIGN KEY (locale) REFERENCES locale;"
    "UPDATE vornd_meta SET value = '3' WHERE key = 'version';";

/* One statement's result, cleared when it goes. */
struct pgres {
    PGresult *r = nullptr;
    pgres() = default;
    pgres(const pgres &) = delete;
    pgres &operator=(const pgres &) = delete;
    ~pgres() { PQclear(r); }
    void take(PGresult *n) {
        PQclear(r);
        r = n;
    }
    int rows() const { return r ? PQntuples(r) : 0; }
    /* A value as text; a bytea column's hex form back to its bytes. */
    std::string at(int row, int col) const {
        const char *v = PQgetvalue(r, row, col);
        if (PQftype(r, col) != BYTEA || v[0] != '\\' || v[1] != 'x') return v;
        std::string out;
        for (const char *h = v + 2; h[0] && h[1]; h += 2) out += static_cast<char>(hex(h[0]) * 16 + hex(h[1]));
        return out;
    }
    static int hex(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }
    bool null(int row, int col) const { return PQgetisnull(r, row, col); }
    long changed() const { return r ? atol(PQcmdTuples(r)) : 0; }
};

/* A connection with the error of its last statement; once a statement
   fails the rest are skipped, so a transaction reads as a list of steps. */
struct pq {
    PGconn *c = nullptr;
    bool failed = false;
    std::string why, state;
    pgres res;
    /* Statements prepared on this connection (by their text and the kinds
       of their parameters): parsed and planned once, not per request. A
       connection made again (another backend) has none. */
    std::map<std::string, std::string> prepared;
    int prepared_on = 0;
    /* The counter row its transactions write (see post). */
    int slot = 0;

    bool run(const char *sql, const std::vector<pv> &params = {}) {
        if (failed) return false;
        std::vector<const char *> values;
        std::vector<int> lengths, formats;
        std::vector<Oid> types;
        std::string key = sql;
        for (const pv &p : params) {
            values.push_back(p.null ? nullptr : p.v.c_str());
            lengths.push_back(static_cast<int>(p.v.size()));
            formats.push_back(p.bytes ? 1 : 0);
            types.push_back(p.bytes ? BYTEA : 0);
            key += p.bytes ? 'b' : 'n';
        }
        int n = static_cast<int>(values.size());
        const std::string *name = statement(key, sql, n, types.data());
        if (!name) return false;
        res.take(PQexecPrepared(c, name->c_str(), n, values.data(), lengths.data(), formats.data(), 0));
        return took();
    }
    /* The name of the prepared statement for sql, prepared now if need be. */
    const std::string *statement(const std::string &key, const char *sql, int n, const Oid *types) {
        if (PQbackendPID(c) != prepared_on) {
            prepared.clear();
            prepared_on = PQbackendPID(c);
        }
        auto it = prepared.find(key);
        if (it != prepared.end()) return &it->second;
        /* Unique in the process: another pq may have prepared on this
           connection before. */
        static std::atomic<long> names{0};
        std::string name = "v" + std::to_string(++names);
        res.take(PQprepare(c, name.c_str(), sql, n, types));
        if (!took()) return nullptr;
        return &prepared.emplace(key, name).first->second;
    }
    /* Statements sent together and their results read in order: one
       round trip for all (libpq's pipeline mode). False, with the first
       error, when one failed (those after it were not run). Few and small
       enough that what is sent never waits for results to be read. */
    bool pipeline(const std::vector<std::pair<const char *, const std::vector<pv> *>> &list, std::vector<PGresult *> *out) {
        if (failed) return false;
        std::vector<const std::string *> names;
        for (const auto &st : list) {
            std::string key = st.first;
            std::vector<Oid> types;
            for (const pv &p : *st.second) {
                types.push_back(p.bytes ? BYTEA : 0);
                key += p.bytes ? 'b' : 'n';
            }
            names.push_back(statement(key, st.first, static_cast<int>(types.size()), types.data()));
            if (!names.back()) return false;
        }
        if (!PQenterPipelineMode(c)) return lost_pipeline();
        bool sent = true;
        for (size_t i = 0; sent && i < list.size(); i++) {
            std::vector<const char *> values;
            std::vector<int> lengths, formats;
            for (const pv &p : *list[i].second) {
                values.push_back(p.null ? nullptr : p.v.c_str());
                lengths.push_back(static_cast<int>(p.v.size()));
                formats.push_back(p.bytes ? 1 : 0);
            }
            sent = PQsendQueryPrepared(c, names[i]->c_str(), static_cast<int>(values.size()), values.data(),
                                       lengths.data(), formats.data(), 0) == 1;
        }
        sent = sent && PQpipelineSync(c) == 1;
        bool ok = sent;
        for (size_t i = 0; sent && i < list.size(); i++) {
            PGresult *r = PQgetResult(c);
            if (!r) return lost_pipeline();
            while (PGresult *more = PQgetResult(c)) PQclear(more);
            ExecStatusType st = PQresultStatus(r);
            if (ok && st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
                res.take(r);
                ok = took();
                continue;
            }
            out->push_back(r);
        }
        for (PGresult *r; sent && (r = PQgetResult(c)) != nullptr;) {
            bool sync = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
            PQclear(r);
            if (sync) break;
        }
        if (!sent || !PQexitPipelineMode(c)) return lost_pipeline();
        return ok;
    }
    /* The connection broke in the middle of a pipeline. */
    bool lost_pipeline() {
        failed = true;
        state = "08006";
        why = PQerrorMessage(c);
        while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
        return false;
    }
    /* Statements without parameters (several may be joined by ';'). */
    bool exec(const char *sql) {
        if (failed) return false;
        res.take(PQexec(c, sql));
        return took();
    }
    /* Whether the last statement went through; its error kept when not. */
    bool took() {
        ExecStatusType st = PQresultStatus(res.r);
        if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) return true;
        failed = true;
        const char *code = PQresultErrorField(res.r, PG_DIAG_SQLSTATE);
        state = code ? code : "";
        why = PQerrorMessage(c);
        while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
        return false;
    }
    void reset() {
        failed = false;
        why.clear();
        state.clear();
    }
};

/* A text for one session, numbered in the outbox's order. */
struct letter {
    long long id;
    int session;
    std::string text;
};

/* What a transaction sends and counts, held until its end: texts for this
   process's sessions (handed over once it has committed), texts for
   other processes' sessions (outbox rows written by the transaction, so
   they exist if and only if it commits), and its changes to the server's
   totals, written last to its connection's counter row. */
struct mail {
    std::vector<letter> own;
    std::vector<std::pair<int, letter>> others;
    long long locales = 0, coins = 0;
    /* Held in unsent while the transaction commits: no number of its own
       texts is below it (see post). */
    long long first = 0;
    /* Whether the outbox held rows for this process when it committed:
       they are taken at once, as some may be numbered below its texts. */
    bool drain = true;
    void take(mail &&m) {
        own.insert(own.end(), m.own.begin(), m.own.end());
        others.insert(others.end(), m.others.begin(), m.others.end());
        locales += m.locales;
        coins += m.coins;
    }
};

std::string num(long long n) { return std::to_string(n); }
pv N(long long n) { return pv(num(n), false); }

/* A double as text that reads back as the same double. */
pv exact(double d) {
    char buf[64];
    snprintf(buf, sizeof buf, "%.17g", d);
    return pv(buf, false);
}

std::string channel(int proc) { return "vornd_" + num(proc); }

/* A counter row for the changes made at start (see take_unnameable). */
std::string slot_of(const std::string &loc) {
    unsigned h = 2166136261u;
    for (unsigned char ch : loc) h = (h ^ ch) * 16777619u;
    return num(h % SLOTS);
}

std::string trimmed(std::string why) {
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
    return why;
}

/* The settings every connection needs: texts as bytes, no waiting for the
   disk unless a transaction changes something, every wait bounded, and
   the process's number as the connection's name, so the others can end
   its connections once it is taken for dead (proc 0: not known yet). */
bool setup_conn(PGconn *c, int proc, std::string *why) {
    std::string sql = "SET client_encoding = 'SQL_ASCII'; SET synchronous_commit = off; SET lock_timeout = " +
                      num(LOCK_MS) + "; SET statement_timeout = " + num(STATEMENT_MS) +
                      "; SET idle_in_transaction_session_timeout = " + num(IDLE_MS);
    if (proc) sql += "; SET application_name = 'vornd " + num(proc) + "'; " + FUNCTIONS;
    PGresult *r = PQexec(c, sql.c_str());
    bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    if (!ok) *why = trimmed(PQerrorMessage(c));
    return ok;
}

PGconn *connect_db(const std::string &uri, int proc, std::string *why) {
    PGconn *c = PQconnectdb(uri.c_str());
    if (!c || PQstatus(c) != CONNECTION_OK) {
        *why = c ? trimmed(PQerrorMessage(c)) : "out of memory";
        PQfinish(c);
        return nullptr;
    }
    /* Its notices (a warning, say) are not for vornd's log. */
    PQsetNoticeProcessor(c, [](void *, const char *) {}, nullptr);
    if (!setup_conn(c, proc, why)) {
        PQfinish(c);
        return nullptr;
    }
    return c;
}

} // namespace

/* A request waiting for its batch (r null: a session that ended). */
struct pending {
    int session;
    const vreq *r;
    bool held = false; /* an ended session's nyms wait for its address */
    std::string said;
    int reached = 0; /* texts it sent sessions other than the asker */
    int tries = 0;
    bool done = false;
    /* Its asker waits on this alone, so a batch wakes only its own. */
    std::condition_variable finished;
};

struct vpg {
    std::string uri;
    vpg_settings set;
    int me = 0; /* this process's row */
    vpg_hooks hooks;
    /* The request connections, one for each batcher thread; requests
       wait in the queue for the next batch. */
    std::vector<PGconn *> pool;
    std::vector<std::thread> batchers;
    std::mutex queue_lock;
    std::condition_variable queued;
    std::deque<pending *> queue;
    bool batches_end = false;
    /* Texts for this process's sessions go out in the outbox's order:
       none beyond the first number of a batch that has not been handed
       over yet (see release). */
    std::mutex hand_lock;
    std::multiset<long long> unsent;
    long long seen = 0; /* the highest number taken or given out here */
    std::vector<letter> waiting;
    /* The nyms each session of this process holds, as the database says,
       and the address each session came from. */
    std::mutex held_lock;
    std::map<int, std::set<std::string>> held;
    std::map<int, uint32_t> from;
    /* The listener, the lease's renewal and the sweep of the dead each have
       a connection and a thread of their own: no lock another process
       holds can stop the renewal. */
    PGconn *listen_conn = nullptr, *lease_conn = nullptr, *sweep_conn = nullptr;
    std::thread listener, leaser, sweeper;
    std::atomic<bool> stopping{false}, lost_said{false};
    std::atomic<long long> paused_until{0}; /* for tests: no renewal before then (steady clock, ms) */
    std::mutex stop_lock;
    std::condition_variable stop_wake;
};

namespace {

void lost(vpg *db, const std::string &why) {
    if (db->lost_said.exchange(true)) return;
    if (db->hooks.lost) db->hooks.lost(db->hooks.ctx, why);
}

void note(vpg *db, const std::string &line) {
    if (db->hooks.note) db->hooks.note(db->hooks.ctx, line);
}

/* A connection the database ended (it ended a transaction left open too
   long, or it restarted) is made again with its settings; false when
   the database cannot be reached. */
bool revive(vpg *db, PGconn *c) {
    if (PQstatus(c) == CONNECTION_OK) return true;
    PQreset(c);
    /* Lost in the middle of a pipeline: the new connection has nothing
       pending, and must not stay in pipeline mode for PQexec. */
    if (PQpipelineStatus(c) != PQ_PIPELINE_OFF) PQexitPipelineMode(c);
    std::string why;
    return PQstatus(c) == CONNECTION_OK && setup_conn(c, db->me, &why);
}

/* Tells a session of process proc, once the transaction commits. */
void tell(mail &m, int me, int proc, int session, const std::string &text) {
    if (proc == me) m.own.push_back({0, session, text});
    else m.others.push_back({proc, {0, session, text}});
}

/* Tells every nym present at loc but `who`, on whichever process holds
   it, in the order they entered. */
bool tell_present(pq &q, mail &m, int me, const std::string &loc, const std::string &who, const std::string &text) {
    if (!q.run("SELECT h.proc, h.session FROM presence p JOIN holder h ON h.nym = p.nym"
               " WHERE p.locale = $1 AND p.nym <> $2 ORDER BY p.ord",
               {loc, who}))
        return false;
    for (int i = 0; i < q.res.rows(); i++)
        tell(m, me, atoi(q.res.at(i, 0).c_str()), atoi(q.res.at(i, 1).c_str()), text);
    return true;
}

/* One request on its way: the asker, what it asked, and its log line. */
struct job {
    vpg *db;
    pq &q;
    int session;
    const vreq &r;
    std::string said;
    mail m;
    std::string took; /* a nym this request took for its session */
    /* A one-statement request that undid itself: "STATE message", to be
       run again in the next batch (retry) or reported (fail). */
    std::string retry, fail;
    std::string str(const char *key) const { return vreq_str(r, key); }
};

bool tell_me(job &j, const std::string &text) {
    tell(j.m, j.db->me, j.db->me, j.session, text);
    return true;
}

bool answer(job &j, const char *cmd, const char *error) { return tell_me(j, vornd_ack_text(cmd, j.str("seq"), error)); }

bool tell_present(job &j, const std::string &loc, const std::string &who, const std::string &text) {
    return tell_present(j.q, j.m, j.db->me, loc, who, text);
}

bool bound(job &j, const char *cmd, const std::string &what, const std::string &why) {
    j.said = "refused " + what + ": " + why + " (no_resource)";
    return answer(j, cmd, "no_resource");
}

/* A change's transaction: it waits for the disk at its commit. */
bool begin_change(pq &q) { return q.exec("BEGIN; SET LOCAL synchronous_commit = on"); }

/* The locale's row, locked for this transaction's change; false (with
   nothing read) when there is none. */
bool lock_locale(pq &q, const std::string &loc, const char *how = "FOR UPDATE") {
    std::string sql = std::string("SELECT maker, coins, present FROM locale WHERE name = $1 ") + how;
    return q.run(sql.c_str(), {loc}) && q.res.rows() == 1;
}

bool is_present(pq &q, const std::string &loc, const std::string &id) {
    return q.run("SELECT 1 FROM presence WHERE locale = $1 AND nym = $2", {loc, id}) && q.res.rows() == 1;
}

long long total(pq &q, const char *column) {
    std::string sql = std::string("SELECT sum(") + column + ") FROM total";
    return q.run(sql.c_str()) && q.res.rows() == 1 ? atoll(q.res.at(0, 0).c_str()) : 0;
}

/* Counted at the end of the transaction (see post). */
bool count_total(mail &m, const char *column, int by) {
    (strcmp(column, "locales") ? m.coins : m.locales) += by;
    return true;
}

bool make_locale(job &j, const std::string &id, const std::string &loc) {
    pq &q = j.q;
    const char *a = "ack_make_locale";
    if (!q.run("SELECT 1 FROM locale WHERE name = $1", {loc})) return false;
    if (q.res.rows()) return answer(j, a, "exists");
    if (!q.run("SELECT count(*) FROM locale WHERE maker = $1", {id})) return false;
    if (atoll(q.res.at(0, 0).c_str()) >= static_cast<long long>(VORND_MAX_MADE))
        return bound(j, a, "locale \"" + loc + "\"", "nym \"" + id + "\" has made " + num(VORND_MAX_MADE) + " locales");
    if (total(q, "locales") >= static_cast<long long>(VORND_MAX_LOCALES_ALL))
        return bound(j, a, "locale \"" + loc + "\"", "the server holds " + num(VORND_MAX_LOCALES_ALL) + " locales");
    if (!q.run("INSERT INTO locale (name, maker) VALUES ($1, $2) ON CONFLICT DO NOTHING", {loc, id})) return false;
    if (q.res.changed() != 1) return answer(j, a, "exists"); /* made by another process just now */
    return count_total(j.m, "locales", 1) && answer(j, a, nullptr);
}

uint32_t address_of(vpg *db, int session) {
    std::lock_guard<std::mutex> g(db->held_lock);
    auto f = db->from.find(session);
    return f == db->from.end() ? 0 : f->second;
}

bool enter_locale(job &j, const std::string &id, const std::string &loc) {
    pq &q = j.q;
    const char *a = "ack_enter_locale";
    if (!lock_locale(q, loc)) return !q.failed && answer(j, a, "loc_not_found");
    long present = atol(q.res.at(0, 2).c_str());
    if (is_present(q, loc, id)) return answer(j, a, "present");
    if (q.failed) return false;
    if (present >= static_cast<long>(VORND_MAX_PRESENT))
        return bound(j, a, "nym \"" + id + "\" at \"" + loc + "\"", "the locale holds " + num(VORND_MAX_PRESENT) + " nyms");
    uint32_t addr = address_of(j.db, j.session);
    if (addr) {
        if (!q.run("SELECT count(*) FROM presence p JOIN holder h ON h.nym = p.nym"
                   " WHERE p.locale = $1 AND h.addr = $2 AND h.grace_until IS NULL",
                   {loc, N(addr)}))
            return false;
        if (atol(q.res.at(0, 0).c_str()) >= static_cast<long>(VORND_MAX_PRESENT_PER_ADDRESS))
            return bound(j, a, "nym \"" + id + "\" at \"" + loc + "\"",
                         "its address has " + num(VORND_MAX_PRESENT_PER_ADDRESS) + " nyms there");
    }
    return q.run("INSERT INTO presence (locale, nym) VALUES ($1, $2)", {loc, id}) &&
           q.run("UPDATE locale SET present = present + 1 WHERE name = $1", {loc}) && answer(j, a, nullptr) &&
           tell_present(j, loc, id, vornd_id_notice("id_entered_locale", id, loc));
}

bool leave_locale(job &j, const std::string &id, const std::string &loc) {
    pq &q = j.q;
    const char *a = "ack_leave_locale";
    if (!lock_locale(q, loc)) return !q.failed && answer(j, a, "loc_not_found");
    if (!q.run("DELETE FROM presence WHERE locale = $1 AND nym = $2", {loc, id})) return false;
    if (q.res.changed() != 1) return answer(j, a, "not_present");
    return q.run("UPDATE locale SET present = present - 1 WHERE name = $1", {loc}) && answer(j, a, nullptr) &&
           tell_present(j, loc, id, vornd_id_notice("id_left_locale", id, loc));
}

/* The asker may be present (the node enters to erase); anyone else or any
   coin keeps the locale. */
bool destroy_locale(job &j, const std::string &id, const std::string &loc) {
    pq &q = j.q;
    const char *a = "ack_destroy_locale";
    if (!lock_locale(q, loc)) return !q.failed && answer(j, a, "loc_not_found");
    long coins = atol(q.res.at(0, 1).c_str());
    if (!q.run("SELECT 1 FROM presence WHERE locale = $1 AND nym <> $2 LIMIT 1", {loc, id})) return false;
    if (q.res.rows() || coins) return answer(j, a, "locale_not_empty");
    return q.run("DELETE FROM presence WHERE locale = $1", {loc}) &&
           q.run("DELETE FROM locale WHERE name = $1", {loc}) && count_total(j.m, "locales", -1) &&
           answer(j, a, nullptr);
}

bool refuse_nym(job &j, const std::string &cmd, const char *ackn, const char *word);

/* A statement to run, with its parameters. */
struct stmt {
    const char *sql = nullptr;
    std::vector<pv> params;
};

/* The outcome of one of the one-statement requests (see FUNCTIONS), in
   q.res; *word is it. False when there is nothing more to do: the request
   undid itself (retry or fail set), or its nym was freed under this
   process (refused, as still_held would). */
bool outcome(job &j, std::string *word) {
    pq &q = j.q;
    if (q.res.rows() == 0) {
        j.fail = "XX000 no outcome";
        return false;
    }
    *word = q.res.at(q.res.rows() - 1, 0);
    if (!word->compare(0, 6, "retry ")) j.retry = word->substr(6);
    else if (!word->compare(0, 5, "fail ")) j.fail = word->substr(5);
    else if (*word != "not_held") return true;
    else {
        {
            std::lock_guard<std::mutex> g(j.db->held_lock);
            j.db->held[j.session].erase(j.str("id"));
        }
        std::string cmd = j.str("cmd");
        refuse_nym(j, cmd, vornd_ack_name(cmd), "bad_id");
    }
    return false;
}

/* Tells the sessions a change's function named (every row but its last). */
void tell_rows(job &j, const std::string &text) {
    for (int i = 0; i + 1 < j.q.res.rows(); i++)
        tell(j.m, j.db->me, atoi(j.q.res.at(i, 1).c_str()), atoi(j.q.res.at(i, 2).c_str()), text);
}

/* A coin's fields as the functions take them; an unreadable coin's as
   nothing (the function refuses it before it looks at them). */
std::vector<pv> coin_params(job &j, const vcoin *k) {
    std::vector<pv> v = {N(j.db->me), N(j.session), j.str("id"), j.str("locale")};
    if (k) v.insert(v.end(), {k->denom, k->issuer, N(k->serial), exact(k->amount)});
    else v.insert(v.end(), {std::string(), std::string(), N(0), pv("0", false)});
    return v;
}

/* The statement of a one-statement request. */
stmt one_statement_of(job &j) {
    std::string cmd = j.str("cmd");
    stmt st;
    if (cmd == "list_locale") {
        st.sql = "SELECT r_word, r_a, r_b, r_serial, r_amount FROM pg_temp.vornd_list($1)";
        st.params = {j.str("locale")};
    } else if (cmd == "add_msg") {
        vcoin k;
        bool readable = vornd_readable_coin(j.r, &k);
        st.sql = "SELECT r_word, r_proc, r_session FROM pg_temp.vornd_add($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)";
        st.params = coin_params(j, readable ? &k : nullptr);
        st.params.insert(st.params.end(),
                         {pv(readable ? "t" : "f", false), N(VORND_MAX_COINS), N(VORND_MAX_COINS_ALL)});
    } else {
        vcoin k = vornd_request_coin(j.r);
        st.sql = "SELECT r_word, r_proc, r_session FROM pg_temp.vornd_remove($1, $2, $3, $4, $5, $6, $7, $8)";
        st.params = coin_params(j, &k);
        if (!std::isfinite(k.amount)) st.params[7] = null_value(); /* no coin has such an amount */
    }
    return st;
}

void list_done(job &j) {
    pq &q = j.q;
    std::string seq = j.str("seq"), word;
    if (!outcome(j, &word)) return;
    if (word != "ok") {
        tell_me(j, vornd_content_list(seq, nullptr, nullptr));
        return;
    }
    std::vector<std::string> present;
    std::vector<vcoin> coins;
    for (int i = 0; i + 1 < q.res.rows(); i++) {
        if (q.res.at(i, 0) == "n") present.push_back(q.res.at(i, 1));
        else
            coins.push_back({q.res.at(i, 1), q.res.at(i, 2), atol(q.res.at(i, 3).c_str()),
                             strtod(q.res.at(i, 4).c_str(), nullptr)});
    }
    tell_me(j, vornd_content_list(seq, &present, &coins));
}

void add_done(job &j) {
    const char *a = "ack_added_msg";
    std::string loc = j.str("locale"), word;
    if (!outcome(j, &word)) return;
    if (word == "full") {
        bound(j, a, "coin in \"" + loc + "\"", "the locale holds " + num(VORND_MAX_COINS) + " coins");
    } else if (word == "full_all") {
        bound(j, a, "coin in \"" + loc + "\"", "the server holds " + num(VORND_MAX_COINS_ALL) + " coins");
    } else if (word != "ok") {
        answer(j, a, word.c_str());
    } else {
        vcoin k;
        vornd_readable_coin(j.r, &k);
        count_total(j.m, "coins", 1);
        answer(j, a, nullptr);
        tell_rows(j, vornd_coin_notice("id_added_msg", j.str("id"), loc, k));
    }
}

void remove_done(job &j) {
    const char *a = "ack_removed_msg";
    std::string loc = j.str("locale"), word;
    if (!outcome(j, &word)) return;
    if (word != "ok") {
        answer(j, a, word.c_str());
        return;
    }
    count_total(j.m, "coins", -1);
    answer(j, a, nullptr);
    tell_rows(j, vornd_coin_notice("id_removed_msg", j.str("id"), loc, vornd_request_coin(j.r)));
}

/* What a one-statement request's result means (in q.res). One record of
   a coin in a locale; the same coin may lie in another (see rules.cpp: no
   one can block another's coin). */
void one_statement_done(job &j) {
    std::string cmd = j.str("cmd");
    if (cmd == "list_locale") list_done(j);
    else if (cmd == "add_msg") add_done(j);
    else remove_done(j);
}

bool run_one_statement(job &j) {
    stmt st = one_statement_of(j);
    if (!j.q.run(st.sql, st.params)) return false;
    one_statement_done(j);
    return true;
}

/* Talk changes nothing: one statement, told only when the speaker is
   present. */
bool say_at_locale(job &j, const std::string &id, const std::string &loc) {
    pq &q = j.q;
    if (!is_present(q, loc, id)) return !q.failed;
    return tell_present(j, loc, id, vornd_heard(id, loc, j.str("utterance")));
}

/* Relayed unchanged to whichever process holds `dest`. */
bool relay(job &j) {
    pq &q = j.q;
    std::string dest = j.str("dest");
    if (!q.run("SELECT proc, session FROM holder WHERE nym = $1 AND grace_until IS NULL", {dest})) return false;
    if (q.res.rows() == 1) {
        tell(j.m, j.db->me, atoi(q.res.at(0, 0).c_str()), atoi(q.res.at(0, 1).c_str()), j.r.text);
        return true;
    }
    if (j.str("reply") == "y") {
        j.said = vornd_dropped_reply(dest);
        return true;
    }
    return tell_me(j, vornd_reply_error(j.str("seq"), &dest, "ID_not_found"));
}

/* A request refused for its nym: a message gets a reply, a request its
   acknowledgement, each with the error word. */
bool refuse_nym(job &j, const std::string &cmd, const char *ackn, const char *word) {
    if (cmd == "msg") return tell_me(j, vornd_reply_error(j.str("seq"), nullptr, word));
    return !ackn || answer(j, ackn, word);
}

/* The session that first uses a nym holds it, in the database for every
   process to see; false (with the refusal sent) when it may not use it. */
bool holds(job &j, const std::string &cmd, const char *ackn, const std::string &id, bool *may) {
    *may = false;
    {
        std::lock_guard<std::mutex> g(j.db->held_lock);
        std::set<std::string> &mine = j.db->held[j.session];
        if (mine.count(id)) return *may = true;
        if (mine.size() >= VORND_MAX_NYMS) {
            j.said = vornd_too_many_nyms(id);
            return refuse_nym(j, cmd, ackn, "no_resource");
        }
    }
    /* Free, or waiting for its dropped session's address: this one's, or
       no longer. */
    if (!j.q.run("INSERT INTO holder (nym, proc, session, addr) VALUES ($1, $2, $3, $4) ON CONFLICT (nym) DO UPDATE"
                 " SET proc = EXCLUDED.proc, session = EXCLUDED.session, addr = EXCLUDED.addr, grace_until = NULL"
                 " WHERE holder.grace_until IS NOT NULL AND (holder.grace_until <= now() OR holder.addr = EXCLUDED.addr)",
                 {id, N(j.db->me), N(j.session), N(address_of(j.db, j.session))}))
        return false;
    if (j.q.res.changed() != 1) {
        if (!j.q.run("SELECT 1 FROM holder WHERE nym = $1 AND grace_until IS NOT NULL", {id})) return false;
        if (j.q.res.rows()) j.said = "refused nym \"" + id + "\": held for the address of its dropped session (bad_id)";
        return refuse_nym(j, cmd, ackn, "bad_id");
    }
    j.took = id; /* the session's once this commits */
    return *may = true;
}

/* Whether the session still holds the nym, and it stays so until the
   commit: a process that was stalled past its lease may find that the
   others freed its nyms, and must not change anything in their name. */
bool still_held(job &j, const std::string &id) {
    if (!j.q.run("SELECT 1 FROM holder WHERE nym = $1 AND proc = $2 AND session = $3 AND grace_until IS NULL"
                 " FOR KEY SHARE",
                 {id, N(j.db->me), N(j.session)}))
        return false;
    if (j.q.res.rows() == 1) return true;
    std::lock_guard<std::mutex> g(j.db->held_lock);
    j.db->held[j.session].erase(id);
    return false;
}

bool changes(const std::string &cmd) { return cmd != "list_locale" && cmd != "say_at_locale" && cmd != "msg"; }

/* The requests that are one statement, a function that checks the holder
   itself (see FUNCTIONS). */
bool one_statement(const std::string &cmd) {
    return cmd == "add_msg" || cmd == "remove_msg" || cmd == "list_locale";
}

/* A request that needs no savepoint: one statement, undone whole by the
   function's own exception block, and a nym its session holds already
   (taking one is a statement of its own). */
bool bare(vpg *db, const pending *p) {
    if (!p->r || !one_statement(vreq_str(*p->r, "cmd"))) return false;
    std::lock_guard<std::mutex> g(db->held_lock);
    auto it = db->held.find(p->session);
    return it != db->held.end() && it->second.count(vreq_str(*p->r, "id"));
}

/* Whether the request is well formed; when not, its refusal is told. */
bool checked(job &j) {
    std::vector<vout> early;
    std::string refused = vornd_check_request(j.r, &early, j.session);
    if (refused.empty()) return true;
    j.said = refused;
    for (const vout &o : early) tell_me(j, o.text);
    return false;
}

bool run_request(job &j) {
    if (!checked(j)) return true;
    std::string cmd = j.str("cmd"), id = j.str("id"), loc = j.str("locale");
    bool may;
    if (!holds(j, cmd, vornd_ack_name(cmd), id, &may) || !may) return !j.q.failed;
    if (changes(cmd) && !one_statement(cmd) && !still_held(j, id)) return !j.q.failed && refuse_nym(j, cmd, vornd_ack_name(cmd), "bad_id");
    bool ok;
    if (cmd == "make_locale") ok = make_locale(j, id, loc);
    else if (cmd == "enter_locale") ok = enter_locale(j, id, loc);
    else if (cmd == "leave_locale") ok = leave_locale(j, id, loc);
    else if (cmd == "destroy_locale") ok = destroy_locale(j, id, loc);
    else if (one_statement(cmd)) ok = run_one_statement(j);
    else if (cmd == "say_at_locale") ok = say_at_locale(j, id, loc);
    else ok = relay(j);
    return ok;
}

bool transient_state(const std::string &state);
bool transient(const pq &q) { return transient_state(q.state); }

/* The connection was lost before the transaction could have committed
   (anywhere but its COMMIT, or ended by the database for idling inside
   it): running it again on a new connection cannot do it twice. */
bool lost_before_commit(const pq &q, bool committing) {
    return PQstatus(q.c) != CONNECTION_OK && (!committing || q.state == "25P03");
}

/* Frees what the sessions of process proc hold (session < 0: all of
   them): every locale one of their nyms is present at loses them all at
   once, and the nyms that stay are told of each, in order of entering.
   Locale rows are locked in name order, so two of these cannot deadlock. */
bool free_sessions(pq &q, mail &m, int me, int proc, int session, bool held = false) {
    std::vector<pv> who = {N(proc), N(session)};
    const char *mine = "h.proc = $1 AND ($2::int < 0 OR h.session = $2::int)";
    std::string sql = std::string("SELECT p.locale, p.nym FROM presence p JOIN holder h ON h.nym = p.nym WHERE ") +
                      mine + " ORDER BY p.locale, p.ord";
    if (!q.run(sql.c_str(), who)) return false;
    std::vector<std::pair<std::string, std::string>> leaving;
    for (int i = 0; i < q.res.rows(); i++) leaving.emplace_back(q.res.at(i, 0), q.res.at(i, 1));
    std::map<std::string, int> per_locale;
    for (const auto &l : leaving) per_locale[l.first]++;
    for (const auto &l : per_locale)
        if (!lock_locale(q, l.first) && q.failed) return false;
    sql = std::string("DELETE FROM presence p USING holder h WHERE h.nym = p.nym AND ") + mine;
    if (!q.run(sql.c_str(), who)) return false;
    for (const auto &l : per_locale)
        if (!q.run("UPDATE locale SET present = present - $2 WHERE name = $1", {l.first, N(l.second)})) return false;
    for (const auto &l : leaving)
        if (!tell_present(q, m, me, l.first, l.second, vornd_id_notice("id_left_locale", l.second, l.first))) return false;
    if (held) {
        sql = std::string("UPDATE holder h SET grace_until = now() + $3::int * interval '1 millisecond' WHERE ") + mine;
        who.push_back(N(VORND_GRACE_MS));
    } else {
        sql = std::string("DELETE FROM holder h WHERE ") + mine;
    }
    return q.run(sql.c_str(), who);
}

/* Hands over, in the outbox's order, every waiting text numbered below
   the first of any batch not yet handed over: a text of a later commit
   about a locale is numbered after the texts of the earlier commits about
   it (its transaction numbered its texts while holding the locale's row),
   so every session hears a locale's changes in the order of the commits.
   Under hand_lock. */
void release(vpg *db) {
    std::sort(db->waiting.begin(), db->waiting.end(), [](const letter &a, const letter &b) { return a.id < b.id; });
    long long below = db->unsent.empty() ? LLONG_MAX : *db->unsent.begin();
    size_t n = 0;
    for (; n < db->waiting.size() && db->waiting[n].id < below; n++)
        if (db->hooks.deliver) db->hooks.deliver(db->hooks.ctx, db->waiting[n].session, db->waiting[n].text);
    db->waiting.erase(db->waiting.begin(), db->waiting.begin() + static_cast<long>(n));
}

/* Takes this process's rows of the outbox (what the others' commits sent
   to its sessions) and hands them over. A failure leaves them for the
   next time. */
bool drain(vpg *db, pq &q) {
    std::lock_guard<std::mutex> g(db->hand_lock);
    q.reset();
    bool ok = q.run("WITH d AS (DELETE FROM outbox WHERE proc = $1 RETURNING id, session, text)"
                    " SELECT id, session, text FROM d ORDER BY id",
                    {N(db->me)});
    if (ok)
        for (int i = 0; i < q.res.rows(); i++) {
            db->waiting.push_back({atoll(q.res.at(i, 0).c_str()), atoi(q.res.at(i, 1).c_str()), q.res.at(i, 2)});
            db->seen = std::max(db->seen, db->waiting.back().id);
        }
    q.reset();
    release(db);
    return ok;
}

/* The end of a transaction and its COMMIT, in one round trip: the totals
   it changed, in its connection's counter row; the others' texts as
   outbox rows, with one wake-up to each process that has some; numbers
   for this process's texts. Until it has committed, no text of this
   process numbered above any it has seen goes out (first, in unsent): a
   number its transaction takes is above them all, and a text about one of
   its locales numbered after its own comes from a later commit. */
bool post(vpg *db, pq &q, mail &m) {
    std::vector<std::pair<const char *, std::vector<pv>>> sts;
    if (m.locales || m.coins)
        sts.push_back({"UPDATE total SET locales = locales + $2, coins = coins + $3 WHERE slot = $1",
                       {N(q.slot), N(m.locales), N(m.coins)}});
    std::set<int> woken;
    for (const auto &o : m.others) {
        sts.push_back({"INSERT INTO outbox (proc, session, text) VALUES ($1, $2, $3)",
                       {N(o.first), N(o.second.session), o.second.text}});
        if (woken.insert(o.first).second) sts.push_back({"SELECT pg_notify($1, '')", {pv(channel(o.first), false)}});
    }
    bool own = !m.own.empty();
    if (own) {
        sts.push_back({"SELECT nextval(pg_get_serial_sequence('outbox', 'id')) FROM generate_series(1, $1)",
                       {N(static_cast<long long>(m.own.size()))}});
        /* Read while every locale it changed is still held. */
        sts.push_back({"SELECT EXISTS (SELECT 1 FROM outbox WHERE proc = $1)", {N(db->me)}});
        std::lock_guard<std::mutex> g(db->hand_lock);
        m.first = db->seen + 1;
        db->unsent.insert(m.first);
    }
    sts.push_back({"COMMIT", {}});
    /* Sent in rounds small enough that sending never waits for reading;
       the last round's results are kept. */
    std::vector<PGresult *> out;
    /* The first round takes what is left over, so the last one holds the
       statements whose results are read. */
    size_t round = sts.size() % PIPELINE_MAX ? sts.size() % PIPELINE_MAX : PIPELINE_MAX;
    for (size_t from = 0; from < sts.size(); from += round, round = PIPELINE_MAX) {
        for (PGresult *r : out) PQclear(r);
        out.clear();
        std::vector<std::pair<const char *, const std::vector<pv> *>> list;
        for (size_t i = from; i < sts.size() && i < from + round; i++) list.emplace_back(sts[i].first, &sts[i].second);
        if (!q.pipeline(list, &out)) break;
    }
    bool ok = !q.failed;
    if (ok && own) {
        pgres numbers, waits;
        numbers.take(out[out.size() - 3]);
        waits.take(out[out.size() - 2]);
        out[out.size() - 3] = out[out.size() - 2] = nullptr;
        for (size_t i = 0; i < m.own.size(); i++) m.own[i].id = atoll(numbers.at(static_cast<int>(i), 0).c_str());
        m.drain = waits.at(0, 0) == "t";
        std::lock_guard<std::mutex> g(db->hand_lock);
        db->seen = std::max(db->seen, m.own.back().id);
    }
    for (PGresult *r : out) PQclear(r);
    return ok;
}

/* After the COMMIT (sent: true) or a failure: this process's texts go out
   with what the others sent before them, when there was any. */
void hand_over(vpg *db, pq &q, mail &m, bool sent) {
    if (!m.first) return;
    {
        std::lock_guard<std::mutex> g(db->hand_lock);
        db->unsent.erase(db->unsent.find(m.first));
        m.first = 0;
        if (sent) db->waiting.insert(db->waiting.end(), m.own.begin(), m.own.end());
    }
    if (sent && m.drain) drain(db, q);
    else {
        std::lock_guard<std::mutex> g(db->hand_lock);
        release(db);
    }
}

/* Runs steps as one transaction, again when it lost a race; false with
   the reason when it failed for good. The steps fill m, which is posted
   before the COMMIT and handed over after it. */
template <class F> bool transaction(vpg *db, pq &q, mail &m, F steps) {
    for (int attempt = 0;; attempt++) {
        q.reset();
        m = mail();
        bool committing = false;
        bool ok = steps() && (committing = true, post(db, q, m));
        hand_over(db, q, m, ok);
        if (ok) return true;
        std::string why = q.why, state = q.state;
        bool again = transient(q) || (lost_before_commit(q, committing) && revive(db, q.c));
        q.reset();
        if (PQstatus(q.c) == CONNECTION_OK) q.exec("ROLLBACK");
        q.why = why;
        q.state = state;
        q.failed = true;
        if (!again || attempt + 1 >= RETRIES) return false;
    }
}

/* Lost a deadlock or a serialization race, or waited too long for a lock
   or a statement: worth running again. */
bool transient_state(const std::string &state) {
    return state == "40P01" || state == "40001" || state == "55P03" || state == "57014";
}

/* The locale a request is about: a batch takes locales in name order, so
   two batches seldom wait on each other in opposite orders. */
std::string about(const pending *p) { return p->r ? vreq_str(*p->r, "locale") : std::string(); }

/* How a request ended: its texts join the transaction's, or it goes to
   the next batch (it lost a lock or a race), or it is reported. done:
   its steps ran (undone: "STATE message" when it undid itself); when not,
   q holds the failure. False when the transaction cannot go on. */
bool settle(pq &q, mail &m, pending *p, bool alone, bool done, mail &mine, const std::string &undone, bool retry,
            std::string &took, std::vector<pending *> &again) {
    if (done && undone.empty()) {
        p->reached = static_cast<int>(mine.others.size()) +
                     static_cast<int>(std::count_if(mine.own.begin(), mine.own.end(),
                                                    [p](const letter &l) { return l.session != p->session; }));
        m.take(std::move(mine));
        return alone || q.exec("RELEASE SAVEPOINT r");
    }
    if (!done && (alone || PQstatus(q.c) != CONNECTION_OK)) return false;
    std::string why = q.why, state = q.state;
    if (done) {
        state = undone.substr(0, 5);
        why = undone.size() > 6 ? undone.substr(6) : undone;
    }
    q.reset();
    took.clear();
    if (!alone && !q.exec("ROLLBACK TO SAVEPOINT r")) return false;
    bool locked = state == "55P03" || state == "57014";
    if ((retry || (!done && transient_state(state))) && ++p->tries < (locked ? LOCK_RETRIES : RETRIES))
        again.push_back(p);
    else
        p->said = "not answered: the database failed: " + why;
    return true;
}

/* One request of a batch under its own savepoint (none for a bare one):
   all or nothing, with its own answer. False when the transaction cannot
   go on. */
bool run_one(vpg *db, pq &q, mail &m, pending *p, std::string &took, std::vector<pending *> &again) {
    p->said.clear();
    p->reached = 0;
    took.clear();
    bool alone = bare(db, p);
    if (!alone && !q.exec("SAVEPOINT r")) return false;
    if (!p->r) {
        mail mine;
        bool done = free_sessions(q, mine, db->me, db->me, p->session, p->held);
        return settle(q, m, p, alone, done, mine, {}, false, took, again);
    }
    job j{db, q, p->session, *p->r, {}, {}, {}, {}, {}};
    bool done = run_request(j);
    p->said = j.said;
    took = j.took;
    return settle(q, m, p, alone, done, j.m, j.retry.empty() ? j.fail : j.retry, !j.retry.empty(), took, again);
}

/* Bare requests batch[from, to): their statements sent together, their
   results taken in order. False when the transaction cannot go on. */
bool run_bare(vpg *db, pq &q, mail &m, std::vector<pending *> &batch, size_t from, size_t to,
              std::vector<std::string> &took, std::vector<pending *> &again, const std::vector<const char *> &first) {
    std::vector<job> jobs;
    jobs.reserve(to - from);
    std::vector<stmt> sts;
    std::vector<int> at(to - from, -1);
    for (size_t k = from; k < to; k++) {
        pending *p = batch[k];
        p->said.clear();
        p->reached = 0;
        took[k].clear();
        jobs.push_back(job{db, q, p->session, *p->r, {}, {}, {}, {}, {}});
        if (!checked(jobs.back())) continue;
        at[k - from] = static_cast<int>(sts.size());
        sts.push_back(one_statement_of(jobs.back()));
    }
    static const std::vector<pv> none;
    std::vector<std::pair<const char *, const std::vector<pv> *>> list;
    for (const char *sql : first) list.emplace_back(sql, &none);
    for (const stmt &st : sts) list.emplace_back(st.sql, &st.params);
    std::vector<PGresult *> out;
    bool ok = list.empty() || q.pipeline(list, &out);
    for (size_t k = 0; ok && k < first.size(); k++) PQclear(out[k]);
    if (ok) out.erase(out.begin(), out.begin() + static_cast<long>(first.size()));
    for (size_t k = from; ok && k < to; k++) {
        job &j = jobs[k - from];
        if (at[k - from] >= 0) {
            q.res.take(out[static_cast<size_t>(at[k - from])]);
            out[static_cast<size_t>(at[k - from])] = nullptr;
            one_statement_done(j);
        }
        batch[k]->said = j.said;
        ok = settle(q, m, batch[k], true, true, j.m, j.retry.empty() ? j.fail : j.retry, !j.retry.empty(), took[k],
                    again);
    }
    for (PGresult *r : out) PQclear(r);
    return ok;
}

/* The requests in hand, in one transaction: one commit (and one flush of
   the log when any of them changes something) for all of them. A request
   that lost a race or waited too long for a lock goes to the next batch. */
void run_batch(vpg *db, pq &q, std::vector<pending *> &batch) {
    std::stable_sort(batch.begin(), batch.end(), [](const pending *a, const pending *b) { return about(a) < about(b); });
    bool change = std::any_of(batch.begin(), batch.end(),
                              [](const pending *p) { return !p->r || changes(vreq_str(*p->r, "cmd")); });
    std::vector<pending *> again;
    std::vector<std::string> took(batch.size());
    mail m;
    bool ok = transaction(db, q, m, [&] {
        again.clear();
        /* The transaction's start goes with its first requests when they
           are bare. */
        std::vector<const char *> first = {"BEGIN"};
        if (change) first.push_back("SET LOCAL synchronous_commit = on");
        for (size_t i = 0; i < batch.size();) {
            size_t to = i;
            while (to < batch.size() && to - i < PIPELINE_MAX && bare(db, batch[to])) to++;
            if (to == i) {
                if (i == 0 && !(change ? begin_change(q) : q.exec("BEGIN"))) return false;
                if (!run_one(db, q, m, batch[i], took[i], again)) return false;
            } else if (!run_bare(db, q, m, batch, i, to, took, again,
                                 i == 0 ? first : std::vector<const char *>())) {
                return false;
            }
            i = std::max(to, i + 1);
        }
        return true;
    });
    if (ok) {
        std::lock_guard<std::mutex> g(db->held_lock);
        for (size_t i = 0; i < batch.size(); i++)
            if (!took[i].empty()) db->held[batch[i]->session].insert(took[i]);
    } else {
        again.clear();
        for (pending *p : batch) p->said = "not answered: the database failed: " + q.why;
        /* Only a database that cannot be reached again stops the process. */
        if (!revive(db, q.c)) lost(db, "the database failed: " + q.why);
    }
    std::lock_guard<std::mutex> g(db->queue_lock);
    for (auto it = again.rbegin(); it != again.rend(); ++it) db->queue.push_front(*it);
    for (pending *p : batch)
        if (std::find(again.begin(), again.end(), p) == again.end()) {
            p->done = true;
            p->finished.notify_one();
        }
    if (!again.empty()) db->queued.notify_one();
}

/* Takes what the sessions have asked, as much as waits, one batch at a
   time, on a connection of its own. */
void run_batcher(vpg *db, PGconn *c, int index) {
    pq q;
    q.c = c;
    q.slot = (db->me * db->set.pool + index) % SLOTS;
    for (;;) {
        std::vector<pending *> batch;
        {
            std::unique_lock<std::mutex> g(db->queue_lock);
            db->queued.wait(g, [db] { return !db->queue.empty() || db->batches_end; });
            if (db->queue.empty()) return;
            while (!db->queue.empty() && batch.size() < BATCH_MAX) {
                batch.push_back(db->queue.front());
                db->queue.pop_front();
            }
        }
        run_batch(db, q, batch);
    }
}

/* Queues a request and waits until its batch has been committed (or
   has failed). */
void wait_for_batch(vpg *db, pending *p) {
    std::unique_lock<std::mutex> g(db->queue_lock);
    db->queue.push_back(p);
    db->queued.notify_one();
    p->finished.wait(g, [p] { return p->done; });
}

/* Ends the connections of processes whose lease has run out: whatever
   they hold locked is let go at once, so the sweep waits on none of it. A
   database that does not let it (another role's connections) leaves the
   locks to the time-outs. */
void end_the_dead(vpg *db, pq &q) {
    q.reset();
    q.run("SELECT pg_terminate_backend(a.pid) FROM pg_stat_activity a JOIN process p"
          " ON a.application_name = 'vornd ' || p.id WHERE p.lease_until < now() AND p.id <> $1"
          " AND a.datname = current_database()",
          {N(db->me)});
    q.reset();
}

/* Frees the rows of processes whose lease has run out, one at a time;
   SKIP LOCKED leaves a process another vornd is freeing to that one (or
   one still holding its own row) to a later round. */
bool sweep(vpg *db, pq &q) {
    end_the_dead(db, q);
    for (;;) {
        int dead = 0;
        long nyms = 0;
        mail m;
        bool ok = transaction(db, q, m, [&] {
            dead = 0;
            if (!begin_change(q) || !q.run("SELECT id FROM process WHERE lease_until < now() AND id <> $1"
                                           " ORDER BY id LIMIT 1 FOR UPDATE SKIP LOCKED",
                                           {N(db->me)}))
                return false;
            if (q.res.rows() == 0) return q.run("DELETE FROM holder WHERE grace_until <= now()");
            dead = atoi(q.res.at(0, 0).c_str());
            if (!q.run("SELECT count(*) FROM holder WHERE proc = $1", {N(dead)})) return false;
            nyms = atol(q.res.at(0, 0).c_str());
            return free_sessions(q, m, db->me, dead, -1) && q.run("DELETE FROM process WHERE id = $1", {N(dead)});
        });
        if (!ok) return false;
        if (!dead) return true;
        note(db, "process " + num(dead) + " stopped renewing its lease: its " + num(nyms) + " nyms are free again");
    }
}

long long now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

/* Waits a third of the lease; false once stopping. */
bool tick(vpg *db) {
    std::unique_lock<std::mutex> g(db->stop_lock);
    db->stop_wake.wait_for(g, std::chrono::milliseconds(db->set.lease_ms / 3), [db] { return db->stopping.load(); });
    return !db->stopping;
}

/* Renews the lease every third of it, on a connection that does nothing
   else: only a process sweeping this one (its lease ran out already) can
   hold the row it writes. A lease found gone (this process was taken for
   dead) ends the serving; a renewal that failed is tried again at the
   next tick, on a new connection if the old one was lost. */
void run_leaser(vpg *db) {
    pq q;
    q.c = db->lease_conn;
    while (tick(db)) {
        if (now_ms() < db->paused_until) continue;
        q.reset();
        if (!revive(db, q.c)) return lost(db, "the database cannot be reached: " + trimmed(PQerrorMessage(q.c)));
        if (!q.run("UPDATE process SET lease_until = now() + $2::int * interval '1 millisecond' WHERE id = $1",
                   {N(db->me), N(db->set.lease_ms)}))
            continue;
        if (q.res.changed() != 1) return lost(db, "its lease ran out and the other processes freed its sessions");
    }
}

/* Frees what dead processes held, every third of the lease; a sweep that
   failed (a lock held past its time-out) is tried again at the next. */
void run_sweeper(vpg *db) {
    pq q;
    q.c = db->sweep_conn;
    while (tick(db)) {
        if (!revive(db, q.c)) return lost(db, "the database cannot be reached: " + trimmed(PQerrorMessage(q.c)));
        if (!sweep(db, q)) note(db, "the sweep of dead processes waits for the next round: " + q.why);
    }
}

/* The listening connection was ended (by the database, or by the others
   taking this process for dead: then its lease's renewal says so). */
bool listen_again(vpg *db, pq &q) {
    q.reset();
    std::string listen = "LISTEN " + channel(db->me);
    if (!revive(db, q.c) || !q.exec(listen.c_str())) return false;
    drain(db, q); /* what came while it was not listening */
    return true;
}

/* Waits on the listening connection in slices, so a stop is seen. */
void run_listener(vpg *db) {
    pq q;
    q.c = db->listen_conn;
    /* Wake-ups that came while a drain's own statement ran were read by
       libpq then and wait in its queue, not on the socket: the queue is
       looked at before every wait. A drain that failed (its rows stay) is
       tried again after one. */
    bool due = false;
    while (!db->stopping) {
        while (PGnotify *n = PQnotifies(q.c)) {
            due = true;
            PQfreemem(n);
        }
        if (due && drain(db, q)) {
            due = false;
            continue;
        }
        pollfd p = {PQsocket(q.c), POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) continue;
        if (!PQconsumeInput(q.c) && !listen_again(db, q))
            return lost(db, "the database cannot be reached: " + trimmed(PQerrorMessage(q.c)));
    }
}

/* The database as a log line names it: never its password. */
std::string named(PGconn *c) {
    const char *host = PQhost(c), *port = PQport(c), *name = PQdb(c);
    return std::string("postgresql database ") + (name ? name : "?") + " at " + (host ? host : "?") + ":" +
           (port ? port : "?");
}

/* Brings a database of version 1 or 2 to this version, inside the
   schema's transaction, unless a process of an earlier version still
   serves it: changing the tables under it would break its requests. */
bool upgrade(pq &q, const std::string &version, const std::string &name, std::string *why) {
    if (!q.run("SELECT count(*) FROM process WHERE lease_until > now()")) return false;
    if (q.res.at(0, 0) != "0") {
        *why = name + " is served by vornd processes of an earlier version: stop them first, then start this one";
        return false;
    }
    return (version != "1" || q.exec(MIGRATE_1)) && q.exec(MIGRATE_2);
}

/* Coins whose serial no node can name (written before vornd refused
   them) would keep their locales from being destroyed for ever: taken
   out, with the counts. */
bool take_unnameable(pq &q, long *taken) {
    if (!q.run("WITH gone AS (DELETE FROM coin WHERE serial < 0 OR serial > 2147483647 RETURNING locale)"
               " SELECT locale, count(*) FROM gone GROUP BY locale"))
        return false;
    std::vector<std::pair<std::string, long>> gone;
    for (int i = 0; i < q.res.rows(); i++) gone.emplace_back(q.res.at(i, 0), atol(q.res.at(i, 1).c_str()));
    for (const auto &g : gone) *taken += g.second;
    for (const auto &g : gone)
        if (!q.run("UPDATE locale SET coins = coins - $2 WHERE name = $1", {g.first, N(g.second)}) ||
            !q.run("UPDATE total SET coins = coins - $2 WHERE slot = $1", {pv(slot_of(g.first), false), N(g.second)}))
            return false;
    return true;
}

/* Makes the tables in an empty database, or checks that they are this
   version's and brings one of an earlier version to it, in one
   transaction; never changes a database that is not vornd's. */
bool schema(pq &q, const std::string &name, std::string *why, long *taken) {
    if (!q.exec("BEGIN") || !q.exec(SCHEMA_LOCK) ||
        !q.run("SELECT count(*), count(*) FILTER (WHERE tablename = 'vornd_meta') FROM pg_tables"
               " WHERE schemaname = current_schema()"))
        return false;
    long tables = atol(q.res.at(0, 0).c_str()), meta = atol(q.res.at(0, 1).c_str());
    if (tables == 0) {
        std::string make = std::string(SCHEMA) + "INSERT INTO vornd_meta VALUES ('application', '" + APPLICATION +
                           "'), ('version', '" + SCHEMA_VERSION + "');";
        return q.exec(make.c_str()) && q.exec("COMMIT");
    }
    if (!meta) {
        *why = name + " is not vornd's database (it holds other tables)";
        return false;
    }
    if (!q.run("SELECT key, value FROM vornd_meta")) return false;
    std::map<std::string, std::string> marks;
    for (int i = 0; i < q.res.rows(); i++) marks[q.res.at(i, 0)] = q.res.at(i, 1);
    if (marks["application"] != APPLICATION) {
        *why = name + " is not vornd's database";
        return false;
    }
    const std::string &version = marks["version"];
    if (version == "1" || version == "2") {
        if (!upgrade(q, version, name, why)) return false;
    } else if (version != SCHEMA_VERSION) {
        *why = name + " was written by another version of vornd (" + version + ")";
        return false;
    }
    return take_unnameable(q, taken) && q.exec("COMMIT");
}

void close_all(vpg *db) {
    for (PGconn *c : db->pool) PQfinish(c);
    PQfinish(db->listen_conn);
    PQfinish(db->lease_conn);
    PQfinish(db->sweep_conn);
    delete db;
}

} // namespace

bool vpg_built() { return true; }

vpg *vpg_open(const char *uri, const vpg_settings &set, std::string *said, std::string *why) {
    auto *db = new vpg;
    db->uri = uri;
    db->set = set;
    std::string err;
    PGconn *first = connect_db(uri, 0, &err);
    if (!first) {
        *why = std::string("the database cannot be reached: ") + err;
        delete db;
        return nullptr;
    }
    db->pool.push_back(first);
    std::string name = named(first);
    pq q;
    q.c = first;
    long taken = 0;
    if (!schema(q, name, why, &taken)) {
        if (q.failed) *why = name + " cannot be used: " + q.why;
        q.reset();
        q.exec("ROLLBACK");
        close_all(db);
        return nullptr;
    }
    q.reset();
    bool ok = q.run("INSERT INTO process (lease_until) VALUES (now() + $1::int * interval '1 millisecond') RETURNING id",
                    {N(set.lease_ms)});
    if (ok) db->me = atoi(q.res.at(0, 0).c_str());
    ok = ok && setup_conn(first, db->me, &q.why);
    ok = ok && q.run("SELECT count(*), coalesce(sum(coins), 0) FROM locale");
    if (ok)
        *said = "vornd keeps locales and coins in " + name + ": locales: " + q.res.at(0, 0) + ", coins: " +
                q.res.at(0, 1) + "; it is process " + num(db->me) + " there" +
                (taken ? "; it took " + num(taken) + " coins out: their serials are beyond what a node can name" : "");
    for (int i = 1; ok && i < set.pool; i++) {
        PGconn *c = connect_db(uri, db->me, &err);
        if (!c) {
            q.why = err;
            ok = false;
        } else {
            db->pool.push_back(c);
        }
    }
    for (PGconn **c : {&db->listen_conn, &db->lease_conn, &db->sweep_conn})
        if (ok && !(*c = connect_db(uri, db->me, &err))) q.why = err, ok = false;
    if (!ok) {
        *why = name + " cannot be used: " + q.why;
        if (db->me) {
            q.reset();
            q.run("DELETE FROM process WHERE id = $1", {N(db->me)});
        }
        close_all(db);
        return nullptr;
    }
    return db;
}

bool vpg_start(vpg *db, const vpg_hooks &hooks, std::string *why) {
    db->hooks = hooks;
    pq q;
    q.c = db->listen_conn;
    std::string listen = "LISTEN " + channel(db->me);
    if (!q.exec(listen.c_str())) {
        *why = "cannot listen: " + q.why;
        return false;
    }
    pq s;
    s.c = db->sweep_conn;
    if (!sweep(db, s)) {
        *why = "cannot free what dead processes held: " + s.why;
        return false;
    }
    db->listener = std::thread(run_listener, db);
    db->leaser = std::thread(run_leaser, db);
    db->sweeper = std::thread(run_sweeper, db);
    for (size_t i = 0; i < db->pool.size(); i++) db->batchers.emplace_back(run_batcher, db, db->pool[i], static_cast<int>(i));
    return true;
}

std::string vpg_request(vpg *db, int session, const vreq &r, int *reached) {
    pending p{session, &r, false, {}, 0, 0, false, {}};
    wait_for_batch(db, &p);
    *reached = p.reached;
    return p.said;
}

void vpg_session_from(vpg *db, int session, uint32_t from) {
    std::lock_guard<std::mutex> g(db->held_lock);
    db->from[session] = from;
}

void vpg_session_gone(vpg *db, int session, bool held) {
    {
        std::lock_guard<std::mutex> g(db->held_lock);
        db->from.erase(session);
        auto it = db->held.find(session);
        if (it == db->held.end()) return; /* it held no nym */
        db->held.erase(it);
    }
    pending p{session, nullptr, held, {}, 0, 0, false, {}};
    wait_for_batch(db, &p);
}

int vpg_process(const vpg *db) { return db->me; }

void vpg_pause_lease(vpg *db, int ms) { db->paused_until = now_ms() + ms; }

void vpg_stop(vpg *db) {
    {
        std::lock_guard<std::mutex> g(db->stop_lock);
        db->stopping = true;
    }
    db->stop_wake.notify_all();
    if (db->listener.joinable()) db->listener.join();
    if (db->leaser.joinable()) db->leaser.join();
    if (db->sweeper.joinable()) db->sweeper.join();
    {
        std::lock_guard<std::mutex> g(db->queue_lock);
        db->batches_end = true;
    }
    db->queued.notify_all();
    for (std::thread &t : db->batchers)
        if (t.joinable()) t.join();
    std::lock_guard<std::mutex> g(db->hand_lock);
    db->hooks = vpg_hooks(); /* the server may be gone: nothing more is handed to it */
}

void vpg_close(vpg *db) {
    if (!db) return;
    vpg_stop(db);
    /* A clean end: what it still holds is freed now, not at its lease's end. */
    pq q;
    q.c = db->lease_conn;
    mail m;
    transaction(db, q, m, [&] {
        return begin_change(q) && free_sessions(q, m, db->me, db->me, -1) &&
               q.run("DELETE FROM process WHERE id = $1", {N(db->me)});
    });
    close_all(db);
}

#else /* built without libpq */

struct vpg {};

bool vpg_built() { return false; }

vpg *vpg_open(const char *, const vpg_settings &, std::string *, std::string *why) {
    *why = "this vornd was built without PostgreSQL (libpq was missing when it was built); it keeps its data in an "
           "SQLite file: give --db a file name";
    return nullptr;
}
bool vpg_start(vpg *, const vpg_hooks &, std::string *) { return false; }
std::string vpg_request(vpg *, int, const vreq &, int *reached) {
    *reached = 0;
    return "";
}
void vpg_session_from(vpg *, int, uint32_t) {}
void vpg_session_gone(vpg *, int, bool) {}
void vpg_stop(vpg *) {}
void vpg_close(vpg *) {}
int vpg_process(const vpg *) { return 0; }
void vpg_pause_lease(vpg *, int) {}

#endif

bool vpg_is_uri(const char *db) { return !strncmp(db, "postgresql://", 13) || !strncmp(db, "postgres://", 11); }
