/*
 * Where a top-level window may lie: inside the work area (the screen less
 * the task bar) of the monitor it is on, so its caption can always be
 * grabbed. Both programs place their own windows through these.
 */
#ifndef COMMON_SCREEN_WIN32_H
#define COMMON_SCREEN_WIN32_H

#include <windows.h>

/* The work area of the monitor nearest to r. */
RECT screen_work_area(const RECT &r);

/* r moved into the work area of its monitor on all four sides; a
   rectangle larger than the area is cut to it. */
RECT screen_clamp(const RECT &r);

/* Window w, its size kept, centred over window `over` and clamped. */
void screen_centre_over(HWND w, HWND over);

#endif
