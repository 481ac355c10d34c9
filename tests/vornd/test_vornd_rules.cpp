/*
 * The server's rules as one table of requests and what every node hears,
 * run over real sockets against each way vornd keeps its state: in
 * memory, in its SQLite file, and in a PostgreSQL database shared by
 * processes (skipped, saying so, when PostgreSQL's server is not
 * installed). The rules are written twice, once in C++ and once in SQL;
 * a rule changed on one side only fails here.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pgcluster.h"
#include "rough.h"
#include "tests/support/fixture.h"
#include "tools/vornd/pgstore.h"
#include "tools/vornd/server.h"
#include "tools/vornd/store.h"
#include "vclient.h"

namespace {

// Bounds each wait on a node's connection, in milliseconds (20 seconds), so that an answer that
// never comes ends in a failed comparison and not in a hung run.
const int WAIT_MS = 20000;

::testing::Environment *const cluster_env = ::testing::AddGlobalTestEnvironment(new pgcluster_env);

/* One step: node `who` sends `cmd` with `rest` (its seq is added), and
   every node hears what `heard` says, in order: {node, text}. A text
   "@" stands for the asker's own answer with its seq, given in `answer`. */
struct step {
    // Index into the test's nodes and nyms: 0 Ann, 1 Bob, 2 Cy. The nym in `rest` may differ on
    // purpose, as when node 2 asks as Bob and gets bad_id.
    int who;
    const char *cmd;
    std::string rest;
    // Empty means a plain acknowledgement, and a leading space means an acknowledgement with this
    // text after its seq. A lone "-" expects no answer. "-" followed by text expects exactly that
    // text instead of an acknowledgement, with its first % replaced by the request's seq.
    std::string answer; /* after `seq="N"`, e.g. ` error="exists"`; null-like "-" for none */
    // Texts are compared whole, so attribute order and the closing newline count. The first % in a
    // text becomes the asker's seq, not one of the hearer's.
    std::vector<std::pair<int, std::string>> heard;
};

std::string at(const char *id, const char *loc) { return std::string("id=\"") + id + "\" locale=\"" + loc + "\""; }

// Serial and amount are strings so that the table can send values no number type would carry as
// written, such as "nan" or 4294967297, which is one more than 32 bits can count.
std::string coin(const char *id, const char *loc, const char *serial, const char *amount = "1.500000") {
    return at(id, loc) + " type=\"coin\" denomination=\"Gold\" issuer=\"Ann\" serial=\"" + serial + "\" amount=\"" +
           amount + "\"";
}

// The coin's attributes as they stand in what the server sends: the same order as in coin(), but
// with a leading space and without id and locale, so they can be appended to a notice or a list.
std::string coin_keys(const char *serial, const char *amount = "1.500000") {
    return std::string(" type=\"coin\" denomination=\"Gold\" issuer=\"Ann\" serial=\"") + serial + "\" amount=\"" +
           amount + "\"";
}

