/*
 * Where llist headers and links come from. Links, by far the most
 * numerous records (one per element of every collection), are carved from
 * slabs and kept on a free list when released, so a list of a million
 * elements costs no million trips through the allocator. A released link
 * stays the library's memory with its tag cleared until it is used again,
 * so a stale pointer to it reads as bogus. Headers come from the heap.
 */
#include "llist.h"
#include "platform.h"

#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

/* Slabs are big blocks (huge pages where offered): a million links cost
   a few page faults, not ten thousand. */
const size_t SLAB_LINKS = PLAT_BIG_BLOCK / sizeof(Llink);

std::mutex pool_lock;
Llink *free_links; /* chained through next; the cleared tag stays */
Llink *slab;
size_t slab_used = SLAB_LINKS;
/* Every slab stays reachable for the life of the process. */
std::vector<Llink *> *slabs = new std::vector<Llink *>;

void *take_link() {
    std::lock_guard<std::mutex> g(pool_lock);
    if (Llink *k = free_links) {
        free_links = k->next;
        return k;
    }
    if (slab_used == SLAB_LINKS) {
        Llink *fresh = static_cast<Llink *>(plat_big_alloc(PLAT_BIG_BLOCK));
        if (!fresh) return nullptr;
        slabs->push_back(fresh);
        slab = fresh;
        slab_used = 0;
    }
    return &slab[slab_used++];
}

} // namespace

void *llist_mem_get(unsigned long size) {
    if (size == sizeof(Llink)) return take_link();
    return malloc(size);
}

void llist_mem_put(void *p, unsigned long size) {
    if (!p) return;
    if (size != sizeof(Llink)) {
        free(p);
        return;
    }
    Llink *k = static_cast<Llink *>(p);
    std::lock_guard<std::mutex> g(pool_lock);
    k->next = free_links;
    free_links = k;
}
