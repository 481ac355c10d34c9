/* BSD sockets. */
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net.h"

int net_startup() { return 0; }
int net_error() { return errno; }

net_sock net_tcp() { return socket(AF_INET, SOCK_STREAM, 0); }

static sockaddr_in make_addr(uint32_t addr_be, uint16_t port) {
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = addr_be;
    a.sin_port = htons(port);
    return a;
}

bool net_bind_any(net_sock s, uint16_t port) {
    sockaddr_in a = make_addr(htonl(INADDR_ANY), port);
    return bind(static_cast<int>(s), reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
}

bool net_bind(net_sock s, const char *host, uint16_t port) {
    uint32_t addr;
    if (!net_resolve(host, &addr)) return false;
    int on = 1;
    setsockopt(static_cast<int>(s), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a = make_addr(addr, port);
    return bind(static_cast<int>(s), reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
}

bool net_bound_port(net_sock s, uint16_t *port) {
    sockaddr_in a;
    socklen_t n = sizeof a;
    if (getsockname(static_cast<int>(s), reinterpret_cast<sockaddr *>(&a), &n) != 0) return false;
    *port = ntohs(a.sin_port);
    return true;
}

bool net_resolve(const char *host, uint32_t *addr_be) {
    addrinfo hints, *res = nullptr;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    if (getaddrinfo(host, nullptr, &hints, &res) != 0 || !res) return false;
    *addr_be = reinterpret_cast<sockaddr_in *>(res->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(res);
    return true;
}

bool net_connect(net_sock s, uint32_t addr_be, uint16_t port) {
    sockaddr_in a = make_addr(addr_be, port);
    return connect(static_cast<int>(s), reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
}

bool net_connect_within(net_sock s, uint32_t addr_be, uint16_t port, int ms) {
    int fd = static_cast<int>(s);
    int fl = fcntl(fd, F_GETFL, 0);
    if (fl < 0 || fcntl(fd, F_SETFL, fl | O_NONBLOCK) != 0) return false;
    sockaddr_in a = make_addr(addr_be, port);
    bool ok = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    if (!ok && errno == EINPROGRESS) {
        pollfd p = {fd, POLLOUT, 0};
        int r;
        do r = poll(&p, 1, ms);
        while (r < 0 && errno == EINTR);
        int err = 0;
        socklen_t n = sizeof err;
        ok = r > 0 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &n) == 0 && err == 0;
        if (r == 0) errno = ETIMEDOUT;
        else if (err) errno = err;
    }
    if (fcntl(fd, F_SETFL, fl) != 0) return false;
    return ok;
}

bool net_listen(net_sock s) { return listen(static_cast<int>(s), 16) == 0; }

net_sock net_accept(net_sock s) {
    int c;
    do c = accept(static_cast<int>(s), nullptr, nullptr);
    while (c < 0 && errno == EINTR);
    return c;
}

long net_send(net_sock s, const void *data, size_t n) {
    return static_cast<long>(send(static_cast<int>(s), data, n, MSG_NOSIGNAL));
}

long net_recv(net_sock s, void *data, size_t n) {
    long r;
    do r = static_cast<long>(recv(static_cast<int>(s), data, n, 0));
    while (r < 0 && errno == EINTR);
    return r;
}

void net_close(net_sock s) {
    if (s < 0) return;
    shutdown(static_cast<int>(s), SHUT_RDWR);
    close(static_cast<int>(s));
}

static bool wait_for(net_sock s, short events, int ms) {
    pollfd p = {static_cast<int>(s), events, 0};
    int r;
    do r = poll(&p, 1, ms < 0 ? -1 : ms);
    while (r < 0 && errno == EINTR);
    return r > 0;
}

bool net_wait(net_sock s, int ms) { return wait_for(s, POLLIN, ms); }
bool net_wait_send(net_sock s, int ms) { return wait_for(s, POLLOUT, ms); }

/* The socket stays blocking: a receive without limit is one call, and
   the calls that must not wait say so themselves. */
long net_recv_within(net_sock s, void *data, size_t n, int ms) {
    if (ms < 0) return net_recv(s, data, n);
    for (;;) {
        long r = static_cast<long>(recv(static_cast<int>(s), data, n, MSG_DONTWAIT));
        if (r >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return r;
        if (errno != EINTR && !net_wait(s, ms)) return NET_TIMED_OUT;
    }
}

bool net_nowait_sends(net_sock) { return true; }

long net_send_nowait(net_sock s, const void *data, size_t n) {
    long r;
    do r = static_cast<long>(send(static_cast<int>(s), data, n, MSG_NOSIGNAL | MSG_DONTWAIT));
    while (r < 0 && errno == EINTR);
    return r;
}

bool net_would_block() { return errno == EAGAIN || errno == EWOULDBLOCK; }

bool net_peer(net_sock s, uint32_t *addr_be) {
    sockaddr_in a;
    socklen_t n = sizeof a;
    if (getpeername(static_cast<int>(s), reinterpret_cast<sockaddr *>(&a), &n) != 0) return false;
    *addr_be = a.sin_addr.s_addr;
    return true;
}

void net_shutdown(net_sock s) {
    if (s >= 0) shutdown(static_cast<int>(s), SHUT_RDWR);
}
