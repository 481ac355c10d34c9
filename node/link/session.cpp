/* The server session, its receive thread and the inbox; portable. */
#include "session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>

#include "node/proto/attr.h"
#include "common/llist.h"
#include "common/platform.h"
#include "node/seam.h"
#include "reconnect.h"
#include "tcp.h"
#include "wack.h"

std::atomic<uint32_t> vorn_session{0};
std::atomic<bool> vorn_trace{true};
mbox vorn_recv_holder;

/* The inbox is bounded: while it holds INBOX_MOST messages or
   INBOX_BYTES bytes, the receive thread waits before it reads the socket
   again, so a server that sends faster than the node handles fills the
   socket's buffers, not the node's memory, and nothing is dropped. A
   reconnect or a disconnect (a new generation) releases a waiting thread,
   whose message then belongs to a session that is over. The count lets
   the thread read well ahead of a flood of small notices (a few seconds
   of the most the server lets peers cause), so a relayed request behind
   them reaches the front of the inbox at once. */
static const size_t INBOX_MOST = 4096, INBOX_BYTES = 16u << 20;

/* Messages relayed from other nodes (requests to the node's nyms, replies
   to its own) wait apart and are taken first: a flood of talk or notices
   ahead of them in the inbox never delays a verify or its answer. Both
   count against the bounds. */
static std::mutex inbox_lock;
static std::condition_variable inbox_room;
static Llist *inbox;
static Llist *inbox_relayed;
static size_t inbox_bytes;
static uint64_t inbox_generation;

/* The requests sent on a session that ended stop waiting, but only once
   the user-interface thread has handled what that session brought before
   it ended, so an answer already received still counts: the inbox's first
   take after those messages cuts them (wack_cut_sent). Under inbox_lock. */
static uint64_t cut_generation; /* 0: none waiting */
static size_t cut_after;        /* messages to take first */

/* What a receive thread works on: its own socket and session, so a thread
   of an earlier session never touches the next one's state. */
struct recv_ctx {
    net_sock sock;
    uint32_t session;
    uint64_t generation; /* of the inbox it fills */
    uint64_t link;       /* of its session (link_generation) */
};

/* The link, under link_lock: the current session's generation (each
   connect takes the next), whether it is up, lost or offline, and the host
   to reach again. The session socket and the connected flag change under
   it too, so a receive thread never takes a later session's socket for its
   own. */
static std::mutex link_lock;
static std::condition_variable link_changed;
static vorn_link_state link_state = VORN_LINK_OFFLINE;
static uint64_t link_generation;
static uint64_t link_regained;
static std::string link_host;

static void free_queue(Llist *q) {
    if (!q) return;
    while (Llink *l = llist_rmfirst(q)) {
        inbox_free(static_cast<msghdr *>(l->data));
        llist_freelink(l);
    }
    llist_free(q);
}

static size_t queued() { return (inbox ? inbox->count : 0) + (inbox_relayed ? inbox_relayed->count : 0); }

static void inbox_replace() {
    std::lock_guard<std::mutex> g(inbox_lock);
    free_queue(inbox);
    free_queue(inbox_relayed);
    inbox = llist_create();
    inbox_relayed = llist_create();
    inbox_bytes = 0;
    inbox_generation++;
    cut_after = 0;
    inbox_room.notify_all();
}

/* Releases a receive thread waiting for room (the session ends). */
static void inbox_release() {
    std::lock_guard<std::mutex> g(inbox_lock);
    inbox_generation++;
    inbox_room.notify_all();
}

static uint64_t inbox_now() {
    std::lock_guard<std::mutex> g(inbox_lock);
    return inbox_generation;
}

static void cut_when_drained(uint64_t link) {
    std::lock_guard<std::mutex> g(inbox_lock);
    cut_generation = std::max(cut_generation, link);
    cut_after = queued();
}

static bool inbox_full() {
    size_t n = queued();
    return n > 0 && (n >= INBOX_MOST || inbox_bytes >= INBOX_BYTES);
}

/* A message relayed from another node: its text starts with the command
   word "msg", as every node writes it. One written otherwise only waits
   its turn among the rest. */
static bool relayed(const msghdr *m) {
    static const char head[] = "cmd=\"msg\"";
    const size_t n = sizeof head - 1;
    return m->data && m->len > n && memcmp(m->data, head, n) == 0 && (m->data[n] == ' ' || m->data[n] == '\n');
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
    llist_append(relayed(m) ? inbox_relayed : inbox, l);
    inbox_bytes += m->len;
    return true;
}

msghdr *inbox_take() {
    uint64_t cut = 0;
    msghdr *m = nullptr;
    {
        std::lock_guard<std::mutex> g(inbox_lock);
        if (cut_generation && cut_after == 0) {
            cut = cut_generation;
            cut_generation = 0;
        }
        Llink *l = inbox_relayed ? llist_rmfirst(inbox_relayed) : nullptr;
        if (!l && inbox) l = llist_rmfirst(inbox);
        if (l) {
            m = static_cast<msghdr *>(l->data);
            llist_freelink(l);
            inbox_bytes -= std::min<size_t>(inbox_bytes, m->len);
            if (cut_generation && cut_after > 0) cut_after--;
            inbox_room.notify_all();
        }
    }
    if (cut) wack_cut_sent(cut);
    return m;
}

void inbox_free(msghdr *m) {
    if (!m) return;
    tcp_free(m);
    delete m;
}

int inbox_count() {
    std::lock_guard<std::mutex> g(inbox_lock);
    return static_cast<int>(queued());
}

/* ---- The link ------------------------------------------------------------------- */

vorn_link_state vorn_link() {
    std::lock_guard<std::mutex> g(link_lock);
    return link_state;
}

