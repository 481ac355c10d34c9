/*
 * Work on the user-interface thread done in slices, so that the window's
 * own messages come between: a content list's records added, a Presence
 * window's records shown. A slice lasts until its time is up or its count
 * of steps is spent. Portable.
 */
#ifndef NODE_DESKTOP_SLICES_H
#define NODE_DESKTOP_SLICES_H

#include <chrono>

struct slice {
    std::chrono::steady_clock::time_point until;
    bool timed;
    int steps_left; /* negative: no count */
};

/* A slice of about budget_ms (negative: to the end of the work). */
slice slice_of_ms(int budget_ms);
/* A slice of n steps. */
slice slice_of_steps(int n);
/* After a step: whether the slice has room for another. */
bool slice_more(slice &s);

#endif
