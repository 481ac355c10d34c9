/* Which records of a Presence window come next; portable. */
#include "fill.h"

#include "desktop.h"
#include "node/economy/pthing.h"

namespace {

/* The next records of list l (of T) not shown yet, up to PLACE_AT_ONCE in
   all, onto `next`. */
template <typename T> void take_next(const presence_fill &f, Llist *l, std::vector<fill_item> &next) {
    for (Llink *k = l ? l->first : nullptr; k && next.size() < PLACE_AT_ONCE; k = k->next) {
        T *rec = static_cast<T *>(k->data);
        if (rec->thing && !f.done.count(rec->id)) next.push_back({rec->thing, rec->id});
    }
}

} // namespace

std::vector<fill_item> fill_next(const presence_fill &f) {
    std::vector<fill_item> next;
    locale_rec *r = locale_held(f.locale);
    if (!r || !r->thing || !(r->thing->flags & PT_PRESENT)) return next;
    take_next<coin_rec>(f, r->coins, next);
    take_next<nym_rec>(f, r->present, next);
    std::vector<pthing *> unplaced;
    for (const fill_item &i : next)
        if (no_position(i.thing->x, i.thing->y)) unplaced.push_back(i.thing);
    place_pthings(unplaced.data(), unplaced.size());
    return next;
}

void fill_shown(presence_fill &f, const fill_item &i) { f.done.insert(i.id); }
