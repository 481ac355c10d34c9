/*
 * A node's side of a vornd session for the tests, over loopback: the
 * private-connection handshake, texts out, and the answer to a request,
 * every wait bounded.
 */
#ifndef TESTS_VORND_VCLIENT_H
#define TESTS_VORND_VCLIENT_H

#include <string>

#include "common/net.h"
#include "node/proto/frameio.h"

struct vclient {
    uint32_t id = 0x10;
    net_sock s = NET_NONE;
    int seq = 0;
    std::string from = "127.0.0.1"; /* the loopback address it comes from */
};

/* A socket bound to the client's address. */
inline net_sock vclient_sock(const vclient &c) {
    net_sock s = net_tcp();
    if (s != NET_NONE && !net_bind(s, c.from.c_str(), 0)) {
        net_close(s);
        return NET_NONE;
    }
    return s;
}

/* The next frame, waiting at most ms for it to begin and for each piece. */
inline bool vclient_frame(net_sock s, msghdr *h, std::string *data, int ms) {
    frameio_limits lim = {FRAME_MAX_LEN, ms, ms};
    return frameio_read_within(s, h, data, lim) == FRAMEIO_OK;
}

/* The handshake on port, then the welcome; false when any step fails. */
inline bool vclient_connect(vclient &c, uint16_t port, int ms) {
    uint32_t addr;
    net_resolve("127.0.0.1", &addr);
    net_sock first = vclient_sock(c);
    msghdr h = {};
    std::string d;
    bool ok = net_connect(first, addr, port) && frameio_send(first, MT_PRIVCON, c.id, "") &&
              vclient_frame(first, &h, &d, ms) && h.type == MT_PRIVCON;
    net_close(first);
    if (!ok) return false;
    c.s = vclient_sock(c);
    return net_connect(c.s, addr, h.port) && vclient_frame(c.s, &h, &d, ms) && h.type == MT_ALERT;
}

inline bool vclient_send(vclient &c, const std::string &text) {
    return frameio_send(c.s, MT_ATTRS, c.id, text + std::string(1, '\0'));
}

/* The next attribute text; false when the session ended (a bye frame
   included) or nothing came within ms. */
inline bool vclient_read(vclient &c, std::string *text, int ms) {
    msghdr h = {};
    std::string data;
    while (vclient_frame(c.s, &h, &data, ms)) {
        if (h.type == MT_BYE) return false;
        if (h.type != MT_ATTRS) continue;
        *text = data.c_str();
        return true;
    }
    return false;
}

/* Sends `cmd` with the next seq and the pairs of `rest`, and reads until
   the answer that repeats the seq; notices on the way are skipped. Empty
   when none came. */
inline std::string vclient_ask(vclient &c, const std::string &cmd, const std::string &rest, int ms) {
    std::string seq = "seq=\"" + std::to_string(++c.seq) + "\"", t;
    if (!vclient_send(c, "cmd=\"" + cmd + "\" " + seq + " " + rest + "\n")) return "";
    while (vclient_read(c, &t, ms))
        if (t.find(seq) != std::string::npos) return t;
    return "";
}

inline void vclient_close(vclient &c) {
    net_close(c.s);
    c.s = NET_NONE;
}

#endif
