/*
 * Fixed-size cells carved from big blocks, with a free list: a load of a
 * million reports or nyms makes no million trips through the allocator,
 * and the cells sit packed, with no per-allocation overhead, so the load
 * touches fewer pages. The blocks go back only when the pool is released.
 */
#ifndef COMMON_SLAB_H
#define COMMON_SLAB_H

#include <cstddef>
#include <utility>
#include <vector>

#include "common/platform.h"

struct slab_pool {
    size_t cell;             /* bytes per cell: a multiple of the alignment wanted */
    std::vector<char *> blocks;
    void *free_cells;        /* chained through their first word */
    size_t block_used;       /* cells taken from the last block */
    /* The blocks by address, with their numbers: which block a cell is in. */
    std::vector<std::pair<const char *, size_t>> by_address;
};

/* A pool of cells of this size (at least a pointer). */
slab_pool slab_make(size_t cell);
/* A cell, uninitialised; null when out of memory. */
void *slab_get(slab_pool &p);
void slab_put(slab_pool &p, void *cell);
/* Gives every block back; every cell is invalid afterwards. */
void slab_release(slab_pool &p);
/* A cell's number in its pool (block after block), and the cell of a
   number: a table can name a cell in 32 bits instead of a pointer. */
size_t slab_index(const slab_pool &p, const void *cell);
void *slab_at(const slab_pool &p, size_t index);

/* Big tables filled or grown at once (hash slots, the tree's table): the
   new memory is prefaulted in one call before it is written. */
template <class T> void slab_table_assign(std::vector<T> &v, size_t n, const T &value) {
    std::vector<T>().swap(v);
    v.reserve(n);
    plat_prefault(v.data(), n * sizeof(T));
    v.assign(n, value);
}

/* Room for n elements, the first n filled in ahead (the rest of a larger
   capacity as it is used). */
template <class T> void slab_table_reserve(std::vector<T> &v, size_t n) {
    if (n <= v.size()) return;
    if (n > v.capacity()) v.reserve(n);
    plat_prefault(v.data() + v.size(), (n - v.size()) * sizeof(T));
}

#endif
