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
#include <vector>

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

/* A store or fetch whose answer never came (the server may have died
   between its commit and its answer) is settled by the locale's next
   content list: the stores and fetches of that locale sent before the
   list numbered seq was asked for, taken once. */
std::vector<late_coin> take_unanswered_moves(const std::string &locale, int32_t seq);
/* The locales with a store or fetch still unanswered, each once. */
std::vector<std::string> unanswered_locales();

#endif
