/*
 * The window side of the desktop objects: their windows' sizes and places,
 * the scroll ranges of the main window, and hit tests by screen point.
 */
#include "node/economy/records.h"
#include "desktop_win32.h"
#include <windowsx.h>

#include "drop_win32.h"
#include "commands.h"
#include "shell_win32.h"


// The size comes from the window's outer rectangle, frame included. If GetWindowRect fails, cx and
// cy stay as pthing_new left them.
pthing *mk_pthing_unplaced(void *hwnd, uint32_t kind) {
    pthing *p = pthing_new(hwnd, kind);
    if (!p) return nullptr;
    RECT r;
    if (GetWindowRect(static_cast<HWND>(hwnd), &r)) {
        p->cx = r.right - r.left;
        p->cy = r.bottom - r.top;
    }
    return p;
}

// The placing comes first because the move takes x and y from the record; the move is also what
// shows the window.
pthing *mk_pthing(void *hwnd, uint32_t kind) {
    pthing *p = mk_pthing_unplaced(hwnd, kind);
    if (!p) return nullptr;
    place_pthing(p);
    move_pthing(p, p->x, p->y);
    return p;
}

static void set_range(int bar, int max, int page) {
    SCROLLINFO si = {};
    si.cbSize = sizeof si;
    // With both range and page set, Windows lets the thumb go no further than nMax - nPage + 1: an
    // extent of 1000 with a page of 600 scrolls to 401.
    si.fMask = SIF_RANGE | SIF_PAGE;
    si.nMax = max;
    si.nPage = static_cast<UINT>(page);
    SetScrollInfo(nui.main, bar, &si, TRUE);
}

void move_pthing(pthing *p, int x, int y) {
    p->x = x;
    p->y = y;
    records_touch();
    SetWindowPos(hwnd_of(p), HWND_TOP, x, y, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    // The place of an object in a locale is relative to that locale's window, so it says nothing
    // about the main window's scroll ranges or repainting.
    if (p->flags & PT_IN_LOCALE) return;
    desk_extent(&desk.ext_x, &desk.ext_y);
    if (!nui.main) return;
    set_range(SB_VERT, desk.ext_y, desk.H);
    set_range(SB_HORZ, desk.ext_x, desk.W);
    // The strip to repaint reaches 5 pixels above, right of and below the object: one of 32 by 32
    // at (100, 50) gives (100, 45) to (137, 87).
    RECT r = {x, y - 5, x + p->cx + 5, y + p->cy + 5};
    InvalidateRect(nui.main, &r, FALSE);
}

/* The object's top-left corner on the screen. */
static POINT screen_corner(const pthing *p) {
    POINT pt = {p->x, p->y};
    // A Presence window already keeps its place in screen coordinates; the others are client
    // coordinates of their parent and need converting.
    if (p->flags & PT_PRESENT) return pt;
    HWND parent = nui.main;
    if (p->flags & PT_IN_LOCALE) {
        locale_rec *loc = pthing_container(p);
        if (loc && loc->thing) parent = static_cast<HWND>(loc->thing->hwnd);
    }
    ClientToScreen(parent, &pt);
    return pt;
}

// The right and bottom edges are outside: with a corner at x = 100 and cx = 32, the points 100 to
// 131 hit.
static bool holds(const pthing *p, int sx, int sy) {
    POINT c = screen_corner(p);
    return c.x <= sx && sx < c.x + p->cx && c.y <= sy && sy < c.y + p->cy;
}

// Null starts at the head of the list; passing the last hit goes on behind it. If that object has
// left the list the search ends, so a caller's loop cannot start over.
pthing *pthing_at(pthing *after, int sx, int sy) {
    if (!desk.list) return nullptr;
    Llink *l = desk.list->first;
    if (after) {
        Llink *a = llist_linkof(desk.list, after);
        l = a ? a->next : nullptr;
    }
    for (; l; l = l->next) {
        pthing *p = static_cast<pthing *>(l->data);
        if (holds(p, sx, sy)) return p;
    }
    return nullptr;
}

pthing *presence_at(int sx, int sy) {
    pthing *p = nullptr;
    while ((p = pthing_at(p, sx, sy)) && !(p->flags & PT_PRESENT)) {}
    return p;
}

bool in_main_window(int sx, int sy) {
    RECT r;
    if (!nui.main || !GetWindowRect(nui.main, &r)) return false;
    return r.left <= sx && sx < r.right && r.top <= sy && sy < r.bottom;
}

/* The object windows sit on the desktop's colour with light labels. */
static INT_PTR object_init(HWND, WPARAM, LPARAM) { return TRUE; }

static INT_PTR object_colour(HWND, WPARAM, LPARAM) { return reinterpret_cast<INT_PTR>(nui.background); }

static INT_PTR object_label_colour(HWND, WPARAM wparam, LPARAM) {
    HDC dc = reinterpret_cast<HDC>(wparam);
    SetBkColor(dc, RGB(0, 128, 128));
    SetTextColor(dc, RGB(255, 255, 255));
    return reinterpret_cast<INT_PTR>(nui.background);
}

void show_object_menu(pthing *p, int x, int y) {
    static const char *const menus[] = {"IDENTITY", "LOCALE", "COIN"};
    // The kind is the index into menus, so the names must stand in the order of the kind numbers.
    if (p->kind > PT_COIN) return;
    HMENU m = LoadMenuA(nui.inst, menus[p->kind]);
    if (!m) return;
    HMENU items = GetSubMenu(m, 0);
    for (int i = GetMenuItemCount(items) - 1; i >= 0; i--) {
        int id = static_cast<int>(GetMenuItemID(items, i));
        if (object_command_idle(p, id)) EnableMenuItem(items, static_cast<UINT>(id), MF_BYCOMMAND | MF_GRAYED);
    }
    POINT pt = {x, y};
    ClientToScreen(static_cast<HWND>(p->hwnd), &pt);
    // Without TPM_RETURNCMD the choice arrives as WM_COMMAND at the object's window, where
    // object_popup_command runs it.
    TrackPopupMenu(items, TPM_RIGHTBUTTON, pt.x, pt.y, 0, static_cast<HWND>(p->hwnd), nullptr);
    DestroyMenu(m);
}

static INT_PTR object_move(HWND dlg, WPARAM, LPARAM lparam) {
    object_mouse_move(dlg, lparam);
    return TRUE;
}

static INT_PTR object_popup_command(HWND dlg, WPARAM wparam, LPARAM) {
    pthing *p = find_pthing(dlg);
    return p && object_command(p, LOWORD(wparam)) ? TRUE : FALSE;
}

/* One function per message an object window handles. */
struct object_message {
    UINT msg;
    INT_PTR (*handle)(HWND dlg, WPARAM wparam, LPARAM lparam);
};

static const object_message object_messages[] = {
    {WM_INITDIALOG, object_init},
    {WM_CTLCOLORDLG, object_colour},
    {WM_CTLCOLORSTATIC, object_label_colour},
    {WM_COMMAND, object_popup_command},
    {WM_MOUSEMOVE, object_move},
};

INT_PTR CALLBACK object_dlg_proc(HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam) {
    // The button messages are consecutive numbers, left, right and middle; WM_MOUSEMOVE lies just
    // below them and so reaches the table.
    if (msg >= WM_LBUTTONDOWN && msg <= WM_MBUTTONDBLCLK) {
        object_mouse(dlg, msg, wparam, lparam);
        return TRUE;
    }
    for (const object_message &m : object_messages)
        if (m.msg == msg) return m.handle(dlg, wparam, lparam);
    return FALSE;
}
