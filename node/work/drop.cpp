/* The drop rules, first match wins. */
#include "drop.h"

const char *drag_class_name(int value) {
    static const char *const names[] = {"LOC", "COIN", "ID", "NOTHING", "MAINWIN", "PRESENCE", "DESKTOP"};
    return value >= DRAG_LOC && value <= DRAG_DESKTOP ? names[value - 1] : "unknown";
}

namespace {

/* Bit sets over drag_class values. */
constexpr unsigned bit(int c) { return 1u << c; }
const unsigned ID = bit(DRAG_ID), COIN = bit(DRAG_COIN), LOC = bit(DRAG_LOC);
const unsigned MAIN = bit(DRAG_MAINWIN), PRES = bit(DRAG_PRESENCE), DESK = bit(DRAG_DESKTOP);

/* The Under column: the sorts that make the entry hold, and whether
   finding none does. */
const unsigned NOTHING = 8;

struct drop_rule {
    int number;
    unsigned what, from, under, to;
};

const drop_rule rules[] = {
    {1, ID, MAIN, UNDER_LOCALE, MAIN},
    {2, ID, MAIN, NOTHING | UNDER_COIN, MAIN},
    {3, COIN, MAIN, NOTHING | UNDER_COIN | UNDER_NYM, MAIN},
    {4, LOC, MAIN, NOTHING | UNDER_NYM | UNDER_COIN, MAIN},
    {5, ID, MAIN, NOTHING | UNDER_COIN, PRES},
    {6, LOC, MAIN, NOTHING | UNDER_NYM | UNDER_COIN, PRES},
    {7, COIN, PRES, NOTHING | UNDER_COIN | UNDER_NYM, PRES},
    {8, ID, PRES, UNDER_COIN | NOTHING, PRES},
    {9, COIN, MAIN, NOTHING | UNDER_NYM | UNDER_COIN, PRES},
    {10, COIN, MAIN, UNDER_LOCALE, MAIN},
    {11, COIN, PRES, UNDER_LOCALE, MAIN},
    {12, COIN, PRES, NOTHING | UNDER_NYM | UNDER_COIN, MAIN},
    {13, ID, MAIN | PRES, UNDER_NYM, MAIN | PRES},
    {14, ID, PRES, NOTHING | UNDER_COIN | UNDER_LOCALE, MAIN},
    {15, ID | COIN, MAIN, NOTHING, DESK},
    {16, COIN, PRES, NOTHING, DESK},
    {17, LOC, MAIN, NOTHING, DESK},
    {18, ID, PRES, NOTHING, DESK},
};

bool under_holds(unsigned entry, unsigned under) {
    return under == 0 ? (entry & NOTHING) != 0 : (entry & under & ~NOTHING) != 0;
}

bool matches(const drop_rule &r, const drop_case &c) {
    return (r.what & bit(c.what)) && (r.from & bit(c.from)) && (r.to & bit(c.to)) && under_holds(r.under, c.under);
}

int rule_of(const drop_case &c) {
    if (c.what < DRAG_LOC || c.what > DRAG_ID) return 19;
    for (const drop_rule &r : rules)
        if (matches(r, c)) return r.number;
    return 19;
}

drop_action act(int rule, drop_end end, drop_holder holder, drop_start start = START_NONE) {
    return {rule, end, holder, start, false};
}

} // namespace

/* The operations of rules 7 and 9 to 12 place the coin when the server
   agrees; until then, and when it refuses, the coin stays where it came
   from and never floats over the screen or shows in a locale it is not in. */
drop_action drop_decide(const drop_case &c) {
    int rule = rule_of(c);
    switch (rule) {
    case 1: return act(1, END_BACK, HOLD_MAIN, c.carried_current ? START_ENTER : START_NONE);
    case 2:
    case 3:
    case 4: return act(rule, END_AT_DROP, HOLD_MAIN);
    case 5:
    case 6: return act(rule, END_BACK, HOLD_MAIN);
    case 7:
        if (c.target_home) return act(7, END_AT_DROP, HOLD_TARGET);
        return act(7, END_BACK, HOLD_HOME, START_STORE_TARGET);
    case 8: return act(8, c.target_home ? END_AT_DROP : END_BACK, HOLD_HOME);
    case 9: return act(9, END_BACK, HOLD_CONTAINER, START_STORE_TARGET);
    case 10:
    case 11: return act(rule, END_BACK, HOLD_CONTAINER, START_STORE_UNDER);
    case 12: return act(12, END_BACK, HOLD_CONTAINER, START_FETCH);
    case 13: return act(13, END_BACK, c.from == DRAG_MAINWIN ? HOLD_MAIN : HOLD_HOME, START_COMPARE);
    case 14: return act(14, END_BACK, HOLD_HOME, c.current_name ? START_LEAVE : START_COPY);
    case 15:
    case 16:
    case 17: return act(rule, END_BACK, HOLD_CONTAINER);
    case 18: return act(18, END_BACK, HOLD_HOME, c.current_name ? START_LEAVE : START_NONE);
    default: {
        drop_action a = act(19, END_BACK, HOLD_CONTAINER);
        a.unexpected = true;
        return a;
    }
    }
}
