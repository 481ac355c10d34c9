/* The window-message tracer: one readable line per window message. */
#ifndef COMMON_TRACE_WIN32_H
#define COMMON_TRACE_WIN32_H

#include <windows.h>

#include "trace.h"

void trace_winmsg(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

#endif
