/*
 * Nym statistics: one record per nym named in a counted report, kept in
 * name order in stat_list with a map beside it so lookups never walk the
 * list. Counting, uncounting and recounting keep the program-wide counters.
 *
 * A payment (a report about the server nym) holds a reference on its
 * witness in payrefs, so a nym is never freed while a counted record still
 * refers to it; the server nym itself stays until Reload.
 */
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "vantry/vantry_ui.h"
#include "vantry_ids.h"
#include "vdb.h"

/* Most names need nothing: one look tells. */
static bool name_is_clean(const char *text) {
    return text[strcspn(text, "\"'\\\t")] == '\0' && !strstr(text, "  ");
}

char *clean_nym_name(char *text) {
    if (name_is_clean(text)) return text;
    char *out = text;
    for (const char *in = text; *in; in++) {
        if (*in == '"' || *in == '\'' || *in == '\\') continue;
        *out++ = *in == '\t' ? ' ' : *in;
    }
    *out = '\0';
    /* Pairs of blanks become one, until none is left. */
    out = text;
    for (const char *in = text; *in; in++) {
        if (*in == ' ' && out > text && out[-1] == ' ') continue;
        *out++ = *in;
    }
    *out = '\0';
    /* Blanks that the cleaning brought to either end ("Bob \\") go too:
       the database's reader trims them, so the name would come back from
       the file as another nym's, and a report read again as a new one. */
    return trim(text);
}

nym_stats *nym_stats_alloc(const char *name, size_t len) {
    char *cell = nymtree_cell();
    if (!cell) return nullptr;
    nym_stats *n = new (cell) nym_stats();
    rep_copy_name(n->name, name, len);
    return n;
}

/* The cell of a name the tree holds is the tree's (it goes when the name
   does); the empty name it never holds. (A cell the tree could not take
   for want of memory stays unused until the tree is freed.) */
void nym_stats_free(nym_stats *n) {
    if (!n->name[0]) nymtree_cell_free(n->name);
}

static std::string_view name_key(const char *name) { return {name, strnlen(name, REP_NAME_SIZE - 1)}; }

nym_stats *find_nym_stats(const char *name) { return nymhash_find(vdb.nym_hash, name_key(name)); }

/* Where a name goes in nym_order: before the first greater name. */
static std::vector<nym_stats *>::iterator order_place(const char *name) {
    return std::lower_bound(vdb.nym_order.begin(), vdb.nym_order.end(), name,
                            [](const nym_stats *n, const char *want) { return strcmp(n->name, want) < 0; });
}

/* Links a nym (whose link is in no list) at its place in name order. */
static void link_in_order(nym_stats *n) {
    auto at = order_place(n->name);
    if (at != vdb.nym_order.end()) llist_insert_before(n->link, (*at)->link);
    else llist_append(vdb.stat_list, n->link);
    vdb.nym_order.insert(at, n);
}

/* (A nym is released only outside loads: it is in nym_order.) */
static void unlist_order(const nym_stats *n) {
    auto at = order_place(n->name);
    if (at != vdb.nym_order.end() && *at == n) vdb.nym_order.erase(at);
}

/* The tree takes over a new nym's cell, with its name. The empty name
   the tree refuses, with its message. */
static void give_name_to_tree(nym_stats *n, nymtree_run *run) {
    if (!n->name[0]) {
        nymtree_add(n->name);
        return;
    }
    if (run) nymtree_adopt_after(*run, n->name);
    else nymtree_adopt(n->name);
}

nym_stats *get_nym_stats(const char *name) {
    std::string_view key = name_key(name);
    uint32_t hash = nymhash_of(key);
    if (nym_stats *found = nymhash_find(vdb.nym_hash, key, hash)) return found;
    nym_stats *n = nym_stats_alloc(key.data(), key.size());
    Llink *link = n ? llist_newlink(n) : nullptr;
    if (!link || !nymhash_put(vdb.nym_hash, n, hash)) {
        if (link) llist_freelink(link);
        if (n) nymtree_cell_free(n->name);
        return nullptr;
    }
    n->link = link;
    if (vdb.stats_unordered) {
        llist_append(vdb.stat_list, link); /* ordered when the load ends */
    } else {
        link_in_order(n);
    }
    vdb.NYMS++;
    if (!vdb.stats_unordered) give_name_to_tree(n, nullptr); /* else when the load ends */
    return n;
}

/* The first 16 name bytes as two big-endian words: most names are told
   apart without reading them again. */
struct stats_key {
    uint64_t a, b;
    nym_stats *n;
};

static uint64_t be64(const unsigned char *p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; i++) v = v << 8 | p[i];
    return v;
}

