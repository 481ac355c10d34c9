/*
 * The drop rules as a table: what is carried, from where, what lies under
 * the cursor, where it lands → the rule, where the window ends, what
 * starts. Overlapping objects under the cursor pick the first rule whose
 * Under entry any of them satisfies.
 */
#include <gtest/gtest.h>

#include "node/desktop/drop.h"

namespace {

// Values for a row's Under entry. They are combined with |, so L | C puts a locale and a coin
// under the cursor at once, and NONE is the empty set.
const unsigned NONE = 0, C = UNDER_COIN, L = UNDER_LOCALE, N = UNDER_NYM;

// One line of the table: why labels a failure, in is the drop handed to drop_decide, and the last
// four fields are what it must answer.
struct row {
    const char *why;
    drop_case in;
    int rule;
    drop_end end;
    drop_holder holder;
    drop_start start;
};

// Arguments follow the reading order of a drop, with under before to, while drop_case is filled
// with to before under, so swapping either list silently swaps two numbers. The one current flag
// fills two neighbouring fields, so no row can tell those apart. For example on(DRAG_ID,
// DRAG_PRESENCE, N, DRAG_MAINWIN, true) becomes {DRAG_ID, DRAG_PRESENCE, DRAG_MAINWIN, UNDER_NYM,
// true, true, false}.
drop_case on(int what, int from, unsigned under, int to, bool current = false, bool home = false) {
    return {what, from, to, under, current, current, home};
}

// Rows run in rule order, 1 to 19, where 19 is the answer when nothing else matches. Several rows
// exist to pin precedence. A nym dropped on a nym gives rule 13, but with a coin there too (C | N)
// the coin already satisfies rule 2, so the nym just moves. Changing the order of the rules breaks
// such rows even if each rule is still right by itself.
TEST(Drop, EveryRule) {
    // Some neighbouring rows differ in a single flag, to show what it decides. Under rule 7, home
    // true leaves the coin at the drop point with nothing started, while home false sends it back
    // and starts a store. Under rule 18, current true starts a leave and current false starts
    // nothing.
    const row rows[] = {
        {"current nym onto a locale icon enters it", on(DRAG_ID, DRAG_MAINWIN, L, DRAG_MAINWIN, true), 1, END_BACK,
         HOLD_MAIN, START_ENTER},
        {"another own nym onto a locale only goes back", on(DRAG_ID, DRAG_MAINWIN, L, DRAG_MAINWIN), 1, END_BACK,
         HOLD_MAIN, START_NONE},
        {"locale and coin under it: the locale wins (rule 1 first)", on(DRAG_ID, DRAG_MAINWIN, L | C, DRAG_MAINWIN, true),
         1, END_BACK, HOLD_MAIN, START_ENTER},
        {"nym onto nothing moves", on(DRAG_ID, DRAG_MAINWIN, NONE, DRAG_MAINWIN), 2, END_AT_DROP, HOLD_MAIN,
         START_NONE},
        {"nym onto a coin moves", on(DRAG_ID, DRAG_MAINWIN, C, DRAG_MAINWIN), 2, END_AT_DROP, HOLD_MAIN, START_NONE},
        {"nym onto a coin over a nym still moves", on(DRAG_ID, DRAG_MAINWIN, C | N, DRAG_MAINWIN), 2, END_AT_DROP,
         HOLD_MAIN, START_NONE},
        {"coin onto a nym moves", on(DRAG_COIN, DRAG_MAINWIN, N, DRAG_MAINWIN), 3, END_AT_DROP, HOLD_MAIN, START_NONE},
        {"coin onto a coin over a locale moves", on(DRAG_COIN, DRAG_MAINWIN, C | L, DRAG_MAINWIN), 3, END_AT_DROP,
         HOLD_MAIN, START_NONE},
        {"locale onto nothing moves", on(DRAG_LOC, DRAG_MAINWIN, NONE, DRAG_MAINWIN), 4, END_AT_DROP, HOLD_MAIN,
         START_NONE},
        {"nym into a Presence window goes back", on(DRAG_ID, DRAG_MAINWIN, NONE, DRAG_PRESENCE), 5, END_BACK, HOLD_MAIN,
         START_NONE},
        {"locale into a Presence window goes back", on(DRAG_LOC, DRAG_MAINWIN, N, DRAG_PRESENCE), 6, END_BACK,
         HOLD_MAIN, START_NONE},
        {"coin within its own Presence window moves", on(DRAG_COIN, DRAG_PRESENCE, NONE, DRAG_PRESENCE, false, true), 7,
         END_AT_DROP, HOLD_TARGET, START_NONE},
        {"coin into another Presence window stores, back until agreed",
         on(DRAG_COIN, DRAG_PRESENCE, C, DRAG_PRESENCE, false, false), 7, END_BACK, HOLD_HOME, START_STORE_TARGET},
        {"presence within its window moves", on(DRAG_ID, DRAG_PRESENCE, NONE, DRAG_PRESENCE, false, true), 8,
         END_AT_DROP, HOLD_HOME, START_NONE},
        {"presence into another window goes home", on(DRAG_ID, DRAG_PRESENCE, C, DRAG_PRESENCE, false, false), 8,
         END_BACK, HOLD_HOME, START_NONE},
        {"desktop coin into a Presence window stores there", on(DRAG_COIN, DRAG_MAINWIN, NONE, DRAG_PRESENCE), 9,
         END_BACK, HOLD_CONTAINER, START_STORE_TARGET},
        {"desktop coin onto a locale icon stores, placed by the store", on(DRAG_COIN, DRAG_MAINWIN, L, DRAG_MAINWIN), 10,
         END_BACK, HOLD_CONTAINER, START_STORE_UNDER},
        {"coin from a Presence window onto a locale icon stores", on(DRAG_COIN, DRAG_PRESENCE, L, DRAG_MAINWIN), 11,
         END_BACK, HOLD_CONTAINER, START_STORE_UNDER},
        {"coin out of a Presence window fetches", on(DRAG_COIN, DRAG_PRESENCE, NONE, DRAG_MAINWIN), 12, END_BACK,
         HOLD_CONTAINER, START_FETCH},
        {"nym onto another nym compares", on(DRAG_ID, DRAG_MAINWIN, N, DRAG_MAINWIN), 13, END_BACK, HOLD_MAIN,
         START_COMPARE},
        {"presence onto a nym in its window compares", on(DRAG_ID, DRAG_PRESENCE, N, DRAG_PRESENCE, true, true), 13,
         END_BACK, HOLD_HOME, START_COMPARE},
        {"own figure out of a Presence window onto a nym compares, no leave",
         on(DRAG_ID, DRAG_PRESENCE, N, DRAG_MAINWIN, true), 13, END_BACK, HOLD_HOME, START_COMPARE},
        {"own figure out onto the main window leaves", on(DRAG_ID, DRAG_PRESENCE, NONE, DRAG_MAINWIN, true), 14,
         END_BACK, HOLD_HOME, START_LEAVE},
        {"another's figure out onto a locale copies it", on(DRAG_ID, DRAG_PRESENCE, L, DRAG_MAINWIN), 14, END_BACK,
         HOLD_HOME, START_COPY},
        {"desktop nym outside every window goes back", on(DRAG_ID, DRAG_MAINWIN, NONE, DRAG_DESKTOP), 15, END_BACK,
         HOLD_CONTAINER, START_NONE},
        {"desktop coin outside every window goes back", on(DRAG_COIN, DRAG_MAINWIN, NONE, DRAG_DESKTOP), 15, END_BACK,
         HOLD_CONTAINER, START_NONE},
        {"coin from a Presence window outside goes back", on(DRAG_COIN, DRAG_PRESENCE, NONE, DRAG_DESKTOP), 16,
         END_BACK, HOLD_CONTAINER, START_NONE},
        {"locale outside every window goes back", on(DRAG_LOC, DRAG_MAINWIN, NONE, DRAG_DESKTOP), 17, END_BACK,
         HOLD_CONTAINER, START_NONE},
        {"own figure outside every window leaves", on(DRAG_ID, DRAG_PRESENCE, NONE, DRAG_DESKTOP, true), 18, END_BACK,
         HOLD_HOME, START_LEAVE},
        {"another's figure outside goes home", on(DRAG_ID, DRAG_PRESENCE, NONE, DRAG_DESKTOP), 18, END_BACK, HOLD_HOME,
         START_NONE},
        {"locale onto a locale: no rule", on(DRAG_LOC, DRAG_MAINWIN, L, DRAG_MAINWIN), 19, END_BACK, HOLD_CONTAINER,
         START_NONE},
        {"coin outside onto something: no rule", on(DRAG_COIN, DRAG_MAINWIN, C, DRAG_DESKTOP), 19, END_BACK,
         HOLD_CONTAINER, START_NONE},
        {"a kind that is no object: no rule", on(DRAG_NOTHING, DRAG_MAINWIN, NONE, DRAG_MAINWIN), 19, END_BACK,
         HOLD_CONTAINER, START_NONE},
        {"a place that is no class: no rule", on(DRAG_COIN, 40, NONE, -1), 19, END_BACK, HOLD_CONTAINER, START_NONE},
    };
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports every row
    // that a rule change has touched.
    for (const row &r : rows) {
        drop_action a = drop_decide(r.in);
        // The rule number is checked besides its effects because different rules can share them:
        // 15, 16 and 17 all expect END_BACK, HOLD_CONTAINER and START_NONE, so a drop caught by
        // the wrong one would otherwise pass.
        EXPECT_EQ(a.rule, r.rule) << r.why;
        EXPECT_EQ(a.end, r.end) << r.why;
        EXPECT_EQ(a.holder, r.holder) << r.why;
        EXPECT_EQ(a.start, r.start) << r.why;
        // The flag must be set for rule 19 and clear for the others. Rule 15 has the same end,
        // holder and start as 19, so a legitimate return is told from an unmatched drop by this
        // flag and the number.
        EXPECT_EQ(a.unexpected, r.rule == 19) << r.why;
    }
}

// Names are looked up by raw number instead of by DRAG_ constant, which fixes the numbering 1 to 7
// as well as the spelling. 0 and 8 are the values just outside that range.
TEST(Drop, ClassNames) {
    // The position in the array is the value passed in, so a new class needs both an entry here
    // and a higher loop bound below.
    const char *names[] = {"unknown", "LOC", "COIN", "ID", "NOTHING", "MAINWIN", "PRESENCE", "DESKTOP", "unknown"};
    for (int v = 0; v <= 8; v++) EXPECT_STREQ(drag_class_name(v), names[v]) << v;
    // A negative value cannot index the array, so it gets its own check.
    EXPECT_STREQ(drag_class_name(-1), "unknown");
}

} // namespace
