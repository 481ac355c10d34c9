/*
 * The node's error texts, its fatal end, the two text routines and the
 * state dump, through the recording seam.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "node/economy/records.h"
#include "node/desktop/errors.h"
#include "node/desktop/desktop.h"
#include "tests/support/record.h"

namespace {

// Each word is reported under the same action, and the recorded line must be that action, a colon
// and a space, then the text paired with the word.
TEST(OpError, EveryWordAndAnUnknownOne) {
    // Word first, expected text second. Words outside the known set are quoted back after
    // "unrecognised error: ", so an unexpected reply still reaches the user.
    const char *rows[][2] = {
        {"exists", "coin or locale already exists"},
        {"loc_not_found", "locale not found"},
        {"msg_not_found", "coin not found"},
        {"ID_not_found", "Nym not found"},
        {"bad_id", "Nym already in use"},
        {"present", "already present at locale"},
        {"not_present", "not present at locale"},
        {"locale_not_empty", "locale is not empty"},
        {"no_resource", "no resources for attempted action"},
        {"no_auth", "not authorized for attempted action"},
        {"timeout", "operation timed out"},
        {"not_issuer", "not issuer"},
        {"unknown_denom", "unknown denomination"},
        {"tampered", "tampered"},
        {"unknown_serial", "unknown serial"},
        {"spent", "spent"},
        {"unknown", "failed for unknown reason"},
        {"request_refused", "request refused"},
        {"not_connect", "not connected"},
        {"frobnicate", "unrecognised error: frobnicate"},
        {"Exists", "unrecognised error: Exists"}, /* exact comparison */
        {"", "unrecognised error: "},
    };
    // Drops what earlier tests recorded, which the first row would otherwise take as its own.
    record_clear_all();
    for (auto &r : rows) {
        report_op_error("Make locale", r[0]);
        // Comparing with a one-element vector also proves that each report makes exactly one
        // entry. It relies on record_take emptying the channel, or the second row would find two.
        EXPECT_EQ(record_take(REC_ERROR), std::vector<std::string>{std::string("Make locale: ") + r[1]}) << r[0];
    }
}

// The 1024-byte buffer holds 1023 characters and the terminator. "Add coin: unrecognised error: "
// takes 30 of them, so 993 of the 3000 letters fit and the cut falls in the word, not in the
// prefix.
TEST(OpError, LongWordIsCutToTheBuffer) {
    std::string word(3000, 'w');
    char buf[1024];
    op_error_text("Add coin", word.c_str(), buf, sizeof buf);
    EXPECT_EQ(strlen(buf), 1023u);
    EXPECT_EQ(std::string(buf, 30), "Add coin: unrecognised error: ");
}

// Under test the node's exit arrives as a record_node_exit exception, which lets the test carry on
// after a call that never returns.
TEST(Fatal, LogsOneLineShowsTheBoxAndDoesNotReturn) {
    record_clear_all();
    bool returned = false;
    try {
        fatal_error("init receive thread failed");
        // Reached only if fatal_error comes back. In that case the catch block is skipped, so the
        // check on returned below is what fails.
        returned = true;
    } catch (const record_node_exit &e) {
        EXPECT_EQ(e.code, 0);
    }
    EXPECT_FALSE(returned);
    // The single log line is recorded as two pieces, prefix and message, while the error box gets
    // the message alone.
    EXPECT_EQ(record_take(REC_LOG), (std::vector<std::string>{"FATAL: ", "init receive thread failed"}));
    EXPECT_EQ(record_take(REC_ERROR), std::vector<std::string>{"init receive thread failed"});
}

// Both routines edit the caller's buffer in place and hand back the same pointer.
TEST(Text, StripAndTrim) {
    // The second string is a set of characters, not a sequence: "_-" never occurs in "a-b_c", yet
    // both characters go.
    struct {
        const char *in, *set, *out;
    } strip[] = {{"a\"b\"c", "\"", "abc"}, {"hello", "", "hello"}, {"xxx", "x", ""}, {"", "ab", ""},
                 {"a-b_c", "_-", "abc"}};
    for (auto &r : strip) {
        char buf[32];
        // The routines write to their argument, and a string literal must not be modified, so each
        // row works on a copy.
        snprintf(buf, sizeof buf, "%s", r.in);
        EXPECT_EQ(strip_chars(buf, r.set), buf);
        EXPECT_STREQ(buf, r.out) << r.in;
    }
    // Blanks go from the ends only: "\t\r\nx y\n" keeps the space between x and y.
    struct {
        const char *in, *out;
    } trim[] = {{"  word  ", "word"}, {"\t\r\nx y\n", "x y"}, {"   ", ""}, {"", ""}, {"a", "a"}};
    for (auto &r : trim) {
        char buf[32];
        snprintf(buf, sizeof buf, "%s", r.in);
        // Even with leading blanks the result must start at buf, so the text has to move down
        // instead of the pointer moving up.
        EXPECT_EQ(trim_blanks(buf), buf);
        EXPECT_STREQ(buf, r.out) << '"' << r.in << '"';
    }
    EXPECT_EQ(trim_blanks(nullptr), nullptr);
}

