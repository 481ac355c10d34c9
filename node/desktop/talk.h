/*
 * The typing protocol of the own talk window, without windows: what one
 * change of the edit control's text sends to the locale. Every keystroke
 * goes out at once: one character, the byte 8 for a deletion, CR LF for
 * Enter; text that arrives several characters at once (a paste) goes out
 * line by line. Portable.
 */
#ifndef NODE_DESKTOP_TALK_H
#define NODE_DESKTOP_TALK_H

#include <string>
#include <vector>

/* The edit's line count, text length and last line's length after the
   previous change; all 0 for a new talk window. */
struct talk_state {
    int lines, length, last_len;
};

/* The utterances one change sends, in order, given the whole text (lines
   end in CR LF) and the line holding the caret; updates *st. A paste into
   an empty window sends all of it, from the first line. */
std::vector<std::string> talk_typed(const std::string &text, int caret_line, talk_state *st);

/* The edit's lines cut from its text, each at most 1024 characters. */
std::vector<std::string> talk_lines(const std::string &text);

#endif
