/* Framed TCP and the connect sequence; portable over common/net.h. */
#include "tcp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "node/seam.h"
#include "node/proto/frameio.h"

// The socket value doubles as the right to close the session: whoever swaps it back to NET_NONE in
// tcp_close_session does the closing. The flag follows the socket in both directions, set after it
// is stored and cleared after it is taken out.
std::atomic<net_sock> tcp_session_sock{NET_NONE};
std::atomic<bool> tcp_connected{false};

static std::atomic<bool> tcp_started{false};
static std::mutex tcp_send_lock;

// Start-up runs under a lock, so two threads calling at once start the library a single time. A
// failure leaves tcp_started false, and the next call tries again.
int tcp_init() {
    static std::mutex once;
    std::lock_guard<std::mutex> g(once);
    if (tcp_started) return 1;
    int err = net_startup();
    if (err != 0) {
        log_appendf("tcp_init: startup error %d\n", err);
        return 0;
    }
    tcp_started = true;
    return 1;
}

/* Bound to the any-address: the system picks the source address that
   reaches the server, which the local host name's address may not. */
net_sock tcp_mk_sock(uint16_t port, uint16_t *bound) {
    net_sock s = net_tcp();
    if (s == NET_NONE) {
        log_appendf("tcp_mk_sock: creation error %d\n", net_error());
        return NET_NONE;
    }
    /* Without it a request's data waited for the server's delayed
       acknowledgement of its header: tens of milliseconds a request. */
    net_no_delay(s);
    if (!net_bind_any(s, port)) {
        log_appendf("tcp_mk_sock: bind error %d\n", net_error());
        net_close(s);
        return NET_NONE;
    }
    // With port 0 the system picks the port, so the number has to be read back from the bound
    // socket.
    if (bound && !net_bound_port(s, bound)) {
        log_appendf("tcp_mk_sock: getsockname error %d\n", net_error());
        net_close(s);
        return NET_NONE;
    }
    return s;
}

// On failure s stays open and still belongs to the caller, which closes it as tcp_connect_server
// does.
int tcp_connect(net_sock s, const char *host, uint16_t port) {
    uint32_t addr;
    if (!net_resolve(host, &addr)) {
        log_append("gethostbyname failed\n");
        return 0;
    }
    if (!net_connect_within(s, addr, port, TCP_CONNECT_WAIT_MS)) {
        log_append("connect failed\n");
        return 0;
    }
    return 1;
}

// Header and data go out in two sends, so the lock is held across both: another thread's frame
// between them would be read as this frame's data. A 0 may come after the header has already gone
// out.
int tcp_send(net_sock s, const msghdr *h, const void *data) {
    unsigned char head[FRAME_HEADER];
    frame_encode(h, head);
    std::lock_guard<std::mutex> g(tcp_send_lock);
    long n = net_send(s, head, sizeof head);
    if (n < 0) {
        log_append("socket send header failed\n");
        return 0;
    }
    if (n != static_cast<long>(sizeof head)) {
        log_append("tcp_send header bad length\n");
        return 0;
    }
    // A frame without data ends here, so data may be null when len is 0, as in the
    // private-connection request.
    if (h->len == 0) return 1;
    n = net_send(s, data, h->len);
    if (n < 0) {
        log_append("socket send data failed\n");
        return 0;
    }
    if (n != static_cast<long>(h->len)) {
        log_append("tcp_send data bad length\n");
        return 0;
    }
    return 1;
}

/* The log line of a read that gave no whole frame. */
static void log_receive_failure(frameio_result r, const frameio_where &at, const msghdr *h, const frameio_limits &lim) {
    if (r == FRAMEIO_TOO_LONG) {
        log_appendf("tcp_receive len %u beyond %u\n", static_cast<unsigned>(h->len),
                    static_cast<unsigned>(lim.max_len));
    } else if (r == FRAMEIO_CLOSED) {
        /* TCP may hand a frame over in pieces; only a close before all of
           it fails it. */
        log_append(at.in_data ? "tcp_receive data failed retries\n"
                   : at.got == 0 ? "tcp_receive header failed retries\n"
                                 : "tcp_receive header bad len\n");
    } else {
        log_append(at.in_data ? "tcp_receive data failed\n" : "tcp_receive header failed\n");
    }
}

