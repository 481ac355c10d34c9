/*
 * The typing protocol of the own talk window: what each change of the
 * text sends, replayed over a sequence of texts as the edit control would
 * hold them after each keystroke or paste.
 */
#include <gtest/gtest.h>

#include "node/desktop/talk.h"

namespace {

using said = std::vector<std::string>;

struct step {
    std::string text;
    int caret_line;
    said sends;
};

void replay(const std::vector<step> &steps) {
    talk_state st = {0, 0, 0};
    for (const step &s : steps) EXPECT_EQ(talk_typed(s.text, s.caret_line, &st), s.sends) << "after \"" << s.text << "\"";
}

TEST(Talk, KeystrokesBackspaceAndEnter) {
    replay({
        {"h", 0, {"h"}},
        {"hi", 0, {"i"}},
        {"h", 0, {"\b"}},
        {"h\r\n", 1, {"\r\n"}},
        {"h", 0, {"\b"}}, /* the line break deleted */
        {"h\r\n", 1, {"\r\n"}},
        {"h\r\nx", 1, {"x"}},
    });
}

TEST(Talk, PastesGoOutLineByLine) {
    replay({
        {"ab", 0, {"ab"}}, /* two at once: one utterance with both */
        {"abcd\r\nef\r\ngh", 2, {"cd\r\n", "ef\r\n", "gh\r\n"}},
    });
    /* Into an empty window: all of it, from the first line. */
    replay({{"one\r\ntwo", 1, {"one\r\n", "two\r\n"}}});
    replay({{"abc", 0, {"abc\r\n"}}});
}

TEST(Talk, EditsAboveTheLastLineSendNothing) {
    talk_state st = {0, 0, 0};
    talk_typed("abcd\r\nef", 1, &st);
    EXPECT_EQ(talk_typed("abXcd\r\nef", 0, &st), said{});
    EXPECT_EQ(st.lines, 2);
    EXPECT_EQ(st.length, 9);
    EXPECT_EQ(talk_typed("abXcd\r\nefg", 1, &st), said{"g"});
}

TEST(Talk, LinesAreCutAt1024) {
    std::string long_line(1500, 'x');
    auto lines = talk_lines("a\r\n" + long_line);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "a");
    EXPECT_EQ(lines[1].size(), 1024u);
}

} // namespace
