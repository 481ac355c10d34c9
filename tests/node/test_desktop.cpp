/*
 * Desktop objects without windows: the list, the container of an object,
 * automatic placement with its collision walk and the desktop extent.
 */
#include <gtest/gtest.h>

#include "node/economy/records.h"
#include "node/work/desktop.h"
#include "tests/support/record.h"

namespace {

class Desktop : public ::testing::Test {
protected:
    void SetUp() override {
        desk_reset();
        record_clear_all();
    }
    void TearDown() override { rm_all_pthings(); }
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
    EXPECT_EQ(place_in_area(a, 800, 600, nullptr), 1);
    EXPECT_EQ(a->x, 90);
    EXPECT_EQ(a->y, 100);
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
    EXPECT_EQ(place_in_area(q, 200, 200, &loc), 1);
    EXPECT_EQ(q->x, 80);
    EXPECT_EQ(q->y, 80);
}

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

TEST(Position, SumZeroMeansNone) {
    EXPECT_TRUE(no_position(0, 0));
    EXPECT_TRUE(no_position(5, -5));
    EXPECT_FALSE(no_position(0, 1));
}

} // namespace
