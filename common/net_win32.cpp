/* Winsock 2. */
#include "net_sys.h"

// Implements the socket interface with Winsock, where not waiting is a mode of the whole socket
// rather than a flag of one call. net_startup has to succeed before the other functions are used,
// and errors are read from WSAGetLastError, not errno. net_connect_within switches the socket to
// non-blocking and back to blocking, so net_nowait_sends must come after it. From then on a plain
// send returns at once, and net_recv_within still waits because it calls select first.
int net_startup() {
    WSADATA d;
    return WSAStartup(MAKEWORD(2, 0), &d);
}

int net_error() { return WSAGetLastError(); }

net_sock net_tcp() {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // SOCKET is unsigned, so failure is tested against INVALID_SOCKET and not by sign, then mapped
    // to the interface's own NET_NONE.
    return s == INVALID_SOCKET ? NET_NONE : static_cast<net_sock>(s);
}

bool net_bind(net_sock s, const char *host, uint16_t port) {
    uint32_t addr;
    if (!net_resolve(host, &addr)) return false;
    sockaddr_in a = net_sys_addr(addr, port);
    return bind(net_sys(s), reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
}

bool net_connect_within(net_sock s, uint32_t addr_be, uint16_t port, int ms) {
    u_long on = 1, off = 0;
    if (ioctlsocket(net_sys(s), FIONBIO, &on) != 0) return false;
    sockaddr_in a = net_sys_addr(addr_be, port);
    bool ok = connect(net_sys(s), reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    if (!ok && WSAGetLastError() == WSAEWOULDBLOCK) {
        fd_set w, e;
        FD_ZERO(&w);
        FD_ZERO(&e);
        FD_SET(net_sys(s), &w);
        // Winsock reports a failed connect in the except set, not the write set; without e a
        // refusal would look like a timeout.
        FD_SET(net_sys(s), &e);
        // timeval takes seconds and microseconds: 2500 ms becomes 2 and 500000.
        timeval tv = {ms / 1000, (ms % 1000) * 1000};
        int r = select(0, nullptr, &w, &e, &tv);
        int err = 0, n = sizeof err;
        // r counts sockets in both sets, so w is checked to tell a connection from a failure.
        ok = r > 0 && FD_ISSET(net_sys(s), &w) &&
             getsockopt(net_sys(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&err), &n) == 0 && err == 0;
        if (r == 0) WSASetLastError(WSAETIMEDOUT);
        else if (err) WSASetLastError(err);
    }
    if (ioctlsocket(net_sys(s), FIONBIO, &off) != 0) return false;
    return ok;
}

net_sock net_accept(net_sock s) {
    SOCKET c = accept(net_sys(s), nullptr, nullptr);
    return c == INVALID_SOCKET ? NET_NONE : static_cast<net_sock>(c);
}

long net_send(net_sock s, const void *data, size_t n) {
    return send(net_sys(s), static_cast<const char *>(data), static_cast<int>(n), 0);
}

long net_recv(net_sock s, void *data, size_t n) {
    return recv(net_sys(s), static_cast<char *>(data), static_cast<int>(n), 0);
}

void net_close(net_sock s) {
    if (s == NET_NONE) return;
    shutdown(net_sys(s), SD_BOTH);
    closesocket(net_sys(s));
}

static bool wait_for(net_sock s, bool send, int ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(net_sys(s), &set);
    timeval tv = {ms / 1000, (ms % 1000) * 1000};
    // Winsock ignores the first argument. A negative ms passes a null timeout, which waits without
    // limit, so tv is then unused.
    return select(0, send ? nullptr : &set, send ? &set : nullptr, nullptr, ms < 0 ? nullptr : &tv) > 0;
}

bool net_wait(net_sock s, int ms) { return wait_for(s, false, ms); }
bool net_wait_send(net_sock s, int ms) { return wait_for(s, true, ms); }

/* Works on blocking and non-blocking sockets alike: it waits first. */
long net_recv_within(net_sock s, void *data, size_t n, int ms) {
    for (;;) {
        if (!wait_for(s, false, ms)) return NET_TIMED_OUT;
        long r = net_recv(s, data, n);
        // On a non-blocking socket the data select announced may be gone by the time of the
        // receive; that goes back to waiting and is not returned as an error.
        if (r >= 0 || WSAGetLastError() != WSAEWOULDBLOCK) return r;
    }
}

/* Winsock has no per-call flag: the socket stops waiting altogether. */
bool net_nowait_sends(net_sock s) {
    u_long on = 1;
    return ioctlsocket(net_sys(s), FIONBIO, &on) == 0;
}

long net_send_nowait(net_sock s, const void *data, size_t n) { return net_send(s, data, n); }

bool net_would_block() { return WSAGetLastError() == WSAEWOULDBLOCK; }

void net_shutdown(net_sock s) {
    if (s != NET_NONE) shutdown(net_sys(s), SD_BOTH);
}
