/*
 * The stand-in server on the network: the well-known port with the
 * private-connection handshake, one thread per session, frames checked
 * before they reach the state, and bounds that keep one misbehaving client
 * from stopping the server for the others.
 */
#ifndef TOOLS_VORND_SERVER_H
#define TOOLS_VORND_SERVER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

struct vornd_server;
struct vornd_state;
struct vstore;

/* The frames a connection may send: a private-connection request has no
   data; a node's message is at most VORND_MAX_PAIRS pairs of 127-byte
   keys and values. */
const uint32_t VORND_ASKING_MAX_LEN = 64, VORND_SESSION_MAX_LEN = 64u << 10;
/* Unsent bytes a session may have queued before it is dropped: above
   the longest content list. */
const size_t VORND_OUT_MAX = 4u << 20;
/* Connections on the well-known port that are not yet sessions (each
   holds a socket, then a private port): in all, and from one address. */
const int VORND_PENDING_MAX = 128, VORND_PENDING_PER_REQUESTER = 64;
/* An address that asks beyond its bound is refused this long. */
const int VORND_REFUSE_MS = 60000;
/* Sessions one address may keep open: with VORND_MAX_NYMS each, an
   address holds at most 512 of a locale's 1,000 places. */
const int VORND_SESSIONS_PER_ADDRESS = 8;

/* Requests of one session that reach other sessions (talk, a coin's
   notices, an entering or leaving told, a relayed message), per second,
   and how many may come at once: each such request sends any one other
   session one message at most, so no node is sent more than this by one
   sender. Past it the sender's next request waits; no receiver is
   dropped for it. */
const int VORND_SEND_RATE = 100, VORND_SEND_BURST = 100;

/* The waits the server allows a client; tests shorten them. */
struct vornd_limits {
    int private_wait_ms = 10000; /* for a node to come to its private port */
    /* The private ports: any free one (0), or one of this range. */
    int private_low = 0, private_high = 0;
    int stall_ms = 10000;        /* silence in the middle of a frame, or before a connection asks for a session */
    std::set<std::string> silent; /* requests of these cmds are read and never answered */
    /* requests of these cmds are done and committed, but their answer is
       never sent: a server that dies between its commit and its answer */
    std::set<std::string> unanswered;
    int send_rate = VORND_SEND_RATE, send_burst = VORND_SEND_BURST;
};

/* Listens on address:port (port 0: any); null when it cannot. */
vornd_server *vornd_listen(const char *address, uint16_t port, FILE *log, const vornd_limits &limits = vornd_limits());
uint16_t vornd_port(const vornd_server *s);
/* The tests' unanswered requests from now on (a server that dies after
   its commit, then comes back). */
void vornd_set_unanswered(vornd_server *s, const std::set<std::string> &cmds);
/* Keeps locales and coins in store from now on, starting from what was
   read from it; before vornd_serve. Without it the server keeps them in
   memory only. The store stays the caller's, to close after vornd_free. */
void vornd_keep(vornd_server *s, vstore *store, vornd_state &&loaded);
/* Keeps everything in a database that other vornd processes share
   (pgstore.h), before vornd_serve; false (with why) when it cannot listen
   there. The store stays the caller's, to close after vornd_free. */
struct vpg;
bool vornd_share(vornd_server *s, vpg *db, std::string *why);
/* Serves until vornd_stop; returns when the listener is closed: false
   when the server stopped because its store could not be written. */
bool vornd_serve(vornd_server *s);
/* Ends every session with a bye frame and closes the listener. */
void vornd_stop(vornd_server *s);
void vornd_free(vornd_server *s);

#endif
