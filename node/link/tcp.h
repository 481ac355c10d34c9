/*
 * Framed TCP to the Vorn server: the socket library, sockets, whole-frame
 * sends under one lock, frame reception, and the connect sequence with
 * the private-connection handshake. Every text goes to the node's log.
 */
#ifndef NODE_LINK_TCP_H
#define NODE_LINK_TCP_H

#include <atomic>
#include <cstdint>

#include "common/net.h"
#include "node/proto/frame.h"

/* The current session's socket and whether it is connected; set when the
   session takes the socket of a connect sequence (tcp_session_open),
   cleared when that socket is closed through tcp_close. */
extern std::atomic<net_sock> tcp_session_sock;
extern std::atomic<bool> tcp_connected;

/* How long each step of connecting may wait: reaching the server, the
   private-connection reply, reaching the private port. */
const int TCP_CONNECT_WAIT_MS = 4000;

int tcp_init();
/* A TCP socket bound to `port` (0: any); the bound port in *bound when
   asked. -1 on failure, with its log line. */
net_sock tcp_mk_sock(uint16_t port, uint16_t *bound);
int tcp_connect(net_sock s, const char *host, uint16_t port);
/* Sends h's header (data field zero) and its len bytes of data. */
int tcp_send(net_sock s, const msghdr *h, const void *data);
/* The longest frame the node takes from the server: the content list of
   the stand-in server's largest locale stays below 2.5 MB. */
const uint32_t NODE_FRAME_MAX = 4u << 20;
/* A longer frame up to this is read past (its bytes dropped a piece at a
   time, with a log line) and the session goes on. A header announcing
   more is no frame a server sends: the stream is out of step, and the
   session ends. */
const uint32_t NODE_FRAME_READ_PAST = 64u << 20;
/* tcp_receive: a frame was read past; h holds no data. */
const int TCP_READ_PAST = 2;
/* One frame into h (1); h->data is a buffer of len bytes plus a zero byte
   (so a text always ends), freed by the caller with tcp_free. 0 when no
   frame can be read any more (the log says why), TCP_READ_PAST for one
   over NODE_FRAME_MAX. */
int tcp_receive(net_sock s, msghdr *h);
void tcp_free(msghdr *h);
int tcp_close(net_sock s);
/* Closes s only while it is still the session socket, so the receive
   thread and the user-interface thread never both close it. */
int tcp_close_session(net_sock s);
/* s becomes the session socket, connected. */
void tcp_session_open(net_sock s);
/* The connect sequence; every wait in it ends after TCP_CONNECT_WAIT_MS,
   so a server that accepts and never answers cannot hold the caller. The
   socket it gives is the caller's to make the session's. */
net_sock tcp_connect_server(const char *host, uint16_t port, uint32_t session);

#endif
