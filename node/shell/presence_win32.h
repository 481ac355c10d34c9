/*
 * The Presence window of an entered locale, which shows the nyms present
 * and the coins lying there, and the talk windows of the presences, in
 * which talk is shown as it is typed.
 */
#ifndef NODE_SHELL_PRESENCE_WIN32_H
#define NODE_SHELL_PRESENCE_WIN32_H

#include <windows.h>

struct pthing;
struct nym_rec;
struct locale_rec;

/* The icon of a locale just marked entered becomes its Presence window. */
void presence_open_window(pthing *p);
/* The Presence window of a locale just marked left becomes its icon. */
void presence_close_window(pthing *p);
LRESULT CALLBACK presence_wnd_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

void open_talk(nym_rec *n, locale_rec *r);
LRESULT CALLBACK talk_wnd_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
/* A received utterance in the speaker's talk window (opened when needed);
   one that begins with the byte 8 deletes instead. */
void talk_show(nym_rec *n, locale_rec *r, const char *utterance);

#endif
