/*
 * The stand-in server's network side. A session's thread reads its frames
 * and applies them under the state lock; what they cause is queued on the
 * receiving sessions and sent without waiting, so no client's reading
 * speed holds up anyone else. Connections that have not yet become
 * sessions are bounded, in all and per requesting address.
 *
 * With a store, the changes to locales and coins are committed by one
 * committer thread, as many as have gathered each time (a group commit),
 * and what a request causes (its acknowledgement, the notices) is sent
 * only once every change it depends on is on disk.
 */
#include "server.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/net.h"
#include "node/proto/frameio.h"
#include "pgstore.h"
#include "store.h"
#include "rules.h"

namespace {

using clock_type = std::chrono::steady_clock;
using std::chrono::milliseconds;

/* After a failed accept (out of handles), before the next. */
const int ACCEPT_BACKOFF_MS = 100;
/* What an emptied send queue keeps for the next frames. */
const size_t QUEUE_KEEP = 64u << 10;
/* Long waits are cut into slices, so a stop is seen. */
const int SLICE_MS = 200;
/* A session told bye has this long to take what is still queued. */
const int BYE_DRAIN_MS = 1000;

struct vsession {
    int number = 0;    /* the server's own number for it */
    uint32_t id = 0;   /* the session id the node asked with */
    uint32_t from = 0; /* the address it came from */
    net_sock sock = NET_NONE;
    std::mutex out_lock; /* the queue and the flags below */
    std::string out;     /* frames queued; from `sent` on not yet sent */
    size_t sent = 0;
    bool flushing = false; /* a flusher thread sends the rest as room comes */
    bool closed = false;   /* failed, dropped or ended: nothing more is queued */
    bool bye = false;      /* shut down once the queue has gone */
    bool dropped = false;  /* ended by vornd for not taking what it was sent */
    clock_type::time_point bye_by;
    /* The session's share of what it makes vornd send to others: requests
       it may still send at once, refilled at the send rate (its reader's). */
    double share = 0;
    clock_type::time_point share_at;
    bool slowed_said = false;
    ~vsession() { net_close(sock); }
};

struct requester {
    int pending = 0;
    clock_type::time_point refused_until;
};

/* What requests caused, waiting until the changes numbered up to `after`
   are committed. */
struct held_out {
    long long after;
    std::vector<vout> out;
};

} // namespace

struct vornd_server {
    net_sock listener = NET_NONE;
    std::string address;
    uint16_t port = 0;
    FILE *log = nullptr;
    vornd_limits limits;
    std::mutex log_lock;
    /* Order: lock, then a session's out_lock, then log_lock or live_lock. */
    std::mutex lock; /* the state, the sessions, the pending connections */
    vornd_state state;
    std::map<int, std::shared_ptr<vsession>> sessions;
    std::map<uint32_t, requester> requesters;
    std::map<uint32_t, int> open_from; /* address -> its sessions open */
    std::set<net_sock> asking; /* connections on the well-known port */
    int pending = 0;
    bool full_said = false;
    int next_number = 1;
    std::atomic<bool> stopping{false};
    std::mutex live_lock;
    int live = 0; /* handshake, session and flusher threads still running */
    std::condition_variable ended, wake;
    /* With a store, under `lock`: the changes made and not yet taken by
       the committer; requests that made changes are numbered (`applied`),
       and `saved` is the last number committed. */
    vstore *store = nullptr;
    std::vector<vchange> unsaved;
    long long applied = 0, saved = 0;
    std::deque<held_out> held;
    bool store_failed = false, committer_ends = false;
    std::condition_variable to_commit, committed;
    std::thread committer;
    /* With a shared store the state lives there: requests are its
       transactions, and what they cause comes back through its listener. */
    vpg *shared = nullptr;
    std::atomic<unsigned> next_private{0}; /* where the search of the private range starts */
};

/* Every thread counts itself, so the server is freed only after the last. */
static void thread_starts(vornd_server *s) {
    std::lock_guard<std::mutex> g(s->live_lock);
    s->live++;
}

static void thread_ends(vornd_server *s) {
    std::lock_guard<std::mutex> g(s->live_lock);
    if (--s->live == 0) s->ended.notify_all();
}

