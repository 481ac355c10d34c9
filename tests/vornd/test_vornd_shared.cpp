/*
 * vornd over PostgreSQL: several processes on one database serve every
 * node as one server. Against a throwaway cluster of the test's own
 * (skipped, saying so, when PostgreSQL's server is not installed):
 * databases of another program or version refused and left as they are;
 * two servers in this process (two processes to the database) sharing
 * locales, coins, nyms, presences, talk and relayed messages; processes
 * racing for one coin and for a locale's last places; notices heard in
 * the order of the changes on every process; and the real program killed
 * (SIGKILL) under load, losing nothing it acknowledged, its nyms and
 * presences freed for the others within its lease.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "node/proto/attr.h"
#include "pgcluster.h"
#include "rough.h"
#include "tests/support/fixture.h"
#include "tools/vornd/pgstore.h"
#include "tools/vornd/server.h"
#include "vclient.h"

namespace {

const int WAIT_MS = 20000;

::testing::Environment *const cluster_env = ::testing::AddGlobalTestEnvironment(new pgcluster_env);

std::string at(const std::string &id, const std::string &loc) { return "id=\"" + id + "\" locale=\"" + loc + "\""; }

std::string coin(const std::string &id, const std::string &loc, long serial, const std::string &amount = "1.500000",
                 const std::string &issuer = "Ann") {
    return at(id, loc) + " type=\"coin\" denomination=\"Gold\" issuer=\"" + issuer + "\" serial=\"" +
           std::to_string(serial) + "\" amount=\"" + amount + "\"";
}

std::string ack(const char *cmd, int seq, const char *error = nullptr) {
    std::string t = std::string("cmd=\"") + cmd + "\" seq=\"" + std::to_string(seq) + "\"";
    if (error) t += std::string(" error=\"") + error + "\"";
    return t + "\n";
}

/* One server of the test, a process of its own to the database. */
struct shared_server {
    vpg *db = nullptr;
    vornd_server *s = nullptr;
    rough_log *log = nullptr;
    std::thread serving;
    std::string why;

    bool open(const std::string &uri, int lease_ms = 10000, int pool = 4) {
        vpg_settings set;
        set.lease_ms = lease_ms;
        set.pool = pool;
        std::string said;
        db = vpg_open(uri.c_str(), set, &said, &why);
        if (!db) return false;
        log = rough_log_open();
        s = vornd_listen("127.0.0.1", 0, rough_log_file(log));
        if (!s || !vornd_share(s, db, &why)) return false;
        serving = std::thread([this] { vornd_serve(s); });
        return true;
    }
    uint16_t port() const { return vornd_port(s); }
    ~shared_server() {
        if (s) {
            vornd_stop(s);
            if (serving.joinable()) serving.join();
            vornd_free(s);
        }
        vpg_close(db);
        if (log) rough_log_close(log);
    }
};

/* Two servers of the test on a fresh database. */
#define TWO_PROCESSES(a, b, name)                                                                                  \
    std::string uri;                                                                                               \
    PGCLUSTER_FRESH_DB(uri, name);                                                                                 \
    ASSERT_TRUE(a.open(uri)) << a.why;                                                                             \
    ASSERT_TRUE(b.open(uri)) << b.why

/* A node of the test on server port, from a loopback address of its own. */
struct node {
    vclient c;
    explicit node(uint16_t port, int n, const char *from = nullptr) {
        c.id = static_cast<uint32_t>(0x100 + n);
        c.from = from ? from : "127.0." + std::to_string(10 + n / 200) + "." + std::to_string(1 + n % 200);
        EXPECT_TRUE(vclient_connect(c, port, WAIT_MS)) << "node " << n;
    }
    ~node() { vclient_close(c); }
    std::string ask(const std::string &cmd, const std::string &rest) { return vclient_ask(c, cmd, rest, WAIT_MS); }
    /* Reads until a text that holds `part`; empty when none came. */
    std::string await(const std::string &part) {
        std::string t;
        while (vclient_read(c, &t, WAIT_MS))
            if (t.find(part) != std::string::npos) return t;
        return "";
    }
};

/* ---- The database ----------------------------------------------------------------- */

TEST(Shared, ADatabaseOfAnotherProgramOrVersionIsRefusedAndLeftAsItIs) {
    std::string uri;
    PGCLUSTER_FRESH_DB(uri, "refusals");
    {
        shared_server first; /* makes the tables */
        ASSERT_TRUE(first.open(uri)) << first.why;
    }
    struct refusal {
        const char *name, *setup, *why;
    } cases[] = {
        {"other_program", "CREATE TABLE notes (x INTEGER); INSERT INTO notes VALUES (7)",
         "is not vornd's database (it holds other tables)"},
        {"other_marks", "CREATE TABLE vornd_meta (key TEXT, value TEXT); INSERT INTO vornd_meta VALUES ('application', 'ledger')",
         "is not vornd's database"},
        {"refusals", "UPDATE vornd_meta SET value = '9' WHERE key = 'version'", "written by another version of vornd (9)"},
    };
    for (const refusal &r : cases) {
        SCOPED_TRACE(r.name);
        if (std::string(r.name) != "refusals") {
            ASSERT_EQ(pgcluster_sql("postgres", std::string("DROP DATABASE IF EXISTS ") + r.name), "");
            ASSERT_EQ(pgcluster_sql("postgres", std::string("CREATE DATABASE ") + r.name), "");
        }
        ASSERT_EQ(pgcluster_sql(r.name, r.setup), "");
        std::string before = pgcluster_value(r.name, "SELECT string_agg(tablename, ',' ORDER BY tablename) FROM pg_tables"
                                                     " WHERE schemaname = 'public'");
        shared_server s;
        EXPECT_FALSE(s.open(pgcluster_uri(r.name)));
        EXPECT_NE(s.why.find(r.why), std::string::npos) << s.why;
        EXPECT_EQ(pgcluster_value(r.name, "SELECT string_agg(tablename, ',' ORDER BY tablename) FROM pg_tables"
                                          " WHERE schemaname = 'public'"),
                  before);
    }
    EXPECT_EQ(pgcluster_value("refusals", "SELECT value FROM vornd_meta WHERE key = 'version'"), "9");

    shared_server none;
    EXPECT_FALSE(none.open(pgcluster_uri("no_such_database")));
    EXPECT_NE(none.why.find("cannot be reached"), std::string::npos) << none.why;
}

/* ---- Two processes, one server ------------------------------------------------------ */

