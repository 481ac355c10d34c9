/*
 * Coin requests in flight: a store, a fetch or a reissue is on disk (the
 * journal) before it is sent, and stays there until its answer was
 * applied or it was settled. One whose wait ended is kept for its late
 * answer, which still moves the coin as the answer in time would have; at
 * every start and reconnect each one left is settled (node/ops/coin_requests.cpp). Nothing is
 * dropped for want of room. Portable; workers open and keep, the
 * user-interface thread's handlers take.
 */
#ifndef NODE_DESKTOP_LATE_H
#define NODE_DESKTOP_LATE_H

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
    uint64_t flight = 0;  /* its record in the journal; 0: none yet */
};

/* Before the request goes out: its record on disk and the request marked
   waiting. False when it cannot be written; the request is then not sent. */
bool flight_begin(late_coin *k);
/* Its answer came in time and what it changed is on disk, or it was
   refused: the record closes. */
void flight_end(const late_coin &k);
/* Its answer is being applied on the user-interface thread: the record
   closes with the change it makes, in the journal's next write. */
void flight_applied(uint64_t flight);
/* The open record of that name; false when there is none. */
bool flight_coin(uint64_t flight, late_coin *out);
/* The requester stopped waiting: the record waits for a late answer or
   the next settling (made now when flight_begin never made it). */
void keep_late_coin(const late_coin &k);
/* The late answer's record, by its seq, taken once (closed). */
bool take_late_coin(int32_t seq, late_coin *out);
/* Requests no requester waits for any more, to settle; each is marked
   settling until settle_done, so two settlings never take one twice. */
std::vector<late_coin> take_unsettled();
/* A settling ended: settled closes the record (what it changed is on
   disk), else it waits for the next. */
void settle_done(const late_coin &k, bool settled);
/* How many records are open (waiting, late or settling). */
int flights_open();

/* The journal's side (keep.cpp): the records a journal left at start-up,
   and every open record for a new journal. */
void flights_loaded(const std::vector<late_coin> &open);
std::vector<late_coin> flights_all();
/* Forgets every record (tests; a new start). */
void flights_reset();

#endif
