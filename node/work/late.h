/*
 * Coin requests that timed out. The server may still have done them: a
 * late answer then moves the coin as the answer in time would have, so the
 * node never shows a coin where the server no longer has it. Portable;
 * workers keep, the user-interface thread's handlers take.
 */
#ifndef NODE_WORK_LATE_H
#define NODE_WORK_LATE_H

#include <cstdint>
#include <string>

struct late_coin {
    int32_t seq;
    std::string cmd;      /* "add_msg", "remove_msg" or "reissue_rqst" */
    std::string locale;
    std::string denom, issuer;
    int32_t serial;
    double amount;
};

/* Kept for a while (the last 64); taken once by the answer's seq. */
void keep_late_coin(const late_coin &k);
bool take_late_coin(int32_t seq, late_coin *out);

#endif
