/*
 * The cell pools: cells are numbered block after block, and a number
 * gives its cell back, across several blocks and whatever order the
 * system mapped them in; freed cells are handed out again.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "common/slab.h"

TEST(Slab, CellsAreNumberedAcrossBlocks) {
    slab_pool p = slab_make(128);
    const size_t per_block = PLAT_BIG_BLOCK / 128, count = 3 * per_block + 5;
    std::vector<void *> cells;
    std::set<size_t> numbers;
    for (size_t i = 0; i < count; i++) {
        void *c = slab_get(p);
        ASSERT_NE(c, nullptr);
        cells.push_back(c);
        size_t n = slab_index(p, c);
        EXPECT_EQ(n, i); /* in the order they were taken from fresh blocks */
        EXPECT_EQ(slab_at(p, n), c);
        numbers.insert(n);
    }
    EXPECT_EQ(p.blocks.size(), 4u);
    EXPECT_EQ(numbers.size(), count);
    /* A freed cell comes back first, with its number. */
    slab_put(p, cells[per_block + 7]);
    void *again = slab_get(p);
    EXPECT_EQ(again, cells[per_block + 7]);
    EXPECT_EQ(slab_index(p, again), per_block + 7);
    slab_release(p);
    EXPECT_TRUE(p.blocks.empty());
    EXPECT_TRUE(p.by_address.empty());
}