/* Three nodes: 0 Ann and 1 Bob from one address, 2 Cy from another. */
std::vector<step> rules() {
    const std::string bob_in = "cmd=\"id_entered_locale\" id=\"Bob\" locale=\"Home\"\n";
    // The order matters, since each step runs on the state the earlier ones left. For example,
    // coin 3 is added at 1.500000 and again at 2.000000, which counts as another record. Removing
    // it at 9.000000 finds nothing and removing it at 1.500000 takes the first, so the list that
    // follows shows only 2.000000. A step inserted in between must leave the later expectations
    // true.
    return {
        {0, "make_locale", at("Ann", "Home"), "", {}},
        {1, "make_locale", at("Bob", "Home"), " error=\"exists\"", {}},
        {0, "enter_locale", at("Ann", "Home"), "", {}},
        {0, "enter_locale", at("Ann", "Home"), " error=\"present\"", {}},
        {1, "enter_locale", at("Bob", "Nowhere"), " error=\"loc_not_found\"", {}},
        {1, "enter_locale", at("Bob", "Home"), "", {{0, bob_in}}},
        {2, "enter_locale", at("Bob", "Home"), " error=\"bad_id\"", {}},
        {2, "enter_locale", at("Cy", "Home"), "", {{0, "cmd=\"id_entered_locale\" id=\"Cy\" locale=\"Home\"\n"},
                                                   {1, "cmd=\"id_entered_locale\" id=\"Cy\" locale=\"Home\"\n"}}},
        /* coins: one record per locale, serials a node can name, readable amounts */
        {0, "add_msg", coin("Ann", "Home", "3"), "",
         {{1, "cmd=\"id_added_msg\" id=\"Ann\" locale=\"Home\"" + coin_keys("3") + "\n"},
          {2, "cmd=\"id_added_msg\" id=\"Ann\" locale=\"Home\"" + coin_keys("3") + "\n"}}},
        {2, "add_msg", coin("Cy", "Home", "3"), " error=\"exists\"", {}},
        {2, "add_msg", coin("Cy", "Home", "3", "2.000000"), "",
         {{0, "cmd=\"id_added_msg\" id=\"Cy\" locale=\"Home\"" + coin_keys("3", "2.000000") + "\n"},
          {1, "cmd=\"id_added_msg\" id=\"Cy\" locale=\"Home\"" + coin_keys("3", "2.000000") + "\n"}}},
        {2, "add_msg", coin("Cy", "Home", "4294967297"), " error=\"request_refused\"", {}},
        {2, "add_msg", coin("Cy", "Home", "-1"), " error=\"request_refused\"", {}},
        {2, "add_msg", coin("Cy", "Home", "5", "nan"), " error=\"request_refused\"", {}},
        {2, "add_msg", coin("Cy", "Nowhere", "5"), " error=\"loc_not_found\"", {}},
        {2, "make_locale", at("Cy", "Away"), "", {}},
        {2, "add_msg", coin("Cy", "Away", "3"), " error=\"not_present\"", {}},
        {2, "enter_locale", at("Cy", "Away"), "", {}},
        {2, "add_msg", coin("Cy", "Away", "3"), "", {}},
        {1, "remove_msg", coin("Bob", "Home", "3", "9.000000"), " error=\"msg_not_found\"", {}},
        {1, "remove_msg", coin("Bob", "Home", "3"), "",
         {{0, "cmd=\"id_removed_msg\" id=\"Bob\" locale=\"Home\"" + coin_keys("3") + "\n"},
          {2, "cmd=\"id_removed_msg\" id=\"Bob\" locale=\"Home\"" + coin_keys("3") + "\n"}}},
        {0, "list_locale", at("Ann", "Home"),
         "-cmd=\"locale_content_list\" seq=\"%\" type=\"id\" id=\"Ann\" type=\"id\" id=\"Bob\" type=\"id\" id=\"Cy\"" +
             coin_keys("3", "2.000000") + "\n",
         {}},
        /* talk and messages */
        {1, "say_at_locale", at("Bob", "Home") + " utterance=\"hi\"", "-",
         {{0, "cmd=\"heard_at_locale\" id=\"Bob\" locale=\"Home\" utterance=\"hi\"\n"},
          {2, "cmd=\"heard_at_locale\" id=\"Bob\" locale=\"Home\" utterance=\"hi\"\n"}}},
        {1, "say_at_locale", at("Bob", "Away") + " utterance=\"unheard\"", "-", {}},
        {2, "msg", "id=\"Cy\" dest=\"Ann\" type=\"verify_rqst\"", "-",
         {{0, "cmd=\"msg\" seq=\"%\" id=\"Cy\" dest=\"Ann\" type=\"verify_rqst\"\n"}}},
        {2, "msg", "id=\"Cy\" dest=\"Nobody\"", "-cmd=\"msg\" seq=\"%\" reply=\"y\" id=\"Nobody\" error=\"ID_not_found\"\n",
         {}},
        /* leaving and destroying */
        {1, "leave_locale", at("Bob", "Away"), " error=\"not_present\"", {}},
        {1, "leave_locale", at("Bob", "Home"), "", {{0, "cmd=\"id_left_locale\" id=\"Bob\" locale=\"Home\"\n"},
                                                    {2, "cmd=\"id_left_locale\" id=\"Bob\" locale=\"Home\"\n"}}},
        {2, "destroy_locale", at("Cy", "Away"), " error=\"locale_not_empty\"", {}},
        {2, "remove_msg", coin("Cy", "Away", "3"), "", {}},
        {2, "destroy_locale", at("Cy", "Away"), "", {}},
        {2, "destroy_locale", at("Cy", "Away"), " error=\"loc_not_found\"", {}},
        {0, "destroy_locale", at("Ann", "Home"), " error=\"locale_not_empty\"", {}},
    };
}

