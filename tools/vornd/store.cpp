/*
 * vornd's store in SQLite. The file is vornd's own (its application id
 * says so) and stays locked for as long as vornd runs it.
 *
 * The settings, and why:
 * - locking_mode EXCLUSIVE, set before the first read: one process owns
 *   the file, so a second vornd started on it is refused instead of two
 *   servers changing it behind each other's backs; and the write-ahead
 *   log's index lives in the process's memory, with no shared-memory file.
 * - journal_mode WAL: a commit is one append to the log and one flush,
 *   where the rollback journal needs several.
 * - synchronous FULL: the log is flushed at every commit, so what was
 *   acknowledged survives a power cut, not only a crash of vornd. The
 *   server groups the changes of many sessions into one commit, so that
 *   flush is paid once for all of them.
 *
 * A file that exists is never written before it has been read whole and
 * found to be vornd's; a new one is made under another name and moved into
 * place only when complete, so a start that stops half-way leaves no empty
 * database behind to be taken for a damaged one.
 */
#include "store.h"

#include <sqlite3.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/platform.h"
#include "node/proto/attr.h"

namespace {

/* "Vorn" in the file's header: the file is vornd's. */
const int APPLICATION_ID = 0x566F726E;
/* 2: each locale keeps the nym that made it, so what a nym made stays
   counted across restarts. A file of version 1 is brought to 2 at start
   (MIGRATE_1), its locales made by no one. */
const int SCHEMA_VERSION = 2;

/* A coin's seq is its order of adding: a new row's is above every other. */
const char *const SCHEMA =
    "CREATE TABLE locale (name TEXT PRIMARY KEY NOT NULL, maker TEXT NOT NULL DEFAULT '') WITHOUT ROWID;"
    "CREATE TABLE coin (seq INTEGER PRIMARY KEY, locale TEXT NOT NULL, denomination TEXT NOT NULL,"
    " issuer TEXT NOT NULL, serial INTEGER NOT NULL, amount REAL NOT NULL);"
    "CREATE INDEX coin_place ON coin (locale, serial);";
const char *const MIGRATE_1 = "ALTER TABLE locale ADD COLUMN maker TEXT NOT NULL DEFAULT '';";

/* One statement per kind of change, in the order of vchange_kind; each
   changes exactly one row. */
const char *const WRITES[] = {
    "INSERT INTO locale (name, maker) VALUES (?1, ?2)",
    "DELETE FROM locale WHERE name = ?1",
    "INSERT INTO coin (locale, denomination, issuer, serial, amount) VALUES (?1, ?2, ?3, ?4, ?5)",
    "DELETE FROM coin WHERE seq = (SELECT seq FROM coin WHERE locale = ?1 AND denomination = ?2 AND issuer = ?3"
    " AND serial = ?4 AND amount = ?5 LIMIT 1)",
};
const int KINDS = sizeof WRITES / sizeof WRITES[0];

} // namespace

struct vstore {
    sqlite3 *db = nullptr;
    sqlite3_stmt *write[KINDS] = {};
    int fail_after = -1;
    long commits = 0;
    long unnameable = 0; /* coins taken out at the start: no node could name them */
};

