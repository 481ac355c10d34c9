/* Talk windows: the own one typed into, the others shown as they type. */
#include "talk_win32.h"
#include "presence_win32.h"

#include <windowsx.h>

#include <algorithm>
#include <cstdio>
#include <vector>
#include <string>

#include "commands.h"
#include "common/screen_win32.h"
#include "desktop_win32.h"
#include "drop_win32.h"
#include "node/economy/records.h"
#include "node/link/requests.h"
#include "node/seam.h"
#include "node/ops/ops.h"
#include "node/desktop/fill.h"
#include "node/desktop/slices.h"
#include "node/desktop/talk.h"
#include "node_ids.h"
#include "node/desktop/nodefile.h"
#include "node/desktop/objects.h"
#include "objects_win32.h"
#include "shell_win32.h"

void ui_talk_close(nym_rec *n) {
    if (n->talk_hwnd) DestroyWindow(static_cast<HWND>(n->talk_hwnd));
    n->talk_hwnd = n->talk_edit = nullptr;
}

/* Talk heard while received mail is handled is gathered per talk window
   and put into its edit in one piece: each put costs about as much as the
   edit's whole text (under Wine it measures it all), so one per window
   and drain instead of one per utterance is what lets a flood of talk be
   kept up with. After the puts, talk waits three times as long as they
   took, so talk windows take at most a quarter of the window's time. */
struct talk_gathered {
    HWND talk, edit;
    std::string text;
};
static std::vector<talk_gathered> talk_gather;
static DWORD talk_rest_until;