/* A counted thread running fn; false when none could be made. */
template <class F> static bool spawn(vornd_server *s, F fn) {
    thread_starts(s);
    try {
        std::thread([s, fn] {
            fn();
            thread_ends(s);
        }).detach();
        return true;
    } catch (const std::system_error &) {
        thread_ends(s);
        return false;
    }
}

/* One log line; received text in it is escaped. */
static void say(vornd_server *s, const char *fmt, ...) {
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    std::string safe = vornd_escape(line);
    std::lock_guard<std::mutex> g(s->log_lock);
    fprintf(s->log, "%s\n", safe.c_str());
    fflush(s->log);
}

static std::string dotted(uint32_t addr_be) {
    const unsigned char *b = reinterpret_cast<const unsigned char *>(&addr_be);
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
}

/* The session takes nothing more; its reader wakes and ends it. The
   socket is closed when the last holder lets go. Under out_lock. */
static void close_out(vsession &v) {
    v.closed = true;
    net_shutdown(v.sock);
}

/* Sends what the socket takes without waiting; false when it failed.
   Under out_lock. */
static bool send_now(vsession &v) {
    while (v.sent < v.out.size()) {
        long n = net_send_nowait(v.sock, v.out.data() + v.sent, v.out.size() - v.sent);
        if (n > 0) {
            v.sent += static_cast<size_t>(n);
        } else if (n < 0 && net_would_block()) {
            break;
        } else {
            v.dropped = true;
            return false;
        }
    }
    if (v.sent == v.out.size()) {
        /* A queue that grew for a slow reader gives its memory back. */
        if (v.out.capacity() > QUEUE_KEEP) std::string().swap(v.out);
        v.out.clear();
        v.sent = 0;
    } else if (v.sent >= VORND_OUT_MAX / 4) {
        v.out.erase(0, v.sent);
        v.sent = 0;
    }
    return true;
}

static void run_flusher(std::shared_ptr<vsession> v);

/* Sends what it can now and leaves the rest to a flusher. Under out_lock. */
static void push(vornd_server *s, const std::shared_ptr<vsession> &v) {
    if (!send_now(*v)) return close_out(*v);
    if (v->sent < v->out.size()) {
        v->flushing = spawn(s, [v] { run_flusher(v); });
        if (!v->flushing) close_out(*v);
    } else if (v->bye) {
        close_out(*v);
    }
}

/* Sends a session's queue as the node makes room, until it is empty. */
static void run_flusher(std::shared_ptr<vsession> v) {
    for (;;) {
        net_wait_send(v->sock, SLICE_MS);
        std::lock_guard<std::mutex> g(v->out_lock);
        if (v->closed) break;
        if (!send_now(*v) || (v->bye && clock_type::now() > v->bye_by)) {
            close_out(*v);
            break;
        }
        if (v->sent == v->out.size()) {
            v->flushing = false;
            if (v->bye) close_out(*v);
            break;
        }
    }
}

/* Queues one frame; a session whose unsent bytes would pass VORND_OUT_MAX
   (a node that does not read) is dropped. Texts travel with their zero
   byte. Sending is left to flush, so it can happen outside the state lock. */
static void queue_frame(vornd_server *s, vsession &v, uint32_t type, const std::string &text) {
    std::string bytes = frameio_bytes(type, v.id, type == MT_ATTRS || type == MT_ALERT ? text + '\0' : text);
    std::lock_guard<std::mutex> g(v.out_lock);
    if (v.closed || v.bye) return;
    size_t waiting = v.out.size() - v.sent;
    if (waiting + bytes.size() > VORND_OUT_MAX) {
        say(s, "session %d (id 0x%08X): dropped, %zu bytes it does not read", v.number, static_cast<unsigned>(v.id),
            waiting);
        v.dropped = true;
        return close_out(v);
    }
    v.out += bytes;
}

static void flush(vornd_server *s, const std::shared_ptr<vsession> &v) {
    std::lock_guard<std::mutex> g(v->out_lock);
    if (!v->closed && !v->flushing) push(s, v);
}

/* Queued under the state lock, so every session gets its messages in the
   order of the changes they tell of; `touched` collects the sessions to
   flush once the lock is let go. */