/* Nothing past a short name's end is read: its key ends in zeros. */
static stats_key key_of(nym_stats *n) {
    unsigned char b[16] = {};
    memcpy(b, n->name, strnlen(n->name, 16));
    return stats_key{be64(b), be64(b + 8), n};
}

/* Names equal in their first 16 bytes: compared from there when both
   are that long (else they are the same name). */
struct name_below {
    bool operator()(const stats_key &x, const stats_key &y) const {
        if (x.a != y.a) return x.a < y.a;
        if (x.b != y.b) return x.b < y.b;
        if (strnlen(x.n->name, 16) < 16) return strcmp(x.n->name, y.n->name) < 0;
        return strcmp(x.n->name + 16, y.n->name + 16) < 0;
    }
};

/* The records and their names are in no order in memory: fetch them a
   little ahead (both lines: the name and the figures). */
static void fetch_ahead(const std::vector<stats_key> &keys, size_t i) {
#if defined(__GNUC__)
    if (i + 16 < keys.size()) {
        __builtin_prefetch(keys[i + 16].n);
        __builtin_prefetch(reinterpret_cast<const char *>(keys[i + 16].n) + 64);
    }
#else
    (void)keys;
    (void)i;
#endif
}

/* Every nym of stat_list sorted at once, for a load that brought many:
   the links stay where they are, in the order they were made, and take
   the records in name order, so the links are written in a row and the
   records only get their link written. The new names go into the nym
   tree now; into an empty tree in name order, each after the one before. */
static void order_all(const std::vector<nym_stats *> &fresh, bool all_fresh) {
    std::vector<stats_key> keys;
    slab_table_reserve(keys, vdb.stat_list->count);
    for (Llink *k = vdb.stat_list->first; k; k = k->next) keys.push_back(key_of(static_cast<nym_stats *>(k->data)));
    std::sort(keys.begin(), keys.end(), name_below());
    bool after = all_fresh && nymtree_is_empty();
    nymtree_run run;
    if (after) nymtree_sorted_begin(run);
    nymtree_reserve(all_fresh ? keys.size() : fresh.size());
    vdb.nym_order.clear();
    slab_table_reserve(vdb.nym_order, keys.size());
    Llink *link = vdb.stat_list->first;
    for (size_t i = 0; i < keys.size(); i++, link = link->next) {
        fetch_ahead(keys, i);
        nym_stats *n = keys[i].n;
        llist_setdata(link, n);
        n->link = link;
        vdb.nym_order.push_back(n);
        if (all_fresh) give_name_to_tree(n, after ? &run : nullptr);
    }
    if (after) nymtree_sorted_end(run);
    for (nym_stats *n : fresh) give_name_to_tree(n, nullptr);
}

/* The nyms a load appended follow the nym_order.size() links in order. */
static std::vector<nym_stats *> appended_nyms(size_t count) {
    std::vector<nym_stats *> fresh(count);
    Llink *k = vdb.stat_list->last;
    for (size_t i = count; i-- > 0; k = k->prev) fresh[i] = static_cast<nym_stats *>(k->data);
    return fresh;
}

void order_stats() {
    if (!vdb.stats_unordered) return;
    vdb.stats_unordered = false;
    size_t count = vdb.stat_list->count - vdb.nym_order.size();
    if (count == 0) return;
    /* Into an empty list every nym is new: none is listed apart. */
    bool all_fresh = vdb.nym_order.empty();
    std::vector<nym_stats *> fresh = all_fresh ? std::vector<nym_stats *>() : appended_nyms(count);
    /* A few new nyms (a spool file's) go to their places one by one:
       each insertion moves the tail of nym_order, which beyond a few
       costs more than sorting everything once. */
    if (count <= 64 && count * 64 < vdb.nym_order.size()) {
        for (nym_stats *n : fresh) {
            llist_rmlink(n->link);
            link_in_order(n);
            give_name_to_tree(n, nullptr);
        }
        return;
    }
    order_all(fresh, all_fresh);
}

bool is_payment(const report *r) { return vdb.server_nym && r->subject_nym == vdb.server_nym; }

static void show_bal(const nym_stats *n) { vantry_balance(n->Bal); }

/* Removes a nym that nothing counted refers to any more. */
static void drop_if_unused(nym_stats *n) {
    if (!n || n->refcount > 0 || n->payrefs > 0 || n == vdb.server_nym) return;
    unlist_order(n);
    nymhash_erase(vdb.nym_hash, n);
    llist_rmlink(n->link);
    llist_freelink(n->link);
    /* Last: the name goes with its cell, and the record in it; a cell the
       tree does not hold goes here. */
    bool own = !n->name[0];
    char *cell = n->name;
    nymtree_delete(cell);
    if (own) nymtree_cell_free(cell);
    vdb.NYMS--;
}

