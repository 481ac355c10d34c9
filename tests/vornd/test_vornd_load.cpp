/*
 * vornd under load on loopback: 50 nodes, each from a loopback address of
 * its own (as many nodes on one address would pass the sessions it may
 * keep open), each sending 2,000 requests as fast as the answers come
 * back: half of them messages relayed to another node that answers them,
 * the others making and destroying locales in turn. Every answer is
 * counted and checked for its sequence number and its sender: nothing may
 * be lost or misrouted.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/net.h"
#include "node/proto/attr.h"
#include "node/proto/frameio.h"
#include "tools/vornd/server.h"

namespace {

const int CLIENTS = 50, REQUESTS = 2000, WAIT_MS = 20000;

struct load_totals {
    std::atomic<int> answers{0}, served{0}, wrong{0}, finished{0};
    std::mutex m;
    std::condition_variable cv;
    int ready = 0;
};

struct client {
    int n;
    uint32_t id;
    net_sock s = NET_NONE;
    std::string nym;
};

bool send_text(client &c, const std::string &text) {
    return frameio_send(c.s, MT_ATTRS, c.id, text + std::string(1, '\0'));
}

/* The next frame's text, waiting a bounded time for it to begin. */
bool read_text(client &c, msghdr *h, std::string *text) {
    if (!net_wait(c.s, WAIT_MS)) return false;
    std::string data;
    if (frameio_read(c.s, h, &data) != FRAMEIO_OK) return false;
    *text = data.c_str();
    return true;
}

/* A socket bound to the client's own loopback address. */
net_sock client_sock(const client &c) {
    net_sock s = net_tcp();
    std::string from = "127.0.1." + std::to_string(c.n + 1);
    if (s != NET_NONE && !net_bind(s, from.c_str(), 0)) {
        net_close(s);
        return NET_NONE;
    }
    return s;
}

bool connect_client(client &c, uint16_t port) {
    net_sock first = client_sock(c);
    uint32_t addr;
    net_resolve("127.0.0.1", &addr);
    if (!net_connect(first, addr, port)) return false;
    msghdr h;
    frameio_send(first, MT_PRIVCON, c.id, "");
    client tmp = c;
    tmp.s = first;
    std::string t;
    bool ok = read_text(tmp, &h, &t) && h.type == MT_PRIVCON;
    net_close(first);
    if (!ok) return false;
    c.s = client_sock(c);
    return net_connect(c.s, addr, h.port);
}

/* Handles one received text: answers a relayed request, or reports the
   answer it carries. Returns the answer's seq, -1 for anything else. */
int take(client &c, const std::string &text, load_totals &t) {
    std::string copy = text;
    Llist *l = parse_attrs(&copy[0]);
    if (!l) {
        t.wrong++;
        return -1;
    }
    std::string cmd = attr_value(l, "cmd") ? attr_value(l, "cmd") : "";
    const char *seq = attr_value(l, "seq");
    int result = -1;
    if (cmd == "msg" && !attr_value(l, "reply")) {
        const char *dest = attr_value(l, "dest"), *from = attr_value(l, "id");
        if (!dest || c.nym != dest || !from) t.wrong++;
        attr_msg m;
        attr_add_s(&m, "cmd", "msg");
        attr_add_s(&m, "seq", seq ? seq : "");
        attr_add_s(&m, "id", c.nym.c_str());
        attr_add_s(&m, "dest", from ? from : "");
        attr_add_s(&m, "reply", "y");
        send_text(c, attr_end(&m));
        t.served++;
    } else {
        if (attr_value(l, "error")) t.wrong++;
        if (cmd == "msg") {
            std::string want = "N" + std::to_string((c.n + 1) % CLIENTS);
            if (!attr_value(l, "id") || want != attr_value(l, "id")) t.wrong++;
        } else if (cmd != "ack_make_locale" && cmd != "ack_destroy_locale") {
            t.wrong++;
        }
        result = seq ? atoi(seq) : -2;
    }
    release_attrs(l);
    return result;
}

/* Reads until the answer to `seq` arrives, serving relays meanwhile. */
bool await(client &c, int seq, load_totals &t) {
    for (;;) {
        msghdr h;
        std::string text;
        if (!read_text(c, &h, &text)) return false;
        if (h.type != MT_ATTRS || h.session != c.id) continue; /* the welcome alert */
        int got = take(c, text, t);
        if (got == seq) {
            t.answers++;
            return true;
        }
        if (got != -1) t.wrong++;
    }
}

void run_client(int n, uint16_t port, load_totals &t) {
    client c;
    c.n = n;
    c.id = static_cast<uint32_t>(n + 1) << 4;
    c.nym = "N" + std::to_string(n);
    bool ok = connect_client(c, port);
    /* Every nym is known to the server before anyone sends it a message. */
    ok = ok && send_text(c, "cmd=\"make_locale\" seq=\"0\" id=\"" + c.nym + "\" locale=\"L" + c.nym + "-0\"\n") &&
         await(c, 0, t);
    {
        std::unique_lock<std::mutex> g(t.m);
        t.ready++;
        t.cv.notify_all();
        t.cv.wait(g, [&] { return t.ready == CLIENTS; });
    }
    std::string dest = "N" + std::to_string((n + 1) % CLIENTS);
    for (int k = 1; ok && k < REQUESTS; k++) {
        /* the locale made two requests before is the one destroyed */
        const char *change = k % 4 == 0 ? "make_locale" : "destroy_locale";
        std::string text = k % 2 == 0 ? std::string("cmd=\"") + change + "\" seq=\"" + std::to_string(k) + "\" id=\"" +
                                            c.nym + "\" locale=\"L" + c.nym + "-" + std::to_string(k - k % 4) + "\"\n"
                                      : "cmd=\"msg\" seq=\"" + std::to_string(k) + "\" id=\"" + c.nym + "\" dest=\"" +
                                            dest + "\" title=\"echo\"\n";
        ok = send_text(c, text) && await(c, k, t);
    }
    t.finished++;
    /* Keep answering the others until everyone is done. */
    while (ok && t.finished < CLIENTS) {
        if (!net_wait(c.s, 5)) continue;
        msghdr h;
        std::string text;
        if (!read_text(c, &h, &text)) break;
        if (h.type == MT_ATTRS && take(c, text, t) != -1) t.wrong++;
    }
    if (!ok) t.wrong++;
    net_close(c.s);
}

TEST(VorndLoad, FiftyNodesLoseAndMisrouteNothing) {
    FILE *said = tmpfile();
    vornd_server *server = vornd_listen("127.0.0.1", 0, said);
    ASSERT_NE(server, nullptr);
    std::thread serving(vornd_serve, server);
    load_totals t;
    std::vector<std::thread> clients;
    for (int i = 0; i < CLIENTS; i++) clients.emplace_back(run_client, i, vornd_port(server), std::ref(t));
    for (auto &c : clients) c.join();
    EXPECT_EQ(t.answers, CLIENTS * REQUESTS);
    EXPECT_EQ(t.served, CLIENTS * REQUESTS / 2);
    EXPECT_EQ(t.wrong, 0);
    vornd_stop(server);
    serving.join();
    vornd_free(server);
    fclose(said);
}

} // namespace
