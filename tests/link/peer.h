/*
 * A scripted peer for the link tests: listens on a loopback port and runs
 * a script on the first connection it accepts, sending exactly the bytes
 * a test needs.
 */
#ifndef TESTS_LINK_PEER_H
#define TESTS_LINK_PEER_H

#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "common/net.h"
#include "node/link/frame.h"

struct peer {
    net_sock listener = NET_NONE;
    uint16_t port = 0;
    std::thread th;
};

/* Listens on 127.0.0.1 (port 0: any) and runs script(conn) in a thread. */
inline bool peer_start(peer &p, std::function<void(net_sock)> script, uint16_t port = 0) {
    net_startup();
    p.listener = net_tcp();
    if (!net_bind(p.listener, "127.0.0.1", port) || !net_listen(p.listener) || !net_bound_port(p.listener, &p.port))
        return false;
    net_sock l = p.listener;
    p.th = std::thread([l, script] {
        net_sock c = net_accept(l);
        if (c == NET_NONE) return;
        script(c);
        net_close(c);
    });
    return true;
}

inline void peer_join(peer &p) {
    if (p.th.joinable()) p.th.join();
    net_close(p.listener);
}

inline std::string frame_bytes(uint32_t type, uint32_t session, const std::string &data, uint16_t port = 0) {
    msghdr h = {type, static_cast<uint32_t>(data.size()), port, session, nullptr};
    unsigned char head[FRAME_HEADER];
    frame_encode(&h, head);
    return std::string(reinterpret_cast<char *>(head), FRAME_HEADER) + data;
}

inline void send_all(net_sock s, const std::string &bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
        long n = net_send(s, bytes.data() + off, bytes.size() - off);
        if (n <= 0) return;
        off += static_cast<size_t>(n);
    }
}

/* Reads one frame: header and data; false when the connection ends. */
inline bool read_frame(net_sock s, msghdr *h, std::string *data) {
    unsigned char head[FRAME_HEADER];
    size_t got = 0;
    while (got < FRAME_HEADER) {
        long n = net_recv(s, head + got, FRAME_HEADER - got);
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    frame_decode(head, h);
    data->assign(h->len, '\0');
    got = 0;
    while (got < h->len) {
        long n = net_recv(s, &(*data)[got], h->len - got);
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

#endif