static void deliver(vornd_server *s, const std::vector<vout> &out, std::vector<std::shared_ptr<vsession>> &touched) {
    if (s->store_failed) return; /* stopping: nothing more is said */
    for (const vout &o : out) {
        auto it = s->sessions.find(o.session);
        if (it == s->sessions.end()) continue;
        queue_frame(s, *it->second, MT_ATTRS, o.text);
        if (std::find(touched.begin(), touched.end(), it->second) == touched.end()) touched.push_back(it->second);
    }
}

static void flush_all(vornd_server *s, const std::vector<std::shared_ptr<vsession>> &touched) {
    for (const auto &v : touched) flush(s, v);
}

/* Sends what a request caused once the changes it depends on are on disk:
   at once when no change waits, otherwise behind everything held, so the
   sessions still get their messages in the order of the changes. A read
   such as a content list waits too: it may show a change not yet
   committed. Returns the number of the request's own changes, 0 when it
   made none. Under lock. */
static long long deliver_kept(vornd_server *s, std::vector<vout> &out,
                              std::vector<std::shared_ptr<vsession>> &touched) {
    std::vector<vchange> &made = s->state.changes;
    long long mine = 0;
    if (s->store && !made.empty()) {
        s->unsaved.insert(s->unsaved.end(), made.begin(), made.end());
        mine = ++s->applied;
        s->to_commit.notify_one();
    }
    made.clear();
    if (s->held.empty() && s->saved == s->applied) deliver(s, out, touched);
    else if (!s->store_failed) s->held.push_back({s->applied, std::move(out)});
    return mine;
}

/* The store failed: the server stops, and nothing it holds is sent, so no
   change that may be missing from the file is acknowledged. */
static void store_failed(vornd_server *s, std::unique_lock<std::mutex> &g, const std::string &why) {
    s->store_failed = true;
    s->held.clear();
    s->committed.notify_all();
    say(s, "cannot write the database: %s; stopping (what was not committed is not acknowledged)", why.c_str());
    g.unlock();
    vornd_stop(s);
}

/* Commits the changes the sessions made, as many as have gathered, then
   sends what they caused; ends once every change is committed and the
   server is being freed, or at the first commit that fails. */
static void run_committer(vornd_server *s) {
    std::unique_lock<std::mutex> g(s->lock);
    for (;;) {
        s->to_commit.wait(g, [s] { return !s->unsaved.empty() || s->committer_ends; });
        if (s->unsaved.empty()) return;
        std::vector<vchange> batch;
        batch.swap(s->unsaved);
        long long upto = s->applied;
        g.unlock();
        std::string why;
        bool ok = vstore_commit(s->store, batch, &why);
        g.lock();
        if (!ok) return store_failed(s, g, why);
        s->saved = upto;
        std::vector<std::shared_ptr<vsession>> touched;
        for (; !s->held.empty() && s->held.front().after <= s->saved; s->held.pop_front())
            deliver(s, s->held.front().out, touched);
        s->committed.notify_all();
        g.unlock();
        flush_all(s, touched);
        g.lock();
    }
}

/* Why a read ended, for the log; empty when the peer just closed. */
static std::string read_failure(frameio_result r, const msghdr &h) {
    if (r == FRAMEIO_TOO_LONG) return "refused frame of length " + std::to_string(h.len) + ", closing";
    if (r == FRAMEIO_SILENT) return "silent in the middle of a frame, closing";
    return "";
}

/* Whether the request's command is one of cmds (the tests' silent and
   unanswered requests). */
static bool cmd_among(const std::set<std::string> &cmds, const vreq &q) {
    return !q.pairs.empty() && q.pairs.front().first == "cmd" && cmds.count(q.pairs.front().second);
}

/* What a change sends back to its own session is lost, as when the
   server dies after the commit. */
static void drop_own(std::vector<vout> &out, int session) {
    out.erase(std::remove_if(out.begin(), out.end(), [session](const vout &o) { return o.session == session; }),
              out.end());
}

/* A session of this address has ended. Under lock. */
static void session_closed(vornd_server *s, uint32_t from) {
    auto it = s->open_from.find(from);
    if (--it->second == 0) s->open_from.erase(it);
}

