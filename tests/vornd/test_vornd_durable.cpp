/*
 * vornd keeps what it acknowledged. When a commit fails, nothing that
 * depends on it is acknowledged or told to anyone, and the server stops.
 * The real program, killed (SIGKILL) at random moments while 20 nodes add
 * and remove coins and make and destroy locales over loopback, has after
 * every restart each acknowledged change, and of the requests the kill
 * cut off each is there whole or not at all.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "node/proto/attr.h"
#include "rough.h"
#include "tests/support/fixture.h"
#include "tools/vornd/server.h"
#include "tools/vornd/store.h"
#include "vclient.h"

namespace {

const int WAIT_MS = 10000;

std::string locale_pairs(const std::string &id, const std::string &loc) {
    return "id=\"" + id + "\" locale=\"" + loc + "\"";
}

std::string coin_pairs(const std::string &id, const std::string &loc, long serial, const std::string &amount) {
    return locale_pairs(id, loc) + " type=\"coin\" denomination=\"Gold\" issuer=\"" + id + "\" serial=\"" +
           std::to_string(serial) + "\" amount=\"" + amount + "\"";
}

std::string ack(const char *cmd, int seq) { return std::string("cmd=\"") + cmd + "\" seq=\"" + std::to_string(seq) + "\"\n"; }

TEST(Durable, NothingIsAcknowledgedOrToldBeforeItIsCommitted) {
    auto dir = fresh_test_dir("vornd-durable");
    std::string db = (dir / "vornd.db").string(), why;
    vornd_state st;
    vstore *store = vstore_open(db.c_str(), st, &why);
    ASSERT_NE(store, nullptr) << why;
    vstore_fail_after(store, 2); /* the locale and the first coin; then the disk fails */
    rough_log *said = rough_log_open();
    vornd_server *server = vornd_listen("127.0.0.1", 0, rough_log_file(said));
    ASSERT_NE(server, nullptr);
    vornd_keep(server, store, std::move(st));
    std::atomic<bool> served{true};
    std::thread serving([&] { served = vornd_serve(server); });

    vclient ann, bob;
    bob.id = 0x20;
    ASSERT_TRUE(vclient_connect(ann, vornd_port(server), WAIT_MS));
    ASSERT_TRUE(vclient_connect(bob, vornd_port(server), WAIT_MS));
    EXPECT_EQ(vclient_ask(ann, "make_locale", locale_pairs("Ann", "Home"), WAIT_MS), ack("ack_make_locale", 1));
    EXPECT_EQ(vclient_ask(ann, "enter_locale", locale_pairs("Ann", "Home"), WAIT_MS), ack("ack_enter_locale", 2));
    EXPECT_EQ(vclient_ask(bob, "enter_locale", locale_pairs("Bob", "Home"), WAIT_MS), ack("ack_enter_locale", 1));
    EXPECT_EQ(vclient_ask(ann, "add_msg", coin_pairs("Ann", "Home", 1, "1.5"), WAIT_MS), ack("ack_added_msg", 3));
    std::string told;
    ASSERT_TRUE(vclient_read(bob, &told, WAIT_MS));
    EXPECT_NE(told.find("cmd=\"id_added_msg\""), std::string::npos) << told;

    /* The second coin's commit fails: neither the asker nor the nym
       present hears of it; both sessions end. */
    EXPECT_EQ(vclient_ask(ann, "add_msg", coin_pairs("Ann", "Home", 2, "1.5"), WAIT_MS), "");
    while (vclient_read(bob, &told, WAIT_MS)) ADD_FAILURE() << "Bob was told " << told;
    EXPECT_TRUE(rough_log_wait(said, "cannot write the database", WAIT_MS)) << rough_log_text(said);
    serving.join();
    EXPECT_FALSE(served);
    vornd_free(server);
    vstore_close(store);
    vclient_close(ann);
    vclient_close(bob);
    rough_log_close(said);

    vornd_state back;
    store = vstore_open(db.c_str(), back, &why);
    ASSERT_NE(store, nullptr) << why;
    ASSERT_EQ(back.locales.count("Home"), 1u);
    ASSERT_EQ(back.locales["Home"].coins.size(), 1u);
    EXPECT_EQ(back.locales["Home"].coins[0].serial, 1);
    vstore_close(store);
    std::filesystem::remove_all(dir);
}

/* ---- Killed at random moments ---------------------------------------------------- */

const int NODES = 20, ROUNDS = 5;
const char *const VAULT = "Vault";

/* Each node's coins have serials of their own; the amount follows from
   the serial, so a coin read back can be checked field by field. */