static void edit_append(HWND e, const char *text) {
    int at = GetWindowTextLengthA(e);
    SendMessageA(e, EM_SETSEL, at, at);
    SendMessageA(e, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
}

/* Byte 8: the character before the caret goes, or the line break when the
   caret's line is empty. */
static void edit_back(HWND e) {
    DWORD s = 0, end = 0;
    SendMessageA(e, EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&end));
    LRESULT line = SendMessageA(e, EM_LINEFROMCHAR, static_cast<WPARAM>(-1), 0);
    LRESULT len = SendMessageA(e, EM_LINELENGTH, SendMessageA(e, EM_LINEINDEX, line, 0), 0);
    DWORD back = len == 0 ? 2 : 1;
    s = s >= back ? s - back : 0;
    SendMessageA(e, EM_SETSEL, s, end);
    SendMessageA(e, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
}

/* The same on gathered text, when it decides alone: false when the
   edit's own text must be asked (nothing gathered, or only a part of a
   line break). */
static bool gathered_back(std::string &t) {
    size_t n = t.size();
    if (n >= 2 && t[n - 2] == '\r' && t[n - 1] == '\n') {
        t.resize(n - 2);
        return true;
    }
    if (n == 0 || t[n - 1] == '\r' || t[n - 1] == '\n') return false;
    t.resize(n - 1);
    return true;
}

static talk_gathered *gathered_for(HWND talk, HWND edit) {
    for (talk_gathered &g : talk_gather)
        if (g.talk == talk) return &g;
    talk_gather.push_back({talk, edit, {}});
    return &talk_gather.back();
}

static void talk_put_all() {
    DWORD t0 = GetTickCount();
    std::vector<talk_gathered> all;
    all.swap(talk_gather);
    for (const talk_gathered &g : all)
        if (!g.text.empty() && IsWindow(g.edit)) edit_append(g.edit, g.text.c_str());
    DWORD took = GetTickCount() - t0;
    talk_rest_until = GetTickCount() + 3 * took;
}

void ui_talk_flush() {
    if (!talk_gather.empty()) talk_put_all();
}

/* The drain's end: gathered talk is shown unless talk is resting. */
void talk_flush_due() {
    if (!talk_gather.empty() && static_cast<LONG>(talk_rest_until - GetTickCount()) <= 0) talk_put_all();
}

/* A talk window that goes takes what was gathered for it along. */
static void talk_forget(HWND talk) {
    talk_gather.erase(std::remove_if(talk_gather.begin(), talk_gather.end(),
                                     [talk](const talk_gathered &g) { return g.talk == talk; }),
                      talk_gather.end());
}


/* The own talk window of locale r, if open. */
static HWND own_talk(locale_rec *r) {
    pthing *me = current_nym ? find_presence(current_nym->name, r) : nullptr;
    return me ? static_cast<HWND>(static_cast<nym_rec *>(me->data)->talk_hwnd) : nullptr;
}

/* A talk window opens 250 by 150 near the cursor, on the screen. Another's
   talk keeps off the own one, so what the user types stays in sight: it
   goes beside, below or above it, wherever the screen has room. */
static RECT talk_rect(nym_rec *n, locale_rec *r) {
    POINT c;
    GetCursorPos(&c);
    RECT at = {c.x - 150, c.y - 150, c.x + 100, c.y}, own, cut;
    at = screen_clamp(at);
    HWND mine = own_talk(r);
    if (!mine || mine == n->talk_hwnd || !GetWindowRect(mine, &own) || !IntersectRect(&cut, &at, &own)) return at;
    LONG cx = at.right - at.left, cy = at.bottom - at.top;
    const RECT beside[] = {{own.right, own.top, own.right + cx, own.top + cy},
                           {own.left - cx, own.top, own.left, own.top + cy},
                           {own.left, own.bottom, own.left + cx, own.bottom + cy},
                           {own.left, own.top - cy, own.left + cx, own.top}};
    for (const RECT &b : beside) {
        RECT tried = screen_clamp(b);
        if (!IntersectRect(&cut, &tried, &own)) return tried;
    }
    return at;
}

void ui_talk_open(nym_rec *n, locale_rec *r) {
    RECT at = talk_rect(n, r);
    char title[2 * NAME_LEN + 8];
    snprintf(title, sizeof title, "%s    (%s)", n->name, r->name);
    HWND w = CreateWindowA("IDtalk", title, PRESENCE_STYLE & ~WS_VISIBLE, at.left, at.top, at.right - at.left,
                           at.bottom - at.top, nui.main, nullptr, nui.inst, n);
    if (!w) return;
    ShowWindow(w, SW_SHOWNA);
    ShowWindow(w, SW_SHOWNORMAL);
    UpdateWindow(w);
    /* The own talk window is opened to be typed in: its edit takes the
       keyboard at once (showing an already shown window activates
       nothing), so the first keystrokes are not lost. */
    if (n->talk_edit && n->thing && (n->thing->flags & PT_CURRENT)) SetFocus(static_cast<HWND>(n->talk_edit));
}

void ui_talk_title(nym_rec *n, locale_rec *r) {
    char title[2 * NAME_LEN + 8];
    snprintf(title, sizeof title, "%s    (%s)", n->name, r->name);
    SetWindowTextA(static_cast<HWND>(n->talk_hwnd), title);
}

/* The presence whose talk window this is, and its locale. */
static nym_rec *talker(HWND w, locale_rec **where) {
    nym_rec *found = nullptr;
    llist_each(present_list, [&](void *d) {
        locale_rec *r = static_cast<locale_rec *>(d);
        llist_each(r->present, [&](void *q) {
            nym_rec *n = static_cast<nym_rec *>(q);
            if (!found && n->talk_hwnd == w) {
                found = n;
                *where = r;
            }
        });
    });
    return found;
}

static std::string edit_text(HWND e) {
    int n = GetWindowTextLengthA(e);
    std::string s(static_cast<size_t>(n) + 1, '\0');
    GetWindowTextA(e, &s[0], n + 1);
    s.resize(static_cast<size_t>(n));
    return s;
}

/* Every change of the own talk text goes out as the typing protocol says;
   the caret ends at the end of the text. */
static void talk_changed(nym_rec *n, locale_rec *r) {
    HWND e = static_cast<HWND>(n->talk_edit);
    int caret_line = static_cast<int>(SendMessageA(e, EM_LINEFROMCHAR, static_cast<WPARAM>(-1), 0));
    std::string text = edit_text(e);
    SendMessageA(e, EM_SETSEL, text.size(), text.size());
    talk_state st = {n->talk_state[0], n->talk_state[1], n->talk_state[2]};
    std::vector<std::string> said = talk_typed(text, caret_line, &st);
    n->talk_state[0] = st.lines;
    n->talk_state[1] = st.length;
    n->talk_state[2] = st.last_len;
    for (const std::string &u : said) vorn_say_at_locale(current_nym ? current_nym->name : n->name, r->name, u.c_str());
}

static void talk_create(HWND w, nym_rec *n) {
    n->talk_hwnd = w;
    DWORD ro = n->thing && (n->thing->flags & PT_CURRENT) ? 0 : ES_READONLY;
    n->talk_edit = CreateWindowA("EDIT", "",
                                 WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE |
                                     ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_WANTRETURN | ro,
                                 0, 0, 0, 0, w, nullptr, nui.inst, nullptr);
    n->talk_state[0] = n->talk_state[1] = n->talk_state[2] = 0;
}

LRESULT CALLBACK talk_wnd_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    locale_rec *r = nullptr;
    nym_rec *n = msg == WM_CREATE ? nullptr : talker(hwnd, &r);
    bool own = n && n->thing && (n->thing->flags & PT_CURRENT);
    if (follow_dpi(hwnd, msg, lparam)) return 0;
    switch (msg) {
    case WM_CREATE:
        talk_create(hwnd, static_cast<nym_rec *>(reinterpret_cast<CREATESTRUCTA *>(lparam)->lpCreateParams));
        return 0;
    case WM_SIZE:
        if (n && n->talk_edit) {
            int w = LOWORD(lparam), h = HIWORD(lparam);
            HWND e = static_cast<HWND>(n->talk_edit);
            SetWindowPos(e, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_SHOWWINDOW);
            RECT fr;
            SendMessageA(e, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&fr));
            fr.right = w - 15;
            fr.bottom = h - 15;
            SendMessageA(e, EM_SETRECT, 0, reinterpret_cast<LPARAM>(&fr));
        }
        return 0;
    case WM_CLOSE:
        if (n) n->talk_hwnd = n->talk_edit = nullptr;
        break;
    case WM_DESTROY: talk_forget(hwnd); break;
    case WM_SETFOCUS:
        if (own && n->talk_edit) SetFocus(static_cast<HWND>(n->talk_edit));
        return 0;
    case WM_COMMAND:
        if (own && HIWORD(wparam) == EN_CHANGE && reinterpret_cast<HWND>(lparam) == n->talk_edit) talk_changed(n, r);
        break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK: object_mouse(hwnd, msg, wparam, lparam); return 0; /* ends a coin pick */
    default: break;
    }
    return DefWindowProcA(hwnd, msg, wparam, lparam);
}

void ui_talk_show(nym_rec *n, locale_rec *r, const char *u) {
    if (!r->thing || !(r->thing->flags & PT_PRESENT)) return;
    if (!n->talk_hwnd) {
        ui_talk_open(n, r);
        ShowWindow(hwnd_of(r->thing), SW_SHOWNORMAL);
        UpdateWindow(hwnd_of(r->thing));
    }
    HWND e = static_cast<HWND>(n->talk_edit);
    if (!e) return;
    talk_gathered *g = gathered_for(static_cast<HWND>(n->talk_hwnd), e);
    if (u[0] != '\b') {
        g->text += u;
        return;
    }
    if (gathered_back(g->text)) return;
    ui_talk_flush(); /* the edit's text whole before it is asked */
    edit_back(e);
}
