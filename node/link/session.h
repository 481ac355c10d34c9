/*
 * The session with the Vorn server: connect and disconnect, sending
 * attribute messages, and the receive thread that checks every frame and
 * queues attribute messages in the inbox for the user-interface thread.
 * A session the server ends or that breaks is lost: the node reaches the
 * server again by itself (reconnect.h), and requests meanwhile wait for
 * it within their own time-outs.
 */
#ifndef NODE_LINK_SESSION_H
#define NODE_LINK_SESSION_H

#include <atomic>
#include <chrono>
#include <cstdint>

#include "node/proto/frame.h"
#include "mbox.h"

extern std::atomic<uint32_t> vorn_session;  /* in every frame sent and accepted */
extern std::atomic<bool> vorn_trace;        /* log every text sent and received */
extern mbox vorn_recv_holder;               /* holds the receive thread */

/* What connecting came to; the caller tells the user. */
enum vorn_connect_result {
    VORN_CONNECTED,
    VORN_UNCONNECTED,   /* no server reached: requests succeed without effect */
    VORN_NO_HOLDER,     /* the receive thread's holder could not be made */
    VORN_NO_THREAD,     /* the receive thread could not be started */
};

vorn_connect_result vorn_session_start(const char *host);
/* A new session id and an empty inbox, then the connect sequence. */
vorn_connect_result vorn_connect(const char *host);
/* The node ends the session itself (server selection, shutdown): no
   reconnect follows, and the requests sent on it stop waiting. */
void vorn_disconnect();
void vorn_session_end();
void vorn_send(const char *text);

/* The link as requests see it. */
enum vorn_link_state {
    VORN_LINK_OFFLINE, /* no server reached at start or at the last selection:
                          requests succeed without effect */
    VORN_LINK_UP,      /* a session is up */
    VORN_LINK_LOST,    /* the session was lost; the node is reconnecting */
};
vorn_link_state vorn_link();
bool vorn_offline();
/* Sessions regained after a loss in this run: a change says the node is
   back and should enter its locales again. */
uint64_t vorn_regained();
/* Waits until a session is up or `until` has come: the session's
   generation (rising for the run, never 0), or 0 when none is up by then
   or the node is offline. */
uint64_t vorn_link_wait(std::chrono::steady_clock::time_point until);

/* One try of the reconnect loop for the session of `generation`, lost. */
enum vorn_reopen_result { VORN_REOPENED, VORN_REOPEN_FAILED, VORN_REOPEN_OVER /* given up by the node */ };
vorn_reopen_result vorn_reopen(uint64_t generation);

/* The oldest received message, or null; the caller frees it with
   inbox_free. Timer 2 drains the inbox on the user-interface thread. */
msghdr *inbox_take();
void inbox_free(msghdr *m);
int inbox_count();

#endif