TEST(Shared, TwoProcessesServeEveryNodeAsOneServer) {
    shared_server a, b;
    TWO_PROCESSES(a, b, "as_one");
    node ann(a.port(), 1), bob(b.port(), 2);

    /* Locales and presences are shared, and so is "present". */
    EXPECT_EQ(ann.ask("make_locale", at("Ann", "Home")), ack("ack_make_locale", 1));
    EXPECT_EQ(bob.ask("make_locale", at("Bob", "Home")), ack("ack_make_locale", 1, "exists"));
    EXPECT_EQ(ann.ask("enter_locale", at("Ann", "Home")), ack("ack_enter_locale", 2));
    EXPECT_EQ(bob.ask("enter_locale", at("Bob", "Home")), ack("ack_enter_locale", 2));
    EXPECT_EQ(bob.ask("enter_locale", at("Bob", "Home")), ack("ack_enter_locale", 3, "present"));
    EXPECT_NE(ann.await("cmd=\"id_entered_locale\" id=\"Bob\" locale=\"Home\""), "");

    /* A nym is held by one session, whichever process it is on. */
    EXPECT_EQ(bob.ask("enter_locale", at("Ann", "Home")), ack("ack_enter_locale", 4, "bad_id"));

    /* A coin stored on one process is heard of and listed on the other;
       talk crosses too. */
    EXPECT_EQ(ann.ask("add_msg", coin("Ann", "Home", 1)), ack("ack_added_msg", 3));
    EXPECT_NE(bob.await("cmd=\"id_added_msg\" id=\"Ann\" locale=\"Home\" type=\"coin\" denomination=\"Gold\""), "");
    EXPECT_EQ(bob.ask("list_locale", at("Bob", "Home")),
              "cmd=\"locale_content_list\" seq=\"5\" type=\"id\" id=\"Ann\" type=\"id\" id=\"Bob\" type=\"coin\""
              " denomination=\"Gold\" issuer=\"Ann\" serial=\"1\" amount=\"1.500000\"\n");
    EXPECT_EQ(bob.ask("add_msg", coin("Bob", "Home", 1)), ack("ack_added_msg", 6, "exists"));
    EXPECT_TRUE(vclient_send(ann.c, "cmd=\"say_at_locale\" " + at("Ann", "Home") + " utterance=\"hi\"\n"));
    EXPECT_EQ(bob.await("heard_at_locale"), "cmd=\"heard_at_locale\" id=\"Ann\" locale=\"Home\" utterance=\"hi\"\n");

    /* A msg reaches the holder of dest on the other process, unchanged, and
       its reply comes back; one too long for a notification's payload too. */
    std::string rq = "cmd=\"msg\" seq=\"7\" id=\"Bob\" dest=\"Ann\" type=\"verify_rqst\" serial=\"1\"\n";
    ASSERT_TRUE(vclient_send(bob.c, rq));
    EXPECT_EQ(ann.await("verify_rqst"), rq);
    std::string rp = "cmd=\"msg\" seq=\"7\" reply=\"y\" id=\"Ann\" dest=\"Bob\" type=\"verify_rply\" status=\"VALID\"\n";
    ASSERT_TRUE(vclient_send(ann.c, rp));
    EXPECT_EQ(bob.await("verify_rply"), rp);
    std::string big = "cmd=\"msg\" seq=\"8\" id=\"Bob\" dest=\"Ann\" type=\"long\"";
    for (int i = 0; i < 50; i++)
        big += " k" + std::to_string(i) + std::string(100, 'k') + "=\"" + std::string(120, static_cast<char>('a' + i % 26)) + "\"";
    big += "\n";
    ASSERT_GT(big.size(), 8000u);
    ASSERT_TRUE(vclient_send(bob.c, big));
    std::string got = ann.await("type=\"long\"");
    EXPECT_TRUE(got == big) << got.size() << " bytes came of " << big.size() << "; " << rough_log_text(a.log)
                            << rough_log_text(b.log);
    EXPECT_EQ(ann.ask("msg", "id=\"Ann\" dest=\"Nobody\""),
              "cmd=\"msg\" seq=\"4\" reply=\"y\" id=\"Nobody\" error=\"ID_not_found\"\n");

    /* Bob's session ends: Ann hears him leave, and his nym is free for a
       node on the other process. */
    vclient_close(bob.c);
    EXPECT_NE(ann.await("cmd=\"id_left_locale\" id=\"Bob\" locale=\"Home\""), "");
    node bob_again(a.port(), 3);
    EXPECT_EQ(bob_again.ask("enter_locale", at("Bob", "Home")), ack("ack_enter_locale", 1));
    /* Only one present may destroy, and not while a coin lies there. */
    EXPECT_EQ(ann.ask("remove_msg", coin("Ann", "Home", 1, "inf")), ack("ack_removed_msg", 5, "msg_not_found"));
    EXPECT_EQ(ann.ask("remove_msg", coin("Ann", "Home", 1)), ack("ack_removed_msg", 6));
    EXPECT_EQ(ann.ask("destroy_locale", at("Ann", "Home")), ack("ack_destroy_locale", 7, "locale_not_empty"));
    EXPECT_EQ(bob_again.ask("leave_locale", at("Bob", "Home")), ack("ack_leave_locale", 2));
    EXPECT_EQ(ann.ask("destroy_locale", at("Ann", "Home")), ack("ack_destroy_locale", 8));
    EXPECT_EQ(bob_again.ask("list_locale", at("Bob", "Home")), ack("locale_content_list", 3, "loc_not_found"));
}

/* Many nodes on two processes send one request each at the same moment;
   their answers in the order of the nodes. */
std::vector<std::string> race(std::vector<std::unique_ptr<node>> &nodes,
                              const std::vector<std::pair<std::string, std::string>> &requests) {
    std::vector<std::string> answers(nodes.size());
    std::atomic<int> ready{0};
    std::vector<std::thread> t;
    for (size_t i = 0; i < nodes.size(); i++)
        t.emplace_back([&, i] {
            ready++;
            while (ready < static_cast<int>(nodes.size())) std::this_thread::yield();
            answers[i] = nodes[i]->ask(requests[i].first, requests[i].second);
        });
    for (auto &th : t) th.join();
    return answers;
}

int count_with(const std::vector<std::string> &answers, const std::string &part) {
    return static_cast<int>(std::count_if(answers.begin(), answers.end(),
                                          [&](const std::string &a) { return a.find(part) != std::string::npos; }));
}

