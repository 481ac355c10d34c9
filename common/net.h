/*
 * TCP sockets for the portable core: BSD sockets natively, Winsock 2 on
 * Windows (net_posix.cpp, net_win32.cpp; what reads alike on both in
 * net_common.cpp). IPv4, blocking. A socket is an integer; -1 is none.
 */
#ifndef COMMON_NET_H
#define COMMON_NET_H

#include <cstddef>
#include <cstdint>

typedef intptr_t net_sock;
const net_sock NET_NONE = -1;

/* Starts the socket library (Winsock 2.0); 0 or the platform's code. */
int net_startup();
/* The last socket error of this thread. */
int net_error();

net_sock net_tcp();
/* Binds to the any-address at port (0: any); false on failure. */
bool net_bind_any(net_sock s, uint16_t port);
/* Binds to a dotted or named IPv4 address (listening servers). */
bool net_bind(net_sock s, const char *host, uint16_t port);
bool net_bound_port(net_sock s, uint16_t *port);
/* Small writes go out at once, not held back until the peer acknowledges
   the last (a frame's header and data are two writes). */
bool net_no_delay(net_sock s);
/* The first IPv4 address of a host name; false when it does not resolve. */
bool net_resolve(const char *host, uint32_t *addr_be);
bool net_connect(net_sock s, uint32_t addr_be, uint16_t port);
/* The same, giving up after ms (the socket stays blocking afterwards). */
bool net_connect_within(net_sock s, uint32_t addr_be, uint16_t port, int ms);
bool net_listen(net_sock s);
/* The next connection; NET_NONE on failure (the listener was closed, or
   the process is out of handles: net_error tells). */
net_sock net_accept(net_sock s);
/* The IPv4 address of the peer of a connected socket. */
bool net_peer(net_sock s, uint32_t *addr_be);
/* Whether s has something to read (or a connection to accept) within ms;
   ms < 0: without limit. */
bool net_wait(net_sock s, int ms);
/* Whether s has room to send (or has failed) within ms. */
bool net_wait_send(net_sock s, int ms);
/* One send or receive: the count, or -1 on error; 0 from recv is the peer
   closing. Sends never raise a signal. */
long net_send(net_sock s, const void *data, size_t n);
long net_recv(net_sock s, void *data, size_t n);
/* A receive that waits at most ms (ms < 0: without limit): the count, 0
   when the peer closed, -1 on error, NET_TIMED_OUT when nothing came. */
const long NET_TIMED_OUT = -2;
long net_recv_within(net_sock s, void *data, size_t n, int ms);
/* Readies s for net_send_nowait; from then on receive on it only with
   net_recv_within (under Windows the socket itself stops waiting). */
bool net_nowait_sends(net_sock s);
/* A send that never waits: the count, or -1 with net_would_block() true
   when there is no room now, or -1 on error. */
long net_send_nowait(net_sock s, const void *data, size_t n);
bool net_would_block();
/* Shuts both directions down without closing: a thread blocked in a
   receive on s returns, and its owner closes s. */
void net_shutdown(net_sock s);
/* Shuts both directions down, so a thread blocked in a receive returns,
   then closes. */
void net_close(net_sock s);

#endif
