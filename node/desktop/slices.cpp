/* Work in slices; portable. */
#include "slices.h"

slice slice_of_ms(int budget_ms) {
    return {std::chrono::steady_clock::now() + std::chrono::milliseconds(budget_ms < 0 ? 0 : budget_ms), budget_ms >= 0,
            -1};
}

slice slice_of_steps(int n) { return {std::chrono::steady_clock::time_point(), false, n}; }

bool slice_more(slice &s) {
    // Asked after a step, so slice_of_steps(3) yields true, true, false: the third step is the
    // last. The clock is not read.
    if (s.steps_left >= 0) return --s.steps_left > 0;
    return !s.timed || std::chrono::steady_clock::now() < s.until;
}