TEST(Shared, RacingProcessesKeepOneRecordInALocaleAndTheLocalesBounds) {
    shared_server a, b;
    TWO_PROCESSES(a, b, "races");
    const int N = 8;
    std::vector<std::unique_ptr<node>> nodes;
    for (int i = 0; i < N; i++) nodes.emplace_back(new node(i % 2 ? b.port() : a.port(), i));
    auto nym = [](int i) { return "N" + std::to_string(i); };
    for (const char *loc : {"Home", "Away", "Full"}) EXPECT_EQ(nodes[0]->ask("make_locale", at(nym(0), loc)).find("error"), std::string::npos);
    for (int i = 0; i < N; i++)
        for (const char *loc : {"Home", "Away", "Full"})
            EXPECT_EQ(nodes[i]->ask("enter_locale", at(nym(i), loc)).find("error"), std::string::npos);

    /* One coin, fetched by everyone at once: exactly one gets it. */
    EXPECT_EQ(nodes[0]->ask("add_msg", coin(nym(0), "Home", 77)).find("error"), std::string::npos);
    std::vector<std::pair<std::string, std::string>> fetch, store;
    for (int i = 0; i < N; i++) fetch.push_back({"remove_msg", coin(nym(i), "Home", 77)});
    auto got = race(nodes, fetch);
    EXPECT_EQ(count_with(got, "error"), N - 1);
    EXPECT_EQ(count_with(got, "msg_not_found"), N - 1);

    /* One record stored by everyone at once, into two locales: once in each. */
    for (int i = 0; i < N; i++) store.push_back({"add_msg", coin(nym(i), i % 2 ? "Home" : "Away", 78)});
    got = race(nodes, store);
    EXPECT_EQ(count_with(got, "error"), N - 2);
    EXPECT_EQ(count_with(got, "error=\"exists\""), N - 2);

    /* A locale 5 coins short of full, 2 new coins from each node at once:
       5 are taken, the rest refused, and it holds 5,000. */
    ASSERT_EQ(pgcluster_sql("races", "INSERT INTO coin (locale, denomination, issuer, serial, amount)"
                                     " SELECT 'Full', 'Tin', 'Z', g, 1 FROM generate_series(1, 4995) g;"
                                     " UPDATE locale SET coins = 4995 WHERE name = 'Full';"
                                     " UPDATE total SET coins = coins + 4995 WHERE slot = 0"),
              "");
    std::vector<std::string> all;
    for (int round = 0; round < 2; round++) {
        std::vector<std::pair<std::string, std::string>> fill;
        for (int i = 0; i < N; i++) fill.push_back({"add_msg", coin(nym(i), "Full", 1000 + round * N + i)});
        auto r = race(nodes, fill);
        all.insert(all.end(), r.begin(), r.end());
    }
    EXPECT_EQ(count_with(all, "error"), 2 * N - 5);
    EXPECT_EQ(count_with(all, "no_resource"), 2 * N - 5);
    EXPECT_EQ(pgcluster_value("races", "SELECT count(*) FROM coin WHERE locale = 'Full'"), "5000");
    EXPECT_EQ(pgcluster_value("races", "SELECT coins FROM locale WHERE name = 'Full'"), "5000");
}

/* The server's bound on coins counts the adds of one transaction too: one
   coin short of it, adds gathered into one batch (they wait behind a
   batch that waits on a locale the test holds) store exactly one coin. */
TEST(Shared, TheServersCoinBoundCountsEveryAddOfABatch) {
    std::string uri;
    PGCLUSTER_FRESH_DB(uri, "bound_all");
    shared_server a;
    ASSERT_TRUE(a.open(uri, 10000, 1)) << a.why;
    const int N = 8;
    std::vector<std::unique_ptr<node>> nodes;
    for (int i = 0; i <= N; i++) {
        nodes.emplace_back(new node(a.port(), i));
        std::string who = "N" + std::to_string(i), loc = i < N ? "L" + std::to_string(i) : "Held";
        EXPECT_EQ(nodes[i]->ask("make_locale", at(who, loc)), ack("ack_make_locale", 1));
        EXPECT_EQ(nodes[i]->ask("enter_locale", at(who, loc)), ack("ack_enter_locale", 2));
    }
    ASSERT_EQ(pgcluster_sql("bound_all", "UPDATE total SET coins = coins + " + std::to_string(VORND_MAX_COINS_ALL - 1) +
                                             " WHERE slot = 0"),
              "");
    pgcluster_lock holder("bound_all", "SELECT 1 FROM locale WHERE name = 'Held' FOR UPDATE");
    ASSERT_NE(holder.c, nullptr);
    node &held = *nodes[N];
    ASSERT_TRUE(vclient_send(held.c, "cmd=\"add_msg\" seq=\"3\" " + coin("N" + std::to_string(N), "Held", 1) + "\n"));
    ASSERT_TRUE(wait_until([] { return pgcluster_someone_waits("bound_all"); }, WAIT_MS));
    std::vector<std::unique_ptr<node>> racers;
    for (int i = 0; i < N; i++) racers.push_back(std::move(nodes[i]));
    std::vector<std::pair<std::string, std::string>> adds;
    for (int i = 0; i < N; i++) adds.push_back({"add_msg", coin("N" + std::to_string(i), "L" + std::to_string(i), 10 + i)});
    auto got = race(racers, adds);
    holder.release();
    EXPECT_EQ(count_with(got, "error"), N - 1);
    EXPECT_EQ(count_with(got, "no_resource"), N - 1);
    EXPECT_EQ(held.await("seq=\"3\""), ack("ack_added_msg", 3, "no_resource"));
    EXPECT_EQ(pgcluster_value("bound_all", "SELECT count(*) FROM coin"), "1");
}

/* A change that tells a crowd on another process: its commit's statements
   go in rounds, and the round holding the last ones may be short (60
   notices: 65 statements, a round of 64 and one of 1). */
TEST(Shared, AChangeThatTellsACrowdOnAnotherProcessIsAnswered) {
    shared_server a, b;
    TWO_PROCESSES(a, b, "crowd");
    node maker(a.port(), 0);
    EXPECT_EQ(maker.ask("make_locale", at("Maker", "Hall")), ack("ack_make_locale", 1));
    const int CROWD = 60, EACH = 30;
    std::vector<std::unique_ptr<node>> crowd;
    for (int k = 0; k < CROWD / EACH; k++) crowd.emplace_back(new node(b.port(), 10 + k));
    for (int i = 0; i < CROWD; i++) {
        std::string who = "B" + std::to_string(i);
        EXPECT_EQ(crowd[static_cast<size_t>(i / EACH)]->ask("enter_locale", at(who, "Hall")).find("error"),
                  std::string::npos)
            << who;
    }
    node asker(a.port(), 1);
    EXPECT_EQ(asker.ask("enter_locale", at("Ann", "Hall")), ack("ack_enter_locale", 1));
    EXPECT_EQ(asker.ask("add_msg", coin("Ann", "Hall", 5)), ack("ack_added_msg", 2));
    for (auto &n : crowd)
        for (int i = 0; i < EACH; i++) EXPECT_NE(n->await("cmd=\"id_added_msg\" id=\"Ann\""), "");
}

/* A process takes what others sent it while its listener is inside a
   statement of its own: the wake-up of a commit that comes then is not
   lost, nor are the rows of a take that had to wait. The listener's take
   is held by a row of its outbox the test keeps locked. */
TEST(Shared, WhatComesWhileAProcessTakesItsTextsIsTakenToo) {
    shared_server a, b;
    TWO_PROCESSES(a, b, "wakeups");
    node wa(a.port(), 1), ob(b.port(), 2);
    EXPECT_EQ(wa.ask("make_locale", at("Wa", "Home")), ack("ack_make_locale", 1));
    EXPECT_EQ(wa.ask("enter_locale", at("Wa", "Home")), ack("ack_enter_locale", 2));
    EXPECT_EQ(ob.ask("enter_locale", at("Ob", "Home")), ack("ack_enter_locale", 1));
    EXPECT_NE(wa.await("cmd=\"id_entered_locale\" id=\"Ob\""), "");
    std::string proc_b = std::to_string(vpg_process(b.db));
    ASSERT_EQ(pgcluster_sql("wakeups", "INSERT INTO outbox (proc, session, text) VALUES (" + proc_b +
                                           ", -2, 'held')"),
              "");
    pgcluster_lock holder("wakeups", "SELECT 1 FROM outbox WHERE proc = " + proc_b + " FOR UPDATE");
    ASSERT_NE(holder.c, nullptr);
    /* The first add wakes b, whose take waits on the held row; the second
       commits, and wakes it, while it waits. */
    EXPECT_EQ(wa.ask("add_msg", coin("Wa", "Home", 1)), ack("ack_added_msg", 3));
    ASSERT_TRUE(wait_until([] { return pgcluster_someone_waits("wakeups"); }, WAIT_MS));
    EXPECT_EQ(wa.ask("add_msg", coin("Wa", "Home", 2)), ack("ack_added_msg", 4));
    holder.release();
    EXPECT_NE(ob.await("serial=\"1\""), "");
    EXPECT_NE(ob.await("serial=\"2\""), "");
}

