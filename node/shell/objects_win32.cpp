/* The object windows and the main window, as the records' seam asks. */
#include "objects_win32.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "desktop_win32.h"
#include "node/economy/settings.h"
#include "node/seam.h"
#include "node_ids.h"
#include "shell_win32.h"

/* An object window from its template, always a child: pop-up templates
   are made children right after creation. */
HWND object_window(const char *tmpl, HWND parent) {
    HWND w = CreateDialogParamA(nui.inst, tmpl, parent, object_dlg_proc, 0);
    if (!w) return nullptr;
    LONG style = GetWindowLongA(w, GWL_STYLE);
    if (style & WS_POPUP) {
        SetWindowLongA(w, GWL_STYLE, (style & ~WS_POPUP) | WS_CHILD);
        SetParent(w, parent);
    }
    nui.modeless = w;
    return w;
}

/* A long denomination name or amount widens the coin's window. */
static void widen_coin(pthing *p, const char *denom, const char *amount) {
    int n = static_cast<int>(std::max(strlen(denom), strlen(amount)));
    if (n <= 8) return;
    int e = n - 8;
    HWND w = hwnd_of(p);
    RECT r;
    GetWindowRect(w, &r);
    SetWindowPos(w, nullptr, 0, 0, r.right - r.left + 6 * e, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
    SetWindowPos(GetDlgItem(w, IDC_COIN_DENOM), nullptr, 0, 0, 5 * e + 47, 12, SWP_NOZORDER);
    SetWindowPos(GetDlgItem(w, IDC_COIN_AMOUNT), nullptr, 0, 50, 5 * e + 47, 12, SWP_NOZORDER);
    SetWindowPos(GetDlgItem(w, IDC_COIN_BITMAP), nullptr, 15 * e / 4 + 3, 12, 36, 38, SWP_NOZORDER);
    p->cx = r.right - r.left + 6 * e; /* the record keeps the window's real width for hit tests */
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

void ui_main_move(const node_settings &s) {
    MoveWindow(nui.main, s.left, s.top, s.width, s.height, TRUE);
    ShowWindow(nui.main, SW_SHOW);
}