namespace {

bool exec(sqlite3 *db, const char *sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

/* Why a read of the file failed, for the refusal. */
std::string read_failure(sqlite3 *db, int rc) {
    switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return "is in use by another program (another vornd?)";
    case SQLITE_NOTADB: return "is not a database";
    case SQLITE_CORRUPT: return std::string("is damaged: ") + sqlite3_errmsg(db);
    default: return std::string("cannot be read: ") + sqlite3_errmsg(db);
    }
}

/* The single value of a pragma, as text and as a number. */
bool pragma(sqlite3 *db, const char *sql, std::string *text, int *rc) {
    sqlite3_stmt *q = nullptr;
    *rc = sqlite3_prepare_v2(db, sql, -1, &q, nullptr);
    if (*rc == SQLITE_OK) *rc = sqlite3_step(q);
    bool got = *rc == SQLITE_ROW;
    if (got) {
        const unsigned char *t = sqlite3_column_text(q, 0);
        *text = t ? reinterpret_cast<const char *>(t) : "";
    }
    sqlite3_finalize(q);
    return got;
}

/* Makes a database with vornd's tables at path, which does not exist. */
bool make_new(const std::string &path, std::string *why) {
    std::string tmp = path + ".new";
    std::error_code ec;
    for (const char *end : {"", "-wal", "-journal"}) std::filesystem::remove(tmp + end, ec); /* a start that stopped */
    sqlite3 *db = nullptr;
    bool made = sqlite3_open_v2(tmp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK;
    std::string sql = std::string("PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=WAL; BEGIN;") + SCHEMA +
                      "PRAGMA application_id=" + std::to_string(APPLICATION_ID) +
                      "; PRAGMA user_version=" + std::to_string(SCHEMA_VERSION) + "; COMMIT;";
    made = made && exec(db, sql.c_str());
    if (!made) *why = path + " cannot be made: " + (db ? sqlite3_errmsg(db) : "out of memory");
    sqlite3_close(db); /* in the file now, the log folded in */
    if (made && !plat_rename(tmp.c_str(), path.c_str())) {
        *why = path + " cannot be made: " + tmp + " cannot be moved there";
        made = false;
    }
    if (!made) std::filesystem::remove(tmp, ec);
    return made;
}

/* Brings a file of version 1, read whole and found vornd's, to this
   version in one transaction: a failure leaves it as it was. */
bool migrate(sqlite3 *db, const std::string &path, std::string *why) {
    std::string sql = std::string("BEGIN IMMEDIATE;") + MIGRATE_1 + "PRAGMA user_version=" +
                      std::to_string(SCHEMA_VERSION) + "; COMMIT;";
    if (exec(db, sql.c_str())) return true;
    *why = path + " cannot be brought to this version of vornd: " + sqlite3_errmsg(db);
    exec(db, "ROLLBACK");
    return false;
}

/* Refuses what is not a whole, writable database of vornd's, before
   anything is written to it; then takes the settings. *first: the file
   is of version 1, to be brought up to date once it has been read. */
bool check(sqlite3 *db, const std::string &path, bool *first, std::string *why) {
    std::string said;
    int rc;
    if (sqlite3_db_readonly(db, "main") == 1) {
        *why = path + " cannot be written";
        return false;
    }
    if (!exec(db, "PRAGMA locking_mode=EXCLUSIVE") || !pragma(db, "PRAGMA integrity_check(1)", &said, &rc)) {
        *why = path + " " + read_failure(db, rc);
        return false;
    }
    if (said != "ok") {
        *why = path + " is damaged: " + said;
        return false;
    }
    std::string app, version;
    if (!pragma(db, "PRAGMA application_id", &app, &rc) || !pragma(db, "PRAGMA user_version", &version, &rc)) {
        *why = path + " " + read_failure(db, rc);
        return false;
    }
    if (app != std::to_string(APPLICATION_ID)) {
        *why = path + " is not vornd's database";
        return false;
    }
    *first = version == "1";
    if (!*first && version != std::to_string(SCHEMA_VERSION)) {
        *why = path + " was written by another version of vornd (" + version + ")";
        return false;
    }
    if (!pragma(db, "PRAGMA journal_mode=WAL", &said, &rc) || said != "wal" || !exec(db, "PRAGMA synchronous=FULL")) {
        *why = path + " cannot be set up: " + sqlite3_errmsg(db);
        return false;
    }
    return true;
}

/* A text column as the server keeps it: a text of at most a value
   field's length, without zero bytes. */
bool text_at(sqlite3_stmt *q, int col, std::string *out) {
    if (sqlite3_column_type(q, col) != SQLITE_TEXT) return false;
    const char *t = reinterpret_cast<const char *>(sqlite3_column_text(q, col));
    int n = sqlite3_column_bytes(q, col);
    if (!t || n > ATTR_FIELD - 1 || strlen(t) != static_cast<size_t>(n)) return false;
    out->assign(t, static_cast<size_t>(n));
    return true;
}

bool coin_at(sqlite3_stmt *q, vcoin *k) {
    if (!text_at(q, 1, &k->denom) || !text_at(q, 2, &k->issuer)) return false;
    if (sqlite3_column_type(q, 3) != SQLITE_INTEGER || sqlite3_column_type(q, 4) != SQLITE_FLOAT) return false;
    sqlite3_int64 serial = sqlite3_column_int64(q, 3);
    k->amount = sqlite3_column_double(q, 4);
    if (!std::isfinite(k->amount)) return false;
    /* One no node can name is read as such (a long may be 32 bits) and
       taken out once the file is read. */
    k->serial = vornd_nameable_serial(serial) ? static_cast<long>(serial) : -1;
    return true;
}

/* Runs a query over every row; `row` says whether the row can be used. */
template <class F> bool each_row(sqlite3 *db, const char *sql, const std::string &path, std::string *why, F row) {
    sqlite3_stmt *q = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &q, nullptr);
    while (rc == SQLITE_OK && (rc = sqlite3_step(q)) == SQLITE_ROW) {
        if (!row(q)) {
            *why = path + " is damaged: it holds a row vornd cannot use (" + sql + ")";
            sqlite3_finalize(q);
            return false;
        }
        rc = SQLITE_OK;
    }
    if (rc != SQLITE_DONE) *why = path + " " + read_failure(db, rc);
    sqlite3_finalize(q);
    return rc == SQLITE_DONE;
}

/* Each table read once, in the order of its rows; the counts and the
   index of where each coin lies are built as the rows come. A coin found
   twice (left by a version that allowed it) is kept as it is: taken out
   of one place, it is still found in the other. */
bool load(sqlite3 *db, const std::string &path, bool first, vornd_state &st, std::string *why) {
    const char *locales = first ? "SELECT name, '' FROM locale" : "SELECT name, maker FROM locale";
    bool ok = each_row(db, locales, path, why, [&](sqlite3_stmt *q) {
        std::string name, maker;
        if (!text_at(q, 0, &name) || !text_at(q, 1, &maker)) return false;
        vornd_put_locale(st, name, maker);
        return true;
    });
    return ok && each_row(db, "SELECT locale, denomination, issuer, serial, amount FROM coin ORDER BY seq", path, why,
                          [&](sqlite3_stmt *q) {
                              std::string loc;
                              vcoin k;
                              if (!text_at(q, 0, &loc) || !coin_at(q, &k)) return false;
                              auto l = st.locales.find(loc);
                              if (l == st.locales.end()) return false; /* a coin in no locale */
                              if (!vornd_nameable_serial(k.serial)) return true; /* taken out once read */
                              vornd_put_coin(st, l->second, k);
                              return true;
                          });
}

/* The file at path before anything opens it: absent (made now), or a
   file with something in it. */
bool ready(const std::string &path, std::string *why) {
    std::error_code ec;
    auto st = std::filesystem::status(path, ec);
    if (st.type() == std::filesystem::file_type::not_found) return make_new(path, why);
    uintmax_t size = ec || st.type() != std::filesystem::file_type::regular ? 0 : std::filesystem::file_size(path, ec);
    if (ec) *why = path + " cannot be read: " + ec.message();
    else if (st.type() != std::filesystem::file_type::regular) *why = path + " is not a file";
    else if (size == 0) *why = path + " is empty";
    else return true;
    return false;
}

bool write_change(vstore *s, const vchange &c, std::string *why) {
    sqlite3_stmt *q = s->write[c.kind];
    sqlite3_bind_text(q, 1, c.locale.data(), static_cast<int>(c.locale.size()), SQLITE_STATIC);
    if (c.kind == VCH_MAKE) sqlite3_bind_text(q, 2, c.maker.data(), static_cast<int>(c.maker.size()), SQLITE_STATIC);
    if (c.kind == VCH_ADD || c.kind == VCH_REMOVE) {
        sqlite3_bind_text(q, 2, c.coin.denom.data(), static_cast<int>(c.coin.denom.size()), SQLITE_STATIC);
        sqlite3_bind_text(q, 3, c.coin.issuer.data(), static_cast<int>(c.coin.issuer.size()), SQLITE_STATIC);
        sqlite3_bind_int64(q, 4, c.coin.serial);
        sqlite3_bind_double(q, 5, c.coin.amount);
    }
    int rc = sqlite3_step(q);
    if (rc != SQLITE_DONE) *why = sqlite3_errmsg(s->db);
    else if (sqlite3_changes(s->db) != 1) *why = "the file does not hold what the server does (locale \"" + c.locale + "\")";
    sqlite3_reset(q);
    sqlite3_clear_bindings(q);
    return rc == SQLITE_DONE && sqlite3_changes(s->db) == 1;
}

} // namespace

