/* Presence windows. */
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

// Swaps a locale's object between its small icon window and a full Presence window that holds the
// windows of its coins and nyms. Opening shows the first records at once and queues the rest in
// fills, which presence_fill_more works off in short time slices. Closing hands those windows back
// to the main window and makes the icon anew. The window procedure keeps the object's rectangle
// current and passes mouse input and commands on, while a close request goes to a worker as a
// leave.
template <typename F> static void each_record(Llist *l, F f) {
    llist_each(l, [&](void *d) { f(*static_cast<pthing **>(d), d); }); /* every record starts with its object */
}

/* The window's outer rectangle into the object (screen coordinates). */
static void take_rect(pthing *p) {
    RECT r;
    if (!GetWindowRect(hwnd_of(p), &r)) return;
    p->x = r.left;
    p->y = r.top;
    p->cx = r.right - r.left;
    p->cy = r.bottom - r.top;
}

/* The rectangle of the last visit, or 300 by 300 around the cursor. */
static void presence_rect(pthing *p, const locale_rec *r) {
    POINT c;
    GetCursorPos(&c);
    // A saved place whose x + y is 0 or less counts as none, so a record still at 0, 0 opens
    // around the cursor.
    if (r->win_x + r->win_y > 0) {
        p->x = r->win_x;
        p->y = r->win_y;
        p->cx = r->win_cx;
        p->cy = r->win_cy;
    } else {
        // The corner is held at 0 or above: a cursor at 400, 100 gives 250, 0.
        p->x = c.x - 150 < 0 ? 0 : c.x - 150;
        p->y = c.y - 150 < 0 ? 0 : c.y - 150;
        p->cx = p->cy = 300;
    }
    // A saved rectangle may come from a larger screen, so it is fitted to the present one before
    // use.
    RECT want = {p->x, p->y, p->x + p->cx, p->y + p->cy}, at = screen_clamp(want);
    p->x = at.left;
    p->y = at.top;
    p->cx = at.right - at.left;
    p->cy = at.bottom - at.top;
    log_appendf("cx %d cy %d tx %d ty %d\n", static_cast<int>(c.x), static_cast<int>(c.y), static_cast<int>(p->x),
                static_cast<int>(p->y));
}

/* ---- Filling a Presence window -------------------------------------------------- */

/* The records come in slices (node/desktop/fill.h): the windows' part. */
static std::vector<presence_fill> fills;

static void show_in_window(pthing *t, HWND w) {
    // The parent changes first, because a child window's position counts from its parent's client
    // area.
    SetParent(hwnd_of(t), w);
    move_pthing(t, t->x, t->y);
}

/* Shows records of the fill while the slice has room; false when every
   record is shown or the locale is no longer entered. */
static bool fill_step(presence_fill &f, slice &s) {
    for (;;) {
        std::vector<fill_item> next = fill_next(f);
        if (next.empty()) return false;
        HWND w = hwnd_of(locale_held(f.locale)->thing);
        for (const fill_item &i : next) {
            show_in_window(i.thing, w);
            // Marked before the slice is tested, so a fill cut short goes on after this record. If
            // it was the last one, the next call finds nothing more and ends the fill.
            fill_shown(f, i);
            if (!slice_more(s)) return true;
        }
    }
}

bool presence_filling() { return !fills.empty(); }

bool presence_fill_more(int budget_ms) {
    if (fills.empty()) return false;
    slice s = slice_of_ms(budget_ms);
    // Just the oldest fill is worked on. The call returns true even when that fill ends here, and
    // false once none was waiting, so a caller can repeat it until false.
    if (!fill_step(fills.front(), s)) fills.erase(fills.begin());
    return true;
}