static long long now_ms() {
    return std::chrono::duration_cast<milliseconds>(clock_type::now().time_since_epoch()).count();
}

/* How many of the texts go to sessions other than `session`. */
static int to_others(const std::vector<vout> &out, int session) {
    return static_cast<int>(std::count_if(out.begin(), out.end(), [session](const vout &o) { return o.session != session; }));
}

/* A request of v reached others: it takes one of the session's share,
   and when none is left the session's next request waits until the
   share has grown back, in slices so a stop is seen. Only this session's
   thread waits: everyone else is served meanwhile. */
static void pace(vornd_server *s, vsession &v, const char *who) {
    double rate = s->limits.send_rate > 0 ? s->limits.send_rate : 1;
    clock_type::time_point now = clock_type::now();
    double grown = std::chrono::duration<double>(now - v.share_at).count() * rate;
    v.share = std::min(static_cast<double>(s->limits.send_burst), v.share + grown) - 1;
    v.share_at = now;
    if (v.share >= 0) return;
    if (!v.slowed_said) {
        say(s, "%s: slowed: it makes vornd send others more than %d messages a second", who, s->limits.send_rate);
        v.slowed_said = true;
    }
    clock_type::time_point until = now + std::chrono::duration_cast<clock_type::duration>(
                                             std::chrono::duration<double>(-v.share / rate));
    std::unique_lock<std::mutex> g(s->live_lock);
    s->wake.wait_until(g, until, [s] { return s->stopping.load(); });
}

static void run_session(vornd_server *s, std::shared_ptr<vsession> v) {
    char who[48];
    snprintf(who, sizeof who, "session %d (id 0x%08X)", v->number, static_cast<unsigned>(v->id));
    frameio_limits lim = {VORND_SESSION_MAX_LEN, -1, s->limits.stall_ms};
    msghdr h = {};
    std::string data;
    frameio_result r;
    while ((r = frameio_read_within(v->sock, &h, &data, lim)) == FRAMEIO_OK) {
        {
            /* Dropped: what it sent before is not worth the work. */
            std::lock_guard<std::mutex> o(v->out_lock);
            if (v->closed) break;
        }
        vreq q;
        std::string said = vornd_parse(v->id, h, data, &q); /* outside the lock: any length costs only this thread */
        if (said.empty() && cmd_among(s->limits.silent, q)) said = "silent to " + vornd_escape(q.pairs.front().second);
        int reached = 0;
        if (said.empty() && s->shared) {
            said = vpg_request(s->shared, v->number, q, &reached);
        } else if (said.empty()) {
            std::vector<vout> out;
            std::vector<std::shared_ptr<vsession>> touched;
            {
                std::unique_lock<std::mutex> g(s->lock);
                s->state.now_ms = now_ms();
                said = vornd_apply(s->state, v->number, q, out);
                reached = to_others(out, v->number);
                if (cmd_among(s->limits.unanswered, q)) drop_own(out, v->number);
                long long mine = deliver_kept(s, out, touched);
                /* The session's next request waits for this one's commit,
                   so no session has more than one change unsaved. */
                if (mine) s->committed.wait(g, [&] { return s->saved >= mine || s->store_failed; });
            }
            flush_all(s, touched);
        }
        if (!said.empty()) say(s, "%s: %s", who, said.c_str());
        if (reached) pace(s, *v, who);
    }
    std::string why = read_failure(r, h);
    if (!why.empty()) say(s, "%s: %s", who, why.c_str());
    /* Dropped or cut off, not closed by its node: its nyms wait for the
       node to come back from its address. */
    bool cut = r == FRAMEIO_FAILED || r == FRAMEIO_SILENT;
    {
        std::lock_guard<std::mutex> o(v->out_lock);
        cut = (cut || v->dropped) && !s->stopping;
    }
    {
        std::vector<vout> out;
        std::vector<std::shared_ptr<vsession>> touched;
        {
            std::lock_guard<std::mutex> g(s->lock);
            s->sessions.erase(v->number);
            session_closed(s, v->from);
            if (!s->shared) {
                s->state.now_ms = now_ms();
                vornd_session_gone(s->state, v->number, out, cut);
                deliver_kept(s, out, touched); /* after what its earlier requests caused */
            }
        }
        flush_all(s, touched);
        if (s->shared) vpg_session_gone(s->shared, v->number, cut);
    }
    say(s, "%s: ended", who);
    {
        std::lock_guard<std::mutex> g(v->out_lock);
        close_out(*v);
    }
}

