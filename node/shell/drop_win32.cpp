/* Carrying, dropping and coin picking with the mouse. */
#include "drop_win32.h"

#include <windowsx.h>

#include <cstdio>
#include <cstring>

#include "node/seam.h"
#include "desktop_win32.h"
#include "node/desktop/drop.h"
#include "node/economy/records.h"
#include "node/reputation/pick.h"
#include "node/desktop/nodefile.h"
#include "node/desktop/objects.h"
#include "objects_win32.h"
#include "node/ops/ops.h"
#include "commands.h"
#include "common/screen_win32.h"
#include "shell_win32.h"

namespace {

/* One drag at a time. */
struct drag_state {
    bool dragging;
    pthing *p;
    HWND w;               /* its window: an object erased meanwhile is found gone */
    int start_x, start_y; /* in the parent's client coordinates */
    POINT last;           /* the cursor on the screen */
};

/* One pick at a time. */
struct pick_state {
    bool picking;
    Llist *coins;
    double total;
    HWND total_win;
};

drag_state drag;
pick_state pick;


POINT on_screen(HWND w, LPARAM lparam) {
    POINT pt = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
    ClientToScreen(w, &pt);
    return pt;
}

void set_cursor(LPCSTR which) { SetCursor(LoadCursorA(nullptr, which)); }

/* ---- Carrying ------------------------------------------------------------------ */

/* The window leaves its parent and follows the cursor over the whole
   screen, from the place it had. */
void start_drag(pthing *p, POINT cursor) {
    HWND w = hwnd_of(p);
    SetCapture(w);
    drag.dragging = true;
    drag.p = p;
    drag.w = w;
    drag.start_x = p->x;
    drag.start_y = p->y;
    drag.last = cursor;
    set_cursor(reinterpret_cast<LPCSTR>(IDC_CROSS));
    move_pthing(p, p->x, p->y);
    RECT r;
    GetWindowRect(w, &r);
    SetParent(w, nullptr);
    p->x = r.left;
    p->y = r.top;
    SetWindowPos(w, HWND_TOP, p->x, p->y, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
}

/* The carried object, unless it was erased while carried (a notice may
   take a coin away): then the drag just ends. */
pthing *carried() {
    if (drag.dragging && find_pthing(drag.w) == drag.p) return drag.p;
    drag.dragging = false;
    drag.p = nullptr;
    return nullptr;
}

void follow_cursor(POINT cursor) {
    pthing *p = carried();
    if (!p) return;
    p->x += cursor.x - drag.last.x;
    p->y += cursor.y - drag.last.y;
    drag.last = cursor;
    SetWindowPos(hwnd_of(p), HWND_TOP, p->x, p->y, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    set_cursor(reinterpret_cast<LPCSTR>(IDC_CROSS));
}

/* ---- The total window and the pick --------------------------------------------- */

/* The total as the window shows it. */
static int total_text(char *text, size_t size) {
    int n = snprintf(text, size, "%10.2f", pick.total);
    return n < 0 ? 0 : n >= static_cast<int>(size) ? static_cast<int>(size) - 1 : n;
}

/* The total window's rectangle near the cursor: as large as its text in
   the font it paints with (any scale), above the cursor and clear of it,
   inside the work area. */
static RECT total_rect(HWND w, POINT cursor) {
    char text[64];
    int n = total_text(text, sizeof text);
    SIZE ext = {80, 20};
    HDC dc = GetDC(w);
    if (dc) {
        GetTextExtentPoint32A(dc, text, n, &ext);
        ReleaseDC(w, dc);
    }
    RECT r = {0, 0, ext.cx, ext.cy};
    AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongA(w, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongA(w, GWL_EXSTYLE)));
    LONG cx = r.right - r.left, cy = r.bottom - r.top;
    RECT at = {cursor.x - 35, cursor.y - 10 - cy, cursor.x - 35 + cx, cursor.y - 10};
    at = screen_clamp(at);
    if (PtInRect(&at, cursor)) { /* at the top edge: below the cursor, so clicks reach what is under it */
        RECT below = {at.left, cursor.y + 20, at.right, cursor.y + 20 + cy};
        at = screen_clamp(below);
    }
    return at;
}

void follow_with_total(POINT cursor) {
    if (!pick.total_win) return;
    RECT r = total_rect(pick.total_win, cursor);
    SetWindowPos(pick.total_win, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOACTIVATE);
}

/* The total is painted in the window's own WM_PAINT, so it survives the
   window being covered; a change sizes the window for the new text and
   asks for a repaint. */
void draw_total() {
    if (!pick.total_win) return;
    POINT c;
    GetCursorPos(&c);
    follow_with_total(c);
    InvalidateRect(pick.total_win, nullptr, TRUE);
    UpdateWindow(pick.total_win);
}

void paint_total(HWND w) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    char text[64];
    int n = total_text(text, sizeof text);
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkColor(dc, RGB(0, 0, 0));
    TextOutA(dc, 0, 0, text, n);
    EndPaint(w, &ps);
}

/* The pick's end: the nym clicked, or none (a locale or a talk window). */
void end_pick(nym_rec *chosen) {
    if (pick.total_win) DestroyWindow(pick.total_win);
    pick.total_win = nullptr;
    pick.picking = false;
    Llist *coins = pick.coins;
    pick.coins = nullptr;
    set_cursor(reinterpret_cast<LPCSTR>(IDC_ARROW));
    pick_done(chosen ? chosen->name : nullptr, coins);
}

void pick_click(pthing *p) {
    if (!p) return;
    if (p->kind == PT_COIN) {
        coin_rec *c = static_cast<coin_rec *>(p->data);
        list_put(pick.coins, new_coin_ref(c)); /* the same coin may count twice */
        pick.total += c->amount;
        draw_total();
    } else if (p->kind == PT_ID) {
        end_pick(static_cast<nym_rec *>(p->data));
    } else if (p->kind == PT_LOCALE) {
        end_pick(nullptr);
    }
}

/* ---- The drop -------------------------------------------------------------------- */

int class_of(const pthing *p) {
    switch (p->kind) {
    case PT_ID: return DRAG_ID;
    case PT_LOCALE: return DRAG_LOC;
    case PT_COIN: return DRAG_COIN;
    default: error_box("bad obj type"); return 0;
    }
}

/* The Presence window of the locale that holds p, or null. */
pthing *home_of(const pthing *p) {
    if (!(p->flags & PT_IN_LOCALE)) return nullptr;
    locale_rec *l = pthing_container(p);
    return l && l->thing && (l->thing->flags & PT_PRESENT) ? l->thing : nullptr;
}

/* What lies under the drop point: the last of each sort, skipping the
   carried object, hidden windows and the current nym's own figure. */
struct under_found {
    unsigned sorts;
    pthing *coin, *locale, *nym;
};

under_found look_under(const pthing *carried, POINT at, bool into_presence) {
    under_found u = {};
    for (pthing *q = pthing_at(nullptr, at.x, at.y); q; q = pthing_at(q, at.x, at.y)) {
        if (q == carried || !IsWindowVisible(hwnd_of(q))) continue;
        if (q->kind == PT_COIN) {
            u.coin = q;
            u.sorts |= UNDER_COIN;
        } else if (q->kind == PT_LOCALE && !into_presence && !(q->flags & PT_PRESENT)) {
            u.locale = q;
            u.sorts |= UNDER_LOCALE;
        } else if (q->kind == PT_ID && q->data != current_nym) {
            u.nym = q;
            u.sorts |= UNDER_NYM;
        }
    }
    return u;
}

HWND holder_window(drop_holder h, const pthing *p, const pthing *home, const pthing *target) {
    switch (h) {
    case HOLD_HOME: return home ? hwnd_of(home) : nui.main;
    case HOLD_TARGET: return target ? hwnd_of(target) : nui.main;
    case HOLD_CONTAINER: {
        const pthing *c = home_of(p);
        return c ? hwnd_of(c) : nui.main;
    }
    case HOLD_MAIN:
    default: return nui.main;
    }
}

/* The carried window's corner in w's client coordinates. */
POINT drop_position(const pthing *p, HWND w) {
    POINT pt = {p->x, p->y};
    ScreenToClient(w, &pt);
    return pt;
}

/* A store or fetch of the carried coin alone; the position where the
   operation puts it (none: x + y is 0). */
void coin_op(op_fn op, locale_rec *l, pthing *coin, POINT at) {
    op_request req = {};
    req.locale = l;
    req.coins = list_of(coin->data);
    req.x = at.x;
    req.y = at.y;
    start_op(op, req);
}

void start_after_drop(drop_start s, pthing *p, const under_found &u, const pthing *target, POINT at_target,
                      POINT at_main) {
    op_request req = {};
    switch (s) {
    case START_NONE: return;
    case START_ENTER:
        req.locale = static_cast<locale_rec *>(u.locale->data);
        start_op(enter_locale_op, req);
        return;
    case START_STORE_TARGET: coin_op(store_coins_op, static_cast<locale_rec *>(target->data), p, at_target); return;
    case START_STORE_UNDER: coin_op(store_coins_op, static_cast<locale_rec *>(u.locale->data), p, {0, 0}); return;
    case START_FETCH: coin_op(fetch_coins_op, static_cast<coin_rec *>(p->data)->locale, p, at_main); return;
    case START_COMPARE:
        req.nym_a = static_cast<nym_rec *>(p->data);
        req.nym_b = static_cast<nym_rec *>(u.nym->data);
        start_op(compare_nyms_op, req);
        return;
    case START_LEAVE:
        req.locale = static_cast<nym_rec *>(p->data)->locale;
        if (req.locale) start_op(leave_locale_op, req);
        return;
    case START_COPY: copy_nym(static_cast<nym_rec *>(p->data)); return;
    }
}

bool names_current(const pthing *p) {
    return p->kind == PT_ID && current_nym && strcmp(static_cast<nym_rec *>(p->data)->name, current_nym->name) == 0;
}

} // namespace