/* vornd serving from one way of keeping its state. */
struct backend {
    // `kind` picks the branch in start() and must be set before it. `why` receives the reason when
    // a store or database can't be opened, and stays empty if listening itself fails.
    std::string kind, why;
    vornd_server *s = nullptr;
    vstore *store = nullptr;
    vpg *db = nullptr;
    rough_log *log = nullptr;
    std::thread serving;
    std::filesystem::path dir;

    // Returns false at the first failure and leaves what was already opened in the members, where
    // the destructor releases it. Only the postgresql kind uses `uri`.
    bool start(const std::string &uri) {
        log = rough_log_open();
        // Port 0 lets the system choose a free port, so the clients must ask vornd_port() for the
        // real one.
        s = vornd_listen("127.0.0.1", 0, rough_log_file(log));
        if (!s) return false;
        if (kind == "sqlite") {
            dir = fresh_test_dir("vornd-rules");
            vornd_state st;
            store = vstore_open((dir / "vornd.db").string().c_str(), st, &why);
            if (!store) return false;
            // The state passed to vstore_open goes on to the server together with the store. It is
            // moved from here, so `st` must not be read afterwards.
            vornd_keep(s, store, std::move(st));
        } else if (kind == "postgresql") {
            vpg_settings set;
            set.pool = 2;
            std::string said;
            db = vpg_open(uri.c_str(), set, &said, &why);
            if (!db || !vornd_share(s, db, &why)) return false;
        }
        // Started last, so the store or database is attached before any request is served. The
        // thread holds `this`, so the backend must stay at one address until the destructor has
        // joined it.
        serving = std::thread([this] { vornd_serve(s); });
        return true;
    }
    // The order is the point: the serving thread is stopped and joined before the server is freed,
    // and the database, store and log that the server was given are closed only after that. The
    // directory goes last, once the file in it is closed.
    ~backend() {
        if (s) {
            vornd_stop(s);
            // Not joinable when start() failed after listening but before the thread was made.
            if (serving.joinable()) serving.join();
            vornd_free(s);
        }
        vpg_close(db);
        vstore_close(store);
        if (log) rough_log_close(log);
        // Only the sqlite kind sets `dir`; for the others it is empty and nothing is removed.
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
};

class Rules : public ::testing::TestWithParam<const char *> {};

/* The texts a node heard, in order, up to the answer to a request of its
   own sent last (which every server sends after everything before it). */
std::vector<std::string> heard_until_synced(vclient &c, const char *nym) {
    std::vector<std::string> got;
    // Takes a fresh number from the node's own counter. The quotes are part of the search text, so
    // waiting for seq="1" doesn't stop at seq="12".
    std::string seq = "seq=\"" + std::to_string(++c.seq) + "\"", t;
    if (!vclient_send(c, "cmd=\"list_locale\" " + seq + " id=\"" + nym + "\" locale=\"Nowhere\"\n")) return got;
    while (vclient_read(c, &t, WAIT_MS) && t.find(seq) == std::string::npos) got.push_back(t);
    return got;
}

TEST_P(Rules, EveryBackEndAnswersAndTellsAlike) {
    backend b;
    b.kind = GetParam();
    std::string uri;
    if (b.kind == "postgresql") PGCLUSTER_FRESH_DB(uri, "rules");
    ASSERT_TRUE(b.start(uri)) << b.why;
    const char *from[] = {"127.0.0.1", "127.0.0.1", "127.0.0.2"}, *nym[] = {"Ann", "Bob", "Cy"};
    std::vector<vclient> nodes(3);
    for (int i = 0; i < 3; i++) {
        // Gives the nodes the distinct ids 0x500, 0x510 and 0x520.
        nodes[i].id = 0x500 + 16 * static_cast<uint32_t>(i);
        nodes[i].from = from[i];
        ASSERT_TRUE(vclient_connect(nodes[i], vornd_port(b.s), WAIT_MS)) << i;
    }
    // What each node should have heard since it was last compared. A node's list can grow over
    // several steps in which others ask, and is checked when that node next asks.
    std::vector<std::vector<std::string>> want(3);
    auto with_seq = [](std::string text, int seq) {
        size_t at = text.find('%');
        if (at != std::string::npos) text.replace(at, 1, std::to_string(seq));
        return text;
    };
    int n = 0;
    for (const step &s : rules()) {
        SCOPED_TRACE(std::to_string(n++) + ": " + s.cmd + " " + s.rest);
        vclient &c = nodes[static_cast<size_t>(s.who)];
        // Each step uses two numbers of the asker's counter, one for the request here and one for
        // the sync after it, so expected texts take the number from `seq` and never from the
        // step's position.
        int seq = ++c.seq;
        ASSERT_TRUE(vclient_send(c, std::string("cmd=\"") + s.cmd + "\" seq=\"" + std::to_string(seq) + "\" " + s.rest + "\n"));
        // Builds the acknowledgement. For add_msg and remove_msg its name differs from the
        // command: add_msg with seq 7 and answer ` error="exists"` gives cmd="ack_added_msg"
        // seq="7" error="exists". Other commands just get ack_ in front.
        if (s.answer.empty() || s.answer[0] == ' ')
            want[static_cast<size_t>(s.who)].push_back(std::string("cmd=\"ack_") +
                                                       (std::string(s.cmd) == "add_msg"      ? "added_msg"
                                                        : std::string(s.cmd) == "remove_msg" ? "removed_msg"
                                                                                             : s.cmd) +
                                                       "\" seq=\"" + std::to_string(seq) + "\"" + s.answer + "\n");
        else if (s.answer.size() > 1)
            want[static_cast<size_t>(s.who)].push_back(with_seq(s.answer.substr(1), seq));
        // Added after the asker's answer, in table order. The other nodes don't read now; the
        // texts wait on their connections.
        for (const auto &h : s.heard) want[static_cast<size_t>(h.first)].push_back(with_seq(h.second, seq));
        /* Each step is done everywhere before the next: the asker's own sync. */
        std::vector<std::string> got = heard_until_synced(c, nym[s.who]);
        // Includes notices from earlier steps. When Ann first adds a coin, her list holds Bob's
        // entry, then Cy's, then her own acknowledgement, and the order must match.
        std::vector<std::string> &mine = want[static_cast<size_t>(s.who)];
        EXPECT_EQ(got, mine) << "node " << s.who;
        mine.clear();
    }
    // A last sync for every node. As the table stands all three lists are empty by now, so this
    // catches notices sent to a node that should have heard nothing.
    for (size_t i = 0; i < nodes.size(); i++) EXPECT_EQ(heard_until_synced(nodes[i], nym[i]), want[i]) << "node " << i;
    for (vclient &c : nodes) vclient_close(c);
}

/* Per address: 32 nyms present at one locale, on every back end. */
TEST_P(Rules, OneAddressHasAFairPartOfALocale) {
    backend b;
    b.kind = GetParam();
    std::string uri;
    if (b.kind == "postgresql") PGCLUSTER_FRESH_DB(uri, "rules_share");
    ASSERT_TRUE(b.start(uri)) << b.why;
    vclient one, other;
    one.from = "127.0.0.3";
    other.from = "127.0.0.4";
    other.id = 0x20;
    ASSERT_TRUE(vclient_connect(one, vornd_port(b.s), WAIT_MS));
    ASSERT_TRUE(vclient_connect(other, vornd_port(b.s), WAIT_MS));
    ASSERT_EQ(vclient_ask(one, "make_locale", at("N0", "Home"), WAIT_MS), "cmd=\"ack_make_locale\" seq=\"1\"\n");
    int took = 0;
    // Runs one past the limit: with 32 allowed, N0 to N32 make 33 attempts. Each uses a new nym,
    // since a nym already there would be refused as present and prove nothing about the limit.
    for (size_t k = 0; k <= VORND_MAX_PRESENT_PER_ADDRESS; k++) {
        std::string id = "N" + std::to_string(k);
        // Adds 1 for an answer without an error and 0 otherwise.
        took += vclient_ask(one, "enter_locale", at(id.c_str(), "Home"), WAIT_MS).find("error") == std::string::npos;
    }
    EXPECT_EQ(took, static_cast<int>(VORND_MAX_PRESENT_PER_ADDRESS));
    // A node from another address still gets in, which shows that the limit counts per address and
    // not for the locale as a whole.
    EXPECT_EQ(vclient_ask(other, "enter_locale", at("Other", "Home"), WAIT_MS), "cmd=\"ack_enter_locale\" seq=\"1\"\n");
    vclient_close(one);
    vclient_close(other);
}

// These names are the ones start() compares. "memory" has no branch there: the server simply runs
// with neither store nor database, and so would any misspelt name.
INSTANTIATE_TEST_SUITE_P(BackEnds, Rules, ::testing::Values("memory", "sqlite", "postgresql"));

} // namespace
