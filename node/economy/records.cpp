/* The economy's global lists and the lookups over them. */
#include "records.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "common/platform.h"
#include "node/proto/attr.h"
#include "pthing.h"
#include "settings.h"

// Holds the economy's lists and answers lookups by walking their links, matching on text or on
// pointer identity. The held checks pair an address with an id, so a pointer kept across a wait
// can be tested before use. Changes made through list_put and list_take raise one shared flag,
// which records_take_touch reads and clears.
Llist *nym_list;
Llist *locale_list;
Llist *present_list;
Llist *coin_list;
Llist *denom_list;
nym_rec *current_nym;

node_settings settings;
bool rep_running;
char node_data_dir[260];
plat_dirhold *node_dir_hold;

void data_path(const char *name, char *out, size_t size) { snprintf(out, size, "%s%c%s", node_data_dir, PLAT_SEP, name); }

int list_count(const Llist *l) { return l ? static_cast<int>(l->count) : 0; }

// A null list counts as empty, so callers need not test for one not yet made; with several
// matches, the earliest link wins.
template <typename T, typename F> static T *first_of(Llist *l, F match) {
    for (Llink *k = l ? l->first : nullptr; k; k = k->next)
        if (match(static_cast<T *>(k->data))) return static_cast<T *>(k->data);
    return nullptr;
}

pthing *find_nym(const char *name, uint32_t mask) {
    nym_rec *n = first_of<nym_rec>(nym_list, [&](nym_rec *r) {
        // One shared bit is enough: a mask of PT_MINE | PT_PRESENT (0x06) accepts a nym with
        // either flag, and a mask of 0 accepts none.
        return r->thing && (r->thing->flags & mask) && strcmp(r->name, name) == 0;
    });
    return n ? n->thing : nullptr;
}

pthing *find_presence(const char *name, const locale_rec *loc) {
    nym_rec *n = loc ? first_of<nym_rec>(loc->present, [&](nym_rec *r) { return strcmp(r->name, name) == 0; }) : nullptr;
    return n ? n->thing : nullptr;
}

pthing *find_locale(const char *name) {
    locale_rec *l = first_of<locale_rec>(locale_list, [&](locale_rec *r) { return strcmp(r->name, name) == 0; });
    return l ? l->thing : nullptr;
}

coin_rec *find_coin(const char *denom, const char *issuer, int32_t serial, double amount, Llist *list) {
    return first_of<coin_rec>(list, [&](coin_rec *c) {
        // The amount must be exactly equal, so serial 7 at 5.0 is not found when asked for at
        // 5.01.
        return strcmp(c->denom, denom) == 0 && strcmp(c->issuer, issuer) == 0 && c->serial == serial &&
               c->amount == amount;
    });
}

bool is_issuer(const coin_rec *c) { return find_nym(c->issuer, PT_MINE) != nullptr; }

bool coin_alive(const coin_rec *c) {
    if (!c) return false;
    // Only addresses are compared; c itself is not read, because it may point to a freed record.
    if (first_of<coin_rec>(coin_list, [c](coin_rec *r) { return r == c; })) return true;
    return first_of<locale_rec>(locale_list, [c](locale_rec *l) {
               return first_of<coin_rec>(l->coins, [c](coin_rec *r) { return r == c; }) != nullptr;
           }) != nullptr;
}

uint64_t record_new_id() {
    // Counting starts at 1, which leaves 0 for references made from a null record.
    static std::atomic<uint64_t> next{1};
    return next++;
}

// The order matters: c->id may be read only once coin_alive has found the address on a list.
coin_rec *coin_held(coin_rec *c, uint64_t id) { return coin_alive(c) && c->id == id ? c : nullptr; }

locale_rec *locale_held(locale_rec *l, uint64_t id) {
    return l && llist_linkof(locale_list, l) && l->id == id ? l : nullptr;
}

nym_rec *nym_held(nym_rec *n, uint64_t id) {
    if (!n) return nullptr;
    /* the address first: a freed record is never read */
    bool listed = first_of<nym_rec>(nym_list, [n](nym_rec *r) { return r == n; }) ||
                  first_of<locale_rec>(locale_list, [n](locale_rec *l) {
                      return first_of<nym_rec>(l->present, [n](nym_rec *r) { return r == n; }) != nullptr;
                  });
    return listed && n->id == id ? n : nullptr;
}

coin_ref *new_coin_ref(coin_rec *c) { return new coin_ref{c, c ? c->id : 0}; }

void free_coin_refs(Llist *refs) {
    llist_each(refs, [](void *d) { delete static_cast<coin_ref *>(d); });
    if (refs) llist_free(refs);
}

/* Set by every change of a list, taken by the journal's keeper. */
static std::atomic<bool> touched{false};

void records_touch() { touched = true; }
// Reading and clearing are one atomic step, so a touch from another thread cannot fall between
// them and be lost.
bool records_take_touch() { return touched.exchange(false); }

bool list_put(Llist *&list, void *data) {
    records_touch();
    // The caller's pointer is updated here, and a list created now stays even if making the link
    // then fails.
    if (!list) list = llist_create();
    Llink *l = list ? llist_newlink(data) : nullptr;
    if (!l) return false;
    llist_append(list, l);
    return true;
}

Llist *list_of(void *data) {
    Llist *l = nullptr;
    list_put(l, data);
    return l;
}

bool list_take(Llist *list, void *data) {
    records_touch();
    Llink *l = list ? llist_linkof(list, data) : nullptr;
    if (!l) return false;
    // Only the link is freed; data remains the caller's to keep or free.
    llist_rmlink(l);
    llist_freelink(l);
    return true;
}

void attr_add_coin(attr_msg *m, const coin_rec &c) {
    attr_add_s(m, "denomination", c.denom);
    attr_add_s(m, "issuer", c.issuer);
    attr_add_d(m, "serial", c.serial);
    attr_add_f(m, "amount", c.amount);
}
