/*
 * Pending acknowledgements: a request to the server (or to another node
 * through it) makes a wack with the next sequence number, sends its text
 * with that number in `seq`, and waits on the wack's event. The dispatcher
 * of received messages finds the wack by `seq`, stores the answer and sets
 * the event, all in one hold of the table's lock. Portable.
 */
#ifndef NODE_LINK_WACK_H
#define NODE_LINK_WACK_H

#include <cstdint>
#include <functional>

#include "oprequest.h"

struct wack_event;

struct wack {
    int32_t seq;
    wack_event *event;   /* auto-reset, clear when made */
    op_request request;  /* name, locale, coin; coins: a relayed reply's list; error: the answer's word */
    uint32_t status;     /* bit 0: "VALID", bit 1: "INVALID" */
};

/* Waiting times of requests to the server, and of those relayed to
   another node. */
const int WACK_SERVER_MS = 8000, WACK_RELAYED_MS = 2000;

/* Takes the next sequence number (0 first, rising for the whole run). */
wack *new_wack();
/* The first outstanding wack with this number; for the requester itself
   and tests: the dispatcher uses wack_answer. */
wack *find_wack(int32_t seq);
/* Frees a wack made by new_wack; "rm_wack: not found" when it is not in
   the table. */
void rm_wack(wack *w);
/* Frees w like rm_wack and hands over the relayed reply stored in it
   (null when none came), in one hold of the lock: a reply that arrives
   meanwhile is either handed over or finds no wack. */
Llist *rm_wack_reply(wack *w);
/* Waits for the event; false when ms passed first. */
bool wack_wait(wack *w, int ms);

/* The dispatcher's step: finds the wack of seq, lets fill store the
   answer and sets the event, in one hold of the lock. False, with nothing
   stored, when no wack has that number. */
bool wack_answer(int32_t seq, const std::function<void(wack *w)> &fill);
/* Copies the request part of the wack of seq (for desktop work done
   outside the lock); false when there is none. */
bool wack_peek(int32_t seq, op_request *out);

/* Wakes every waiting request with this error word (the node closes). */
void wack_wake_all(const char *error);

/* How many wacks are outstanding; the next number to be taken. */
int wack_count();
int32_t wack_next_seq();

#endif