/* An address with VORND_SESSIONS_PER_ADDRESS sessions open gets no more:
   the node is told why (a text it logs) and the session ends at once.
   Under lock. */
static bool refuse_crowd(vornd_server *s, net_sock sc, uint32_t id, uint32_t from) {
    auto open = s->open_from.find(from);
    if (open == s->open_from.end() || open->second < VORND_SESSIONS_PER_ADDRESS) return false;
    std::string why = std::to_string(VORND_SESSIONS_PER_ADDRESS) + " sessions are open from this address";
    frameio_send(sc, MT_ALERT, id, "no_resource: " + why + '\0');
    frameio_send(sc, MT_BYE, id, "");
    say(s, "connection: id 0x%08X from %s refused: %d sessions open from it (no_resource)", static_cast<unsigned>(id),
        dotted(from).c_str(), VORND_SESSIONS_PER_ADDRESS);
    return true;
}

/* The node came to its private port: its session starts. */
static void start_session(vornd_server *s, net_sock sc, uint32_t id, uint16_t port) {
    net_nowait_sends(sc);
    auto v = std::make_shared<vsession>();
    v->id = id;
    v->sock = sc;
    net_peer(sc, &v->from);
    std::lock_guard<std::mutex> g(s->lock);
    if (s->stopping) {
        /* Stopped while this node was coming: it is told, not left waiting
           on a session nobody would end. */
        frameio_send(sc, MT_BYE, id, "");
        say(s, "connection: id 0x%08X came while stopping", static_cast<unsigned>(id));
        return;
    }
    if (refuse_crowd(s, sc, id, v->from)) return;
    v->number = s->next_number++;
    v->share = s->limits.send_burst;
    v->share_at = clock_type::now();
    s->sessions[v->number] = v;
    s->open_from[v->from]++;
    if (s->shared) vpg_session_from(s->shared, v->number, v->from);
    else s->state.from[v->number] = v->from;
    if (!spawn(s, [s, v] { run_session(s, v); })) {
        s->sessions.erase(v->number);
        s->state.from.erase(v->number);
        session_closed(s, v->from);
        say(s, "connection: id 0x%08X refused: no thread for its session", static_cast<unsigned>(id));
        return;
    }
    say(s, "session %d (id 0x%08X): connected on port %u", v->number, static_cast<unsigned>(id), port);
    queue_frame(s, *v, MT_ALERT, "welcome to vornd, the stand-in Vorn server");
    flush(s, v);
}

/* Waits for the node at its private port, in slices so a stop is seen;
   a node already there when the server stops is taken (and told bye). */
static net_sock await_node(vornd_server *s, net_sock priv) {
    auto until = clock_type::now() + milliseconds(s->limits.private_wait_ms);
    for (;;) {
        auto left = std::chrono::duration_cast<milliseconds>(until - clock_type::now()).count();
        int slice = s->stopping || left <= 0 ? 0 : static_cast<int>(left < SLICE_MS ? left : SLICE_MS);
        if (net_wait(priv, slice)) return net_accept(priv);
        if (s->stopping || left <= 0) return NET_NONE;
    }
}

/* A socket bound for a node's private port: any free port, or the next
   free one of the server's own range (a balancer forwards that range to
   this process). */
static net_sock private_port(vornd_server *s) {
    int low = s->limits.private_low, span = s->limits.private_high - low + 1;
    if (low == 0 || span <= 0) {
        net_sock priv = net_tcp();
        if (priv != NET_NONE && net_bind(priv, s->address.c_str(), 0)) return priv;
        net_close(priv);
        return NET_NONE;
    }
    for (int tried = 0; tried < span; tried++) {
        int port = low + static_cast<int>(s->next_private++ % static_cast<unsigned>(span));
        net_sock priv = net_tcp();
        if (priv != NET_NONE && net_bind(priv, s->address.c_str(), static_cast<uint16_t>(port))) return priv;
        net_close(priv);
    }
    return NET_NONE;
}

