/*
 * The desktop: the list of objects in creation order, automatic placement
 * and the desktop extent, without windows (portable). The window calls
 * are in desktop_win32.h.
 */
#ifndef NODE_DESKTOP_DESKTOP_H
#define NODE_DESKTOP_DESKTOP_H

#include <cstddef>
#include <cstdint>

#include "common/llist.h"
#include "node/economy/pthing.h"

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
/* An object's window changes (a locale's icon and Presence window). */
void pthing_set_hwnd(pthing *p, void *hwnd);

struct locale_rec;
locale_rec *pthing_container(const pthing *p);

/* Placement in an area of width W and height H. `area` is the locale whose
   Presence window holds the object, or null for the main window. */
int place_in_area(pthing *p, int W, int H, const locale_rec *area);

/* An automatic place in the window that holds p: its locale's Presence
   window when that is shown, else the main window; returns 1 when a free
   place was found. */
int place_pthing(pthing *p);

/* Places ps[0..n) one after another exactly as n calls of place_pthing
   would, looking up the area's objects once: filling a crowded Presence
   window places thousands. Returns how many found a free place. */
int place_pthings(pthing *const *ps, size_t n);

/* Largest right and bottom edges over the objects not shown as Presence
   windows (each starts from 0). */
void desk_extent(int *right, int *bottom);

#endif
