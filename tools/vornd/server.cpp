/* The stand-in server's network side. */
#include "server.h"

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/net.h"
#include "node/link/frameio.h"
#include "vornd.h"

namespace {

struct vsession {
    int number;        /* the server's own number for it */
    uint32_t id;       /* the session id the node asked with */
    net_sock sock;
    std::mutex send_lock;
};

/* How long a node has to come to its private port. */
const int PRIVATE_WAIT_MS = 10000;

} // namespace

struct vornd_server {
    net_sock listener = NET_NONE;
    std::string address;
    uint16_t port = 0;
    FILE *log = nullptr;
    std::mutex lock; /* the state, the sessions and the log */
    vornd_state state;
    std::map<int, std::shared_ptr<vsession>> sessions;
    int next_number = 1;
    std::atomic<bool> stopping{false};
    int live = 0; /* handshake and session threads still running */
    std::condition_variable ended;
};

/* Every thread counts itself, so the server is freed only after the last. */
static void thread_starts(vornd_server *s) {
    std::lock_guard<std::mutex> g(s->lock);
    s->live++;
}

static void thread_ends(vornd_server *s) {
    std::lock_guard<std::mutex> g(s->lock);
    if (--s->live == 0) s->ended.notify_all();
}

static void say(vornd_server *s, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vfprintf(s->log, fmt, ap);
    va_end(ap);
    fputc('\n', s->log);
    fflush(s->log);
}

/* Texts travel with their zero byte. */
static bool send_frame(vsession &v, uint32_t type, const std::string &text, uint16_t port = 0) {
    std::string data = text;
    if (type == MT_ATTRS || type == MT_ALERT) data += '\0';
    std::lock_guard<std::mutex> g(v.send_lock);
    return frameio_send(v.sock, type, v.id, data, port);
}

/* One frame; false when the connection ended or the frame cannot be
   taken (its length beyond the bound): the connection is then closed. */
static bool read_frame(vornd_server *s, net_sock c, msghdr *h, std::string *data, const char *who) {
    frameio_result r = frameio_read(c, h, data);
    if (r == FRAMEIO_TOO_LONG) {
        std::lock_guard<std::mutex> g(s->lock);
        say(s, "%s: refused frame of length %u, closing", who, static_cast<unsigned>(h->len));
    }
    return r == FRAMEIO_OK;
}

static void deliver(vornd_server *s, const std::vector<vout> &out) {
    for (const vout &o : out) {
        std::shared_ptr<vsession> v;
        {
            std::lock_guard<std::mutex> g(s->lock);
            auto it = s->sessions.find(o.session);
            if (it != s->sessions.end()) v = it->second;
        }
        if (v) send_frame(*v, MT_ATTRS, o.text);
    }
}

static void run_session(vornd_server *s, std::shared_ptr<vsession> v) {
    char who[48];
    snprintf(who, sizeof who, "session %d (id 0x%08X)", v->number, static_cast<unsigned>(v->id));
    msghdr h;
    std::string data;
    while (read_frame(s, v->sock, &h, &data, who)) {
        std::vector<vout> out;
        {
            std::lock_guard<std::mutex> g(s->lock);
            std::string refused = vornd_frame(s->state, v->number, v->id, h, data, out);
            if (!refused.empty()) say(s, "%s: %s", who, refused.c_str());
        }
        deliver(s, out);
    }
    std::vector<vout> out;
    {
        std::lock_guard<std::mutex> g(s->lock);
        s->sessions.erase(v->number);
        vornd_session_gone(s->state, v->number, out);
        say(s, "%s: ended", who);
    }
    deliver(s, out);
    net_close(v->sock);
    thread_ends(s);
}

/* The well-known port's side: one privcon request, answered with a private
   port; the session then runs on the connection made to that port. */
static void handshake(vornd_server *s, net_sock c);

