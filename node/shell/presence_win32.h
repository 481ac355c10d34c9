/*
 * The Presence window of an entered locale, which shows the nyms present
 * and the coins lying there, and the talk windows of the presences, in
 * which talk is shown as it is typed: the seam's presence and talk calls,
 * implemented here, and the two window procedures.
 */
#ifndef NODE_SHELL_PRESENCE_WIN32_H
#define NODE_SHELL_PRESENCE_WIN32_H

#include <windows.h>

/* Shows more of a Presence window being filled, for about budget_ms;
   false when none is being filled. */
bool presence_fill_more(int budget_ms);
bool presence_filling();
/* The drain's end: talk gathered meanwhile is shown, unless the talk
   windows had their share of the time (ui_talk_flush shows it at once). */
void talk_flush_due();

LRESULT CALLBACK presence_wnd_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK talk_wnd_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

#endif
