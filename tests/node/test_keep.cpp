/*
 * The journal beside the data file: its records replay over the data
 * file they were written beside, and over one folded after some of them;
 * a record cut short ends it; and a node stopped at any write, its disk
 * failing from there on, loads again with every change it had kept.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/platform.h"
#include "node/economy/datafile.h"
#include "node/economy/journal.h"
#include "node/economy/mint.h"
#include "node/economy/pthing.h"
#include "node/desktop/keep.h"
#include "node/desktop/late.h"
#include "node/desktop/nodefile.h"
#include "node/desktop/objects.h"
#include "tests/support/fixture.h"
#include "tests/support/node_fake.h"
#include "tests/support/record.h"

namespace {

using lines = std::vector<std::string>;

std::string coin_entry(const char *denom, int32_t serial) {
    std::string e(DATA_COIN, '\0');
    memcpy(&e[12], denom, strlen(denom));
    memcpy(&e[140], "Bob", 3);
    e[268] = static_cast<char>(serial);
    return e;
}

lines coins_of(const journal_image &img) {
    lines out;
    for (const std::string &e : img.groups[JOURNAL_COIN]) out.push_back(std::string(e.c_str() + 12) + "#" + std::to_string(e[268]));
    std::sort(out.begin(), out.end());
    return out;
}

/* Coin 1 added, coin 2 added, coin 1 taken away, coin 1 added again,
   and a request opened then closed while another stays open. */
std::string sample_journal() {
    journal_flight open = {7, 41, "remove_msg", "Home", "Gold", "Bob", 3, 2.5};
    journal_flight done = {8, 42, "add_msg", "Home", "Gold", "Bob", 4, 2.5};
    return journal_header() + journal_entry(true, JOURNAL_COIN, coin_entry("Gold", 1)) +
           journal_flight_open(open) + journal_entry(true, JOURNAL_COIN, coin_entry("Gold", 2)) +
           journal_flight_open(done) + journal_entry(false, JOURNAL_COIN, coin_entry("Gold", 1)) +
           journal_flight_closed(8) + journal_entry(true, JOURNAL_COIN, coin_entry("Gold", 1));
}

TEST(Journal, ReplaysOverItsDataFileAndOverOneFoldedAfterAnyOfItsRecords) {
    std::string j = sample_journal();
    journal_image img = journal_empty_image();
    std::vector<journal_flight> open;
    size_t used = 0;
    ASSERT_TRUE(journal_replay(j, &img, &open, &used));
    EXPECT_EQ(used, j.size());
    EXPECT_EQ(coins_of(img), (lines{"Gold#1", "Gold#2"}));
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].id, 7u);
    EXPECT_EQ(open[0].cmd, "remove_msg");
    EXPECT_EQ(open[0].locale, "Home");
    EXPECT_EQ(open[0].serial, 3);
    EXPECT_EQ(open[0].amount, 2.5);

    /* A fold after each prefix of whole records: the rest replays to the
       same coins. */
    std::vector<size_t> ends;
    for (size_t at = journal_header().size(); at < j.size();) {
        at += 8 + (static_cast<unsigned char>(j[at]) | static_cast<unsigned char>(j[at + 1]) << 8);
        ends.push_back(at);
    }
    for (size_t cut : ends) {
        journal_image folded = journal_empty_image();
        std::vector<journal_flight> ignored;
        journal_replay(j.substr(0, cut), &folded, &ignored, &used);
        journal_image again;
        ASSERT_TRUE(journal_split(journal_join(folded), &again));
        ignored.clear();
        journal_replay(j, &again, &ignored, &used);
        EXPECT_EQ(coins_of(again), coins_of(img)) << "folded after " << cut << " bytes";
    }
}

TEST(Journal, ARecordCutShortOrDamagedEndsIt) {
    std::string j = sample_journal();
    size_t first = journal_header().size() + 8 + 2 + DATA_COIN;
    for (size_t cut = first; cut < j.size(); cut += 37) {
        journal_image img = journal_empty_image();
        std::vector<journal_flight> open;
        size_t used = 0;
        ASSERT_TRUE(journal_replay(j.substr(0, cut), &img, &open, &used));
        EXPECT_LE(used, cut);
        EXPECT_GE(used, first);
        EXPECT_FALSE(img.groups[JOURNAL_COIN].empty());
    }
    std::string damaged = j;
    damaged[first + 20] ^= 1; /* inside the second record */
    journal_image img = journal_empty_image();
    std::vector<journal_flight> open;
    size_t used = 0;
    ASSERT_TRUE(journal_replay(damaged, &img, &open, &used));
    EXPECT_EQ(used, first);
    EXPECT_EQ(coins_of(img), lines{"Gold#1"});
    EXPECT_FALSE(journal_replay("not a journal", &img, &open, &used));
}

/* ---- The node stopped at any write ------------------------------------------- */

class Keep : public ::testing::Test {
protected:
    std::filesystem::path dir;

