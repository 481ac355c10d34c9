/*
 * The lookup of nym statistics by name: open addressing with linear
 * probing over 8-byte slots, each a 32-bit hash of the name and the
 * record's number in the tree's name store (where the records live), so
 * a lookup costs one slot and the record's own name, and a million nyms
 * take 16 MB of table; loads look up two names per report.
 */
#ifndef VANTRY_NYMHASH_H
#define VANTRY_NYMHASH_H

#include <cstdint>
#include <string_view>
#include <vector>

struct nym_stats;

struct nymhash {
    struct slot {
        uint32_t hash; /* 0: empty */
        uint32_t cell; /* the record's number in the name store */
    };
    std::vector<slot> slots;
    size_t used = 0;
};

/* A name's hash, for a lookup and the insertion that may follow. */
uint32_t nymhash_of(std::string_view name);
nym_stats *nymhash_find(const nymhash &h, std::string_view name);
nym_stats *nymhash_find(const nymhash &h, std::string_view name, uint32_t hash);
/* Adds a record whose name has that hash; false when the record cannot
   be numbered in 32 bits (billions of nyms). */
bool nymhash_put(nymhash &h, nym_stats *n, uint32_t hash);
void nymhash_erase(nymhash &h, const nym_stats *n);
void nymhash_clear(nymhash &h);
/* Starts fetching the slot of a name, so that two lookups overlap. */
void nymhash_prefetch(const nymhash &h, std::string_view name);
/* Once the slot is near: starts fetching the record the name's hash
   points at (no names compared), so the lookup that follows finds it. */
void nymhash_prefetch_record(const nymhash &h, std::string_view name);

#endif
