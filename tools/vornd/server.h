/*
 * The stand-in server on the network: the well-known port with the
 * private-connection handshake, one thread per session, frames checked
 * before they reach the state, and bounds that keep one misbehaving client
 * from stopping the server for the others.
 */
#ifndef TOOLS_VORND_SERVER_H
#define TOOLS_VORND_SERVER_H

#include <cstdint>
#include <cstdio>

struct vornd_server;

/* The waits the server allows a client; tests shorten them. */
struct vornd_limits {
    int private_wait_ms = 10000; /* for a node to come to its private port */
    int stall_ms = 10000;        /* silence in the middle of a frame, or before a connection asks for a session */
};

/* Listens on address:port (port 0: any); null when it cannot. */
vornd_server *vornd_listen(const char *address, uint16_t port, FILE *log, const vornd_limits &limits = vornd_limits());
uint16_t vornd_port(const vornd_server *s);
/* Serves until vornd_stop; returns when the listener is closed. */
void vornd_serve(vornd_server *s);
/* Ends every session with a bye frame and closes the listener. */
void vornd_stop(vornd_server *s);
void vornd_free(vornd_server *s);

#endif
