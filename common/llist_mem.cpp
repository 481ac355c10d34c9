/*
 * Where llist headers and links come from. Links, by far the most
 * numerous records (one per element of every collection), are cells of a
 * pool of big blocks (huge pages where offered) and go back to its free
 * list when released, so a list of a million elements costs no million
 * trips through the allocator and a few page faults. A released link stays
 * the library's memory, its tag overwritten by the free chain until it is
 * used again, so a stale pointer to it reads as bogus. Headers come from
 * the heap.
 */
#include "llist.h"
#include "slab.h"

#include <cstdlib>
#include <mutex>

namespace {

std::mutex pool_lock;
/* Reachable for the life of the process: links outlive every owner. */
slab_pool *links = new slab_pool(slab_make(sizeof(Llink)));

void *take_link() {
    std::lock_guard<std::mutex> g(pool_lock);
    return slab_get(*links);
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
    std::lock_guard<std::mutex> g(pool_lock);
    slab_put(*links, p);
}
