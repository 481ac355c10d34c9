/*
 * Desktop objects without windows: the list, the container of an object,
 * automatic placement with its collision walk and the desktop extent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "node/economy/records.h"
#include "node/desktop/desktop.h"
#include "tests/support/record.h"

namespace {

// Checks where objects land on the desktop, which of them share an area, and what the list does on
// removal. The global desk holds the object list and the cursor px, py that a placement starts
// from and then moves, so SetUp resets it and several tests set the cursor by hand. For crowded
// desktops plain_place gives the spots, cursor and result that place_in_area and place_pthings
// must match from the same starting state and random seed.
class Desktop : public ::testing::Test {
protected:
    void SetUp() override {
        desk_reset();
        record_clear_all();
    }
    void TearDown() override { rm_all_pthings(); }
    // pthing_new puts the object on the list at once, so a later placement also meets the object
    // itself at its old x, y.
    static pthing *obj(int cx, int cy, uint32_t kind = PT_ID) {
        pthing *p = pthing_new(nullptr, kind);
        p->cx = cx;
        p->cy = cy;
        return p;
    }
    static pthing *at(int x, int y, int cx, int cy, uint32_t flags = 0) {
        pthing *p = obj(cx, cy);
        p->x = x;
        p->y = y;
        p->flags = flags;
        return p;
    }
};

TEST_F(Desktop, FirstObjectCollidesWithItselfAndTheCursorReturnsNearTheTop) {
    pthing *a = obj(50, 60);
    // The cursor starts at (40, 40), which puts the centre at (65, 70). The object's own centre,
    // still at (25, 30), is a squared distance of 3200 away, below (30 + 30) squared, 3600. One
    // step of 50 and 60 leads to (90, 100), which is free.
    EXPECT_EQ(place_in_area(a, 800, 600, nullptr), 1);
    EXPECT_EQ(a->x, 90);
    EXPECT_EQ(a->y, 100);
    // px moves on by the width plus 4, 90 + 50 + 4, while py is set afresh to the height plus 4,
    // 60 + 4.
    EXPECT_EQ(desk.px, 144);
    EXPECT_EQ(desk.py, 64);

    pthing *b = obj(50, 60);
    EXPECT_EQ(place_in_area(b, 800, 600, nullptr), 1);
    EXPECT_EQ(b->x, 144);
    EXPECT_EQ(b->y, 64);
    EXPECT_EQ(desk.px, 198);
    EXPECT_EQ(desk.py, 64);
}

TEST_F(Desktop, CollisionAdvancesTheCursorByTheOtherObjectsSize) {
    at(100, 100, 40, 40);
    desk.px = 100;
    desk.py = 100;
    pthing *p = obj(30, 30);
    p->x = 600;
    p->y = 500; /* keep itself out of the way */
    // At (100, 100) the centres are 5 apart on each axis, well within the radii's sum of 20 + 15.
    // At (140, 140) they are 35 apart on each axis: 2450 against 1225, so the spot is free.
    EXPECT_EQ(place_in_area(p, 800, 600, nullptr), 1);
    EXPECT_EQ(p->x, 140);
    EXPECT_EQ(p->y, 140);
}

TEST_F(Desktop, RowAndColumnRestartAtFour) {
    pthing *p = obj(50, 50);
    p->x = p->y = 400;
    desk.px = 760; /* 50 + 760 > 800 */
    desk.py = 560;
    EXPECT_EQ(place_in_area(p, 800, 600, nullptr), 1);
    EXPECT_EQ(p->x, 4);
    EXPECT_EQ(p->y, 4);
}

