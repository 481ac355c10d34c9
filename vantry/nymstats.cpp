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

#include "common/ui.h"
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
    return text;
}

nym_stats *nym_stats_alloc() {
    void *cell = slab_get(vdb.stats_cells);
    return cell ? new (cell) nym_stats() : nullptr;
}

void nym_stats_free(nym_stats *n) { slab_put(vdb.stats_cells, n); }

nym_stats *get_nym_stats(const char *name) {
    std::string_view key(name, strnlen(name, REP_NAME_SIZE - 1));
    if (nym_stats *found = nymhash_find(vdb.nym_hash, key)) return found;
    nym_stats *n = nym_stats_alloc();
    if (!n) return nullptr;
    rep_copy_name(n->name, key.data(), key.size());
    Llink *link = llist_newlink(n);
    if (!link) {
        nym_stats_free(n);
        return nullptr;
    }
    n->link = link;
    if (vdb.stats_unordered) {
        llist_append(vdb.stat_list, link); /* ordered when the load ends */
    } else {
        /* Before the first name that is greater, or at the end. */
        auto it = vdb.nym_index.lower_bound(key);
        if (it != vdb.nym_index.end()) llist_insert_before(link, it->second->link);
        else llist_append(vdb.stat_list, link);
        vdb.nym_index.emplace_hint(it, std::string_view(n->name), n);
    }
    nymhash_put(vdb.nym_hash, n);
    vdb.NYMS++;
    if (!vdb.stats_unordered) nymtree_add(n->name); /* else in name order when the load ends */
    return n;
}

/* The first 16 name bytes as two big-endian words: most names are told
   apart without reading them again. */
struct stats_key {
    uint64_t a, b;
    nym_stats *n;
};

static uint64_t be64(const char *p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; i++) v = v << 8 | static_cast<unsigned char>(p[i]);
    return v;
}

/* The records are in no order in memory: fetch them a little ahead. */
static void fetch_ahead(const std::vector<stats_key> &keys, size_t i) {
#if defined(__GNUC__)
    if (i + 16 < keys.size()) __builtin_prefetch(keys[i + 16].n);
#else
    (void)keys;
    (void)i;
#endif
}

void order_stats() {
    if (!vdb.stats_unordered) return;
    vdb.stats_unordered = false;
    std::vector<stats_key> keys;
    slab_table_reserve(keys, vdb.stat_list->count);
    for (Llink *k = vdb.stat_list->first; k; k = k->next) {
        nym_stats *n = static_cast<nym_stats *>(k->data);
        keys.push_back({be64(n->name), be64(n->name + 8), n});
    }
    std::sort(keys.begin(), keys.end(), [](const stats_key &x, const stats_key &y) {
        if (x.a != y.a) return x.a < y.a;
        if (x.b != y.b) return x.b < y.b;
        return strcmp(x.n->name + 16, y.n->name + 16) < 0;
    });
    vdb.nym_index.clear();
    /* The links stay where they are, in the order they were made, and take
       the records in name order: the links are written in a row, and the
       records only get their link written. The names go into the nym tree
       now, in name order: into an empty tree each after the one before. */
    bool after = nymtree_is_empty();
    nymtree_run run;
    if (after) nymtree_sorted_begin(run);
    nymtree_reserve(keys.size());
    Llink *link = vdb.stat_list->first;
    for (size_t i = 0; i < keys.size(); i++, link = link->next) {
        fetch_ahead(keys, i);
        nym_stats *n = keys[i].n;
        llist_setdata(link, n);
        n->link = link;
        vdb.nym_index.emplace_hint(vdb.nym_index.end(), std::string_view(n->name), n);
        if (after) nymtree_add_after(run, n->name);
        else nymtree_add(n->name);
    }
    if (after) nymtree_sorted_end(run);
}

bool is_payment(const report *r) { return vdb.server_nym && r->subject_nym == vdb.server_nym; }

static void show_bal(const nym_stats *n) { vantry_balance(n->Bal); }

/* Removes a nym that nothing counted refers to any more. */
static void drop_if_unused(nym_stats *n) {
    if (!n || n->refcount > 0 || n->payrefs > 0 || n == vdb.server_nym) return;
    nymtree_delete(n->name);
    vdb.nym_index.erase(std::string_view(n->name));
    nymhash_erase(vdb.nym_hash, n);
    llist_rmlink(n->link);
    llist_freelink(n->link);
    nym_stats_free(n);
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

void count_report(report *r) {
    clean_nym_name(r->witness);
    clean_nym_name(r->subject);
    nymhash_prefetch(vdb.nym_hash, r->witness);
    nymhash_prefetch(vdb.nym_hash, r->subject);
    r->witness_nym = get_nym_stats(r->witness);
    r->subject_nym = get_nym_stats(r->subject);
    count_nyms(r->witness_nym, r->subject_nym, r->outcome, report_units(r));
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
