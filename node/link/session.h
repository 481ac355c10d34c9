/*
 * The session with the Vorn server: connect and disconnect, sending
 * attribute messages, and the receive thread that checks every frame and
 * queues attribute messages in the inbox for the user-interface thread.
 */
#ifndef NODE_LINK_SESSION_H
#define NODE_LINK_SESSION_H

#include <atomic>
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
void vorn_disconnect();
void vorn_session_end();
void vorn_send(const char *text);

/* The oldest received message, or null; the caller frees it with
   inbox_free. Timer 2 drains the inbox on the user-interface thread. */
msghdr *inbox_take();
void inbox_free(msghdr *m);
int inbox_count();

#endif
