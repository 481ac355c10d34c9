/*
 * mbox: a small queue that holds a consumer thread. Messages go into a
 * ring of slots joined in a circle (an llist walked with llist_cnext); a
 * ring of n slots holds n - 1 messages, and a message that finds it full
 * is refused and counted. The empty (null) message asks the consumer to
 * end: mbox_get then marks the holder ended and returns null, and the
 * consumer routine returns.
 */
#ifndef NODE_LINK_MBOX_H
#define NODE_LINK_MBOX_H

#include <cstdint>

#include "common/llist.h"

struct mbox_sync;

const uint32_t MBOX_MAGIC = 0x1a2b3c4du;

struct mbox {
    Llist *ring;
    int32_t capacity;
    int32_t count;
    Llink *get;
    Llink *put;
    mbox_sync *sync; /* the counting semaphore and the lock */
    bool running;
    bool created;
    int32_t overflow;
    uint32_t magic;
};

typedef void (*mbox_routine)(void *arg);

int mbox_init(mbox *m, int capacity);
int mbox_valid(const mbox *m);
int mbox_spawn(mbox *m, mbox_routine routine, void *arg);
int mbox_stop(mbox *m);
int mbox_put(mbox *m, void *message);
/* The next message; with wait set, waits for one. Null when none, and
   when the end message was taken (the holder is then no longer valid). */
void *mbox_get(mbox *m, bool wait);
int mbox_count(const mbox *m);
/* Marks the holder ended, as its consumer does when it stops on its own. */
void mbox_ended(mbox *m);
/* Frees the ring and the lock (the program's end, and tests). */
void mbox_release(mbox *m);

/* The session id made from the local clock at a connect: the fields
   folded four bits apart, kept to 28 bits. */
struct plat_time;
uint32_t vorn_session_id(const plat_time *t);

#endif