TEST_F(Desktop, OnlyObjectsOfTheSameAreaTakePart) {
    locale_rec loc = {};
    coin_rec inside = {};
    inside.locale = &loc;
    pthing *c = at(40, 40, 40, 40, PT_IN_LOCALE);
    c->kind = PT_COIN;
    c->data = &inside;

    /* On the main window the coin inside the locale is ignored. */
    pthing *p = obj(40, 40);
    p->x = p->y = 300;
    EXPECT_EQ(place_in_area(p, 800, 600, nullptr), 1);
    EXPECT_EQ(p->x, 40);
    EXPECT_EQ(p->y, 40);

    /* In the locale's window, only that coin: the next one steps past it. */
    coin_rec second = {};
    second.locale = &loc;
    pthing *q = obj(40, 40, PT_COIN);
    q->flags = PT_IN_LOCALE;
    q->data = &second;
    q->x = q->y = 150;
    desk.px = desk.py = 40;
    // The spot (40, 40) hits c and steps by its size to (80, 80). Placing p had moved the cursor,
    // hence the reset above; p now lies at (40, 40) too, but outside this area.
    EXPECT_EQ(place_in_area(q, 200, 200, &loc), 1);
    EXPECT_EQ(q->x, 80);
    EXPECT_EQ(q->y, 80);
}

/* The placement walk as written: every candidate spot against the whole
   desktop list, in order. */
int plain_place(pthing *p, int W, int H, const locale_rec *area) {
    // Scales the squared reach and the step alike: at 0.25 objects may come twice as close, and an
    // obstacle 40 wide moves the cursor by only 10.
    double c = 1.0;
    for (int i = 0;;) {
        if (p->cx + desk.px > W) desk.px = 4;
        if (p->cy + desk.py > H) desk.py = 4;
        double r = std::max(p->cx, p->cy) / 2.0, mx = desk.px + p->cx / 2.0, my = desk.py + p->cy / 2.0;
        const pthing *hit = nullptr;
        // The first hit in list order decides the step, so a faster search matches this walk only
        // if it finds that same object, not just some overlapping one.
        for (Llink *l = desk.list->first; l && !hit; l = l->next) {
            const pthing *q = static_cast<const pthing *>(l->data);
            bool part = area ? pthing_container(q) == area : !(q->flags & PT_IN_LOCALE);
            double rq = std::max(q->cx, q->cy) / 2.0;
            double dx = q->x + q->cx / 2.0 - mx, dy = q->y + q->cy / 2.0 - my;
            if (part && dx * dx + dy * dy < c * (rq + r) * (rq + r)) hit = q;
        }
        if (!hit) {
            p->x = desk.px;
            p->y = desk.py;
            desk.px += p->cx + 4;
            desk.py = p->cy + 4;
            return 1;
        }
        desk.px += static_cast<int>(hit->cx * c);
        desk.py += static_cast<int>(hit->cy * c);
        // The reach shrinks at every 200th collision and the 1001st gives up. With a small factor
        // the step truncates to 0 (40 / 64), so the cursor can stay put until the next shrink.
        if (++i % 200 == 0) c *= 0.25;
        if (i > 1000) break;
    }
    // The guard keeps the divisor above 0 when the object fills the area. x is drawn before y, and
    // an axis without room draws nothing; results under one seed depend on this.
    desk.px = W > p->cx ? std::rand() % (W - p->cx) : 0;
    p->x = desk.px;
    desk.py = H > p->cy ? std::rand() % (H - p->cy) : 0;
    p->y = desk.py;
    return 0;
}

/* Placement into a crowded area (objects of many sizes, some outside it,
   some far away or at negative places) lands exactly where the plain walk
   of the whole list lands, spot for spot, random fallbacks included. */