static void run_handshake(vornd_server *s, net_sock c) {
    handshake(s, c);
    thread_ends(s);
}

static void handshake(vornd_server *s, net_sock c) {
    msghdr h;
    std::string data;
    bool ok = read_frame(s, c, &h, &data, "connection");
    if (!ok || h.type != MT_PRIVCON) {
        std::lock_guard<std::mutex> g(s->lock);
        if (ok) say(s, "connection: refused first frame of type %u", static_cast<unsigned>(h.type));
        else say(s, "connection: closed before asking for a session");
        net_close(c);
        return;
    }
    net_sock priv = net_tcp();
    uint16_t port = 0;
    if (priv == NET_NONE || !net_bind(priv, s->address.c_str(), 0) || !net_listen(priv) ||
        !net_bound_port(priv, &port)) {
        std::lock_guard<std::mutex> g(s->lock);
        say(s, "connection: no private port (error %d)", net_error());
        net_close(priv);
        net_close(c);
        return;
    }
    vsession tmp;
    tmp.id = h.session;
    tmp.sock = c;
    send_frame(tmp, MT_PRIVCON, "", port);
    net_close(c);
    net_sock sc = net_wait(priv, PRIVATE_WAIT_MS) ? net_accept(priv) : NET_NONE;
    net_close(priv);
    std::lock_guard<std::mutex> g(s->lock);
    if (sc == NET_NONE) {
        say(s, "connection: id 0x%08X never came to port %u", static_cast<unsigned>(h.session), port);
        return;
    }
    auto v = std::make_shared<vsession>();
    v->id = h.session;
    v->sock = sc;
    if (s->stopping) {
        /* Stopped while this node was coming: it is told, not left waiting
           on a session nobody would end. */
        send_frame(*v, MT_BYE, "");
        net_close(sc);
        say(s, "connection: id 0x%08X came while stopping", static_cast<unsigned>(h.session));
        return;
    }
    v->number = s->next_number++;
    s->sessions[v->number] = v;
    say(s, "session %d (id 0x%08X): connected on port %u", v->number, static_cast<unsigned>(v->id), port);
    s->live++;
    send_frame(*v, MT_ALERT, "welcome to vornd, the stand-in Vorn server");
    std::thread(run_session, s, v).detach();
}

vornd_server *vornd_listen(const char *address, uint16_t port, FILE *log) {
    net_startup();
    auto *s = new vornd_server;
    s->address = address;
    s->log = log;
    s->listener = net_tcp();
    if (s->listener == NET_NONE || !net_bind(s->listener, address, port) || !net_listen(s->listener) ||
        !net_bound_port(s->listener, &s->port)) {
        net_close(s->listener);
        delete s;
        return nullptr;
    }
    return s;
}

uint16_t vornd_port(const vornd_server *s) { return s->port; }

void vornd_serve(vornd_server *s) {
    {
        std::lock_guard<std::mutex> g(s->lock);
        say(s, "vornd listening on %s:%u", s->address.c_str(), s->port);
    }
    while (!s->stopping) {
        net_sock c = net_accept(s->listener);
        if (c == NET_NONE) break;
        thread_starts(s);
        std::thread(run_handshake, s, c).detach();
    }
}

void vornd_stop(vornd_server *s) {
    s->stopping = true;
    std::vector<std::shared_ptr<vsession>> all;
    {
        std::lock_guard<std::mutex> g(s->lock);
        for (auto &e : s->sessions) all.push_back(e.second);
    }
    for (auto &v : all) {
        send_frame(*v, MT_BYE, "");
        net_shutdown(v->sock);
    }
    net_close(s->listener); /* a blocked accept returns only on a close under Windows */
}

void vornd_free(vornd_server *s) {
    {
        std::unique_lock<std::mutex> g(s->lock);
        s->ended.wait(g, [s] { return s->live == 0; });
    }
    if (!s->stopping) net_close(s->listener);
    delete s;
}
