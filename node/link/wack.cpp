/* The wack table and its events; portable. */
#include "wack.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "node/seam.h"

struct wack_event {
    std::mutex m;
    std::condition_variable cv;
    bool set = false;
};

/* One lock for the table and the counter; an answer is stored and its
   event set while it is held, so a requester that timed out and removed
   its wack is never touched again. */
static std::mutex wack_lock;
static Llist *wack_table;
static int32_t wack_seq;

wack *new_wack() {
    wack *w = new wack();
    w->event = new wack_event();
    std::lock_guard<std::mutex> g(wack_lock);
    if (!wack_table) wack_table = llist_create();
    w->seq = wack_seq++;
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
        w = unlink_locked(w);
    }
    free_wack(w);
}

Llist *rm_wack_reply(wack *w) {
    Llist *reply = nullptr;
    {
        std::lock_guard<std::mutex> g(wack_lock);
        w = unlink_locked(w);
        if (w) reply = w->request.coins;
    }
    free_wack(w);
    return reply;
}

bool wack_wait(wack *w, int ms) {
    wack_event *e = w->event;
    std::unique_lock<std::mutex> g(e->m);
    bool got = e->cv.wait_for(g, std::chrono::milliseconds(ms), [e] { return e->set; });
    e->set = false; /* auto-reset */
    return got;
}

bool wack_answer(int32_t seq, const std::function<void(wack *w)> &fill) {
    std::lock_guard<std::mutex> g(wack_lock);
    wack *w = find_locked(seq);
    if (!w) return false;
    fill(w);
    std::lock_guard<std::mutex> e(w->event->m);
    w->event->set = true;
    w->event->cv.notify_all();
    return true;
}

bool wack_peek(int32_t seq, op_request *out) {
    std::lock_guard<std::mutex> g(wack_lock);
    wack *w = find_locked(seq);
    if (!w) return false;
    *out = w->request;
    return true;
}

void wack_wake_all(const char *error) {
    std::lock_guard<std::mutex> g(wack_lock);
    llist_each(wack_table, [error](void *d) {
        wack *w = static_cast<wack *>(d);
        name_copy(w->request.error, error);
        std::lock_guard<std::mutex> e(w->event->m);
        w->event->set = true;
        w->event->cv.notify_all();
    });
}

int wack_count() {
    std::lock_guard<std::mutex> g(wack_lock);
    return wack_table ? static_cast<int>(wack_table->count) : 0;
}

int32_t wack_next_seq() {
    std::lock_guard<std::mutex> g(wack_lock);
    return wack_seq;
}
