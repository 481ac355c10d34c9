/* A locale's listed contents against the node's view; portable. */
#include "content.h"

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "node/proto/attr.h"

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

/* A coin by its four fields, hashed and compared without copying names. */
struct coin_hash {
    size_t operator()(const content_coin &c) const {
        uint64_t h = 1469598103934665603ull;
        auto mix = [&h](const void *p, size_t n) {
            const unsigned char *b = static_cast<const unsigned char *>(p);
            for (size_t i = 0; i < n; i++) h = (h ^ b[i]) * 1099511628211ull;
        };
        mix(c.denom, strlen(c.denom));
        mix("", 1);
        mix(c.issuer, strlen(c.issuer));
        mix(&c.serial, sizeof c.serial);
        mix(&c.amount, sizeof c.amount);
        return static_cast<size_t>(h);
    }
};

struct coin_same {
    bool operator()(const content_coin &a, const content_coin &b) const {
        return a.serial == b.serial && a.amount == b.amount && !strcmp(a.denom, b.denom) && !strcmp(a.issuer, b.issuer);
    }
};

content_coin held_coin(const coin_rec *c) { return {c->denom, c->issuer, c->serial, c->amount}; }

} // namespace

static void finish(const entry_items &e, locale_content *out, std::unordered_set<std::string_view> &seen_ids) {
    if (!e.type) return;
    if (!strcmp(e.type, "id") && e.id) {
        if (seen_ids.insert(e.id).second) out->ids.push_back(e.id);
    } else if (!strcmp(e.type, "coin") && e.denom && e.issuer && e.serial && e.amount) {
        out->coins.push_back({e.denom, e.issuer, static_cast<int32_t>(strtol(e.serial, nullptr, 10)),
                              strtod(e.amount, nullptr)});
    }
}

void read_content(Llist *list, locale_content *out) {
    out->ids.clear();
    out->coins.clear();
    std::unordered_set<std::string_view> seen_ids;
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
    std::unordered_set<std::string_view> listed(c.ids.begin(), c.ids.end()), shown;
    llist_each(r->present, [&](void *d) {
        nym_rec *n = static_cast<nym_rec *>(d);
        shown.insert(n->name);
        if (!listed.count(n->name)) out->drop_presences.push_back(n);
    });
    for (const char *id : c.ids)
        if (!shown.count(id)) out->add_ids.push_back(id);

    /* A list that names the held coins in the order they are held (the
       server keeps them in the order they came) changes nothing: checked
       in one walk, without a table. */
    Llink *k = r->coins ? r->coins->first : nullptr;
    size_t same = 0;
    while (k && same < c.coins.size() && coin_same()(held_coin(static_cast<coin_rec *>(k->data)), c.coins[same])) {
        k = k->next;
        same++;
    }
    if (!k && same == c.coins.size()) return;

    /* One table of the held coins, each marked when the list names it;
       a listed coin the table lacks is added (and entered, so a coin
       listed twice comes once). Both applications cost one table. */
    std::vector<coin_rec *> coins;
    llist_each(r->coins, [&](void *d) { coins.push_back(static_cast<coin_rec *>(d)); });
    std::vector<char> named(coins.size(), 0);
    const size_t added = static_cast<size_t>(-1);
    std::unordered_map<content_coin, size_t, coin_hash, coin_same> held;
    held.reserve(coins.size() + c.coins.size());
    for (size_t i = 0; i < coins.size(); i++) held.emplace(held_coin(coins[i]), i);
    for (const content_coin &k : c.coins) {
        auto at = held.try_emplace(k, added);
        if (at.second) out->add_coins.push_back(k);
        else if (at.first->second != added) named[at.first->second] = 1;
    }
    for (size_t i = 0; i < coins.size(); i++)
        if (!named[i]) out->drop_coins.push_back(coins[i]);
}