void drop_pthing(POINT cursor) {
    pthing *p = carried();
    drag.dragging = false;
    drag.p = nullptr;
    set_cursor(reinterpret_cast<LPCSTR>(IDC_ARROW));
    if (!p) return;
    pthing *home = home_of(p);
    pthing *target = presence_at(cursor.x, cursor.y);
    drop_case c = {};
    c.what = class_of(p);
    c.from = p->flags & PT_IN_LOCALE ? DRAG_PRESENCE : DRAG_MAINWIN;
    c.to = target ? DRAG_PRESENCE : in_main_window(cursor.x, cursor.y) ? DRAG_MAINWIN : DRAG_DESKTOP;
    under_found u = look_under(p, cursor, target != nullptr);
    c.under = u.sorts;
    c.carried_current = p->data && p->data == current_nym;
    c.current_name = names_current(p);
    c.target_home = target && target == home;
    drop_action a = drop_decide(c);
    if (a.unexpected) log_append("UNEXPECTED CONDITIONS\n");

    HWND holder = holder_window(a.holder, p, home, target);
    POINT at = drop_position(p, holder);
    POINT at_target = target ? drop_position(p, hwnd_of(target)) : POINT{0, 0};
    POINT at_main = drop_position(p, nui.main);
    SetParent(hwnd_of(p), holder);
    if (a.end == END_BACK) move_pthing(p, drag.start_x, drag.start_y);
    else move_pthing(p, at.x, at.y);
    start_after_drop(a.start, p, u, target, at_target, at_main);
}

