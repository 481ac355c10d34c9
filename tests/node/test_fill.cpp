/*
 * A crowded locale in slices: which records a Presence window shows next
 * (each once, placed a batch at a time, none removed meanwhile, none once
 * the locale is left), and how long a slice lasts.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "node/desktop/fill.h"
#include "node/desktop/objects.h"
#include "node/desktop/slices.h"
#include "node/economy/mint.h"
#include "node/economy/pthing.h"
#include "tests/support/node_fake.h"

namespace {

struct fill_test : ::testing::Test {
    void SetUp() override { fake_reset(); }
    void TearDown() override {
        fake_reset();
        free_all_denoms();
    }
};

TEST_F(fill_test, EveryRecordComesOncePlacedABatchAtATimeAndNoneRemovedMeanwhile) {
    pthing *home = make_locale("Home", 10, 10);
    home->flags |= PT_PRESENT; /* entered: its window is the area records are placed in */
    home->cx = home->cy = 300;
    locale_rec *r = static_cast<locale_rec *>(home->data);
    const int coins = 150, nyms = 20;
    for (int i = 0; i < coins; i++) make_coin_in(r, "Gold", "Ann", i + 1, 1.0);
    for (int i = 0; i < nyms; i++) add_presence(r, ("N" + std::to_string(i)).c_str(), false, 0, 0);
    coin_rec *gone = static_cast<coin_rec *>(r->coins->last->data);

    presence_fill f = {ref_of(r), {}};
    std::set<uint64_t> seen;
    int batches = 0;
    for (std::vector<fill_item> next = fill_next(f); !next.empty(); next = fill_next(f)) {
        EXPECT_LE(next.size(), PLACE_AT_ONCE);
        for (const fill_item &i : next) {
            EXPECT_FALSE(no_position(i.thing->x, i.thing->y)) << "shown before it was placed";
            EXPECT_TRUE(seen.insert(i.id).second) << "shown twice";
            fill_shown(f, i);
        }
        if (++batches == 1) {
            EXPECT_TRUE(erase_coin_in(r, gone)); /* taken out while the window fills */
        }
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(coins - 1 + nyms));
    EXPECT_EQ(batches, (coins - 1 + nyms + PLACE_AT_ONCE - 1) / PLACE_AT_ONCE);

    presence_fill again = {ref_of(r), {}};
    home->flags &= ~PT_PRESENT;
    EXPECT_TRUE(fill_next(again).empty()) << "a locale left shows nothing more";
}

TEST(Slices, ASliceEndsWhenItsStepsOrItsTimeAreSpent) {
    slice three = slice_of_steps(3);
    EXPECT_TRUE(slice_more(three));
    EXPECT_TRUE(slice_more(three));
    EXPECT_FALSE(slice_more(three));
    slice endless = slice_of_ms(-1);
    for (int i = 0; i < 1000; i++) ASSERT_TRUE(slice_more(endless));
    slice none = slice_of_ms(0);
    EXPECT_FALSE(slice_more(none));
}

} // namespace
