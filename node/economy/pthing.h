/*
 * The desktop object record behind every nym, locale and coin window, with
 * its kinds and flags. The economy reads and sets the flags and places;
 * the desktop (node/shell) keeps the list of objects and their windows.
 */
#ifndef NODE_ECONOMY_PTHING_H
#define NODE_ECONOMY_PTHING_H

#include <cstdint>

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

/* No position given: x + y is 0. */
inline bool no_position(int x, int y) { return x + y == 0; }

#endif