// Fills the node's global lists with records that are locals of the test body, so the lists only
// borrow them.
class Dump : public ::testing::Test {
protected:
    void SetUp() override {
        record_clear_all();
        desk_reset();
    }
    // The records are already out of scope here, so only the lists themselves may be released.
    // Each pointer goes back to null because put creates a list only when it finds null.
    void TearDown() override {
        for (Llist **l : {&nym_list, &locale_list, &coin_list, &denom_list})
            if (*l) {
                llist_free(*l);
                *l = nullptr;
            }
        rm_all_pthings();
    }
    // Takes the pointer by reference so that the first record can create the list, in a global or
    // in a zeroed locale_rec alike.
    static void put(Llist *&l, void *d) {
        if (!l) l = llist_create();
        llist_append(l, llist_newlink(d));
    }
};

TEST_F(Dump, EmptyNodeStillPrintsEveryHeading) {
    dump_state();
    std::vector<std::string> want = {" \n", "IDS: 0 LOCALES: 0 FREE COINS 0 DENOMINATIONS 0\n",
                                     " \n", "IDS\n", " \n", "DENOMINATIONS\n", " \n", "LOCALES\n", " \n",
                                     "DESKTOP COINS\n", " \n"};
    EXPECT_EQ(record_take(REC_LOG), want);
}

// The flags choose a nym's ending: PT_MINE with PT_CURRENT prints "My Nym (Current)", PT_OTHER
// prints "other". Bob has no thing, and his line under the locale is just the name.
TEST_F(Dump, EveryKindOfRecord) {
    nym_rec me = {}, other = {}, there = {};
    snprintf(me.name, NAME_LEN, "J. Doe");
    snprintf(other.name, NAME_LEN, "Eve");
    snprintf(there.name, NAME_LEN, "Bob");
    me.thing = pthing_new(nullptr, PT_ID);
    me.thing->flags = PT_MINE | PT_CURRENT;
    other.thing = pthing_new(nullptr, PT_ID);
    other.thing->flags = PT_OTHER;
    put(nym_list, &me);
    put(nym_list, &other);

    locale_rec home = {};
    snprintf(home.name, NAME_LEN, "Home");
    put(home.present, &there);
    // This coin sits in the locale's own list, so it prints indented under Home and is left out of
    // FREE COINS, which counts only the loose one.
    coin_rec in = {nullptr, &home, "Gold", "J. Doe", 7, 2.5};
    put(home.coins, &in);
    put(locale_list, &home);
    coin_rec loose = {nullptr, nullptr, "Silver", "Eve", 12, 0.125};
    put(coin_list, &loose);
    denom_rec d = {"Gold", "J. Doe", 8, 1.0, "GoldJDoe", nullptr, 0, 0};
    put(denom_list, &d);

    dump_state();
    std::vector<std::string> want = {
        " \n",
        "IDS: 2 LOCALES: 1 FREE COINS 1 DENOMINATIONS 1\n",
        " \n",
        "IDS\n",
        "ID  J. Doe\t My Nym (Current)\n",
        "ID  Eve\tother  \n",
        " \n",
        "DENOMINATIONS\n",
        "DENOM  Gold issuer J. Doe serial 8 exrate 1.000000 logbuf 0x0 size 0 flags 0x0\n",
        " \n",
        "LOCALES\n",
        "LOCALE  Home\n",
        "\tID  Bob\n",
        "\tCOIN  denom: Gold\tissuer: J. Doe\tserial: 7\tamount: 2.500000\n",
        " \n",
        "DESKTOP COINS\n",
        "COIN  denom: Silver\tissuer: Eve\tserial: 12\tamount: 0.125000\n",
        " \n",
    };
    EXPECT_EQ(record_take(REC_LOG), want);
    // TearDown frees only the four global lists, so the two hanging from home must go before home
    // does.
    llist_free(home.present);
    llist_free(home.coins);
}

} // namespace
