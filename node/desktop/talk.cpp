/* The typing protocol; portable. */
#include "talk.h"

#include <algorithm>

static const size_t TALK_LINE = 1024;

/* Start offsets of every line of text. */
static std::vector<size_t> line_starts(const std::string &text) {
    std::vector<size_t> at{0};
    for (size_t i = 0; i < text.size(); i++)
        if (text[i] == '\n') at.push_back(i + 1);
    return at;
}

/* Line k's text without its line break. */
static std::string line_text(const std::string &text, const std::vector<size_t> &at, size_t k) {
    size_t from = at[k], to = k + 1 < at.size() ? at[k + 1] : text.size();
    while (to > from && (text[to - 1] == '\n' || text[to - 1] == '\r')) to--;
    return text.substr(from, std::min(to - from, TALK_LINE));
}

std::vector<std::string> talk_lines(const std::string &text) {
    std::vector<size_t> at = line_starts(text);
    std::vector<std::string> out;
    for (size_t k = 0; k < at.size(); k++) out.push_back(line_text(text, at, k));
    return out;
}

/* The line that holds character i; before the text: the first. */
static size_t line_of(const std::vector<size_t> &at, long i) {
    if (i < 0) return 0;
    return static_cast<size_t>(std::upper_bound(at.begin(), at.end(), static_cast<size_t>(i)) - at.begin()) - 1;
}

std::vector<std::string> talk_typed(const std::string &text, int caret_line, talk_state *st) {
    std::vector<size_t> at = line_starts(text);
    int lines = static_cast<int>(at.size());
    std::string last = line_text(text, at, at.size() - 1);
    int m = static_cast<int>(last.size()), t = static_cast<int>(text.size());
    talk_state was = *st;
    *st = {lines, t, m};
    std::vector<std::string> out;
    if (t - was.length >= 3) {
        size_t first = line_of(at, static_cast<long>(was.length) - 1);
        std::string head = line_text(text, at, first);
        size_t skip = was.length > static_cast<int>(at[first]) ? was.length - at[first] : 0;
        out.push_back((skip < head.size() ? head.substr(skip) : std::string()) + "\r\n");
        for (size_t k = first + 1; k < at.size(); k++) out.push_back(line_text(text, at, k) + "\r\n");
        return out;
    }
    if (caret_line < lines - 1) return out;
    bool shorter = was.lines > lines || (was.lines == lines && was.last_len > m);
    /* Two characters at once on the last line (a short paste) go out
       together: sending only the last would lose the other. */
    size_t grew = !shorter && t - was.length == 2 && m >= 2 ? 2 : 1;
    if (shorter) out.push_back("\b");
    else if (m == 0) out.push_back("\r\n");
    else out.push_back(last.substr(last.size() - grew));
    return out;
}
