/* BSD sockets. */
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "net_sys.h"

// Implements the socket interface with BSD calls, leaving descriptors in blocking mode except
// while net_connect_within runs. Sends and receives that must not wait pass MSG_DONTWAIT
// themselves, and timed waits for readiness go through poll in wait_for. Failures are left in
// errno, which net_error and net_would_block read, so ask them before another call can overwrite
// it.
int net_startup() { return 0; }
int net_error() { return errno; }

net_sock net_tcp() { return socket(AF_INET, SOCK_STREAM, 0); }

bool net_bind(net_sock s, const char *host, uint16_t port) {
    uint32_t addr;
    if (!net_resolve(host, &addr)) return false;
    int on = 1;
    // Lets a restarted server bind its port while connections of the earlier run are still in
    // TIME_WAIT.
    setsockopt(net_sys(s), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a = net_sys_addr(addr, port);
    return bind(net_sys(s), reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
}

bool net_connect_within(net_sock s, uint32_t addr_be, uint16_t port, int ms) {
    int fd = net_sys(s);
    int fl = fcntl(fd, F_GETFL, 0);
    if (fl < 0 || fcntl(fd, F_SETFL, fl | O_NONBLOCK) != 0) return false;
    sockaddr_in a = net_sys_addr(addr_be, port);
    bool ok = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    // EINPROGRESS means the handshake continues in the background; any other failure is final and
    // skips the wait.
    if (!ok && errno == EINPROGRESS) {
        pollfd p = {fd, POLLOUT, 0};
        int r;
        do r = poll(&p, 1, ms);
        while (r < 0 && errno == EINTR);
        int err = 0;
        socklen_t n = sizeof err;
        // A refused connection wakes poll just as an accepted one does, so being writable proves
        // only that the attempt ended; SO_ERROR holds its outcome.
        ok = r > 0 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &n) == 0 && err == 0;
        // A poll timeout and a code fetched through SO_ERROR do not set errno themselves, so they
        // are stored there for net_error.
        if (r == 0) errno = ETIMEDOUT;
        else if (err) errno = err;
    }
    if (fcntl(fd, F_SETFL, fl) != 0) return false;
    return ok;
}

net_sock net_accept(net_sock s) {
    int c;
    do c = accept(net_sys(s), nullptr, nullptr);
    while (c < 0 && errno == EINTR);
    return c;
}

long net_send(net_sock s, const void *data, size_t n) {
    return static_cast<long>(send(net_sys(s), data, n, MSG_NOSIGNAL));
}

long net_recv(net_sock s, void *data, size_t n) {
    long r;
    do r = static_cast<long>(recv(net_sys(s), data, n, 0));
    while (r < 0 && errno == EINTR);
    return r;
}

void net_close(net_sock s) {
    if (s < 0) return;
    shutdown(net_sys(s), SHUT_RDWR);
    close(net_sys(s));
}

static bool wait_for(net_sock s, short events, int ms) {
    pollfd p = {net_sys(s), events, 0};
    int r;
    do r = poll(&p, 1, ms < 0 ? -1 : ms);
    while (r < 0 && errno == EINTR);
    // An error or hang-up also counts as ready, so the caller's next call on the socket returns at
    // once and reports it.
    return r > 0;
}

bool net_wait(net_sock s, int ms) { return wait_for(s, POLLIN, ms); }
bool net_wait_send(net_sock s, int ms) { return wait_for(s, POLLOUT, ms); }

/* The socket stays blocking: a receive without limit is one call, and
   the calls that must not wait say so themselves. */
long net_recv_within(net_sock s, void *data, size_t n, int ms) {
    if (ms < 0) return net_recv(s, data, n);
    for (;;) {
        long r = static_cast<long>(recv(net_sys(s), data, n, MSG_DONTWAIT));
        if (r >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return r;
        // With ms 0 and nothing queued, recv gives EAGAIN, the wait finds nothing and the result
        // is NET_TIMED_OUT; an interrupted recv is retried without waiting.
        if (errno != EINTR && !net_wait(s, ms)) return NET_TIMED_OUT;
    }
}

bool net_nowait_sends(net_sock) { return true; }

long net_send_nowait(net_sock s, const void *data, size_t n) {
    long r;
    do r = static_cast<long>(send(net_sys(s), data, n, MSG_NOSIGNAL | MSG_DONTWAIT));
    while (r < 0 && errno == EINTR);
    return r;
}

bool net_would_block() { return errno == EAGAIN || errno == EWOULDBLOCK; }

void net_shutdown(net_sock s) {
    if (s >= 0) shutdown(net_sys(s), SHUT_RDWR);
}