TEST_F(Desktop, PlacementInACrowdMatchesThePlainWalk) {
    std::srand(7);
    struct row {
        int W, H, crowd;
    } rows[] = {{300, 300, 400}, {800, 600, 150}, {120, 90, 60}};
    int fallbacks = 0;
    for (const row &r : rows) {
        rm_all_pthings();
        desk_reset();
        for (int i = 0; i < r.crowd; i++) {
            int size = 20 + std::rand() % 70;
            at(std::rand() % (r.W + 200) - 100, std::rand() % (r.H + 200) - 100, size, 20 + std::rand() % 60,
               i % 5 == 0 ? PT_IN_LOCALE : 0);
        }
        // Its squared distance from the area, over 10000000000, does not fit a 32-bit int.
        at(100000, -70000, 30, 30);
        for (int i = 0; i < 120; i++) {
            pthing *p = obj(20 + std::rand() % 60, 20 + std::rand() % 60);
            p->x = std::rand() % r.W;
            p->y = std::rand() % r.H;
            // The plain walk changes both the cursor and the object's own place, and both steer a
            // walk, so they are put back, with the same seed, before place_in_area runs.
            int px = desk.px, py = desk.py, x = p->x, y = p->y;
            unsigned seed = static_cast<unsigned>(std::rand());
            std::srand(seed);
            int want = plain_place(p, r.W, r.H, nullptr);
            int wx = p->x, wy = p->y, wpx = desk.px, wpy = desk.py;
            desk.px = px;
            desk.py = py;
            p->x = x;
            p->y = y;
            std::srand(seed);
            ASSERT_EQ(place_in_area(p, r.W, r.H, nullptr), want) << r.W << " " << i;
            ASSERT_EQ(p->x, wx);
            ASSERT_EQ(p->y, wy);
            ASSERT_EQ(desk.px, wpx);
            ASSERT_EQ(desk.py, wpy);
            fallbacks += want == 0;
        }
    }
    EXPECT_GT(fallbacks, 0); /* the crowd was crowded enough to reach the fallback */
}

/* Filling a Presence window places its records many at a time over one
   look at the area: each lands exactly where placing them one after
   another with the plain walk lands it, the later ones stepping around
   the earlier, an object of another area in the batch included. */
TEST_F(Desktop, PlacingManyAtOnceMatchesPlacingOneAfterAnother) {
    std::srand(11);
    struct row {
        int W, H, crowd, batch;
    } rows[] = {{300, 300, 150, 300}, {900, 700, 40, 200}};
    int fallbacks = 0;
    for (const row &r : rows) {
        SCOPED_TRACE(r.W);
        rm_all_pthings();
        desk_reset();
        locale_rec loc = {};
        pthing *window = at(500, 500, r.W, r.H, PT_PRESENT);
        window->kind = PT_LOCALE;
        loc.thing = window;
        // Sized once for crowd and batch together: the objects keep pointers to the elements,
        // which a growing vector would move.
        std::vector<coin_rec> coins(static_cast<size_t>(r.crowd + r.batch));
        auto coin_at = [&](int i, int x, int y) {
            pthing *c = at(x, y, 30 + std::rand() % 40, 20 + std::rand() % 50, PT_IN_LOCALE);
            c->kind = PT_COIN;
            coins[static_cast<size_t>(i)].locale = &loc;
            c->data = &coins[static_cast<size_t>(i)];
            return c;
        };
        for (int i = 0; i < r.crowd; i++) coin_at(i, std::rand() % (r.W + 100) - 50, std::rand() % r.H);
        std::vector<pthing *> batch;
        for (int i = 0; i < r.batch; i++)
            batch.push_back(i % 50 == 7 ? at(0, 0, 40, 40) : coin_at(r.crowd + i, 0, 0)); /* unplaced */

        int px = desk.px, py = desk.py;
        unsigned seed = static_cast<unsigned>(std::rand());
        std::srand(seed);
        std::vector<int> want;
        int found = 0;
        // Each object placed here is an obstacle for the later ones, and those still waiting take
        // part at (0, 0). Objects outside the locale use the desktop's size, but all share one
        // cursor.
        for (pthing *p : batch) {
            bool inside = p->flags & PT_IN_LOCALE;
            found += plain_place(p, inside ? r.W : desk.W, inside ? r.H : desk.H, inside ? &loc : nullptr);
            want.insert(want.end(), {p->x, p->y});
        }
        int wpx = desk.px, wpy = desk.py;
        for (pthing *p : batch) p->x = p->y = 0;
        desk.px = px;
        desk.py = py;
        std::srand(seed);
        EXPECT_EQ(place_pthings(batch.data(), batch.size()), found);
        for (size_t i = 0; i < batch.size(); i++) {
            ASSERT_EQ(batch[i]->x, want[2 * i]) << i;
            ASSERT_EQ(batch[i]->y, want[2 * i + 1]) << i;
        }
        EXPECT_EQ(desk.px, wpx);
        EXPECT_EQ(desk.py, wpy);
        fallbacks += static_cast<int>(batch.size()) - found;
        rm_all_pthings();
    }
    EXPECT_GT(fallbacks, 0);
}

