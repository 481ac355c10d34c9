/*
 * The menus' glue without windows: which popup items do nothing (shown
 * greyed), that a command runs only on its own kind of object, and the
 * commands that change the desktop at once, answered through the seam.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "node/desktop/objects.h"
#include "node/economy/mint.h"
#include "node/economy/pthing.h"
#include "node/shell/commands.h"
#include "node/shell/node_ids.h"
#include "tests/support/node_fake.h"
#include "tests/support/record.h"

namespace {

// Runs menu commands directly on objects made in memory, with the fake in place of windows and
// typed input. Each test makes locales, nyms and coins, passes them with a menu id to
// object_command_idle or object_command, and reads the outcome from the return value, the name
// lookups, the nym list or the recorded errors. The fake and the records are shared state, so
// SetUp clears both.
struct commands_test : ::testing::Test {
    void SetUp() override {
        fake_reset();
        record_clear_all();
    }
    void TearDown() override {
        fake_reset();
        free_all_denoms();
    }
};

TEST_F(commands_test, ItemsThatDoNothingAreIdleAndTalkOnlyWhereTheNymIsPresent) {
    pthing *home = make_locale("Home", 10, 10);
    pthing *ann = make_nym("Ann", "MYIDENTITY", 50, 50);
    pthing *gold = make_coin("Gold", "Ann", 1, 1.0);
    struct idle_case {
        pthing *p;
        int id;
        bool idle;
    } cases[] = {
        {home, IDM_L_LOCK, true},     {gold, IDM_C_SEND, true},     {gold, IDM_C_RECEIVE, true},
        {home, IDM_L_TALK, true},     {home, IDM_L_ENTER, false},   {gold, IDM_C_VERIFY, false},
        {ann, IDM_N_SWITCH, false},
    };
    for (const idle_case &c : cases) EXPECT_EQ(object_command_idle(c.p, c.id), c.idle) << c.id;
    // The table above expects IDM_L_TALK to be idle on this same locale; setting PT_PRESENT is all
    // that turns it on.
    home->flags |= PT_PRESENT;
    EXPECT_FALSE(object_command_idle(home, IDM_L_TALK));
}

TEST_F(commands_test, ACommandRunsOnlyOnItsKindAndChangesTheDesktopAsTold) {
    pthing *home = make_locale("Home", 10, 10);
    pthing *ann = make_nym("Ann", "MYIDENTITY", 50, 50);
    pthing *gold = make_coin("Gold", "Bob", 1, 1.0);
    EXPECT_FALSE(object_command(home, IDM_C_NEW)) << "a coin's command on a locale";
    EXPECT_FALSE(object_command(gold, IDM_N_NEW)) << "a nym's command on a coin";

    // True says only that the command belongs to a coin. Gold's issuer is Bob, so the outcome is
    // the recorded error.
    EXPECT_TRUE(object_command(gold, IDM_C_NEW));
    EXPECT_EQ(record_take(REC_ERROR), std::vector<std::string>{"Not Issuer of denomination"});

    fake.typed = "Bea";
    EXPECT_TRUE(object_command(ann, IDM_N_NEW));
    EXPECT_NE(find_nym("Bea", PT_MINE), nullptr);
    fake.typed = "";
    EXPECT_TRUE(object_command(ann, IDM_N_NEW)) << "an empty name makes nothing";
    // Ann and Bea: the empty name added no third nym.
    EXPECT_EQ(list_count(nym_list), 2);

    EXPECT_TRUE(object_command(home, IDM_L_FORGET));
    EXPECT_EQ(find_locale("Home"), nullptr);
}

} // namespace
