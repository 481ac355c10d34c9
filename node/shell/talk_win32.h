/*
 * The talk windows of the presences: the own one, typed into (the typing
 * protocol is node/desktop/talk.*), and the others', in which talk is shown
 * as it is typed; the seam's talk calls, implemented here, and the window
 * procedure. Talk heard in one drain is put into each window in one piece.
 */
#ifndef NODE_SHELL_TALK_WIN32_H
#define NODE_SHELL_TALK_WIN32_H

#include <windows.h>

/* The drain's end: talk gathered meanwhile is shown, unless the talk
   windows had their share of the time (ui_talk_flush shows it at once). */
void talk_flush_due();

LRESULT CALLBACK talk_wnd_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

#endif
