/*
 * The trace family's lines, read from the native sink. Built twice: once
 * with the node's line size and once with vantry's (EXPECT_BUFSIZE).
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/trace.h"
#include "tests/support/record.h"

namespace {

std::vector<std::string> traced() { return record_take(REC_TRACE); }

TEST(Trace, BufferSizeIsThePrograms) { EXPECT_EQ(trace_bufsize, static_cast<size_t>(EXPECT_BUFSIZE)); }

TEST(Trace, Formats) {
    record_clear_all();
    trace_str("spend");
    trace_str_int("grow", 24);
    trace_str_int_int("pair", -1, 7);
    trace_str_str("send_coin", "gold");
    trace_str_str_str("a", "b", "c");
    EXPECT_EQ(traced(), (std::vector<std::string>{"spend\n", "grow 24\n", "pair -1 7\n", "send_coin gold\n", "a b c\n"}));
}

TEST(Trace, LastErrorAddsTheSystemText) {
    record_clear_all();
    errno = ENOENT;
    trace_last_error("save dialog");
    EXPECT_EQ(traced(), (std::vector<std::string>{std::string("save dialog: ") + strerror(ENOENT) + "\n"}));
}

/* A line longer than the buffer is cut to fit and still ends the line. */
TEST(Trace, LongLineIsCutNeverOverflows) {
    record_clear_all();
    std::string fits(trace_bufsize - 2, 'x');
    std::string over(trace_bufsize * 3, 'y');
    trace_str(fits.c_str());
    trace_str(over.c_str());
    trace_str_str(over.c_str(), "tail");
    auto lines = traced();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], fits + "\n");
    EXPECT_EQ(lines[1], std::string(trace_bufsize - 2, 'y') + "\n");
    EXPECT_EQ(lines[2].size(), trace_bufsize - 1);
    EXPECT_EQ(lines[2].back(), '\n');
}

TEST(Trace, FormatEdgeSizes) {
    char buf[4];
    EXPECT_EQ(trace_format(buf, sizeof buf, "%s", "ab\n"), 3u);
    EXPECT_STREQ(buf, "ab\n");
    EXPECT_EQ(trace_format(buf, sizeof buf, "%s", "abcdef"), 3u);
    EXPECT_STREQ(buf, "ab\n");
    char one[1] = {'z'};
    EXPECT_EQ(trace_format(one, 1, "%s", "abc"), 0u);
    EXPECT_EQ(one[0], '\0');
    EXPECT_EQ(trace_format(one, 0, "%s", "abc"), 0u);
}

} // namespace
