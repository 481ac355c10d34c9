/* Finding another process's windows from outside (tests, tesk_ready). */
#include "winfind_win32.h"

#include <cstring>

namespace {

// Carries one search through EnumWindows, which passes its callback a single value. winfind fills
// in the filters and the caller's pick, winfind_each applies them to each top-level window, and
// the answer comes back in found. The other two searches only supply a pick, one looking for a
// control id and one for text. The record and the pick need to live only until EnumWindows
// returns.
struct winfind_run {
    DWORD pid;
    bool dialogs;
    const std::function<HWND(HWND)> *pick;
    HWND found;
};

BOOL CALLBACK winfind_each(HWND w, LPARAM lp) {
    winfind_run *r = reinterpret_cast<winfind_run *>(lp);
    DWORD owner = 0;
    GetWindowThreadProcessId(w, &owner);
    if (r->pid && owner != r->pid) return TRUE;
    if (r->dialogs) {
        char c[16] = "";
        GetClassNameA(w, c, sizeof c);
        // "#32770" is the window class of system dialog boxes. Returning TRUE moves on to the next
        // window.
        if (strcmp(c, "#32770") != 0 || !IsWindowVisible(w)) return TRUE;
    }
    r->found = (*r->pick)(w);
    // FALSE ends the walk, so the first window picked wins.
    return r->found == nullptr;
}

std::string winfind_text(HWND w) {
    char t[1024] = "";
    GetWindowTextA(w, t, sizeof t);
    return t;
}

} // namespace

HWND winfind(DWORD pid, bool dialogs, const std::function<HWND(HWND)> &pick) {
    winfind_run r = {pid, dialogs, &pick, nullptr};
    EnumWindows(winfind_each, reinterpret_cast<LPARAM>(&r));
    return r.found;
}

HWND winfind_holding(DWORD pid, int id, bool any) {
    return winfind(pid, !any, [&](HWND w) -> HWND {
        if (GetDlgItem(w, id)) return w;
        // Only direct children are tried, and only with any; otherwise the loop starts at null and
        // never runs.
        for (HWND k = any ? GetWindow(w, GW_CHILD) : nullptr; k; k = GetWindow(k, GW_HWNDNEXT))
            if (GetDlgItem(k, id)) return k;
        return nullptr;
    });
}

HWND winfind_saying(DWORD pid, const std::string &words, bool whole, std::string *text) {
    return winfind(pid, true, [&](HWND w) -> HWND {
        struct said {
            const std::string *words;
            bool whole;
            std::string text;
            bool found;
        } s = {&words, whole, "", false};
        EnumChildWindows(
            w,
            [](HWND child, LPARAM lp) -> BOOL {
                said *s = reinterpret_cast<said *>(lp);
                std::string t = winfind_text(child);
                // Without whole, empty words match the first child control.
                if (s->whole ? t != *s->words : t.find(*s->words) == std::string::npos) return TRUE;
                s->text = t;
                s->found = true;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&s));
        if (!s.found) return nullptr;
        if (text) *text = s.text;
        return w;
    });
}
