/*
 * Desktop objects: one record per nym, locale or coin window, the list of
 * them in creation order, automatic placement and the desktop extent.
 * The record and the arithmetic are portable; the window calls live in
 * desktop_win32.cpp.
 */
#ifndef NODE_SHELL_PTHING_H
#define NODE_SHELL_PTHING_H

#include <cstdint>

#include "common/llist.h"

const uint32_t PT_ID = 0, PT_LOCALE = 1, PT_COIN = 2;

const uint32_t PT_IN_LOCALE = 0x01, PT_PRESENT = 0x02, PT_MINE = 0x04, PT_CURRENT = 0x08, PT_OTHER = 0x10;

struct pthing {
    uint32_t kind;
    void *hwnd;      /* the object's window */
    int32_t x, y;    /* parent client coordinates; screen while PT_PRESENT */
    int32_t cx, cy;
    void *data;      /* nym_rec, locale_rec or coin_rec */
    uint32_t flags;
};

/* The desktop: the list, the placement cursor, the extent over the objects
   and the main window's client size that placement works in. */
struct desktop_state {
    Llist *list;
    int count;
    int px, py;
    int ext_x, ext_y;
    int W, H;
};

extern desktop_state desk;

/* Back to the state of a fresh start (the list must be gone). */
void desk_reset();

/* Makes the record for a window and appends it (no placement). */
pthing *pthing_new(void *hwnd, uint32_t kind);
int rm_pthing(pthing *p);
void rm_all_pthings();
pthing *find_pthing(void *hwnd);

struct locale_rec;
locale_rec *pthing_container(const pthing *p);

/* Placement in an area of width W and height H. `area` is the locale whose
   Presence window holds the object, or null for the main window. */
int place_in_area(pthing *p, int W, int H, const locale_rec *area);

/* Largest right and bottom edges over the objects not shown as Presence
   windows (each starts from 0). */
void desk_extent(int *right, int *bottom);

/* Window side: defined in desktop_win32.cpp. */
pthing *mk_pthing(void *hwnd, uint32_t kind);
int place_pthing(pthing *p);
void move_pthing(pthing *p, int x, int y);
pthing *pthing_at(pthing *after, int sx, int sy);
pthing *presence_at(int sx, int sy);
bool in_main_window(int sx, int sy);

/* No position given: x + y is 0. */
inline bool no_position(int x, int y) { return x + y == 0; }

#endif
