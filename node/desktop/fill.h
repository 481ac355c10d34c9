/*
 * A Presence window's records become its children in slices: a crowded
 * locale (thousands of coins, each a window) is shown a part at a time
 * between the window's own messages instead of holding the window until
 * the last. Here the part the records play: which come next, placed a
 * batch at a time (one look over the area's objects serves a batch);
 * the shell makes them children and shows them. Records are known by
 * identity, so one removed meanwhile is never touched. Portable.
 */
#ifndef NODE_DESKTOP_FILL_H
#define NODE_DESKTOP_FILL_H

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "node/economy/records.h"

/* The first records of a fill shown at once (about 0.4 s under Wine), so
   a small locale opens whole; records placed at a time. */
const int FILL_AT_ONCE = 100;
const size_t PLACE_AT_ONCE = 64;

struct presence_fill {
    locale_ref locale;
    std::unordered_set<uint64_t> done; /* coin and nym identities shown */
};

struct fill_item {
    pthing *thing;
    uint64_t id;
};

/* The next records of the fill not shown yet (coins, then nyms, at most
   PLACE_AT_ONCE), those without a place placed; none when every record
   is shown or the locale is no longer entered. */
std::vector<fill_item> fill_next(const presence_fill &f);
/* A record of the batch is shown; the rest keep their places for the
   next slice. */
void fill_shown(presence_fill &f, const fill_item &i);

#endif
