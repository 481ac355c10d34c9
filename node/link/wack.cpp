/* The wack table and its events; portable. */
#include "wack.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>

#include "node/seam.h"

struct wack_event {
    std::mutex m;
    std::condition_variable cv;
    bool set = false;
    bool cut = false; /* the session it went out on was lost */
};

/* One lock for the table, the numbers and the sessions cut; an answer is
   stored and its event set while it is held, so a requester that timed out
   and removed its wack is never touched again. */
static std::mutex wack_lock;
static Llist *wack_table;
/* The numbers of the last requests given up: their late answers may still
   come, so no new request takes one of them. */
static const size_t WACK_RECENT = 256;
static int32_t wack_recent[WACK_RECENT];
static size_t wack_recent_next;
static uint64_t wack_cut_upto; /* sessions up to this one are lost */
static uint64_t wack_sends;     /* requests sent in this run */

static void copy_word(char *dst, size_t size, const char *src) { snprintf(dst, size, "%s", src ? src : ""); }

static wack *find_locked(int32_t seq);

static bool seq_in_use_locked(int32_t seq) {
    for (int32_t r : wack_recent)
        if (r == seq) return true;
    return find_locked(seq) != nullptr;
}

/* From the system's source of secure randomness (getrandom, RtlGenRandom):
   a number that seeing others does not foretell. */
static int32_t draw_seq_locked() {
    static std::random_device rd;
    for (;;) {
        int32_t seq = static_cast<int32_t>(rd() & 0x7FFFFFFFu);
        if (seq != 0 && !seq_in_use_locked(seq)) return seq;
    }
}

wack *new_wack(const wack_expect &e) {
    wack *w = new wack();
    w->event = new wack_event();
    copy_word(w->ack, sizeof w->ack, e.ack);
    name_copy(w->dest, e.dest);
    for (int i = 0; i < 2; i++) copy_word(w->titles[i], sizeof w->titles[i], e.titles[i]);
    std::lock_guard<std::mutex> g(wack_lock);
    if (!wack_table) wack_table = llist_create();
    w->seq = draw_seq_locked();
    llist_append(wack_table, llist_newlink(w));
    return w;
}

static wack *find_locked(int32_t seq) {
    for (Llink *k = wack_table ? wack_table->first : nullptr; k; k = k->next) {
        wack *w = static_cast<wack *>(k->data);
        if (w->seq == seq) return w;
    }
    return nullptr;
}

wack *find_wack(int32_t seq) {
    std::lock_guard<std::mutex> g(wack_lock);
    return find_locked(seq);
}

/* Takes w out of the table; null when it is not there. */
static wack *unlink_locked(wack *w) {
    Llink *l = wack_table && w ? llist_linkof(wack_table, w) : nullptr;
    if (!l) return nullptr;
    llist_rmlink(l);
    llist_freelink(l);
    return w;
}

static void free_wack(wack *w) {
    if (!w) {
        error_box("rm_wack: not found");
        return;
    }
    delete w->event;
    delete w;
}

void rm_wack(wack *w) {
    {
        std::lock_guard<std::mutex> g(wack_lock);
        if (!w || !w->given_up) w = unlink_locked(w);
    }
    free_wack(w);
}

Llist *rm_wack_reply(wack *w) {
    Llist *reply = nullptr;
    {
        std::lock_guard<std::mutex> g(wack_lock);
        if (!w || !w->given_up) w = unlink_locked(w);
        if (w) reply = w->request.coins;
    }
    free_wack(w);
    return reply;
}

bool wack_wait(wack *w, int ms) {
    wack_event *e = w->event;
    std::unique_lock<std::mutex> g(e->m);
    e->cv.wait_for(g, std::chrono::milliseconds(ms), [e] { return e->set || e->cut; });
    bool got = e->set;
    e->set = e->cut = false; /* auto-reset */
    return got;
}

bool wack_wait_applied(wack *w, int ms) {
    if (wack_wait(w, ms)) return true;
    if (wack_give_up(w, nullptr)) return false;
    while (!wack_wait(w, WACK_SERVER_MS)) {} /* taken: its event is set when it is applied */
    return true;
}

