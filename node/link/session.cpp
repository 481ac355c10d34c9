/* The server session, its receive thread and the inbox; portable. */
#include "session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "node/proto/attr.h"
#include "common/llist.h"
#include "common/platform.h"
#include "node/seam.h"
#include "tcp.h"

std::atomic<uint32_t> vorn_session{0};
std::atomic<bool> vorn_trace{true};
mbox vorn_recv_holder;

/* The inbox is bounded: while it holds INBOX_MOST messages or
   INBOX_BYTES bytes, the receive thread waits before it reads the socket
   again, so a server that sends faster than the node handles fills the
   socket's buffers, not the node's memory, and nothing is dropped. A
   reconnect or a disconnect (a new generation) releases a waiting thread,
   whose message then belongs to a session that is over. */
static const size_t INBOX_MOST = 256, INBOX_BYTES = 16u << 20;

static std::mutex inbox_lock;
static std::condition_variable inbox_room;
static Llist *inbox;
static size_t inbox_bytes;
static uint64_t inbox_generation;

/* What a receive thread works on: its own socket and session, so a thread
   of an earlier session never touches the next one's state. */
struct recv_ctx {
    net_sock sock;
    uint32_t session;
    uint64_t generation; /* of the inbox it fills */
};

static void inbox_replace() {
    std::lock_guard<std::mutex> g(inbox_lock);
    if (inbox) {
        while (Llink *l = llist_rmfirst(inbox)) {
            inbox_free(static_cast<msghdr *>(l->data));
            llist_freelink(l);
        }
        llist_free(inbox);
    }
    inbox = llist_create();
    inbox_bytes = 0;
    inbox_generation++;
    inbox_room.notify_all();
}

/* Releases a receive thread waiting for room (the session ends). */
static void inbox_release() {
    std::lock_guard<std::mutex> g(inbox_lock);
    inbox_generation++;
    inbox_room.notify_all();
}

static bool inbox_full() {
    size_t n = inbox ? inbox->count : 0;
    return n > 0 && (n >= INBOX_MOST || inbox_bytes >= INBOX_BYTES);
}

/* Queues m once there is room; false, with m freed, when the session it
   came in ended meanwhile. */
static bool inbox_put(msghdr *m, uint64_t generation) {
    std::unique_lock<std::mutex> g(inbox_lock);
    inbox_room.wait(g, [generation] { return inbox_generation != generation || !inbox_full(); });
    Llink *l = inbox && inbox_generation == generation ? llist_newlink(m) : nullptr;
    if (!l) {
        g.unlock();
        inbox_free(m);
        return false;
    }
    llist_append(inbox, l);
    inbox_bytes += m->len;
    return true;
}

msghdr *inbox_take() {
    std::lock_guard<std::mutex> g(inbox_lock);
    Llink *l = inbox ? llist_rmfirst(inbox) : nullptr;
    if (!l) return nullptr;
    msghdr *m = static_cast<msghdr *>(l->data);
    llist_freelink(l);
    inbox_bytes -= std::min<size_t>(inbox_bytes, m->len);
    inbox_room.notify_all();
    return m;
}

void inbox_free(msghdr *m) {
    if (!m) return;
    tcp_free(m);
    delete m;
}

int inbox_count() {
    std::lock_guard<std::mutex> g(inbox_lock);
    return inbox ? static_cast<int>(inbox->count) : 0;
}

static void thread_ends(recv_ctx *ctx) {
    if (vorn_session == ctx->session) mbox_ended(&vorn_recv_holder);
    delete ctx;
}

static void vorn_receive_thread(void *arg) {
    recv_ctx *ctx = static_cast<recv_ctx *>(arg);
    for (;;) {
        msghdr *m = new msghdr;
        if (!tcp_receive(ctx->sock, m)) {
            delete m;
            log_append("Client aborted old session");
            thread_ends(ctx);
            return;
        }
        if (m->session != vorn_session) {
            log_append("bogus session id from server\n");
            inbox_free(m);
            continue;
        }
        if (m->type == MT_ALERT) {
            log_appendf("THBZZZZZT! %.1000s\n", m->data);
            inbox_free(m);
        } else if (m->type == MT_BYE) {
            tcp_close_session(ctx->sock);
            log_append("Server terminated session\n");
            inbox_free(m);
            thread_ends(ctx);
            return;
        } else if (m->type == MT_ATTRS) {
            if (vorn_trace) {
                log_append("FROM SERVER: ");
                log_append(m->data);
            }
            inbox_put(m, ctx->generation);
        } else {
            log_append("bogus msg type from server");
            inbox_free(m);
        }
    }
}

/* "host" or "host:port": a stand-in server on another port is reached the
   same way; the well-known port otherwise. No host at all (a first start)
   means the stand-in server on this machine. */
static void split_host(const char *host, char *name, size_t size, uint16_t *port) {
    *port = VORN_PORT;
    snprintf(name, size, "%s", host && *host ? host : "127.0.0.1");
    char *colon = strrchr(name, ':');
    if (!colon || !colon[1] || strspn(colon + 1, "0123456789") != strlen(colon + 1)) return;
    long p = strtol(colon + 1, nullptr, 10);
    if (p <= 0 || p > 65535) return;
    *port = static_cast<uint16_t>(p);
    *colon = '\0';
}

vorn_connect_result vorn_connect(const char *host) {
    plat_time t;
    plat_now_local(&t);
    uint32_t id = vorn_session_id(&t);
    vorn_session = id;
    inbox_replace();
    tcp_init();
    char name[256];
    uint16_t port;
    split_host(host, name, sizeof name, &port);
    net_sock s = tcp_connect_server(name, port, id);
    if (s == NET_NONE) return VORN_UNCONNECTED;
    tcp_session_sock = s;
    if (!mbox_init(&vorn_recv_holder, 128)) return VORN_NO_HOLDER;
    uint64_t generation;
    {
        std::lock_guard<std::mutex> g(inbox_lock);
        generation = inbox_generation;
    }
    recv_ctx *ctx = new recv_ctx{s, id, generation};
    if (!mbox_spawn(&vorn_recv_holder, vorn_receive_thread, ctx)) {
        delete ctx;
        return VORN_NO_THREAD;
    }
    return VORN_CONNECTED;
}

vorn_connect_result vorn_session_start(const char *host) { return vorn_connect(host); }

void vorn_disconnect() {
    tcp_close_session(tcp_session_sock);
    inbox_release();
}

void vorn_session_end() { vorn_disconnect(); }

void vorn_send(const char *text) {
    if (!tcp_connected) return;
    if (vorn_trace) {
        log_append("TO SERVER: ");
        log_append(text);
    }
    msghdr h = {MT_ATTRS, static_cast<uint32_t>(strlen(text) + 1), 0, vorn_session, nullptr};
    tcp_send(tcp_session_sock, &h, text);
}
