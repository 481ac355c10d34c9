/*
 * The window side of the desktop objects: making an object for a window,
 * placing and moving it, and hit tests by screen point.
 */
#ifndef NODE_SHELL_DESKTOP_WIN32_H
#define NODE_SHELL_DESKTOP_WIN32_H

#include "node/desktop/desktop.h"

pthing *mk_pthing(void *hwnd, uint32_t kind);
/* The record for a window, sized to it, neither placed nor moved. */
pthing *mk_pthing_unplaced(void *hwnd, uint32_t kind);
void move_pthing(pthing *p, int x, int y);
pthing *pthing_at(pthing *after, int sx, int sy);
pthing *presence_at(int sx, int sy);
bool in_main_window(int sx, int sy);
/* The popup menu of the object's kind at a point of its window; the
   chosen command arrives at the object's window. */
void show_object_menu(pthing *p, int x, int y);

#endif
