/*
 * The lookup of nym statistics by name: open addressing with linear
 * probing over (hash, record) slots, so a lookup costs one slot and the
 * record's own name; loads look up two names per report.
 */
#ifndef VANTRY_NYMHASH_H
#define VANTRY_NYMHASH_H

#include <cstdint>
#include <string_view>
#include <vector>

struct nym_stats;

struct nymhash {
    struct slot {
        uint64_t hash;
        nym_stats *n; /* null: empty */
    };
    std::vector<slot> slots;
    size_t used = 0;
};

nym_stats *nymhash_find(const nymhash &h, std::string_view name);
void nymhash_put(nymhash &h, nym_stats *n);
void nymhash_erase(nymhash &h, const nym_stats *n);
void nymhash_clear(nymhash &h);
/* Starts fetching the slot of a name, so that two lookups overlap. */
void nymhash_prefetch(const nymhash &h, std::string_view name);
/* Once the slot is near: starts fetching the record the name's hash
   points at and its name (no names compared), so the lookup that follows
   finds them. */
void nymhash_prefetch_record(const nymhash &h, std::string_view name);

#endif
