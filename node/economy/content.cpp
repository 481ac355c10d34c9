/* A locale's listed contents against the node's view; portable. */
#include "content.h"

#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "node/link/attr.h"

namespace {

/* The items of one entry: from its `type` up to the next. */
struct entry_items {
    const char *type = nullptr, *id = nullptr, *denom = nullptr, *issuer = nullptr, *serial = nullptr,
               *amount = nullptr;
};

void take(entry_items &e, const attr *a) {
    const char *k = a->key;
    const char **slot = !strcmp(k, "id")             ? &e.id
                        : !strcmp(k, "denomination") ? &e.denom
                        : !strcmp(k, "issuer")       ? &e.issuer
                        : !strcmp(k, "serial")       ? &e.serial
                        : !strcmp(k, "amount")       ? &e.amount
                                                     : nullptr;
    if (slot && !*slot) *slot = a->value; /* the first of each, as a reader of the front would */
}

std::string coin_key(const std::string &denom, const std::string &issuer, int32_t serial, double amount) {
    std::string k = denom;
    k += '\0';
    k += issuer;
    k += '\0';
    k.append(reinterpret_cast<const char *>(&serial), sizeof serial);
    k.append(reinterpret_cast<const char *>(&amount), sizeof amount);
    return k;
}

} // namespace

static void finish(const entry_items &e, locale_content *out, std::unordered_set<std::string> &seen_ids) {
    if (!e.type) return;
    if (!strcmp(e.type, "id") && e.id) {
        if (seen_ids.insert(e.id).second) out->ids.push_back(e.id);
    } else if (!strcmp(e.type, "coin") && e.denom && e.issuer && e.serial && e.amount) {
        out->coins.push_back({e.denom, e.issuer, static_cast<int32_t>(strtol(e.serial, nullptr, 10)),
                              strtod(e.amount, nullptr)});
    }
}

void read_content(Llist *list, locale_content *out) {
    *out = locale_content();
    std::unordered_set<std::string> seen_ids;
    entry_items e;
    for (Llink *k = list ? list->first : nullptr; k; k = k->next) {
        const attr *a = static_cast<const attr *>(k->data);
        if (!strcmp(a->key, "type")) {
            finish(e, out, seen_ids);
            e = entry_items();
            e.type = a->value;
        } else if (e.type) {
            take(e, a);
        }
    }
    finish(e, out, seen_ids);
}

void plan_content(const locale_rec *r, const locale_content &c, content_plan *out) {
    *out = content_plan();
    std::unordered_set<std::string> listed(c.ids.begin(), c.ids.end()), shown;
    llist_each(r->present, [&](void *d) {
        nym_rec *n = static_cast<nym_rec *>(d);
        shown.insert(n->name);
        if (!listed.count(n->name)) out->drop_presences.push_back(n);
    });
    for (const std::string &id : c.ids)
        if (!shown.count(id)) out->add_ids.push_back(id);

    std::unordered_set<std::string> listed_coins, held;
    for (const content_coin &k : c.coins) listed_coins.insert(coin_key(k.denom, k.issuer, k.serial, k.amount));
    llist_each(r->coins, [&](void *d) {
        coin_rec *k = static_cast<coin_rec *>(d);
        std::string key = coin_key(k->denom, k->issuer, k->serial, k->amount);
        held.insert(key);
        if (!listed_coins.count(key)) out->drop_coins.push_back(k);
    });
    for (const content_coin &k : c.coins)
        if (held.insert(coin_key(k.denom, k.issuer, k.serial, k.amount)).second) out->add_coins.push_back(k);
}
