/* The thread-holding queue (see mbox.h) and the session id. */
#include "mbox.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/platform.h"

/* A counting semaphore (initial 0, at most 10000000) and the ring's lock. */
struct mbox_sync {
    std::mutex lock;
    std::mutex sem_lock;
    std::condition_variable sem_cv;
    long sem = 0;
};

static const long SEM_MAX = 10000000;

// Adds one unit, or none once SEM_MAX is reached, and wakes one taker. mbox_put calls it after
// storing a message, so the units stand for filled slots.
static void sem_release(mbox_sync *s) {
    std::lock_guard<std::mutex> g(s->sem_lock);
    if (s->sem < SEM_MAX) s->sem++;
    s->sem_cv.notify_one();
}

static bool sem_take(mbox_sync *s, bool wait) {
    std::unique_lock<std::mutex> g(s->sem_lock);
    // The condition is tested under sem_lock, so a release just before the wait is not missed and
    // a spurious wake goes back to waiting.
    if (wait) s->sem_cv.wait(g, [s] { return s->sem > 0; });
    if (s->sem == 0) return false;
    s->sem--;
    return true;
}

// Also takes a ring that make_ring left half built: a null ring is skipped, and deleting a null
// sync does nothing.
static void free_ring(mbox *m) {
    if (m->ring) {
        while (Llink *k = llist_rmfirst(m->ring)) llist_freelink(k);
        llist_free(m->ring);
    }
    m->ring = nullptr;
    delete m->sync;
    m->sync = nullptr;
    m->created = false;
}

static bool make_ring(mbox *m) {
    m->sync = new mbox_sync;
    m->ring = llist_create();
    if (!m->ring) return false;
    for (int i = 0; i < m->capacity; i++) {
        Llink *k = llist_newlink(nullptr);
        if (!k || !llist_append(m->ring, k)) return false;
    }
    // get and put on the same slot mean an empty ring. created is set only once all the slots are
    // linked.
    m->get = m->put = llist_first(m->ring);
    m->created = true;
    return true;
}

int mbox_valid(const mbox *m) { return m && m->magic == MBOX_MAGIC; }

int mbox_init(mbox *m, int capacity) {
    // With a single slot, the one after put would be get itself, and the ring would count as full
    // from the start.
    if (!m || capacity < 2) return 0;
    if (mbox_valid(m) && m->running && !mbox_stop(m)) return 0;
    /* A holder whose consumer has ended is no longer valid but still has
       its ring: free it too, or every new session would leak one. (The
       holder starts zeroed, so created is only set for a real ring.) */
    if (m->created) free_ring(m);
    m->ring = nullptr;
    m->sync = nullptr;
    m->capacity = capacity;
    m->count = 0;
    m->get = m->put = nullptr;
    m->running = m->created = false;
    m->overflow = 0;
    m->magic = MBOX_MAGIC;
    if (!make_ring(m)) {
        free_ring(m);
        m->magic = 0;
        return 0;
    }
    return 1;
}

int mbox_spawn(mbox *m, mbox_routine routine, void *arg) {
    if (!mbox_valid(m)) return 0;
    if (m->running) {
        if (!mbox_stop(m)) return 0;
        m->running = false;
    }
    try {
        // The thread is detached and nobody joins it, so what arg points to must last as long as
        // routine uses it.
        std::thread(routine, arg).detach();
    } catch (...) {
        return 0;
    }
    m->running = true;
    return 1;
}

int mbox_stop(mbox *m) {
    if (!mbox_valid(m)) return 0;
    if (m->running) mbox_put(m, nullptr);
    return 1;
}

int mbox_put(mbox *m, void *message) {
    if (!mbox_valid(m)) return 0;
    if (!m->created && !make_ring(m)) return 0;
    {
        std::lock_guard<std::mutex> g(m->sync->lock);
        // One slot stays unused to tell full from empty: with capacity 128 and nothing taken, the
        // 128th message finds get right after put and is refused. The caller still has the message
        // then.
        if (llist_cnext(m->put) == m->get) {
            m->overflow++;
            return 0;
        }
        llist_setdata(m->put, message);
        m->put = llist_cnext(m->put);
        m->count++;
    }
    sem_release(m->sync);
    return 1;
}

void *mbox_get(mbox *m, bool wait) {
    if (!mbox_valid(m)) return nullptr;
    if (!m->created && !make_ring(m)) return nullptr;
    // The unit is taken before the ring's lock: waiting with that lock held would keep mbox_put
    // from storing the very message waited for.
    if (!sem_take(m->sync, wait)) return nullptr;
    void *message;
    {
        std::lock_guard<std::mutex> g(m->sync->lock);
        message = llist_getdata(m->get);
        llist_setdata(m->get, nullptr);
        m->get = llist_cnext(m->get);
        m->count--;
    }
    if (!message) mbox_ended(m);
    return message;
}

int mbox_count(const mbox *m) { return mbox_valid(m) && m->created ? m->count : -1; }

void mbox_ended(mbox *m) {
    m->magic = 0;
    m->running = false;
}

void mbox_release(mbox *m) {
    if (m && m->created) free_ring(m);
    if (m) m->magic = 0;
}

uint32_t vorn_session_id(const plat_time *t) {
    uint32_t s = static_cast<uint32_t>(t->hour) << 4;
    const uint16_t fields[] = {t->minute, t->second, t->ms, t->day, t->month, t->year};
    // Each field enters four bits below the one before it, and wider fields overlap by XOR. At
    // 1:02:03, s goes 0x10, 0x120, 0x1230 before the milliseconds enter.
    for (uint16_t f : fields) s = (s ^ f) << 4;
    return s & 0x0FFFFFFFu;
}