bool dragging_now() { return drag.dragging; }

/* A coin whose store or fetch waits for the server stays where it is: a
   second drop would put it in two locales. */
bool coin_in_flight(const pthing *p) {
    return p->kind == PT_COIN && p->data && static_cast<const coin_rec *>(p->data)->in_flight;
}

void object_mouse(HWND w, UINT msg, WPARAM, LPARAM lparam) {
    pthing *p = find_pthing(w);
    switch (msg) {
    case WM_LBUTTONDOWN:
        if (pick.picking) pick_click(p);
        else if (p && coin_in_flight(p)) log_appendf("The coin is still on its way to a locale\n");
        else if (p && !(p->flags & PT_PRESENT)) start_drag(p, on_screen(w, lparam));
        return;
    case WM_LBUTTONUP:
        ReleaseCapture();
        if (drag.dragging) drop_pthing(on_screen(w, lparam));
        return;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
        if (pick.picking && !p) end_pick(nullptr); /* a talk window ends the pick */
        return;
    case WM_RBUTTONUP:
        if (pick.picking && !p) end_pick(nullptr);
        else if (p) show_object_menu(p, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
        return;
    default: return;
    }
}

void object_mouse_move(HWND w, LPARAM lparam) {
    POINT cursor = on_screen(w, lparam);
    if (pick.picking) follow_with_total(cursor);
    if (!drag.dragging) return;
    pthing *p = find_pthing(w);
    if (!p || p == drag.p || (p->flags & PT_PRESENT)) follow_cursor(cursor);
}

bool open_total_window() {
    if (pick.picking) return false;
    pick.total_win = CreateWindowA("Simplewin", "", WS_POPUP | WS_VISIBLE | WS_DLGFRAME, 10, 10, 100, 100, nui.main,
                                   nullptr, nui.inst, nullptr);
    POINT c;
    GetCursorPos(&c);
    follow_with_total(c);
    pick.total = 0;
    pick.coins = nullptr;
    pick.picking = true;
    set_cursor(reinterpret_cast<LPCSTR>(IDC_CROSS));
    draw_total();
    return true;
}

LRESULT CALLBACK total_wnd_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_PAINT && hwnd == pick.total_win) {
        paint_total(hwnd);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wparam, lparam);
}

bool picking_now() { return pick.picking; }

void cancel_pick() {
    if (pick.picking) end_pick(nullptr);
}
