/* The cell pools (see slab.h). */
#include "slab.h"

#include "common/platform.h"

slab_pool slab_make(size_t cell) {
    slab_pool p;
    p.cell = cell < sizeof(void *) ? sizeof(void *) : cell;
    p.free_cells = nullptr;
    p.block_used = 0;
    return p;
}

void *slab_get(slab_pool &p) {
    if (void *c = p.free_cells) {
        p.free_cells = *static_cast<void **>(c);
        return c;
    }
    size_t per_block = PLAT_BIG_BLOCK / p.cell;
    if (p.blocks.empty() || p.block_used == per_block) {
        char *block = static_cast<char *>(plat_big_alloc(PLAT_BIG_BLOCK));
        if (!block) return nullptr;
        p.blocks.push_back(block);
        p.block_used = 0;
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
    p.free_cells = nullptr;
    p.block_used = 0;
}