static void add_units(nym_stats *w, nym_stats *s, int outcome, double units, int sign) {
    if (outcome) {
        w->SNDOK += sign;
        s->RCVOK += sign;
        s->VALOK += sign * units;
        vdb.GOOD += sign;
    } else {
        w->SNDNG += sign;
        s->RCVNG += sign;
        s->VALNG += sign * units;
        vdb.BAD += sign;
    }
    vdb.TVALUE += sign * units;
}

/* Counting once the record's nyms are known. */
static void count_nyms(nym_stats *w, nym_stats *s, int outcome, double units) {
    if (!vdb.server_nym) vdb.server_nym = get_nym_stats(SERVER_NYM);
    if (s == vdb.server_nym) {
        w->Bal -= units;
        w->payrefs++;
        show_bal(w);
        vdb.REPORTS++;
        vdb.THIS = vdb.REPORTS;
        vdb.payments++;
        return;
    }
    if (w->refcount == 0) vantry_new_witness();
    if (s->refcount == 0) vantry_new_subject();
    w->refcount++;
    s->refcount++;
    add_units(w, s, outcome, units, 1);
    vdb.REPORTS++;
    vdb.THIS = vdb.REPORTS;
    w->Bal += 0.025;
    show_bal(w);
}

bool count_report(report *r) {
    clean_nym_name(r->witness);
    clean_nym_name(r->subject);
    r->witness_nym = get_nym_stats(r->witness);
    r->subject_nym = get_nym_stats(r->subject);
    if (!r->witness_nym || !r->subject_nym) return false;
    count_nyms(r->witness_nym, r->subject_nym, r->outcome, report_units(r));
    return true;
}

void count_stored(stored_report *r) {
    count_nyms(r->witness_nym, r->subject_nym, r->outcome, currency_units(r->currency, r->value));
}

void release_nym(nym_stats *n) {
    if (!n) return;
    n->refcount--;
    drop_if_unused(n);
}

/* Deleting a payment gives the witness its units back and lets go of it. */
static void uncount_payment(stored_report *r) {
    nym_stats *w = r->witness_nym;
    w->Bal += currency_units(r->currency, r->value);
    w->payrefs--;
    vdb.REPORTS--;
    vdb.payments--;
    drop_if_unused(w);
}

void uncount_report(stored_report *r) {
    if (!r->witness_nym || !r->subject_nym) return;
    if (vdb.server_nym && r->subject_nym == vdb.server_nym) {
        uncount_payment(r);
    } else {
        nym_stats *w = r->witness_nym, *s = r->subject_nym;
        w->refcount--;
        s->refcount--;
        add_units(w, s, r->outcome, currency_units(r->currency, r->value), -1);
        drop_if_unused(w);
        if (s != w) drop_if_unused(s);
        vdb.REPORTS--;
    }
    r->witness_nym = nullptr;
    r->subject_nym = nullptr;
}

/* The nym of a role after Update: the old one when the text is unchanged
   (compared before cleaning), else the nym of the cleaned new text. */
static nym_stats *role_nym(nym_stats *old_nym, const char *old_name, char *new_name) {
    if (strcmp(old_name, new_name) == 0) return old_nym;
    clean_nym_name(new_name);
    return get_nym_stats(new_name);
}

/* Update. New references are taken before old ones are let go, so a nym
   that the record keeps (or that cleans to the same name) is never freed
   and made anew with its figures lost on the way. */
void recount_report(const report *old_content, report *r) {
    nym_stats *ow = old_content->witness_nym, *os = old_content->subject_nym;
    if (!ow || !os) {
        count_report(r);
        return;
    }
    bool old_pay = os == vdb.server_nym;
    if (!old_pay) add_units(ow, os, old_content->outcome, report_units(old_content), -1);

    nym_stats *nw = role_nym(ow, old_content->witness, r->witness);
    nym_stats *ns = role_nym(os, old_content->subject, r->subject);
    r->witness_nym = nw;
    r->subject_nym = ns;
    bool new_pay = ns == vdb.server_nym;
    if (new_pay) {
        nw->payrefs++;
        vdb.payments++;
    } else {
        if (nw->refcount == 0) vantry_new_witness();
        if (ns->refcount == 0) vantry_new_subject();
        nw->refcount++;
        ns->refcount++;
    }

    if (old_pay) {
        ow->Bal += report_units(old_content);
        ow->payrefs--;
        vdb.payments--;
        drop_if_unused(ow);
    } else {
        ow->refcount--;
        os->refcount--;
        drop_if_unused(ow);
        if (os != ow) drop_if_unused(os);
    }

    if (new_pay) {
        nw->Bal -= report_units(r);
        show_bal(nw);
    } else {
        add_units(nw, ns, r->outcome, report_units(r), 1);
    }
}
