/* The coin requests that timed out, the last 64; portable. */
#include "late.h"

#include <algorithm>
#include <deque>
#include <mutex>

// Holds timed-out coin requests in the order they were kept, until a late answer's seq or a newer
// content list claims them. Both ways erase what they take under the one mutex, so whichever comes
// first settles the request and the other finds nothing.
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

// A reissue is no move, so only its own answer takes it out, or the limit of 64.
static bool is_move(const late_coin &k) { return k.cmd == "add_msg" || k.cmd == "remove_msg"; }

/* Sequence numbers run on past the largest and start again. */
static bool sent_before(int32_t a, int32_t b) {
    // Unsigned subtraction wraps without overflow: a = 2147483647 and b = -2147483648 differ by 1,
    // so a counts as earlier. Equal numbers give 0, not earlier.
    return static_cast<int32_t>(static_cast<uint32_t>(b) - static_cast<uint32_t>(a)) > 0;
}

std::vector<late_coin> take_unanswered_moves(const std::string &locale, int32_t seq) {
    std::lock_guard<std::mutex> g(late_lock);
    std::vector<late_coin> out;
    for (auto it = late_coins.begin(); it != late_coins.end();) {
        if (is_move(*it) && it->locale == locale && sent_before(it->seq, seq)) {
            out.push_back(*it);
            it = late_coins.erase(it);
        } else {
            ++it;
        }
    }
    return out;
}

std::vector<std::string> unanswered_locales() {
    std::lock_guard<std::mutex> g(late_lock);
    std::vector<std::string> out;
    for (const late_coin &k : late_coins)
        if (is_move(k) && std::find(out.begin(), out.end(), k.locale) == out.end()) out.push_back(k.locale);
    return out;
}
