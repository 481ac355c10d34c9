/* The object windows and the main window, as the records' seam asks. */
#include "objects_win32.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/screen_win32.h"
#include "desktop_win32.h"
#include "node/economy/settings.h"
#include "node/seam.h"
#include "node_ids.h"
#include "shell_win32.h"

/* The picture each object template shows, with its twice-size drawing. */
struct object_picture {
    const char *tmpl;
    int normal, twice;
};
static const object_picture object_pictures[] = {
    {"MYIDENTITY", IDB_MYIDENTITY, IDB_MYIDENTITY_2X}, {"IDENTITY", IDB_IDENTITY, IDB_IDENTITY_2X},
    {"LOCALE", IDB_LOCALE, IDB_LOCALE_2X},             {"COIN", IDB_COIN, IDB_COIN_2X},
    {"OLD_COIN", IDB_COIN, IDB_COIN_2X},
};
const int OBJECT_PICTURES = sizeof object_pictures / sizeof object_pictures[0];

static int screen_dpi() {
    HDC dc = GetDC(nullptr);
    int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    return dpi;
}

/* The picture at the scale dpi: the twice-size drawing brought down (or
   used as it is at 200 %) with smooth sampling, so it is neither left
   small nor blurred by stretching the small one. Null on failure. */
static HBITMAP picture_at(const object_picture &p, int dpi) {
    BITMAP normal;
    HBITMAP small = static_cast<HBITMAP>(LoadImageA(nui.inst, MAKEINTRESOURCEA(p.normal), IMAGE_BITMAP, 0, 0, 0));
    HBITMAP big = static_cast<HBITMAP>(LoadImageA(nui.inst, MAKEINTRESOURCEA(p.twice), IMAGE_BITMAP, 0, 0, 0));
    HBITMAP out = nullptr;
    if (small && big && GetObjectA(small, sizeof normal, &normal)) {
        int w = MulDiv(normal.bmWidth, dpi, 96), h = MulDiv(normal.bmHeight, dpi, 96);
        HDC screen = GetDC(nullptr), from = CreateCompatibleDC(screen), to = CreateCompatibleDC(screen);
        out = CreateCompatibleBitmap(screen, w, h);
        HGDIOBJ old_from = SelectObject(from, big), old_to = SelectObject(to, out);
        SetStretchBltMode(to, HALFTONE);
        SetBrushOrgEx(to, 0, 0, nullptr);
        StretchBlt(to, 0, 0, w, h, from, 0, 0, 2 * normal.bmWidth, 2 * normal.bmHeight, SRCCOPY);
        SelectObject(from, old_from);
        SelectObject(to, old_to);
        DeleteDC(from);
        DeleteDC(to);
        ReleaseDC(nullptr, screen);
    }
    if (small) DeleteObject(small);
    if (big) DeleteObject(big);
    return out;
}

/* Above 100 % the object's picture follows the scale of its labels (the
   template's units grow with the font); made once per template. */
