/*
 * The object windows of the desktop's nyms, locales and coins, made from
 * their dialog templates, and the main window as the records see it: the
 * seam's object and main-window calls, implemented here.
 */
#ifndef NODE_SHELL_OBJECTS_WIN32_H
#define NODE_SHELL_OBJECTS_WIN32_H

#include <windows.h>

/* An object window from a template, a child of parent. */
HWND object_window(const char *tmpl, HWND parent);

#endif
