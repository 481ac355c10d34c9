/*
 * The Presence window of an entered locale, which shows the nyms present
 * and the coins lying there: the seam's presence calls, implemented here,
 * and its window procedure. The talk windows are talk_win32.*.
 */
#ifndef NODE_SHELL_PRESENCE_WIN32_H
#define NODE_SHELL_PRESENCE_WIN32_H

#include <windows.h>

/* Presence windows' style, which talk windows share (shown later). */
const DWORD PRESENCE_STYLE = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_VISIBLE;

/* Shows more of a Presence window being filled, for about budget_ms;
   false when none is being filled. */
bool presence_fill_more(int budget_ms);
bool presence_filling();
LRESULT CALLBACK presence_wnd_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

#endif