long first_serial(int node) { return (node + 1) * 100000L; }
std::string amount_of(long serial) {
    char a[32];
    snprintf(a, sizeof a, "%.6f", static_cast<double>(serial % 1000) * 0.25 + 0.5);
    return a;
}

enum open_kind { NONE, ADD, REMOVE, MAKE, DESTROY };

/* What one node was told: the coins whose add was acknowledged and whose
   remove was not, whether its scratch locale stands, and the request whose
   answer the kill cut off. */
struct ledger {
    std::set<long> coins;
    bool scratch = false;
    open_kind open = NONE;
    long open_serial = 0, next;
};

std::string nym(int node) { return "N" + std::to_string(node); }
std::string scratch(int node) { return "S" + std::to_string(node); }

/* One request of node i picked at random; the ledger records it as open. */
std::pair<std::string, std::string> next_request(int i, ledger &l, std::mt19937 &rng) {
    if (rng() % 8 == 0) {
        l.open = l.scratch ? DESTROY : MAKE;
        return {l.scratch ? "destroy_locale" : "make_locale", locale_pairs(nym(i), scratch(i))};
    }
    if (!l.coins.empty() && (rng() % 2 || l.coins.size() > 12)) {
        l.open = REMOVE;
        l.open_serial = *std::next(l.coins.begin(), static_cast<long>(rng() % l.coins.size()));
        return {"remove_msg", coin_pairs(nym(i), VAULT, l.open_serial, amount_of(l.open_serial))};
    }
    l.open = ADD;
    l.open_serial = l.next++;
    return {"add_msg", coin_pairs(nym(i), VAULT, l.open_serial, amount_of(l.open_serial))};
}

void settle(ledger &l) {
    if (l.open == ADD) l.coins.insert(l.open_serial);
    if (l.open == REMOVE) l.coins.erase(l.open_serial);
    if (l.open == MAKE || l.open == DESTROY) l.scratch = l.open == MAKE;
    l.open = NONE;
}

/* A node adds and removes coins until its server is gone; it counts
   itself in once it stands in the vault. */
void run_node(int i, uint16_t port, ledger &l, unsigned seed, std::atomic<int> &in, std::atomic<int> &answered) {
    vclient c;
    c.id = static_cast<uint32_t>(i + 1) << 4;
    c.from = "127.0.1." + std::to_string(i + 1); /* more nodes than one address may bring */
    ASSERT_TRUE(vclient_connect(c, port, WAIT_MS)) << nym(i);
    ASSERT_EQ(vclient_ask(c, "enter_locale", locale_pairs(nym(i), VAULT), WAIT_MS), ack("ack_enter_locale", 1));
    in++;
    std::mt19937 rng(seed);
    for (int n = 0; n < 100000; n++) {
        auto r = next_request(i, l, rng);
        std::string answer = vclient_ask(c, r.first, r.second, WAIT_MS);
        if (answer.empty()) break; /* killed: the request stays open */
        EXPECT_EQ(answer.find("error"), std::string::npos) << nym(i) << " " << r.first << ": " << answer;
        settle(l);
        answered++;
    }
    vclient_close(c);
}

/* The pairs of a received text, in order. */
std::vector<std::pair<std::string, std::string>> pairs_of(const std::string &text) {
    std::vector<std::pair<std::string, std::string>> out;
    std::string copy = text;
    Llist *l = parse_attrs(&copy[0]);
    for (Llink *k = llist_first(l); k; k = llist_after(k)) {
        const attr *a = static_cast<const attr *>(llist_getdata(k));
        out.emplace_back(a->key, a->value);
    }
    if (l) release_attrs(l);
    return out;
}

/* The coins a content list shows, by node; each checked whole. */
std::map<int, std::set<long>> coins_listed(const std::string &list) {
    std::map<int, std::set<long>> by_node;
    auto p = pairs_of(list);
    EXPECT_GE(p.size(), 2u) << list;
    for (size_t k = 2; k < p.size(); k += 5) {
        if (k + 5 > p.size()) {
            ADD_FAILURE() << "a coin cut short at pair " << k << ": " << list;
            break;
        }
        long serial = atol(p[k + 3].second.c_str());
        int node = static_cast<int>(serial / 100000) - 1;
        std::vector<std::pair<std::string, std::string>> whole = {
            {"type", "coin"}, {"denomination", "Gold"}, {"issuer", nym(node)},
            {"serial", std::to_string(serial)}, {"amount", amount_of(serial)}};
        EXPECT_TRUE(std::equal(whole.begin(), whole.end(), p.begin() + static_cast<long>(k)))
            << "not a whole coin of a node at pair " << k << ": " << list; /* nobody is present either */
        EXPECT_TRUE(by_node[node].insert(serial).second) << "listed twice: " << serial;
    }
    return by_node;
}