bool vorn_offline() { return vorn_link() == VORN_LINK_OFFLINE; }

uint64_t vorn_regained() {
    std::lock_guard<std::mutex> g(link_lock);
    return link_regained;
}

uint64_t vorn_link_wait(std::chrono::steady_clock::time_point until) {
    std::unique_lock<std::mutex> g(link_lock);
    link_changed.wait_until(g, until, [] { return link_state != VORN_LINK_LOST; });
    return link_state == VORN_LINK_UP ? link_generation : 0;
}

static void set_link_locked(vorn_link_state state) {
    link_state = state;
    link_changed.notify_all();
}

/* The receive thread's session ended on the server's side (a bye, a close,
   a reset, a frame that cannot be read): lost, unless the node had ended
   it itself or moved on to another one. Then its socket is closed (the
   connected flag cleared) at once. */
static bool mark_lost(const recv_ctx *ctx) {
    std::lock_guard<std::mutex> g(link_lock);
    if (ctx->link != link_generation || link_state != VORN_LINK_UP) return false;
    tcp_close_session(ctx->sock);
    set_link_locked(VORN_LINK_LOST);
    return true;
}

/* ---- The receive thread ------------------------------------------------------------ */

/* The thread's end, with its line; a lost session has the requests sent
   on it stop waiting and the node reach the server again. */
static void thread_ends(recv_ctx *ctx, const char *line) {
    if (vorn_session == ctx->session) mbox_ended(&vorn_recv_holder);
    bool lost = mark_lost(ctx);
    log_append(line);
    if (lost) {
        log_append("The session with the server is lost; reconnecting\n");
        cut_when_drained(ctx->link);
        reconnect_begin(ctx->link);
    }
    delete ctx;
}

static void vorn_receive_thread(void *arg) {
    recv_ctx *ctx = static_cast<recv_ctx *>(arg);
    for (;;) {
        msghdr *m = new msghdr;
        int got = tcp_receive(ctx->sock, m);
        if (got == TCP_READ_PAST) { /* too long to take; the frames after it still come */
            delete m;
            continue;
        }
        if (!got) {
            delete m;
            thread_ends(ctx, "Client aborted old session");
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
            inbox_free(m);
            thread_ends(ctx, "Server terminated session\n");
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

/* ---- Connecting --------------------------------------------------------------------- */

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

/* The connect sequence to host with session id id. */
static net_sock reach(const std::string &host, uint32_t id) {
    tcp_init();
    char name[256];
    uint16_t port;
    split_host(host.c_str(), name, sizeof name, &port);
    return tcp_connect_server(name, port, id);
}

static uint32_t new_session_id() {
    plat_time t;
    plat_now_local(&t);
    return vorn_session_id(&t);
}

/* Socket s, reached with session id id, becomes the current session (the
   next generation) with its receive thread. Under link_lock. */
static vorn_connect_result open_locked(net_sock s, uint32_t id) {
    vorn_session = id;
    link_generation++;
    tcp_session_open(s);
    set_link_locked(VORN_LINK_UP);
    if (!mbox_init(&vorn_recv_holder, 128)) return VORN_NO_HOLDER;
    recv_ctx *ctx = new recv_ctx{s, id, inbox_now(), link_generation};
    if (!mbox_spawn(&vorn_recv_holder, vorn_receive_thread, ctx)) {
        delete ctx;
        return VORN_NO_THREAD;
    }
    return VORN_CONNECTED;
}

vorn_connect_result vorn_connect(const char *host) {
    uint32_t id = new_session_id();
    vorn_session = id;
    {
        std::lock_guard<std::mutex> g(link_lock);
        link_generation++; /* a reconnect still under way gives up */
        link_host = host ? host : "";
        set_link_locked(VORN_LINK_OFFLINE);
    }
    reconnect_cancel();
    inbox_replace();
    net_sock s = reach(host ? host : "", id);
    std::lock_guard<std::mutex> g(link_lock);
    if (s == NET_NONE) return VORN_UNCONNECTED;
    return open_locked(s, id);
}

vorn_reopen_result vorn_reopen(uint64_t generation) {
    std::string host;
    {
        std::lock_guard<std::mutex> g(link_lock);
        if (link_state != VORN_LINK_LOST || link_generation != generation) return VORN_REOPEN_OVER;
        host = link_host;
    }
    uint32_t id = new_session_id();
    net_sock s = reach(host, id);
    vorn_connect_result r;
    {
        std::lock_guard<std::mutex> g(link_lock);
        if (link_state != VORN_LINK_LOST || link_generation != generation) {
            if (s != NET_NONE) net_close(s);
            return VORN_REOPEN_OVER;
        }
        if (s == NET_NONE) return VORN_REOPEN_FAILED;
        r = open_locked(s, id);
        if (r == VORN_CONNECTED) {
            link_regained++;
        } else { /* no receive thread: this session cannot be used */
            tcp_close_session(s);
            set_link_locked(VORN_LINK_LOST);
            link_generation = generation;
        }
    }
    if (r != VORN_CONNECTED) {
        log_append("reconnect: the receive thread could not be started\n");
        return VORN_REOPEN_FAILED;
    }
    log_append("Connected to the server again\n");
    return VORN_REOPENED;
}

vorn_connect_result vorn_session_start(const char *host) { return vorn_connect(host); }

void vorn_disconnect() {
    uint64_t ended;
    {
        std::lock_guard<std::mutex> g(link_lock);
        ended = link_generation++;
        tcp_close_session(tcp_session_sock);
        set_link_locked(VORN_LINK_OFFLINE);
    }
    reconnect_cancel();
    inbox_release();
    cut_when_drained(ended);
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
