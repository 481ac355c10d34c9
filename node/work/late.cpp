/* The coin requests that timed out, the last 64; portable. */
#include "late.h"

#include <deque>
#include <mutex>

static std::mutex late_lock;
static std::deque<late_coin> late_coins;

void keep_late_coin(const late_coin &k) {
    std::lock_guard<std::mutex> g(late_lock);
    late_coins.push_back(k);
    if (late_coins.size() > 64) late_coins.pop_front();
}

bool take_late_coin(int32_t seq, late_coin *out) {
    std::lock_guard<std::mutex> g(late_lock);
    for (auto it = late_coins.begin(); it != late_coins.end(); ++it)
        if (it->seq == seq) {
            *out = *it;
            late_coins.erase(it);
            return true;
        }
    return false;
}