/* Leaves the well-known port's list; the caller then closes c. */
static void done_asking(vornd_server *s, net_sock c) {
    std::lock_guard<std::mutex> g(s->lock);
    s->asking.erase(c);
}

/* The well-known port's side: one privcon request, answered with a private
   port; the session then runs on the connection made to that port. */
static void handshake(vornd_server *s, net_sock c) {
    msghdr h = {};
    std::string data;
    frameio_limits lim = {VORND_ASKING_MAX_LEN, s->limits.stall_ms, s->limits.stall_ms};
    frameio_result r = frameio_read_within(c, &h, &data, lim);
    done_asking(s, c);
    if (r != FRAMEIO_OK || h.type != MT_PRIVCON) {
        unsigned type = h.type, len = h.len;
        if (r == FRAMEIO_OK) say(s, "connection: refused first frame of type %u", type);
        else if (r == FRAMEIO_TOO_LONG) say(s, "connection: refused frame of length %u, closing", len);
        else if (r == FRAMEIO_SILENT) say(s, "connection: silent before asking for a session, closing");
        else say(s, "connection: closed before asking for a session");
        net_close(c);
        return;
    }
    uint16_t port = 0;
    net_sock priv = private_port(s);
    if (priv == NET_NONE || !net_listen(priv) || !net_bound_port(priv, &port)) {
        say(s, "connection: no private port (error %d)", net_error());
        net_close(priv);
        net_close(c);
        return;
    }
    frameio_send(c, MT_PRIVCON, h.session, "", port);
    net_close(c);
    net_sock sc = await_node(s, priv);
    net_close(priv);
    if (sc == NET_NONE) {
        say(s, "connection: id 0x%08X never came to port %u", static_cast<unsigned>(h.session), port);
        return;
    }
    start_session(s, sc, h.session, port);
}

/* Counts a connection on the well-known port against the bounds; false
   when it is refused. An address that reaches its own bound is refused
   for a while: it is asking for private ports it does not use. */
static bool admit(vornd_server *s, net_sock c, uint32_t addr) {
    std::lock_guard<std::mutex> g(s->lock);
    auto now = clock_type::now();
    requester &r = s->requesters[addr];
    if (now < r.refused_until) return false; /* said when the refusal began */
    if (r.pending >= VORND_PENDING_PER_REQUESTER) {
        r.refused_until = now + milliseconds(VORND_REFUSE_MS);
        say(s, "requester %s refused for %d s: %d connections pending", dotted(addr).c_str(), VORND_REFUSE_MS / 1000,
            r.pending);
        return false;
    }
    if (s->pending >= VORND_PENDING_MAX) {
        if (!s->full_said) say(s, "connections refused: %d pending", s->pending);
        s->full_said = true;
        if (r.pending == 0) s->requesters.erase(addr);
        return false;
    }
    s->full_said = false;
    r.pending++;
    s->pending++;
    s->asking.insert(c);
    return true;
}

static void admitted_done(vornd_server *s, uint32_t addr) {
    std::lock_guard<std::mutex> g(s->lock);
    s->pending--;
    auto it = s->requesters.find(addr);
    if (--it->second.pending == 0 && clock_type::now() >= it->second.refused_until) s->requesters.erase(it);
}

static void take_connection(vornd_server *s, net_sock c) {
    uint32_t addr = 0;
    net_peer(c, &addr);
    if (!admit(s, c, addr)) {
        net_close(c);
        return;
    }
    bool started = spawn(s, [s, c, addr] {
        handshake(s, c);
        admitted_done(s, addr);
    });
    if (!started) {
        done_asking(s, c);
        net_close(c);
        admitted_done(s, addr);
    }
}

