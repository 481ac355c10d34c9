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
#include "node/proto/frameio.h"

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
    return frameio_bytes(type, session, data, port);
}

inline void send_all(net_sock s, const std::string &bytes) { frameio_send_all(s, bytes); }

/* Reads one frame: header and data; false when the connection ends. */
inline bool read_frame(net_sock s, msghdr *h, std::string *data) { return frameio_read(s, h, data) == FRAMEIO_OK; }

#endif
