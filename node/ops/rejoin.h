/*
 * The node's side of a lost session with the server. On the
 * user-interface thread, at every inbox tick, rejoin_poll shows a lost
 * session in the main window's title and, once a session is up again,
 * starts the rejoin on a worker: the user's own nyms claimed back on the
 * new session, the current nym entering again each locale that was
 * entered (its Presence window made what a fresh content list says), then
 * the settling of what was in flight when the session was lost. Portable.
 */
#ifndef NODE_OPS_REJOIN_H
#define NODE_OPS_REJOIN_H

#include "node/economy/records.h"
#include "node/link/oprequest.h"

/* The user-interface thread's look at the link; cheap when nothing
   changed. */
void rejoin_poll();
/* The rejoin itself (a worker's operation, as start_op runs it). */
void rejoin_op(op_request *req);

#endif