// With 62 across and a size of 60, any step takes the cursor past the edge and back to 4, exactly
// onto the object there. The centres coincide, so no shrinking of the reach frees the spot and the
// walk runs out.
TEST_F(Desktop, EndlessCollisionsFallBackToARandomSpot) {
    struct row {
        int W, H, size;
    } rows[] = {{62, 63, 60}, {50, 50, 60}, {60, 60, 60}};
    for (auto &r : rows) {
        SCOPED_TRACE(r.W);
        rm_all_pthings();
        desk_reset();
        at(4, 4, r.size, r.size); /* sits exactly where every candidate lands */
        pthing *p = obj(r.size, r.size);
        p->x = p->y = 4;
        desk.px = desk.py = 4;
        EXPECT_EQ(place_in_area(p, r.W, r.H, nullptr), 0);
        // With room left the spot is random below the spare space: for 62 by 63, x is 0 or 1 and y
        // is 0 to 2.
        if (r.W > r.size) {
            EXPECT_GE(p->x, 0);
            EXPECT_LT(p->x, r.W - r.size);
            EXPECT_LT(p->y, r.H - r.size);
        } else {
            /* No room: the object keeps to the area's corner. */
            EXPECT_EQ(p->x, 0);
            EXPECT_EQ(p->y, 0);
        }
        EXPECT_EQ(desk.px, p->x);
        EXPECT_EQ(desk.py, p->y);
    }
}

TEST_F(Desktop, ExtentLeavesOutPresenceWindows) {
    at(10, 20, 30, 40);
    at(700, 5, 50, 50);
    at(2000, 3000, 400, 300, PT_PRESENT);
    int r = -1, b = -1;
    desk_extent(&r, &b);
    // The right edge is 700 + 50 and the bottom edge 20 + 40, from different objects; the Presence
    // window would have given 2400 and 3300.
    EXPECT_EQ(r, 750);
    EXPECT_EQ(b, 60);
}

TEST_F(Desktop, RemoveTwiceFindAndContainer) {
    int w1, w2;
    pthing *a = pthing_new(&w1, PT_ID);
    pthing *b = pthing_new(&w2, PT_COIN);
    EXPECT_EQ(desk.count, 2);
    EXPECT_EQ(find_pthing(&w2), b);
    EXPECT_EQ(find_pthing(nullptr), nullptr);

    locale_rec loc = {};
    nym_rec n = {};
    n.locale = &loc;
    a->data = &n;
    EXPECT_EQ(pthing_container(a), &loc);
    EXPECT_EQ(pthing_container(b), nullptr); /* no data */
    // A locale has no container of its own, even with its data set.
    pthing l = {PT_LOCALE, nullptr, 0, 0, 0, 0, &loc, 0};
    EXPECT_EQ(pthing_container(&l), nullptr);

    EXPECT_EQ(rm_pthing(a), 1);
    EXPECT_EQ(desk.count, 1);
    EXPECT_TRUE(record_take(REC_ERROR).empty());
    EXPECT_EQ(rm_pthing(a), 0); /* compared by address only, never read */
    EXPECT_EQ(record_take(REC_ERROR), std::vector<std::string>{"rm_pthing: not found"});
    EXPECT_EQ(desk.count, 1);
    EXPECT_EQ(find_pthing(&w1), nullptr);
}

// The sum x + y decides, so (5, -5) counts as no position just like (0, 0).
TEST(Position, SumZeroMeansNone) {
    EXPECT_TRUE(no_position(0, 0));
    EXPECT_TRUE(no_position(5, -5));
    EXPECT_FALSE(no_position(0, 1));
}

} // namespace
