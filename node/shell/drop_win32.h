/*
 * The mouse on the desktop: carrying objects with the left button and
 * dropping them (the decision is drop.h's), and coin picking with its
 * total window for a reputation report.
 */
#ifndef NODE_SHELL_DROP_WIN32_H
#define NODE_SHELL_DROP_WIN32_H

#include <windows.h>

/* The button messages 513 to 521 of an object or Presence window (the
   talk window passes 516 to 518); lparam holds the client point. */
void object_mouse(HWND w, UINT msg, WPARAM wparam, LPARAM lparam);
/* WM_MOUSEMOVE of an object, Presence or the main window. */
void object_mouse_move(HWND w, LPARAM lparam);
/* Performs the drop of the carried object at a screen point. */
void drop_pthing(POINT cursor);
bool dragging_now();

/* Opens the total window and starts the pick (user-interface thread, on
   MSG_SHOW_TOTAL); false when a pick runs already. */
bool open_total_window();
/* The total window's class ("Simplewin"): paints the pick's total. */
LRESULT CALLBACK total_wnd_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
bool picking_now();
/* Ends a running pick as a click on a locale would (the node closes). */
void cancel_pick();

#endif
