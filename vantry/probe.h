/*
 * Linear probing over a power-of-two table of slots, shared by the nym
 * name hash and the nym tree's index: moving every slot to a table of a
 * new size, and removing a slot by shifting the later members of its run
 * back, so no tombstones are left. `used` tells a taken slot, `home` the
 * index a slot's key hashes to for a mask.
 */
#ifndef VANTRY_PROBE_H
#define VANTRY_PROBE_H

#include <cstddef>
#include <vector>

#include "common/slab.h"

template <class S, class Used, class Home>
void probe_rehash(std::vector<S> &slots, size_t size, const S &blank, Used used, Home home) {
    std::vector<S> old;
    slab_table_assign(old, size, blank);
    old.swap(slots);
    size_t mask = size - 1;
    for (const S &s : old) {
        if (!used(s)) continue;
        size_t i = home(s, mask);
        while (used(slots[i])) i = (i + 1) & mask;
        slots[i] = s;
    }
}

template <class S, class Used, class Home>
void probe_erase(std::vector<S> &slots, size_t i, const S &blank, Used used, Home home) {
    size_t mask = slots.size() - 1;
    slots[i] = blank;
    for (size_t j = (i + 1) & mask; used(slots[j]); j = (j + 1) & mask) {
        size_t h = home(slots[j], mask);
        /* Move j back to the hole when its home is not between hole and j. */
        bool between = (i <= j) ? (i < h && h <= j) : (i < h || h <= j);
        if (!between) {
            slots[i] = slots[j];
            slots[j] = blank;
            i = j;
        }
    }
}

#endif
