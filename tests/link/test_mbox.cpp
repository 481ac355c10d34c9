/*
 * The thread-holding queue and the session id.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include "common/platform.h"
#include "node/link/mbox.h"

namespace {

TEST(Mbox, RingOfThreeTakesTwo) {
    mbox m = {};
    ASSERT_EQ(mbox_init(&m, 3), 1);
    EXPECT_EQ(mbox_valid(&m), 1);
    int a, b, c;
    EXPECT_EQ(mbox_put(&m, &a), 1);
    EXPECT_EQ(mbox_put(&m, &b), 1);
    EXPECT_EQ(mbox_put(&m, &c), 0);
    EXPECT_EQ(m.overflow, 1);
    EXPECT_EQ(mbox_count(&m), 2);
    EXPECT_EQ(mbox_get(&m, false), &a);
    EXPECT_EQ(mbox_put(&m, &c), 1); /* room again, around the ring */
    EXPECT_EQ(mbox_get(&m, false), &b);
    EXPECT_EQ(mbox_get(&m, false), &c);
    EXPECT_EQ(mbox_get(&m, false), nullptr); /* nothing, no waiting */
    EXPECT_EQ(mbox_count(&m), 0);
    mbox_release(&m);
    EXPECT_EQ(mbox_count(&m), -1);
    EXPECT_EQ(mbox_put(&m, &a), 0);
}

struct consumer_state {
    mbox *m;
    std::atomic<int> taken{0};
    std::promise<void> done;
};

void consume(void *arg) {
    consumer_state *s = static_cast<consumer_state *>(arg);
    while (mbox_get(s->m, true)) s->taken++;
    s->done.set_value();
}

TEST(Mbox, ConsumerEndsOnTheEmptyMessage) {
    mbox m = {};
    ASSERT_EQ(mbox_init(&m, 128), 1);
    consumer_state s;
    s.m = &m;
    ASSERT_EQ(mbox_spawn(&m, consume, &s), 1);
    EXPECT_TRUE(m.running);
    int x;
    for (int i = 0; i < 50; i++) mbox_put(&m, &x);
    EXPECT_EQ(mbox_stop(&m), 1);
    ASSERT_EQ(s.done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(s.taken, 50);
    EXPECT_EQ(mbox_valid(&m), 0);
    EXPECT_FALSE(m.running);
    EXPECT_EQ(mbox_stop(&m), 0);
    /* A new init makes it valid again (and frees the old ring). */
    EXPECT_EQ(mbox_init(&m, 4), 1);
    EXPECT_EQ(mbox_count(&m), 0);
    mbox_release(&m);
}

TEST(Session, IdFromTheClock) {
    plat_time t = {2026, 12, 2, 15, 13, 45, 30, 500};
    EXPECT_EQ(vorn_session_id(&t), 0x0D1482A0u);
    for (unsigned ms = 0; ms < 1000; ms += 37) {
        t.ms = static_cast<uint16_t>(ms);
        uint32_t id = vorn_session_id(&t);
        EXPECT_EQ(id % 16, 0u);
        EXPECT_LT(id, 0x10000000u);
    }
}

} // namespace
