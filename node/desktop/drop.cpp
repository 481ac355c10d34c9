/* The drop rules as one table, first match wins: each row holds its
   conditions and its outcome. */
#include "drop.h"

const char *drag_class_name(int value) {
    static const char *const names[] = {"LOC", "COIN", "ID", "NOTHING", "MAINWIN", "PRESENCE", "DESKTOP"};
    return value >= DRAG_LOC && value <= DRAG_DESKTOP ? names[value - 1] : "unknown";
}

namespace {

/* Bit sets over drag_class values; a value outside them is in none. */
constexpr unsigned bit(int c) { return c >= 0 && c < 32 ? 1u << c : 0; }
const unsigned ID = bit(DRAG_ID), COIN = bit(DRAG_COIN), LOC = bit(DRAG_LOC);
const unsigned MAIN = bit(DRAG_MAINWIN), PRES = bit(DRAG_PRESENCE), DESK = bit(DRAG_DESKTOP);

/* The Under column: the sorts that make the entry hold, and whether
   finding none does. */
const unsigned NOTHING = 8;

/* The columns over the case's three flags: the row holds whatever the
   flag, only when it is set, or only when it is not. */
enum flag_test { ANY, YES, NO };

struct drop_rule {
    int number;
    unsigned what, from, under, to;
    flag_test carried_current, current_name, target_home;
    drop_end end;
    drop_holder holder;
    drop_start start;
};

/* The operations of rules 7 and 9 to 12 place the coin when the server
   agrees; until then, and when it refuses, the coin stays where it came
   from and never floats over the screen or shows in a locale it is not in.
   Rows of one rule differ only in a flag or in where the object came from. */
const drop_rule rules[] = {
    /* rule what from under to cur name home end holder start */
    {1, ID, MAIN, UNDER_LOCALE, MAIN, YES, ANY, ANY, END_BACK, HOLD_MAIN, START_ENTER},
    {1, ID, MAIN, UNDER_LOCALE, MAIN, NO, ANY, ANY, END_BACK, HOLD_MAIN, START_NONE},
    {2, ID, MAIN, NOTHING | UNDER_COIN, MAIN, ANY, ANY, ANY, END_AT_DROP, HOLD_MAIN, START_NONE},
    {3, COIN, MAIN, NOTHING | UNDER_COIN | UNDER_NYM, MAIN, ANY, ANY, ANY, END_AT_DROP, HOLD_MAIN, START_NONE},
    {4, LOC, MAIN, NOTHING | UNDER_NYM | UNDER_COIN, MAIN, ANY, ANY, ANY, END_AT_DROP, HOLD_MAIN, START_NONE},
    {5, ID, MAIN, NOTHING | UNDER_COIN, PRES, ANY, ANY, ANY, END_BACK, HOLD_MAIN, START_NONE},
    {6, LOC, MAIN, NOTHING | UNDER_NYM | UNDER_COIN, PRES, ANY, ANY, ANY, END_BACK, HOLD_MAIN, START_NONE},
    {7, COIN, PRES, NOTHING | UNDER_COIN | UNDER_NYM, PRES, ANY, ANY, YES, END_AT_DROP, HOLD_TARGET, START_NONE},
    {7, COIN, PRES, NOTHING | UNDER_COIN | UNDER_NYM, PRES, ANY, ANY, NO, END_BACK, HOLD_HOME, START_STORE_TARGET},
    {8, ID, PRES, UNDER_COIN | NOTHING, PRES, ANY, ANY, YES, END_AT_DROP, HOLD_HOME, START_NONE},
    {8, ID, PRES, UNDER_COIN | NOTHING, PRES, ANY, ANY, NO, END_BACK, HOLD_HOME, START_NONE},
    {9, COIN, MAIN, NOTHING | UNDER_NYM | UNDER_COIN, PRES, ANY, ANY, ANY, END_BACK, HOLD_CONTAINER, START_STORE_TARGET},
    {10, COIN, MAIN, UNDER_LOCALE, MAIN, ANY, ANY, ANY, END_BACK, HOLD_CONTAINER, START_STORE_UNDER},
    {11, COIN, PRES, UNDER_LOCALE, MAIN, ANY, ANY, ANY, END_BACK, HOLD_CONTAINER, START_STORE_UNDER},
    {12, COIN, PRES, NOTHING | UNDER_NYM | UNDER_COIN, MAIN, ANY, ANY, ANY, END_BACK, HOLD_CONTAINER, START_FETCH},
    {13, ID, MAIN, UNDER_NYM, MAIN | PRES, ANY, ANY, ANY, END_BACK, HOLD_MAIN, START_COMPARE},
    {13, ID, PRES, UNDER_NYM, MAIN | PRES, ANY, ANY, ANY, END_BACK, HOLD_HOME, START_COMPARE},
    {14, ID, PRES, NOTHING | UNDER_COIN | UNDER_LOCALE, MAIN, ANY, YES, ANY, END_BACK, HOLD_HOME, START_LEAVE},
    {14, ID, PRES, NOTHING | UNDER_COIN | UNDER_LOCALE, MAIN, ANY, NO, ANY, END_BACK, HOLD_HOME, START_COPY},
    {15, ID | COIN, MAIN, NOTHING, DESK, ANY, ANY, ANY, END_BACK, HOLD_CONTAINER, START_NONE},
    {16, COIN, PRES, NOTHING, DESK, ANY, ANY, ANY, END_BACK, HOLD_CONTAINER, START_NONE},
    {17, LOC, MAIN, NOTHING, DESK, ANY, ANY, ANY, END_BACK, HOLD_CONTAINER, START_NONE},
    {18, ID, PRES, NOTHING, DESK, ANY, YES, ANY, END_BACK, HOLD_HOME, START_LEAVE},
    {18, ID, PRES, NOTHING, DESK, ANY, NO, ANY, END_BACK, HOLD_HOME, START_NONE},
};

/* No rule: back where it was, with the log line. */
const drop_action unexpected = {19, END_BACK, HOLD_CONTAINER, START_NONE, true};

bool under_holds(unsigned entry, unsigned under) {
    return under == 0 ? (entry & NOTHING) != 0 : (entry & under & ~NOTHING) != 0;
}

bool flag_holds(flag_test t, bool flag) { return t == ANY || (t == YES) == flag; }

bool matches(const drop_rule &r, const drop_case &c) {
    return (r.what & bit(c.what)) && (r.from & bit(c.from)) && (r.to & bit(c.to)) && under_holds(r.under, c.under) &&
           flag_holds(r.carried_current, c.carried_current) && flag_holds(r.current_name, c.current_name) &&
           flag_holds(r.target_home, c.target_home);
}

} // namespace

drop_action drop_decide(const drop_case &c) {
    for (const drop_rule &r : rules)
        if (matches(r, c)) return {r.number, r.end, r.holder, r.start, false};
    return unexpected;
}
