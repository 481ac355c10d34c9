/* The cell pools (see slab.h). */
#include "slab.h"

#include <algorithm>

#include "common/platform.h"

using block_entry = std::pair<const char *, size_t>;

/* For upper_bound over by_address: the blocks that start after an address. */
static bool starts_after(const char *address, const block_entry &e) { return address < e.first; }

// A cell is at least a pointer wide because a freed cell holds the free list's link in its own
// first bytes. No block is taken until the first slab_get.
slab_pool slab_make(size_t cell) {
    slab_pool p;
    p.cell = cell < sizeof(void *) ? sizeof(void *) : cell;
    p.free_cells = nullptr;
    p.block_used = 0;
    return p;
}

void *slab_get(slab_pool &p) {
    if (void *c = p.free_cells) {
        // The link must be read before the cell is handed out, since the caller will overwrite it.
        p.free_cells = *static_cast<void **>(c);
        return c;
    }
    // Bytes at a block's end too few for a cell stay unused. slab_index and slab_at repeat this
    // division, so the cell size must not change once cells are out.
    size_t per_block = PLAT_BIG_BLOCK / p.cell;
    if (p.blocks.empty() || p.block_used == per_block) {
        char *block = static_cast<char *>(plat_big_alloc(PLAT_BIG_BLOCK));
        if (!block) return nullptr;
        p.blocks.push_back(block);
        p.block_used = 0;
        auto at = std::upper_bound(p.by_address.begin(), p.by_address.end(), block, starts_after);
        p.by_address.insert(at, {block, p.blocks.size() - 1});
    }
    return p.blocks.back() + p.cell * p.block_used++;
}

void slab_put(slab_pool &p, void *cell) {
    if (!cell) return;
    *static_cast<void **>(cell) = p.free_cells;
    p.free_cells = cell;
}

void slab_release(slab_pool &p) {
    for (char *b : p.blocks) plat_big_free(b, PLAT_BIG_BLOCK);
    p.blocks.clear();
    p.by_address.clear();
    p.free_cells = nullptr;
    p.block_used = 0;
}

size_t slab_index(const slab_pool &p, const void *cell) {
    const char *c = static_cast<const char *>(cell);
    // The cell must come from this pool, or there may be no block before the one found. With 100
    // cells a block, cell 7 of block 2 is number 207, which slab_at splits back into 2 and 7.
    auto at = std::upper_bound(p.by_address.begin(), p.by_address.end(), c, starts_after);
    const auto &block = *(at - 1); /* the last block that starts at or before the cell */
    return block.second * (PLAT_BIG_BLOCK / p.cell) + static_cast<size_t>(c - block.first) / p.cell;
}

void *slab_at(const slab_pool &p, size_t index) {
    size_t per_block = PLAT_BIG_BLOCK / p.cell;
    return p.blocks[index / per_block] + (index % per_block) * p.cell;
}