vornd_server *vornd_listen(const char *address, uint16_t port, FILE *log, const vornd_limits &limits) {
    net_startup();
    auto *s = new vornd_server;
    s->address = address;
    s->log = log;
    s->limits = limits;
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

void vornd_set_unanswered(vornd_server *s, const std::set<std::string> &cmds) {
    std::lock_guard<std::mutex> g(s->lock);
    s->limits.unanswered = cmds;
}

void vornd_keep(vornd_server *s, vstore *store, vornd_state &&loaded) {
    s->store = store;
    s->state = std::move(loaded);
    s->committer = std::thread(run_committer, s);
}

/* A text the shared store hands back for one of this process's sessions,
   in the order of the commits. */
static void shared_deliver(void *ctx, int session, const std::string &text) {
    auto *s = static_cast<vornd_server *>(ctx);
    std::vector<std::shared_ptr<vsession>> touched;
    {
        std::lock_guard<std::mutex> g(s->lock);
        deliver(s, {{session, text}}, touched);
    }
    flush_all(s, touched);
}

/* The shared store can serve no longer: the server stops, as when its
   file cannot be written. */
static void shared_lost(void *ctx, const std::string &why) {
    auto *s = static_cast<vornd_server *>(ctx);
    {
        std::lock_guard<std::mutex> g(s->lock);
        s->store_failed = true;
    }
    say(s, "cannot use the database: %s; stopping", why.c_str());
    vornd_stop(s);
}

static void shared_note(void *ctx, const std::string &line) { say(static_cast<vornd_server *>(ctx), "%s", line.c_str()); }

bool vornd_share(vornd_server *s, vpg *db, std::string *why) {
    s->shared = db;
    vpg_hooks hooks;
    hooks.ctx = s;
    hooks.deliver = shared_deliver;
    hooks.lost = shared_lost;
    hooks.note = shared_note;
    return vpg_start(db, hooks, why);
}

/* A failed accept (out of handles) leaves the connection waiting in the
   queue: wait a little for handles to come free, then take it. */
bool vornd_serve(vornd_server *s) {
    say(s, "vornd listening on %s:%u", s->address.c_str(), s->port);
    bool failing = false;
    while (!s->stopping) {
        net_sock c = net_accept(s->listener);
        if (c != NET_NONE) {
            if (failing) say(s, "accepting again");
            failing = false;
            take_connection(s, c);
            continue;
        }
        if (s->stopping) break;
        if (!failing) say(s, "accept failed (error %d); trying again", net_error());
        failing = true;
        std::unique_lock<std::mutex> g(s->live_lock);
        s->wake.wait_for(g, milliseconds(ACCEPT_BACKOFF_MS), [s] { return s->stopping.load(); });
    }
    /* The operator's last line: when serving ended, whatever the cause. */
    say(s, "vornd stopped serving");
    std::lock_guard<std::mutex> g(s->lock);
    return !s->store_failed;
}

void vornd_stop(vornd_server *s) {
    {
        std::lock_guard<std::mutex> g(s->live_lock);
        if (s->stopping) return; /* stopped already (its store failed, say): the listener is closed once */
        s->stopping = true;
    }
    s->wake.notify_all();
    std::vector<std::shared_ptr<vsession>> all;
    {
        std::lock_guard<std::mutex> g(s->lock);
        for (auto &e : s->sessions) all.push_back(e.second);
        for (net_sock c : s->asking) net_shutdown(c); /* their handshakes end at once */
    }
    for (auto &v : all) {
        std::lock_guard<std::mutex> g(v->out_lock);
        if (v->closed) continue;
        v->out += frameio_bytes(MT_BYE, v->id, "");
        v->bye = true;
        v->bye_by = clock_type::now() + milliseconds(BYE_DRAIN_MS);
        if (!v->flushing) push(s, v);
    }
    net_close(s->listener); /* a blocked accept returns only on a close under Windows */
}

void vornd_free(vornd_server *s) {
    {
        std::unique_lock<std::mutex> g(s->live_lock);
        s->ended.wait(g, [s] { return s->live == 0; });
    }
    if (s->committer.joinable()) {
        {
            std::lock_guard<std::mutex> g(s->lock);
            s->committer_ends = true;
        }
        s->to_commit.notify_all();
        s->committer.join();
    }
    if (s->shared) vpg_stop(s->shared); /* its listener hands texts to this server */
    if (!s->stopping) net_close(s->listener);
    delete s;
}