TEST(Shared, EveryProcessHearsTheChangesOfALocaleInTheirOrder) {
    shared_server a, b;
    TWO_PROCESSES(a, b, "ordering");
    node wa(a.port(), 1), wb(b.port(), 2), oa(a.port(), 3), ob(b.port(), 4);
    EXPECT_EQ(wa.ask("make_locale", at("Wa", "Home")), ack("ack_make_locale", 1));
    for (auto *n : {&wa, &wb, &oa, &ob}) {
        std::string who = n == &wa ? "Wa" : n == &wb ? "Wb" : n == &oa ? "Oa" : "Ob";
        EXPECT_EQ(n->ask("enter_locale", at(who, "Home")).find("error"), std::string::npos);
    }
    const int EACH = 40;
    auto writer = [&](node &w, const std::string &who, long first) {
        for (int i = 0; i < EACH; i++) {
            const char *cmd = i % 4 == 3 ? "remove_msg" : "add_msg";
            long serial = i % 4 == 3 ? first + i - 1 : first + i;
            EXPECT_EQ(w.ask(cmd, coin(who, "Home", serial, "1.500000", who)).find("error"), std::string::npos);
        }
    };
    std::thread ta(writer, std::ref(wa), "Wa", 1000), tb(writer, std::ref(wb), "Wb", 2000);
    /* What each observer hears, in order: the coin notices only. */
    auto heard = [&](node &o) {
        std::vector<std::string> seq;
        std::string t;
        while (seq.size() < 2u * EACH && vclient_read(o.c, &t, WAIT_MS))
            if (t.find("_msg\"") != std::string::npos) seq.push_back(t);
        return seq;
    };
    std::vector<std::string> ha, hb;
    std::thread ra([&] { ha = heard(oa); }), rb([&] { hb = heard(ob); });
    ta.join();
    tb.join();
    ra.join();
    rb.join();
    ASSERT_EQ(ha.size(), 2u * EACH);
    EXPECT_EQ(ha, hb);
    /* And the adds and removes of each writer in the order it made them. */
    std::vector<std::string> of_wa;
    for (const std::string &t : ha)
        if (t.find("id=\"Wa\"") != std::string::npos) of_wa.push_back(t);
    ASSERT_EQ(of_wa.size(), static_cast<size_t>(EACH));
    for (int i = 0; i < EACH; i++) {
        long serial = i % 4 == 3 ? 1000 + i - 1 : 1000 + i;
        EXPECT_NE(of_wa[i].find(std::string(i % 4 == 3 ? "id_removed_msg" : "id_added_msg")), std::string::npos) << i;
        EXPECT_NE(of_wa[i].find("serial=\"" + std::to_string(serial) + "\""), std::string::npos) << of_wa[i];
    }
}

/* No one blocks another's coins by storing their serials first, few
   addresses cannot fill a locale, and a node dropped for not reading
   keeps its nyms for its address, across processes. */
TEST(Shared, NoOneBlocksCoinsFillsALocaleOrTakesADroppedNodesNyms) {
    shared_server a, b;
    TWO_PROCESSES(a, b, "fair");
    node eve(a.port(), 1), bob(b.port(), 2);
    EXPECT_EQ(eve.ask("make_locale", at("Eve", "Squat")), ack("ack_make_locale", 1));
    EXPECT_EQ(eve.ask("enter_locale", at("Eve", "Squat")), ack("ack_enter_locale", 2));
    for (int serial = 3; serial < 8; serial++)
        EXPECT_EQ(eve.ask("add_msg", coin("Eve", "Squat", serial, "0.000001")), ack("ack_added_msg", serial));
    EXPECT_EQ(bob.ask("make_locale", at("Bob", "Home")), ack("ack_make_locale", 1));
    EXPECT_EQ(bob.ask("enter_locale", at("Bob", "Home")), ack("ack_enter_locale", 2));
    EXPECT_EQ(bob.ask("add_msg", coin("Bob", "Home", 3)), ack("ack_added_msg", 3));
    EXPECT_EQ(bob.ask("add_msg", coin("Bob", "Home", 4)), ack("ack_added_msg", 4));
    EXPECT_EQ(bob.ask("add_msg", coin("Bob", "Home", 3)), ack("ack_added_msg", 5, "exists"));
    EXPECT_EQ(bob.ask("add_msg", coin("Bob", "Home", 4294967297L)), ack("ack_added_msg", 6, "request_refused"));

    node crowd(a.port(), 3, "127.0.9.9");
    int took = 0;
    for (size_t k = 0; k <= VORND_MAX_PRESENT_PER_ADDRESS; k++)
        took += crowd.ask("enter_locale", at("C" + std::to_string(k), "Home")).find("error") == std::string::npos;
    EXPECT_EQ(took, static_cast<int>(VORND_MAX_PRESENT_PER_ADDRESS));
    node more(b.port(), 4, "127.0.9.9");
    EXPECT_EQ(more.ask("enter_locale", at("D", "Home")), ack("ack_enter_locale", 1, "no_resource"));
    EXPECT_TRUE(rough_log_wait(b.log, "its address has 32 nyms there (no_resource)", WAIT_MS));

    /* A long list for the victim to ask for and never read. */
    ASSERT_EQ(pgcluster_sql("fair", "INSERT INTO coin (locale, denomination, issuer, serial, amount)"
                                    " SELECT 'Squat', convert_to(repeat('T', 120), 'UTF8'), 'Z', g, 1 FROM generate_series(1, 1000) g;"
                                    " UPDATE locale SET coins = coins + 1000 WHERE name = 'Squat';"
                                    " UPDATE total SET coins = coins + 1000 WHERE slot = 0"),
              "");
    node victim(a.port(), 5, "127.0.8.8");
    EXPECT_EQ(victim.ask("enter_locale", at("Vic", "Home")), ack("ack_enter_locale", 1));
    std::string lists;
    for (int k = 0; k < 64; k++) lists += frameio_bytes(MT_ATTRS, victim.c.id, "cmd=\"list_locale\" " + at("Vic", "Squat") + '\0');
    for (int round = 0; round < 400 && !rough_log_wait(a.log, "): dropped", 0); round++)
        ASSERT_TRUE(rough_send_within(victim.c.s, lists, WAIT_MS)) << "not read before the drop";
    ASSERT_TRUE(rough_log_wait(a.log, "(id 0x00000105): ended", WAIT_MS)) << rough_log_text(a.log);
    node thief(b.port(), 6, "127.0.7.7");
    EXPECT_EQ(thief.ask("enter_locale", at("Vic", "Home")), ack("ack_enter_locale", 1, "bad_id"));
    EXPECT_NE(thief.ask("msg", "id=\"Thief\" dest=\"Vic\"").find("ID_not_found"), std::string::npos);
    node back(b.port(), 7, "127.0.8.8");
    EXPECT_EQ(back.ask("enter_locale", at("Vic", "Home")), ack("ack_enter_locale", 1));
}

