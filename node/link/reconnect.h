/*
 * Reaching the server again after its session was lost: a thread of its
 * own tries the connect sequence after a pause that grows from half a
 * second, doubling, to thirty seconds, until a session is up again or the
 * node gives the session up itself (server selection, shutdown). Nothing
 * here holds the user-interface thread: it sees the link's state change
 * (session.h). Portable.
 */
#ifndef NODE_LINK_RECONNECT_H
#define NODE_LINK_RECONNECT_H

#include <cstdint>

const int RECONNECT_FIRST_MS = 500, RECONNECT_MOST_MS = 30000;

/* The pause before try n (0: the first). */
int reconnect_pause_ms(int attempt);
/* Starts reaching the server again for the lost session of this
   generation (its receive thread calls it as it ends). */
void reconnect_begin(uint64_t generation);
/* The node has given the session up itself: a loop ends at its next step
   (a try under way first ends, and what it reached is closed). */
void reconnect_cancel();
/* Waits until no loop runs (the program's end, tests). */
void reconnect_join();

#endif