/* One frame within the limits, as tcp_receive gives it. */
static int receive_within(net_sock s, msghdr *h, const frameio_limits &lim) {
    h->data = nullptr;
    std::string data;
    frameio_where at;
    frameio_result r = frameio_read_within(s, h, &data, lim, &at);
    // Tested ahead of the other failures because the stream is still in step here: the caller can
    // go on to the next frame, while 0 ends reading.
    if (r == FRAMEIO_READ_PAST) {
        log_appendf("tcp_receive len %u beyond %u: read past and dropped\n", static_cast<unsigned>(h->len),
                    static_cast<unsigned>(lim.max_len));
        return TCP_READ_PAST;
    }
    if (r != FRAMEIO_OK) {
        h->data = nullptr;
        log_receive_failure(r, at, h, lim);
        return 0;
    }
    // The extra byte holds the closing zero: 5 bytes of data take a buffer of 6, and an empty
    // frame still gets 1, so data is non-null whenever 1 is returned.
    h->data = static_cast<char *>(malloc(data.size() + 1));
    if (!h->data) {
        log_append("tcp_receive out of memory\n");
        return 0;
    }
    memcpy(h->data, data.data(), data.size());
    h->data[data.size()] = '\0';
    return 1;
}

// A frame of 5,000,000 bytes is over the 4,194,304 of NODE_FRAME_MAX but under the 67,108,864 of
// NODE_FRAME_READ_PAST, so it gives TCP_READ_PAST.
int tcp_receive(net_sock s, msghdr *h) { return receive_within(s, h, {NODE_FRAME_MAX, -1, -1, NODE_FRAME_READ_PAST}); }

// Clearing the pointer makes a second call harmless; the other header fields stay readable.
void tcp_free(msghdr *h) {
    free(h->data);
    h->data = nullptr;
}

// The session socket goes through tcp_close_session so that the shared state is reset with it;
// other sockets, such as the handshake's, are just closed.
int tcp_close(net_sock s) {
    if (tcp_close_session(s)) return 1;
    net_close(s);
    return 1;
}

void tcp_session_open(net_sock s) {
    tcp_session_sock = s;
    tcp_connected = true;
}

int tcp_close_session(net_sock s) {
    net_sock cur = s;
    // NET_NONE is ruled out first because it would match the stored value when no session is up.
    // The exchange lets one of two racing callers through; the other gets 0. A failed exchange
    // overwrites cur, which is why s itself is not passed.
    if (s == NET_NONE || !tcp_session_sock.compare_exchange_strong(cur, NET_NONE)) return 0;
    tcp_connected = false;
    net_close(s);
    return 1;
}

// Two sockets are used in turn: the first asks for a private connection and is closed once the
// reply is in, the second connects to the port that reply names. Each failure closes the socket
// still open and gives NET_NONE.
net_sock tcp_connect_server(const char *host, uint16_t port, uint32_t session) {
    net_sock first = tcp_mk_sock(0, nullptr);
    if (first == NET_NONE) return NET_NONE;
    if (!tcp_connect(first, host, port)) {
        net_close(first);
        return NET_NONE;
    }
    log_append("reached server\n");
    msghdr req = {MT_PRIVCON, 0, 0, session, nullptr};
    if (!tcp_send(first, &req, nullptr)) {
        log_append("send privrequest failed\n");
        net_close(first);
        return NET_NONE;
    }
    msghdr reply;
    if (!receive_within(first, &reply, {FRAME_MAX_LEN, TCP_CONNECT_WAIT_MS, TCP_CONNECT_WAIT_MS})) {
        log_append("bad read\n");
        net_close(first);
        return NET_NONE;
    }
    tcp_free(&reply);
    tcp_close(first);
    // The type is checked after both clean-ups, so a wrong reply needs none of its own; tcp_free
    // has released only the data.
    if (reply.type != MT_PRIVCON) {
        log_append("bad msgtype\n");
        return NET_NONE;
    }
    net_sock priv = tcp_mk_sock(0, nullptr);
    if (priv == NET_NONE) {
        log_append("bad priv sock\n");
        return NET_NONE;
    }
    if (!tcp_connect(priv, host, reply.port)) {
        log_append("bad priv connect\n");
        net_close(priv);
        return NET_NONE;
    }
    log_append("New session established\n");
    // The shared session state is untouched so far; it changes when the caller passes this socket
    // to tcp_session_open.
    return priv;
}