/* ---- Any encoding, and the databases of earlier versions ---------------------------- */

void fresh_db(const std::string &name, const char *encoding) {
    ASSERT_EQ(pgcluster_sql("postgres", "DROP DATABASE IF EXISTS " + name), "");
    ASSERT_EQ(pgcluster_sql("postgres", "CREATE DATABASE " + name + " ENCODING '" + encoding +
                                            "' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0"),
              "");
}

/* Names are the bytes nodes send, not necessarily UTF-8: kept and given
   back unchanged, across two processes, whatever the database's encoding. */
TEST(Shared, NamesAreKeptAsTheirBytesWhateverTheDatabasesEncoding) {
    if (!pgcluster_get().skipped.empty()) GTEST_SKIP() << pgcluster_get().skipped;
    for (const char *encoding : {"UTF8", "SQL_ASCII", "LATIN1"}) {
        SCOPED_TRACE(encoding);
        std::string name = std::string("bytes_") + encoding;
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char ch) { return std::tolower(ch); });
        fresh_db(name, encoding);
        shared_server a, b;
        ASSERT_TRUE(a.open(pgcluster_uri(name))) << a.why;
        ASSERT_TRUE(b.open(pgcluster_uri(name))) << b.why;
        node ann(a.port(), 1), bob(b.port(), 2);
        const std::string loc = "H\xE9me\xFF", nym = "J\xF6 \xC3";
        EXPECT_EQ(ann.ask("make_locale", at(nym, loc)), ack("ack_make_locale", 1));
        EXPECT_EQ(ann.ask("enter_locale", at(nym, loc)), ack("ack_enter_locale", 2));
        EXPECT_EQ(ann.ask("add_msg", coin(nym, loc, 3, "1.500000", nym)), ack("ack_added_msg", 3));
        EXPECT_EQ(bob.ask("list_locale", at("Bob", loc)),
                  "cmd=\"locale_content_list\" seq=\"1\" type=\"id\" id=\"" + nym +
                      "\" type=\"coin\" denomination=\"Gold\" issuer=\"" + nym +
                      "\" serial=\"3\" amount=\"1.500000\"\n");
        EXPECT_EQ(bob.ask("enter_locale", at("Bob", loc)), ack("ack_enter_locale", 2));
        EXPECT_EQ(ann.await("id_entered_locale"), "cmd=\"id_entered_locale\" id=\"Bob\" locale=\"" + loc + "\"\n");
        std::string rq = "cmd=\"msg\" seq=\"3\" id=\"Bob\" dest=\"" + nym + "\" text=\"\xE9\"\n";
        ASSERT_TRUE(vclient_send(bob.c, rq));
        EXPECT_EQ(ann.await("cmd=\"msg\""), rq);
    }
}

/* The tables of version 1 (names as text in an SQL_ASCII database, a coin
   in one place on the whole server, no addresses) and what version 2
   added to them (a coin one record per locale, the holder's address). */
const char *const VERSION_1 =
    "CREATE TABLE vornd_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE process (id SERIAL PRIMARY KEY, lease_until TIMESTAMPTZ NOT NULL);"
    "CREATE TABLE locale (name TEXT PRIMARY KEY CHECK (octet_length(name) < 128),"
    " maker TEXT NOT NULL DEFAULT '' CHECK (octet_length(maker) < 128),"
    " coins INTEGER NOT NULL DEFAULT 0, present INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX locale_maker ON locale (maker);"
    "CREATE TABLE coin (seq BIGSERIAL PRIMARY KEY, locale TEXT NOT NULL REFERENCES locale,"
    " denomination TEXT NOT NULL CHECK (octet_length(denomination) < 128),"
    " issuer TEXT NOT NULL CHECK (octet_length(issuer) < 128), serial BIGINT NOT NULL,"
    " amount DOUBLE PRECISION NOT NULL, UNIQUE (denomination, issuer, serial));"
    "CREATE INDEX coin_place ON coin (locale, seq);"
    "CREATE TABLE holder (nym TEXT PRIMARY KEY CHECK (octet_length(nym) < 128),"
    " proc INTEGER NOT NULL REFERENCES process ON DELETE CASCADE, session INTEGER NOT NULL);"
    "CREATE INDEX holder_session ON holder (proc, session);"
    "CREATE TABLE presence (locale TEXT NOT NULL REFERENCES locale, nym TEXT NOT NULL, ord BIGSERIAL,"
    " PRIMARY KEY (locale, nym));"
    "CREATE INDEX presence_nym ON presence (nym);"
    "CREATE INDEX presence_order ON presence (locale, ord);"
    "CREATE TABLE outbox (id BIGSERIAL PRIMARY KEY, proc INTEGER NOT NULL REFERENCES process"
    " ON DELETE CASCADE, session INTEGER NOT NULL, text TEXT NOT NULL);"
    "CREATE TABLE total (slot INTEGER PRIMARY KEY, locales BIGINT NOT NULL, coins BIGINT NOT NULL);"
    "INSERT INTO total SELECT g, 0, 0 FROM generate_series(0, 15) g;"
    "INSERT INTO vornd_meta VALUES ('application', 'vornd'), ('version', '1');"
    "INSERT INTO locale (name, maker, coins) VALUES ('Caf\xE9', 'Ann', 2);"
    "UPDATE total SET locales = 1, coins = 2 WHERE slot = 0;"
    "INSERT INTO coin (locale, denomination, issuer, serial, amount) VALUES"
    " ('Caf\xE9', 'Gold', 'Ann', 4294967297, 1), ('Caf\xE9', 'Gold', 'J\xF6', 5, 1.5);";
const char *const VERSION_2 =
    "ALTER TABLE coin DROP CONSTRAINT coin_denomination_issuer_serial_key;"
    "CREATE UNIQUE INDEX coin_record ON coin (locale, denomination, issuer, serial, amount);"
    "ALTER TABLE holder ADD COLUMN addr BIGINT NOT NULL DEFAULT 0, ADD COLUMN grace_until TIMESTAMPTZ;"
    "UPDATE vornd_meta SET value = '2' WHERE key = 'version';";

/* A database of either earlier version is brought up to date in one
   transaction, every name's bytes kept; not while a process of that
   version still serves it (it is left as it was); a coin whose serial no
   node can name is taken out, so its locale can be emptied and destroyed. */