/* Coins whose serial no node can name (written before vornd refused
   them) would keep their locales from being destroyed for ever: they
   are left out of what was read, and taken out of the file. */
static bool take_unnameable(vstore *s, const char *path, std::string *why) {
    if (!exec(s->db, "DELETE FROM coin WHERE serial < 0 OR serial > 2147483647")) {
        *why = std::string(path) + " cannot be written: " + sqlite3_errmsg(s->db);
        return false;
    }
    s->unnameable = sqlite3_changes(s->db);
    return true;
}

vstore *vstore_open(const char *path, vornd_state &st, std::string *why) {
    if (!ready(path, why)) return nullptr;
    auto *s = new vstore;
    int rc = sqlite3_open_v2(path, &s->db, SQLITE_OPEN_READWRITE, nullptr);
    /* Until the file is known to be vornd's, closing it must not fold its
       log into it. */
    if (rc == SQLITE_OK) sqlite3_db_config(s->db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    if (rc != SQLITE_OK) {
        int err = sqlite3_system_errno(s->db);
        *why = std::string(path) + " cannot be opened: " + (err ? strerror(err) : sqlite3_errmsg(s->db));
    }
    bool first = false;
    bool ok = rc == SQLITE_OK && check(s->db, path, &first, why) && load(s->db, path, first, st, why) &&
              (!first || migrate(s->db, path, why));
    for (int k = 0; ok && k < KINDS; k++) {
        ok = sqlite3_prepare_v2(s->db, WRITES[k], -1, &s->write[k], nullptr) == SQLITE_OK;
        if (!ok) *why = std::string(path) + " cannot be used: " + sqlite3_errmsg(s->db);
    }
    if (!ok) {
        vstore_close(s);
        st = vornd_state();
        return nullptr;
    }
    sqlite3_db_config(s->db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    if (!take_unnameable(s, path, why)) {
        vstore_close(s);
        st = vornd_state();
        return nullptr;
    }
    return s;
}

long vstore_unnameable(const vstore *s) { return s->unnameable; }

bool vstore_commit(vstore *s, const std::vector<vchange> &changes, std::string *why) {
    if (s->fail_after == 0) {
        *why = "disk failure (a test's)";
        return false;
    }
    if (s->fail_after > 0) s->fail_after--;
    if (!exec(s->db, "BEGIN IMMEDIATE")) {
        *why = sqlite3_errmsg(s->db);
        return false;
    }
    for (const vchange &c : changes) {
        if (!write_change(s, c, why)) {
            exec(s->db, "ROLLBACK");
            return false;
        }
    }
    if (exec(s->db, "COMMIT")) {
        s->commits++;
        return true;
    }
    *why = sqlite3_errmsg(s->db);
    exec(s->db, "ROLLBACK");
    return false;
}

void vstore_close(vstore *s) {
    if (!s) return;
    for (sqlite3_stmt *q : s->write) sqlite3_finalize(q);
    sqlite3_close(s->db);
    delete s;
}

long vstore_commits(const vstore *s) { return s->commits; }

void vstore_fail_after(vstore *s, int n) { s->fail_after = n; }
