/*
 * Pending acknowledgements: a request to the server (or to another node
 * through it) makes a wack with a sequence number of its own, sends its
 * text with that number in `seq`, and waits on the wack's event. Each wack
 * says what may answer it: the server's acknowledgement of that request
 * (its command word, or the server's "coin_status", which answers any
 * request to the server), or a relayed reply carrying one of the reply titles
 * the request expects. The dispatcher of received messages finds the wack
 * by `seq` and that test, stores the answer and sets the event, all in one
 * hold of the table's lock; anything else changes nothing. Portable.
 *
 * A relayed reply is matched by its number and title, not by the nym it
 * comes from: the node asked answers in the name of its current nym, which
 * need not be the nym asked. So the numbers must be ones no other node can
 * guess: each is drawn at random.
 */
#ifndef NODE_LINK_WACK_H
#define NODE_LINK_WACK_H

#include <cstdint>
#include <functional>

#include "oprequest.h"

struct wack_event;

/* What answers a request. */
struct wack_expect {
    const char *ack;       /* a request to the server: its answer's command word */
    const char *dest;      /* a request relayed to another node: the nym asked */
    const char *titles[2]; /* and the titles its reply may carry (null: none) */
};

struct wack {
    int32_t seq;
    wack_event *event;   /* auto-reset, clear when made */
    op_request request;  /* name, locale, coin; coins: a relayed reply's list; error: the answer's word */
    uint32_t status;     /* bit 0: "VALID", bit 1: "INVALID" */
    char ack[32];
    char dest[NAME_LEN];
    char titles[2][32];
    bool answered;       /* an answer was taken (under the table's lock) */
    bool given_up;       /* the requester stopped waiting and took it out of the table */
    uint64_t sent_on;    /* the generation of the session it went out on (session.h); 0: not yet */
    uint64_t sent_rank;  /* rising for the run in the order of sending: which of two went first */
};

/* Waiting times of requests to the server, and of those relayed to
   another node. */
const int WACK_SERVER_MS = 8000, WACK_RELAYED_MS = 2000;

/* A wack with a number drawn at random, positive and below 2^31, that no
   outstanding wack has and no recently abandoned one had (its late answer
   may still come). */
wack *new_wack(const wack_expect &e);
/* The outstanding wack with this number; for the requester itself and
   tests: the dispatcher uses wack_answer and wack_reply. */
wack *find_wack(int32_t seq);
/* Frees a wack made by new_wack, also one given up; "rm_wack: not found"
   when it is neither in the table nor given up. */
void rm_wack(wack *w);
/* Frees w like rm_wack and hands over the relayed reply stored in it
   (null when none came), in one hold of the lock: a reply that arrives
   meanwhile is either handed over or finds no wack. */
Llist *rm_wack_reply(wack *w);
/* Waits for the event; false when ms passed first, or when the session the
   request went out on was lost (wack_cut_sent): no answer can come then. */
bool wack_wait(wack *w, int ms);
/* Waits for the answer; one taken within ms but still being applied (a
   long content list, added in slices) is waited for to its end. False,
   with w out of the table, when nothing answered within ms. */
bool wack_wait_applied(wack *w, int ms);
/* The requester's time-out, in one hold of the lock: a wack answered
   meanwhile stays (false: its answer counts, and its event is or will be
   set); otherwise it leaves the table and keep runs, so a late answer
   finds either the wack or what keep left for it, never neither (true). */
bool wack_give_up(wack *w, const std::function<void()> &keep);

/* What became of an answer. */
enum wack_take {
    WACK_TAKEN,    /* it answers the request waiting under its number */
    WACK_NONE,     /* no request waits under its number (gone ran) */
    WACK_REFUSED,  /* one waits, but this does not answer it: nothing changed */
};

/* The dispatcher's step for the server's answer cmd: the wack of seq
   that waits for that word takes it (fill stores it, the event is set).
   When no wack has that number, gone runs in the same hold of the lock
   (to take a late answer's record). */
wack_take wack_answer(int32_t seq, const char *cmd, const std::function<void(wack *w)> &fill,
                      const std::function<void()> &gone = nullptr);
/* For desktop work before the answer is stored: marks the wack of seq
   that waits for cmd as answered and copies its request part (and its
   sent_rank, when asked); then wack_answer must follow. gone as for
   wack_answer. */
wack_take wack_claim(int32_t seq, const char *cmd, op_request *out, const std::function<void()> &gone = nullptr,
                     uint64_t *sent_rank = nullptr);
/* A relayed reply: taken only by the relayed request of seq that expects
   title, whichever nym id it comes from; the server's own refusal of a
   relayed request (an error, no title, id the nym asked or none) is taken
   too. */
wack_take wack_reply(int32_t seq, const char *id, const char *title, bool error,
                     const std::function<void(wack *w)> &fill, const std::function<void()> &gone = nullptr);

/* Wakes every waiting request with this error word (the node closes). */
void wack_wake_all(const char *error);

/* The request goes out now on session `generation`: false (nothing
   marked) when that session is known lost already. */
bool wack_sent(wack *w, uint64_t generation);
/* Sessions up to `generation` are lost: the requests sent on them stop
   waiting at once, as a time-out would end them (their requesters give up
   and keep what a late answer needs). */
void wack_cut_sent(uint64_t generation);

/* How many wacks are outstanding. */
int wack_count();

#endif