TEST(Shared, ADatabaseOfAnEarlierVersionIsBroughtUpToDate) {
    if (!pgcluster_get().skipped.empty()) GTEST_SKIP() << pgcluster_get().skipped;
    for (int version : {1, 2}) {
        SCOPED_TRACE(version);
        std::string db = "version_" + std::to_string(version), v = std::to_string(version);
        fresh_db(db, "SQL_ASCII");
        ASSERT_EQ(pgcluster_sql(db, std::string(VERSION_1) + (version == 2 ? VERSION_2 : "")), "");
        ASSERT_EQ(pgcluster_sql(db, "INSERT INTO process (lease_until) VALUES (now() + interval '1 hour')"), "");
        {
            shared_server s;
            EXPECT_FALSE(s.open(pgcluster_uri(db)));
            EXPECT_NE(s.why.find("earlier version"), std::string::npos) << s.why;
            EXPECT_EQ(pgcluster_value(db, "SELECT value FROM vornd_meta WHERE key = 'version'"), v);
            EXPECT_EQ(pgcluster_value(db, "SELECT count(*) FROM coin"), "2");
        }
        ASSERT_EQ(pgcluster_sql(db, "UPDATE process SET lease_until = now() - interval '1 second'"), "");
        shared_server s;
        ASSERT_TRUE(s.open(pgcluster_uri(db))) << s.why;
        EXPECT_EQ(pgcluster_value(db, "SELECT value FROM vornd_meta WHERE key = 'version'"), "3");
        EXPECT_EQ(pgcluster_value(db, "SELECT coins FROM locale"), "1");
        EXPECT_EQ(pgcluster_value(db, "SELECT sum(coins) FROM total"), "1");
        node ann(s.port(), 1);
        EXPECT_EQ(ann.ask("enter_locale", at("Ann", "Caf\xE9")), ack("ack_enter_locale", 1));
        EXPECT_EQ(ann.ask("list_locale", at("Ann", "Caf\xE9")),
                  "cmd=\"locale_content_list\" seq=\"2\" type=\"id\" id=\"Ann\" type=\"coin\" denomination=\"Gold\""
                  " issuer=\"J\xF6\" serial=\"5\" amount=\"1.500000\"\n");
        EXPECT_EQ(ann.ask("make_locale", at("Ann", "Caf\xE9")), ack("ack_make_locale", 3, "exists"));
        EXPECT_EQ(ann.ask("add_msg", coin("Ann", "Caf\xE9", 5, "1.500000", "J\xF6")), ack("ack_added_msg", 4, "exists"));
        EXPECT_EQ(ann.ask("remove_msg", coin("Ann", "Caf\xE9", 5, "1.500000", "J\xF6")), ack("ack_removed_msg", 5));
        EXPECT_EQ(ann.ask("destroy_locale", at("Ann", "Caf\xE9")), ack("ack_destroy_locale", 6));
    }
}

/* A process the others took for dead (its lease ran out while it was cut
   off) stops at its next renewal instead of serving sessions whose nyms
   are free again; the others have freed them, with the notices. */
TEST(Shared, AProcessTakenForDeadStopsAndItsNymsAreFreed) {
    shared_server a, b;
    std::string uri;
    PGCLUSTER_FRESH_DB(uri, "taken_for_dead");
    ASSERT_TRUE(a.open(uri, 1500)) << a.why;
    ASSERT_TRUE(b.open(uri, 1500)) << b.why;
    node ann(a.port(), 1), bob(b.port(), 2);
    EXPECT_EQ(bob.ask("make_locale", at("Bob", "Home")), ack("ack_make_locale", 1));
    EXPECT_EQ(bob.ask("enter_locale", at("Bob", "Home")), ack("ack_enter_locale", 2));
    EXPECT_EQ(ann.ask("enter_locale", at("Ann", "Home")), ack("ack_enter_locale", 1));
    EXPECT_NE(bob.await("id_entered_locale"), "");

    vpg_pause_lease(a.db, 8000); /* stalled for longer than its lease */
    EXPECT_EQ(bob.await("cmd=\"id_left_locale\""), "cmd=\"id_left_locale\" id=\"Ann\" locale=\"Home\"\n");
    /* Until it finds out, it changes nothing in the name of a nym it lost. */
    EXPECT_EQ(ann.ask("enter_locale", at("Ann", "Home")), ack("ack_enter_locale", 2, "bad_id"));
    EXPECT_TRUE(rough_log_wait(a.log, "its lease ran out", WAIT_MS)) << rough_log_text(a.log);
    std::string t;
    while (vclient_read(ann.c, &t, WAIT_MS)) ADD_FAILURE() << "Ann was told " << t;
    node ann_again(b.port(), 3);
    EXPECT_EQ(ann_again.ask("enter_locale", at("Ann", "Home")), ack("ack_enter_locale", 1));
}

/* ---- The real program, killed ------------------------------------------------------- */

