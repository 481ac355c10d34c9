/* Keeping top-level windows within reach on their monitor. */
#include "screen_win32.h"

// Keeps a window's rectangle within the work area of its nearest monitor. The area is looked up
// from the rectangle itself, each axis is clamped on its own, and centring works out the ideal
// place first and clamps it afterwards. If the monitor query fails, the primary screen's full size
// from 0,0 is used instead.
RECT screen_work_area(const RECT &r) {
    MONITORINFO mi = {};
    mi.cbSize = sizeof mi;
    if (GetMonitorInfoA(MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST), &mi)) return mi.rcWork;
    RECT all = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return all;
}

/* One axis: [lo, hi) moved into [min, max), cut to it when longer. */
static void clamp_span(LONG *lo, LONG *hi, LONG min, LONG max) {
    LONG len = *hi - *lo;
    if (len > max - min) len = max - min;
    // The length already fits by now, so moving cannot push out the other end: 1900 to 2100 in 0
    // to 1920 becomes 1720 to 1920.
    if (*lo + len > max) *lo = max - len;
    if (*lo < min) *lo = min;
    *hi = *lo + len;
}

RECT screen_clamp(const RECT &r) {
    RECT area = screen_work_area(r), out = r;
    clamp_span(&out.left, &out.right, area.left, area.right);
    clamp_span(&out.top, &out.bottom, area.top, area.bottom);
    return out;
}

void screen_centre_over(HWND w, HWND over) {
    RECT me, under;
    if (!GetWindowRect(w, &me) || !over || !GetWindowRect(over, &under)) return;
    LONG cx = me.right - me.left, cy = me.bottom - me.top;
    RECT r;
    r.left = under.left + ((under.right - under.left) - cx) / 2;
    r.top = under.top + ((under.bottom - under.top) - cy) / 2;
    r.right = r.left + cx;
    r.bottom = r.top + cy;
    r = screen_clamp(r);
    SetWindowPos(w, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
}