static void scale_picture(HWND w, const char *tmpl) {
    int dpi = screen_dpi();
    if (dpi <= 96) return;
    if (nui.pictures_dpi != dpi) {
        for (HBITMAP &b : nui.pictures) {
            if (b) DeleteObject(b);
            b = nullptr;
        }
        nui.pictures_dpi = dpi;
    }
    for (int i = 0; i < OBJECT_PICTURES; i++) {
        if (strcmp(object_pictures[i].tmpl, tmpl) != 0) continue;
        if (!nui.pictures[i]) nui.pictures[i] = picture_at(object_pictures[i], dpi);
        if (!nui.pictures[i]) return;
        for (HWND c = GetWindow(w, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
            if ((GetWindowLongA(c, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP)
                SendMessageA(c, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(nui.pictures[i]));
    }
}

/* At some scales the template's units round so that a label ends a pixel
   past the window's edge: the window grows to hold its controls. */
static void hold_controls(HWND w) {
    RECT client, need = {0, 0, 0, 0};
    GetClientRect(w, &client);
    for (HWND c = GetWindow(w, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        RECT r;
        GetWindowRect(c, &r);
        MapWindowPoints(nullptr, w, reinterpret_cast<POINT *>(&r), 2);
        need.right = std::max(need.right, r.right);
        need.bottom = std::max(need.bottom, r.bottom);
    }
    if (need.right <= client.right && need.bottom <= client.bottom) return;
    RECT outer;
    GetWindowRect(w, &outer);
    SetWindowPos(w, nullptr, 0, 0, outer.right - outer.left + std::max(0L, need.right - client.right),
                 outer.bottom - outer.top + std::max(0L, need.bottom - client.bottom), SWP_NOMOVE | SWP_NOZORDER);
}

/* An object window from its template, always a child: pop-up templates
   are made children right after creation. */
HWND object_window(const char *tmpl, HWND parent) {
    HWND w = CreateDialogParamA(nui.inst, tmpl, parent, object_dlg_proc, 0);
    if (!w) return nullptr;
    scale_picture(w, tmpl);
    hold_controls(w);
    LONG style = GetWindowLongA(w, GWL_STYLE);
    if (style & WS_POPUP) {
        SetWindowLongA(w, GWL_STYLE, (style & ~WS_POPUP) | WS_CHILD);
        SetParent(w, parent);
    }
    nui.modeless = w;
    return w;
}

/* A long denomination name or amount widens the coin's window. The
   measures are pixels at 100 %, taken to the screen's scale. */
static void widen_coin(pthing *p, const char *denom, const char *amount) {
    int n = static_cast<int>(std::max(strlen(denom), strlen(amount)));
    if (n <= 8) return;
    int e = n - 8, dpi = screen_dpi();
    auto px = [dpi](int at_100) { return MulDiv(at_100, dpi, 96); };
    HWND w = hwnd_of(p);
    RECT r;
    GetWindowRect(w, &r);
    int width = r.right - r.left + px(6 * e);
    SetWindowPos(w, nullptr, 0, 0, width, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
    SetWindowPos(GetDlgItem(w, IDC_COIN_DENOM), nullptr, 0, 0, px(5 * e + 47), px(12), SWP_NOZORDER);
    SetWindowPos(GetDlgItem(w, IDC_COIN_AMOUNT), nullptr, 0, px(50), px(5 * e + 47), px(12), SWP_NOZORDER);
    SetWindowPos(GetDlgItem(w, IDC_COIN_BITMAP), nullptr, px(15 * e / 4 + 3), px(12), px(36), px(38), SWP_NOZORDER);
    p->cx = width; /* the record keeps the window's real width for hit tests */
}

/* The control that shows an object's name. */
static int name_control(uint32_t kind) {
    switch (kind) {
    case PT_LOCALE: return IDC_LOCALE_NAME;
    case PT_COIN: return IDC_COIN_DENOM;
    default: return IDC_NYM_NAME;
    }
}

static pthing *object_new(uint32_t kind, const char *tmpl, const char *name, const char *amount, bool placed) {
    HWND w = object_window(tmpl, nui.main);
    if (!w) return nullptr;
    if (!placed) ShowWindow(w, SW_HIDE); /* before anything paints it */
    SetDlgItemTextA(w, name_control(kind), name);
    if (amount) SetDlgItemTextA(w, IDC_COIN_AMOUNT, amount);
    pthing *p = placed ? mk_pthing(w, kind) : mk_pthing_unplaced(w, kind);
    if (!p) {
        DestroyWindow(w);
        return nullptr;
    }
    if (!placed) p->x = p->y = 0;
    if (kind == PT_COIN && amount) widen_coin(p, name, amount);
    return p;
}

pthing *ui_object_new(uint32_t kind, const char *tmpl, const char *name, const char *amount) {
    return object_new(kind, tmpl, name, amount, true);
}

pthing *ui_object_new_hidden(uint32_t kind, const char *tmpl, const char *name, const char *amount) {
    return object_new(kind, tmpl, name, amount, false);
}

void ui_object_label(pthing *p, const char *text) { SetDlgItemTextA(hwnd_of(p), name_control(p->kind), text); }

void ui_object_end(pthing *p) {
    if (!p) return;
    HWND w = hwnd_of(p);
    if (nui.modeless == w) nui.modeless = nullptr;
    DestroyWindow(w);
    rm_pthing(p);
}

void ui_object_parent(pthing *p, const pthing *holder) { SetParent(hwnd_of(p), holder ? hwnd_of(holder) : nui.main); }

void ui_object_show(pthing *p, bool shown) {
    ShowWindow(hwnd_of(p), shown ? SW_SHOW : SW_HIDE);
    if (shown) UpdateWindow(hwnd_of(p));
}

/* ---- The main window ------------------------------------------------------------ */

void ui_main_title(const char *text) { SetWindowTextA(nui.main, text); }

void ui_main_show() {
    ShowWindow(nui.main, SW_SHOW);
    UpdateWindow(nui.main);
}

/* The rectangle when shown normally, also while minimised or maximised. */
void ui_main_rect(node_settings *s) {
    HWND w = nui.main;
    if (!w) return;
    WINDOWPLACEMENT wp = {};
    wp.length = sizeof wp;
    RECT r;
    if ((IsIconic(w) || IsZoomed(w)) && GetWindowPlacement(w, &wp)) r = wp.rcNormalPosition;
    else if (!GetWindowRect(w, &r)) return;
    s->left = r.left;
    s->top = r.top;
    s->width = r.right - r.left;
    s->height = r.bottom - r.top;
}

void ui_screen_size(int *w, int *h) {
    *w = GetSystemMetrics(SM_CXSCREEN);
    *h = GetSystemMetrics(SM_CYSCREEN);
}

/* The rectangle the data file names, inside the work area of its monitor
   (a file written on a larger screen may name more than this one has). */
void ui_main_move(const node_settings &s) {
    RECT want = {s.left, s.top, s.left + s.width, s.top + s.height}, at = screen_clamp(want);
    MoveWindow(nui.main, at.left, at.top, at.right - at.left, at.bottom - at.top, TRUE);
    ShowWindow(nui.main, SW_SHOW);
}
