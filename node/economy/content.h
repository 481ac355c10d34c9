/*
 * A locale's contents as the server lists them, and what the node must
 * change so that its view of the locale equals the list: the presences
 * and coins to add and to drop. Portable; the shell carries the plan out
 * on the desktop.
 */
#ifndef NODE_ECONOMY_CONTENT_H
#define NODE_ECONOMY_CONTENT_H

#include <string>
#include <vector>

#include "records.h"

/* Names point into the list read, which must outlive what is read. */
struct content_coin {
    const char *denom, *issuer;
    int32_t serial;
    double amount;
};

struct locale_content {
    std::vector<const char *> ids;    /* the nyms present, in list order, each once */
    std::vector<content_coin> coins;  /* the coins lying there, in list order */
};

/* Reads the entries of a content list. Each entry begins with its `type`
   and takes the items up to the next `type`: "id" with its `id`, "coin"
   with `denomination`, `issuer`, `serial` and `amount`; an entry of any
   other type, or one missing a field, is passed over with its items. */
void read_content(Llist *list, locale_content *out);

struct content_plan {
    std::vector<const char *> add_ids;
    std::vector<nym_rec *> drop_presences;
    std::vector<content_coin> add_coins;
    std::vector<coin_rec *> drop_coins;
};

/* What makes locale r show exactly c: presences whose names c lacks go,
   names r lacks come; likewise coins (equal: denomination, issuer, serial
   and the exact amount). Linear in the sizes of both. */
void plan_content(const locale_rec *r, const locale_content &c, content_plan *out);

#endif