void ui_presence_open(pthing *p) {
    locale_rec *r = static_cast<locale_rec *>(p->data);
    move_pthing(p, 0, 0);
    // nui.modeless must not keep the handle of a window about to be destroyed.
    if (nui.modeless == hwnd_of(p)) nui.modeless = nullptr;
    DestroyWindow(hwnd_of(p));
    presence_rect(p, r);
    HWND w = CreateWindowA("Presence", r->name, PRESENCE_STYLE, p->x, p->y, p->cx, p->cy, nui.main, nullptr, nui.inst,
                           nullptr);
    // Set even when creation failed: p then holds null instead of the destroyed icon's handle, and
    // ui_presence_close tests for that.
    pthing_set_hwnd(p, w);
    if (!w) return;
    SetWindowPos(w, nullptr, 0, 0, p->cx, p->cy, SWP_NOMOVE | SWP_NOZORDER);
    // A fill left from an earlier opening is dropped, so that the locale has one fill, which
    // starts from the beginning.
    fills.erase(std::remove_if(fills.begin(), fills.end(),
                               [r](const presence_fill &f) { return f.locale.locale == r; }),
                fills.end());
    presence_fill f = {ref_of(r), {}};
    // The first records go in before the window is shown; the fill is queued just when this slice
    // ran out of room.
    slice first = slice_of_steps(FILL_AT_ONCE);
    if (fill_step(f, first)) fills.push_back(std::move(f));
    ShowWindow(w, SW_SHOWNORMAL);
    UpdateWindow(w);
}

void ui_presence_close(pthing *p) {
    locale_rec *r = static_cast<locale_rec *>(p->data);
    // Destroying a window destroys its children too, so the coins' and nyms' windows must move to
    // the main window before DestroyWindow below.
    each_record(r->coins, [](pthing *t, void *) {
        if (!t) return;
        SetParent(hwnd_of(t), nui.main);
        ShowWindow(hwnd_of(t), SW_HIDE);
    });
    each_record(r->present, [](pthing *t, void *d) {
        if (t) {
            SetParent(hwnd_of(t), nui.main);
            ShowWindow(hwnd_of(t), SW_HIDE);
        }
        ui_talk_close(static_cast<nym_rec *>(d));
    });
    if (p->hwnd) DestroyWindow(hwnd_of(p));
    HWND icon = object_window("LOCALE", nui.main);
    pthing_set_hwnd(p, icon);
    if (!icon) return;
    RECT ir;
    GetWindowRect(icon, &ir);
    // p still has the large window's size here, so the icon's own is taken before the object is
    // moved.
    p->cx = ir.right - ir.left;
    p->cy = ir.bottom - ir.top;
    move_pthing(p, p->x, p->y);
    SetDlgItemTextA(icon, IDC_LOCALE_NAME, r->name);
}

/* "Talk" toggles the current nym's talk window in an entered locale. */
static void toggle_talk(pthing *p) {
    locale_rec *r = static_cast<locale_rec *>(p->data);
    // Needs an entered locale and the current nym's own presence in it; otherwise the command does
    // nothing.
    pthing *me = (p->flags & PT_PRESENT) && current_nym ? find_presence(current_nym->name, r) : nullptr;
    if (!me) return;
    nym_rec *n = static_cast<nym_rec *>(me->data);
    if (n->talk_hwnd) {
        ui_talk_close(n);
        return;
    }
    op_request req = {};
    req.nym_a = n;
    req.locale = r;
    seal_request(req);
    // Called directly, without a worker, as the server is not asked. The request can live on the
    // stack because op_done returns when the work is done.
    op_done(DONE_OPEN_TALK, &req);
}

LRESULT CALLBACK presence_wnd_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    pthing *p = find_pthing(hwnd);
    if (follow_dpi(hwnd, msg, lparam)) return 0;
    switch (msg) {
    case WM_MOVE:
    case WM_SIZE:
        if (p) take_rect(p);
        return 0;
    case WM_CLOSE:
        /* The window goes when the server has agreed to the leave. */
        if (p) {
            op_request req = {};
            req.locale = static_cast<locale_rec *>(p->data);
            start_op(leave_locale_op, req);
        }
        // Returning 0 keeps the message from DefWindowProcA, which would destroy the window at
        // once.
        return 0;
    case WM_MOUSEMOVE: object_mouse_move(hwnd, lparam); return 0;
    case WM_COMMAND:
        // Talk is handled here because the table behind object_command has no row for it.
        if (p && LOWORD(wparam) == IDM_L_TALK) toggle_talk(p);
        else if (p) object_command(p, LOWORD(wparam));
        break;
    default:
        // The range covers press, release and double click of the left, right and middle buttons;
        // the wheel lies just above it and goes to the default.
        if (msg >= WM_LBUTTONDOWN && msg <= WM_MBUTTONDBLCLK) {
            object_mouse(hwnd, msg, wparam, lparam);
            return 0;
        }
        break;
    }
    return DefWindowProcA(hwnd, msg, wparam, lparam);
}