    void SetUp() override {
        std::lock_guard<std::recursive_mutex> g(fake.ui);
        fake_reset();
        flights_reset();
        dir = fresh_test_dir("keep");
        name_copy(node_data_dir, dir.string().c_str());
        record_clear_all();
    }
    void TearDown() override {
        plat_fault_after(-1);
        std::lock_guard<std::recursive_mutex> g(fake.ui);
        keep_stop();
        flights_reset();
        fake_reset();
        free_all_denoms();
        std::filesystem::remove_all(dir);
    }
    /* What the desktop holds, in an order of its own. */
    static std::string state() {
        lines out;
        llist_each(nym_list, [&](void *d) { out.push_back(std::string("nym ") + static_cast<nym_rec *>(d)->name); });
        llist_each(coin_list, [&](void *d) {
            const coin_rec *c = static_cast<coin_rec *>(d);
            out.push_back("coin " + std::to_string(c->serial) + " at " + std::to_string(c->thing->x) + "," +
                          std::to_string(c->thing->y));
        });
        if (current_nym) out.push_back(std::string("current ") + current_nym->name);
        std::sort(out.begin(), out.end());
        std::string s;
        for (const std::string &l : out) s += l + "; ";
        return s;
    }
    static coin_rec *find(int32_t serial) {
        coin_rec *found = nullptr;
        llist_each(coin_list, [&](void *d) {
            if (static_cast<coin_rec *>(d)->serial == serial) found = static_cast<coin_rec *>(d);
        });
        return found;
    }
    /* Starts as the program does: load, a first nym, the journal. */
    static void start() {
        load_data_file(nullptr, false);
        if (!current_nym) set_current_nym(make_nym("J. Doe", "MYIDENTITY", 0, 0));
        keep_start();
    }
    static void stop_dead() {
        keep_stop();
        flights_reset();
        fake_reset();
    }
};

/* Every step is a change the user sees; each is kept before the next. */
using step = void (*)();
const step steps[] = {
    [] { make_coin("Gold", "Bob", 1, 2.5); },
    [] { set_current_nym(make_nym("Bea", "MYIDENTITY", 40, 40)); },
    [] { make_coin("Gold", "Bob", 2, 2.5); },
    [] { keep_fold(); },
    [] { move_pthing(static_cast<coin_rec *>(coin_list->first->data)->thing, 300, 200); },
    [] { erase_coin(static_cast<coin_rec *>(coin_list->first->data)->thing); },
    [] {
        static_cast<coin_rec *>(coin_list->first->data)->serial = 7; /* a reissue's new serial */
        records_touch();
    },
    [] { make_coin("Gold", "Bob", 3, 2.5); },
};

TEST_F(Keep, ANodeStoppedAtAnyWriteLoadsWithEveryChangeItKept) {
    std::lock_guard<std::recursive_mutex> g(fake.ui);
    /* The writes of one run, counted without a fault. */
    start();
    long base = plat_fault_steps();
    for (step s : steps) {
        s();
        keep_changes();
    }
    long writes = plat_fault_steps() - base;
    ASSERT_GT(writes, 8);
    stop_dead();
    std::filesystem::remove_all(dir);

    for (long stop_at = 0; stop_at <= writes; stop_at++) {
        SCOPED_TRACE("stopped at write " + std::to_string(stop_at));
        std::filesystem::create_directories(dir);
        start();
        std::vector<std::string> after{state()};
        size_t kept = 0; /* the last state reported kept */
        bool all_kept = true;
        plat_fault_after(stop_at, true);
        for (step s : steps) {
            s();
            all_kept = keep_changes() && all_kept;
            after.push_back(state());
            if (all_kept) kept = after.size() - 1;
        }
        plat_fault_after(-1);
        record_clear_all();
        stop_dead();
        start();
        std::string loaded = state();
        /* What loads is a state the run went through, never one before
           the last it reported kept. */
        auto at = std::find(after.begin() + static_cast<long>(kept), after.end(), loaded);
        EXPECT_NE(at, after.end()) << "loaded: " << loaded << "\nlast kept: " << after[kept];
        stop_dead();
        std::filesystem::remove_all(dir);
    }
}

/* A request in flight is on disk before it is sent; a late answer or a
   settling closes it, and a fold keeps the ones still open. */
TEST_F(Keep, RequestsInFlightOutliveTheNodeUntilClosed) {
    std::lock_guard<std::recursive_mutex> g(fake.ui);
    start();
    late_coin a = {11, "add_msg", "Home", "Gold", "Bob", 1, 2.5};
    late_coin r = {12, "remove_msg", "Home", "Gold", "Bob", 2, 2.5};
    ASSERT_TRUE(flight_begin(&a));
    ASSERT_TRUE(flight_begin(&r));
    keep_late_coin(a);
    late_coin taken;
    EXPECT_FALSE(take_late_coin(12, &taken)); /* still waited for */
    EXPECT_TRUE(take_late_coin(11, &taken));
    keep_changes();
    keep_fold();
    keep_late_coin(r);
    stop_dead();
    start();
    std::vector<late_coin> left = flights_all();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].seq, 12);
    EXPECT_EQ(left[0].cmd, "remove_msg");
    EXPECT_EQ(take_unsettled().size(), 1u);
    EXPECT_TRUE(take_unsettled().empty()); /* one settling at a time */
    settle_done(left[0], true);
    keep_changes();
    stop_dead();
    start();
    EXPECT_EQ(flights_open(), 0);
}

} // namespace