std::string file_text(const std::filesystem::path &p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

/* vornd on the database; its port once it listens (0 when it did not). */
int start_vornd(const std::string &uri, const std::filesystem::path &log, uint16_t *port, const char *lease = "2") {
    int pid = rough_spawn({VORND_EXE, "--port", "0", "--db", uri, "--lease", lease}, log.string());
    const std::string mark = "listening on 127.0.0.1:";
    bool up = wait_until([&] { return file_text(log).find(mark) != std::string::npos; }, WAIT_MS);
    std::string said = file_text(log);
    EXPECT_TRUE(up) << said;
    *port = up ? static_cast<uint16_t>(atoi(said.c_str() + said.find(mark) + mark.size())) : 0;
    return pid;
}

/* The serials a content list shows for issuer. */
std::set<long> listed(const std::string &list, const std::string &issuer) {
    std::set<long> out;
    std::string copy = list;
    Llist *l = parse_attrs(&copy[0]);
    std::string last_issuer;
    for (Llink *k = llist_first(l); k; k = llist_after(k)) {
        const attr *a = static_cast<const attr *>(llist_getdata(k));
        if (!strcmp(a->key, "issuer")) last_issuer = a->value;
        if (!strcmp(a->key, "serial") && last_issuer == issuer) out.insert(atol(a->value));
    }
    if (l) release_attrs(l);
    return out;
}

TEST(Shared, AKilledProcessLosesNothingAcknowledgedAndItsNymsAreFreed) {
    std::string uri;
    PGCLUSTER_FRESH_DB(uri, "killed");
    auto dir = fresh_test_dir("vornd-shared-killed");
    uint16_t pa, pb;
    int a = start_vornd(uri, dir / "a.log", &pa), b = start_vornd(uri, dir / "b.log", &pb);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    if (!pa || !pb) {
        rough_kill(a);
        rough_kill(b);
        return;
    }
    {
        node watcher(pb, 0);
        EXPECT_EQ(watcher.ask("make_locale", at("Watcher", "Vault")), ack("ack_make_locale", 1));
        EXPECT_EQ(watcher.ask("enter_locale", at("Watcher", "Vault")), ack("ack_enter_locale", 2));

        /* Nodes on the first process store and fetch their own coins until
           it is killed; each keeps what it was told. */
        const int NODES = 6;
        struct ledger {
            std::set<long> coins;
            long open = 0;
            bool open_add = false;
        };
        std::vector<ledger> ledgers(NODES);
        std::atomic<int> in{0}, answered{0};
        std::vector<std::thread> nodes;
        for (int i = 0; i < NODES; i++)
            nodes.emplace_back([&, i] {
                node n(pa, i + 1);
                std::string me = "K" + std::to_string(i);
                if (n.ask("enter_locale", at(me, "Vault")) != ack("ack_enter_locale", 1)) return;
                in++;
                ledger &l = ledgers[i];
                std::mt19937 rng(static_cast<unsigned>(i));
                for (long next = (i + 1) * 100000L;; next++) {
                    l.open_add = l.coins.empty() || rng() % 3;
                    l.open = l.open_add ? next : *l.coins.begin();
                    std::string answer = n.ask(l.open_add ? "add_msg" : "remove_msg", coin(me, "Vault", l.open, "2.000000", me));
                    if (answer.empty()) break;
                    EXPECT_EQ(answer.find("error"), std::string::npos) << answer;
                    if (l.open_add) l.coins.insert(l.open);
                    else l.coins.erase(l.open);
                    answered++;
                }
            });
        EXPECT_TRUE(wait_until([&] { return in == NODES && answered >= 60; }, 120000, 1)) << answered;
        rough_kill(a);
        a = -1;
        for (auto &t : nodes) t.join();

        /* Within its lease the others free its nyms: the watcher hears each
           leave, and a node on the living process may take the nym. */
        std::set<std::string> left;
        std::string t;
        while (left.size() < NODES && vclient_read(watcher.c, &t, 60000))
            if (t.find("cmd=\"id_left_locale\"") != std::string::npos) left.insert(t);
        EXPECT_EQ(left.size(), static_cast<size_t>(NODES));
        node heir(pb, 50);
        EXPECT_EQ(heir.ask("enter_locale", at("K0", "Vault")), ack("ack_enter_locale", 1));

        /* Every acknowledged coin is there; the one the kill cut off is
           there or not, whole. */
        std::string list = watcher.ask("list_locale", at("Watcher", "Vault"));
        for (int i = 0; i < NODES; i++) {
            std::set<long> now = listed(list, "K" + std::to_string(i)), done = ledgers[i].coins;
            if (ledgers[i].open_add) done.insert(ledgers[i].open);
            else done.erase(ledgers[i].open);
            EXPECT_TRUE(now == ledgers[i].coins || now == done) << "K" << i << ": " << now.size() << " listed, "
                                                              << ledgers[i].coins.size() << " acknowledged";
        }
        EXPECT_EQ(pgcluster_value("killed", "SELECT count(*) FROM process"), "1");
    }
    /* An operator's stop: the last line said, its nyms freed at once. */
    {
        node last(pb, 60);
        EXPECT_EQ(last.ask("enter_locale", at("Last", "Vault")), ack("ack_enter_locale", 1));
        kill(b, SIGTERM);
        int status = 0;
        EXPECT_EQ(waitpid(b, &status, 0), b);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    std::string said = file_text(dir / "b.log");
    EXPECT_NE(said.find("vornd stopped serving"), std::string::npos) << said;
    EXPECT_EQ(pgcluster_value("killed", "SELECT count(*) FROM process"), "0");
    EXPECT_EQ(pgcluster_value("killed", "SELECT count(*) FROM holder"), "0");
    std::filesystem::remove_all(dir);
}

void stop(int pid) {
    int status;
    kill(pid, SIGSTOP);
    waitpid(pid, &status, WUNTRACED);
}

/* What a process committed for sessions of another is in the outbox
   before it is delivered. Killed between its commits and their delivery:
   the sender's notices still reach the other process's node, once each
   and in order. The receiver killed instead: its rows go with it (its
   nodes are cut off and their next list settles what they missed), and
   nothing is left behind. */
TEST(Shared, WhatIsCommittedReachesTheOthersOnceWhoeverDiesBeforeItIsDelivered) {
    const int N = 12;
    for (bool sender_dies : {true, false}) {
        SCOPED_TRACE(sender_dies ? "the sender dies" : "the receiver dies");
        std::string uri, name = sender_dies ? "sender_dies" : "receiver_dies";
        PGCLUSTER_FRESH_DB(uri, name);
        auto dir = fresh_test_dir("vornd-shared-" + name);
        uint16_t pa, pb;
        /* The receiver is stopped for a while and the killed sender must not
           be swept meanwhile: leases that outlast both. The killed receiver
           is to be swept: a short one. */
        const char *lease = sender_dies ? "60" : "2";
        int a = start_vornd(uri, dir / "a.log", &pa, lease), b = start_vornd(uri, dir / "b.log", &pb, lease);
        if (pa && pb) {
            node bob(pb, 2), ann(pa, 1);
            EXPECT_EQ(bob.ask("make_locale", at("Bob", "Home")), ack("ack_make_locale", 1));
            EXPECT_EQ(bob.ask("enter_locale", at("Bob", "Home")), ack("ack_enter_locale", 2));
            EXPECT_EQ(ann.ask("enter_locale", at("Ann", "Home")), ack("ack_enter_locale", 1));
            EXPECT_NE(bob.await("id_entered_locale"), "");
            stop(b);
            for (int serial = 1; serial <= N; serial++)
                EXPECT_EQ(ann.ask("add_msg", coin("Ann", "Home", serial)), ack("ack_added_msg", serial + 1));
            if (sender_dies) {
                EXPECT_EQ(pgcluster_value(name, "SELECT count(*) FROM outbox"), std::to_string(N));
                rough_kill(a);
                a = -1;
                kill(b, SIGCONT);
                for (int serial = 1; serial <= N; serial++) {
                    std::string t;
                    ASSERT_TRUE(vclient_read(bob.c, &t, WAIT_MS)) << serial;
                    EXPECT_EQ(t.rfind("cmd=\"id_added_msg\" id=\"Ann\"", 0), 0u) << t;
                    EXPECT_NE(t.find(" serial=\"" + std::to_string(serial) + "\""), std::string::npos) << t;
                }
                /* Nothing twice: the next text Bob is sent is his own answer. */
                ASSERT_TRUE(vclient_send(bob.c, "cmd=\"list_locale\" seq=\"3\" " + at("Bob", "Home") + "\n"));
                std::string t;
                ASSERT_TRUE(vclient_read(bob.c, &t, WAIT_MS));
                EXPECT_EQ(t.rfind("cmd=\"locale_content_list\" seq=\"3\"", 0), 0u) << t;
            } else {
                rough_kill(b);
                b = -1;
                /* Taken for dead by the living one once its lease has run out. */
                EXPECT_TRUE(wait_until([&] { return pgcluster_value(name, "SELECT count(*) FROM process") == "1"; },
                                       120000, 50));
                node back(pa, 3);
                std::string list = back.ask("list_locale", at("Bob", "Home"));
                EXPECT_EQ(listed(list, "Ann").size(), static_cast<size_t>(N)) << list;
            }
            EXPECT_EQ(pgcluster_value(name, "SELECT count(*) FROM outbox"), "0");
        }
        EXPECT_TRUE(pa && pb);
        if (a > 0) rough_kill(a);
        if (b > 0) {
            kill(b, SIGCONT);
            rough_kill(b);
        }
        std::filesystem::remove_all(dir);
    }
}

/* The number vornd's log names it by in the database; 0 when none yet. */
int process_of(const std::filesystem::path &log) {
    const std::string mark = "it is process ";
    std::string said = file_text(log);
    size_t at = said.find(mark);
    return at == std::string::npos ? 0 : atoi(said.c_str() + at + mark.size());
}

bool running(int pid) {
    int status;
    return waitpid(pid, &status, WNOHANG) == 0;
}

/* Stops pid (SIGSTOP) at a moment when it holds a locale's row inside an
   open transaction, as a paused machine would; false when no such
   moment came. */
bool stop_inside_transaction(int pid, int proc, const std::string &db) {
    std::string holding = "SELECT count(*) FROM pg_stat_activity a JOIN pg_locks l ON l.pid = a.pid"
                          " WHERE a.application_name = 'vornd " + std::to_string(proc) +
                          "' AND a.state = 'idle in transaction' AND l.relation = 'locale'::regclass";
    for (int tries = 0; tries < 5000; tries++) {
        int status;
        kill(pid, SIGSTOP);
        waitpid(pid, &status, WUNTRACED);
        if (pgcluster_value(db, holding) != "0") return true;
        kill(pid, SIGCONT);
    }
    return false;
}

/* A process stopped inside a transaction, among two and among three: a
   node on another process changes that locale within its own 8 s wait,
   the stopped one's nym is freed once its lease has run out, and no
   other process is taken for dead, before or after the stopped one
   resumes (and stops, its lease gone). */
TEST(Shared, AProcessStoppedInsideATransactionHoldsUpNoOther) {
    for (int processes : {2, 3}) {
        SCOPED_TRACE(processes);
        std::string name = "stalled" + std::to_string(processes), uri;
        PGCLUSTER_FRESH_DB(uri, name);
        auto dir = fresh_test_dir("vornd-shared-" + name);
        std::vector<int> pids;
        std::vector<uint16_t> ports;
        for (int i = 0; i < processes; i++) {
            uint16_t port;
            pids.push_back(start_vornd(uri, dir / (std::to_string(i) + ".log"), &port));
            ports.push_back(port);
        }
        auto log_of = [&](int i) { return dir / (std::to_string(i) + ".log"); };
        bool up = std::all_of(ports.begin(), ports.end(), [](uint16_t p) { return p != 0; });
        EXPECT_TRUE(up);
        if (up) {
            /* A watcher on every healthy process, present at Home. */
            std::vector<std::unique_ptr<node>> watchers;
            for (int i = 1; i < processes; i++) {
                watchers.emplace_back(new node(ports[i], i));
                std::string who = "W" + std::to_string(i);
                if (i == 1) {
                    EXPECT_EQ(watchers.back()->ask("make_locale", at(who, "Home")), ack("ack_make_locale", 1));
                }
                EXPECT_EQ(watchers.back()->ask("enter_locale", at(who, "Home")).find("error"), std::string::npos);
            }
            /* A node on the first process changes Home until it stops. */
            std::atomic<bool> done{false};
            std::thread busy([&] {
                node k(ports[0], 0);
                if (k.ask("enter_locale", at("K", "Home")) != ack("ack_enter_locale", 1)) return;
                for (long serial = 1; !done; serial++) {
                    if (k.ask("add_msg", coin("K", "Home", serial, "2.000000", "K")).empty()) break;
                    if (k.ask("remove_msg", coin("K", "Home", serial, "2.000000", "K")).empty()) break;
                }
            });
            ASSERT_TRUE(wait_until([&] { return process_of(log_of(0)) != 0; }, WAIT_MS));
            for (auto &w : watchers) EXPECT_NE(w->await("cmd=\"id_entered_locale\" id=\"K\""), "");
            EXPECT_TRUE(stop_inside_transaction(pids[0], process_of(log_of(0)), name));

            /* The last process's node adds a coin to Home within a node's wait. */
            node &last = *watchers.back();
            std::string who = "W" + std::to_string(processes - 1);
            /* K's lease may run out before the answer comes (a loaded machine):
               then K's leave comes first, and is kept, not passed over. */
            const std::string k_left = "cmd=\"id_left_locale\" id=\"K\"";
            ASSERT_TRUE(vclient_send(last.c, "cmd=\"add_msg\" seq=\"99\" " + coin(who, "Home", 7) + "\n"));
            std::string added;
            bool last_heard = false;
            while (vclient_read(last.c, &added, 8000) && added.find("seq=\"99\"") == std::string::npos)
                last_heard |= added.find(k_left) != std::string::npos;
            EXPECT_EQ(added, ack("ack_added_msg", 99));

            /* Its lease runs out: every watcher hears K leave, and K is free. */
            auto logs = [&] {
                std::string all;
                for (int i = 0; i < processes; i++) all += "--- process " + std::to_string(i) + ":\n" + file_text(log_of(i));
                return all;
            };
            for (auto &w : watchers) {
                if (w.get() != &last || !last_heard) {
                    EXPECT_NE(w->await(k_left), "") << logs();
                }
            }
            node heir(ports[1], 50);
            EXPECT_EQ(heir.ask("enter_locale", at("K", "Home")), ack("ack_enter_locale", 1));
            /* The process that freed them says so in its log. */
            auto freed_said = [&] {
                for (int i = 1; i < processes; i++)
                    if (file_text(log_of(i)).find("stopped renewing its lease: its 1 nyms are free again") !=
                        std::string::npos)
                        return true;
                return false;
            };
            EXPECT_TRUE(wait_until(freed_said, WAIT_MS, 20)) << logs();

            /* It resumes, finds its lease gone and stops; the others serve on. */
            done = true;
            kill(pids[0], SIGCONT);
            EXPECT_TRUE(wait_until([&] { return file_text(log_of(0)).find("its lease ran out") != std::string::npos; },
                                   WAIT_MS))
                << file_text(log_of(0));
            EXPECT_TRUE(wait_until(
                [&] { return file_text(log_of(0)).find("vornd stopped serving") != std::string::npos; }, WAIT_MS, 20))
                << file_text(log_of(0));
            busy.join();
            for (size_t i = 0; i < watchers.size(); i++) {
                std::string w = "W" + std::to_string(i + 1);
                EXPECT_EQ(watchers[i]->ask("leave_locale", at(w, "Home")).find("error"), std::string::npos);
            }
            EXPECT_EQ(pgcluster_value(name, "SELECT count(*) FROM process"), std::to_string(processes - 1));
        }
        for (int i = 1; i < processes; i++) {
            EXPECT_TRUE(running(pids[i])) << i;
            EXPECT_EQ(file_text(log_of(i)).find("stopping"), std::string::npos) << file_text(log_of(i));
        }
        for (int pid : pids) {
            kill(pid, SIGCONT);
            rough_kill(pid);
        }
        std::filesystem::remove_all(dir);
    }
}

} // namespace
