/* The state dump: every list of the node, one line per record, into the log. */
#include <cstdint>
#include <cstdio>

#include "node/seam.h"
#include "errors.h"
#include "node/economy/records.h"
#include "desktop.h"

// Writes the desktop's state into the log as text, walking four global lists in turn: nyms,
// denominations, locales, then the desktop's own coins. A locale's line is followed by
// tab-indented lines for the nyms and coins it holds. One helper formats a coin for both places,
// its lead being the indentation. The lists are only read, and no lock is taken here.
static void dump_coin(const char *lead, const coin_rec *c) {
    log_appendf("%sCOIN  denom: %s\tissuer: %s\tserial: %d\tamount: %f\n", lead, c->denom, c->issuer,
         static_cast<int>(c->serial), c->amount);
}

void dump_state() {
    log_append(" \n");
    log_appendf("IDS: %d LOCALES: %d FREE COINS %d DENOMINATIONS %d\n", list_count(nym_list), list_count(locale_list),
         list_count(coin_list), list_count(denom_list));
    log_append(" \n");
    log_append("IDS\n");
    llist_each(nym_list, [](void *d) {
        const nym_rec *n = static_cast<const nym_rec *>(d);
        // A nym record may have no desktop object; it then counts as having no flags and its line
        // shows the name alone.
        uint32_t f = n->thing ? n->thing->flags : 0;
        log_appendf("ID  %s\t%s %s %s\n", n->name, f & PT_OTHER ? "other" : "", f & PT_MINE ? "My Nym" : "",
             f & PT_CURRENT ? "(Current)" : "");
    });
    log_append(" \n");
    log_append("DENOMINATIONS\n");
    llist_each(denom_list, [](void *d) {
        const denom_rec *m = static_cast<const denom_rec *>(d);
        // The pointer goes through uintptr_t to unsigned long long so that it matches %llX
        // whatever the pointer size.
        log_appendf("DENOM  %s issuer %s serial %d exrate %f logbuf 0x%llX size %d flags 0x%X\n", m->name, m->issuer,
             static_cast<int>(m->serial), m->exrate,
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(m->logbuf)), static_cast<int>(m->size),
             static_cast<unsigned>(m->flags));
    });
    log_append(" \n");
    log_append("LOCALES\n");
    llist_each(locale_list, [](void *d) {
        const locale_rec *loc = static_cast<const locale_rec *>(d);
        log_appendf("LOCALE  %s\n", loc->name);
        llist_each(loc->present, [](void *n) { log_appendf("\tID  %s\n", static_cast<const nym_rec *>(n)->name); });
        llist_each(loc->coins, [](void *c) { dump_coin("\t", static_cast<const coin_rec *>(c)); });
    });
    log_append(" \n");
    log_append("DESKTOP COINS\n");
    llist_each(coin_list, [](void *c) { dump_coin("", static_cast<const coin_rec *>(c)); });
    log_append(" \n");
}
