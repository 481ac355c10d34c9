/*
 * Finding another process's windows from outside, as the tests and
 * tesk_ready do: its top-level windows in the system's order, or only its
 * visible dialog boxes (message boxes are dialog boxes too). Windows only.
 */
#ifndef COMMON_WINFIND_WIN32_H
#define COMMON_WINFIND_WIN32_H

#include <windows.h>

#include <functional>
#include <string>

/* The first window `pick` makes of a top-level window of process pid (0:
   any process), dialog boxes only when dialogs; pick returns the window
   it wants (the top-level one or one inside it) or null to go on. */
HWND winfind(DWORD pid, bool dialogs, const std::function<HWND(HWND)> &pick);
/* A visible dialog box of pid holding the control id; with any, a
   top-level window of pid or one of its children holding it (a form). */
HWND winfind_holding(DWORD pid, int id, bool any);
/* A visible dialog box of pid with a control whose text holds `words`
   (whole: the text equals them); the control's text in *text when given. */
HWND winfind_saying(DWORD pid, const std::string &words, bool whole, std::string *text = nullptr);

#endif