bool wack_give_up(wack *w, const std::function<void()> &keep) {
    std::lock_guard<std::mutex> g(wack_lock);
    if (w->answered) return false;
    unlink_locked(w);
    w->given_up = true;
    wack_recent[wack_recent_next++ % WACK_RECENT] = w->seq;
    if (keep) keep();
    return true;
}

static void set_event(wack *w) {
    std::lock_guard<std::mutex> e(w->event->m);
    w->event->set = true;
    w->event->cv.notify_all();
}

/* The wack of seq, when it waits for the server's word cmd; *take says
   why not (gone run when none has the number). */
static wack *awaiting_locked(int32_t seq, const char *cmd, const std::function<void()> &gone, wack_take *take) {
    wack *w = find_locked(seq);
    if (!w) {
        if (gone) gone();
        *take = WACK_NONE;
        return nullptr;
    }
    /* The server may answer any request of its own with "coin_status";
       a request relayed to another node waits for that node's reply. */
    bool answers = w->ack[0] && cmd && (strcmp(w->ack, cmd) == 0 || strcmp(cmd, "coin_status") == 0);
    *take = answers ? WACK_TAKEN : WACK_REFUSED;
    return *take == WACK_TAKEN ? w : nullptr;
}

wack_take wack_answer(int32_t seq, const char *cmd, const std::function<void(wack *w)> &fill,
                      const std::function<void()> &gone) {
    std::lock_guard<std::mutex> g(wack_lock);
    wack_take take;
    wack *w = awaiting_locked(seq, cmd, gone, &take);
    if (!w) return take;
    fill(w);
    w->answered = true;
    set_event(w);
    return WACK_TAKEN;
}

wack_take wack_claim(int32_t seq, const char *cmd, op_request *out, const std::function<void()> &gone,
                     uint64_t *sent_rank) {
    std::lock_guard<std::mutex> g(wack_lock);
    wack_take take;
    wack *w = awaiting_locked(seq, cmd, gone, &take);
    if (!w) return take;
    w->answered = true;
    *out = w->request;
    if (sent_rank) *sent_rank = w->sent_rank;
    return WACK_TAKEN;
}

static bool expects(const wack *w, const char *title) {
    if (!title) return false;
    for (const char *t : w->titles)
        if (t[0] && strcmp(t, title) == 0) return true;
    return false;
}

wack_take wack_reply(int32_t seq, const char *id, const char *title, bool error,
                     const std::function<void(wack *w)> &fill, const std::function<void()> &gone) {
    std::lock_guard<std::mutex> g(wack_lock);
    wack *w = find_locked(seq);
    if (!w) {
        if (gone) gone();
        return WACK_NONE;
    }
    /* The nym asked may answer in the name of another of its node's nyms:
       the number drawn at random and the title are what count. */
    bool relayed = w->dest[0] != '\0';
    bool server_refusal = relayed && error && !title && (!id || strcmp(id, w->dest) == 0);
    if (!(relayed && expects(w, title)) && !server_refusal) return WACK_REFUSED;
    fill(w);
    w->answered = true;
    set_event(w);
    return WACK_TAKEN;
}

void wack_wake_all(const char *error) {
    std::lock_guard<std::mutex> g(wack_lock);
    llist_each(wack_table, [error](void *d) {
        wack *w = static_cast<wack *>(d);
        name_copy(w->request.error, error);
        set_event(w);
    });
}

bool wack_sent(wack *w, uint64_t generation) {
    std::lock_guard<std::mutex> g(wack_lock);
    if (generation <= wack_cut_upto) return false;
    w->sent_on = generation;
    w->sent_rank = ++wack_sends;
    return true;
}

void wack_cut_sent(uint64_t generation) {
    std::lock_guard<std::mutex> g(wack_lock);
    if (generation > wack_cut_upto) wack_cut_upto = generation;
    llist_each(wack_table, [](void *d) {
        wack *w = static_cast<wack *>(d);
        if (w->answered || w->sent_on == 0 || w->sent_on > wack_cut_upto) return;
        std::lock_guard<std::mutex> e(w->event->m);
        w->event->cut = true;
        w->event->cv.notify_all();
    });
}

int wack_count() {
    std::lock_guard<std::mutex> g(wack_lock);
    return wack_table ? static_cast<int>(wack_table->count) : 0;
}