/* After a restart: every acknowledged change is there; a request the kill
   cut off is there whole or not at all. Then the ledgers say what is. */
void check_and_settle(uint16_t port, std::vector<ledger> &ledgers) {
    vclient c;
    c.id = 0xC0000;
    ASSERT_TRUE(vclient_connect(c, port, WAIT_MS));
    std::string list = vclient_ask(c, "list_locale", locale_pairs("Checker", VAULT), WAIT_MS);
    ASSERT_NE(list, "");
    ASSERT_EQ(list.find("error"), std::string::npos) << list;
    auto listed = coins_listed(list);
    for (int i = 0; i < NODES; i++) {
        ledger &l = ledgers[i];
        std::set<long> &now = listed[i], done = l.coins;
        if (l.open == ADD) done.insert(l.open_serial);
        if (l.open == REMOVE) done.erase(l.open_serial);
        EXPECT_TRUE(now == l.coins || ((l.open == ADD || l.open == REMOVE) && now == done))
            << nym(i) << ": " << now.size() << " coins listed, " << l.coins.size() << " acknowledged";
        l.coins = now;
        std::string there = vclient_ask(c, "list_locale", locale_pairs("Checker", scratch(i)), WAIT_MS);
        ASSERT_NE(there, "");
        bool stands = there.find("loc_not_found") == std::string::npos;
        EXPECT_TRUE(stands == l.scratch || (l.open >= MAKE && stands == (l.open == MAKE))) << scratch(i);
        l.scratch = stands;
        l.open = NONE;
    }
    vclient_close(c);
}

std::string file_text(const std::filesystem::path &p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

/* The program on its own database; its port once it listens. */
int start_vornd(const std::filesystem::path &dir, int round, uint16_t *port) {
    auto log = dir / ("vornd-" + std::to_string(round) + ".log");
    int pid = rough_spawn({VORND_EXE, "--port", "0", "--db", (dir / "vornd.db").string()}, log.string());
    const std::string mark = "listening on 127.0.0.1:";
    bool up = wait_until([&] { return file_text(log).find(mark) != std::string::npos; }, WAIT_MS);
    std::string said = file_text(log);
    EXPECT_TRUE(up) << said;
    *port = up ? static_cast<uint16_t>(atoi(said.c_str() + said.find(mark) + mark.size())) : 0;
    return pid;
}

TEST(Durable, KilledAtRandomMomentsItKeepsWhatItAcknowledged) {
    auto dir = fresh_test_dir("vornd-killed");
    unsigned seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::vector<ledger> ledgers(NODES);
    for (int i = 0; i < NODES; i++) ledgers[i].next = first_serial(i);

    for (int round = 0; round <= ROUNDS; round++) {
        uint16_t port;
        int pid = start_vornd(dir, round, &port);
        ASSERT_GT(pid, 0);
        if (port == 0) {
            rough_kill(pid);
            return;
        }
        if (round == 0) {
            vclient maker;
            ASSERT_TRUE(vclient_connect(maker, port, WAIT_MS));
            EXPECT_EQ(vclient_ask(maker, "make_locale", locale_pairs("Maker", VAULT), WAIT_MS), ack("ack_make_locale", 1));
            vclient_close(maker);
        }
        check_and_settle(port, ledgers);
        if (round == ROUNDS || ::testing::Test::HasFailure()) {
            rough_kill(pid);
            break;
        }
        /* The kill comes after a random number of answers, while the
           nodes keep asking. */
        int kill_after = 40 + static_cast<int>(rng() % 360);
        std::atomic<int> in{0}, answered{0};
        std::vector<std::thread> nodes;
        for (int i = 0; i < NODES; i++)
            nodes.emplace_back(run_node, i, port, std::ref(ledgers[i]), static_cast<unsigned>(rng()), std::ref(in),
                               std::ref(answered));
        /* Not before every node is in: one still connecting would find no
           server, which says nothing of what the server kept. */
        EXPECT_TRUE(wait_until([&] { return in == NODES && answered >= kill_after; }, 60000, 1))
            << in << " nodes in, " << answered << " answers";
        rough_kill(pid);
        for (auto &t : nodes) t.join();
    }
    std::filesystem::remove_all(dir);
}

} // namespace
