/* The nym name hash (see nymhash.h). */
#include "nymhash.h"

#include <cstring>

#include "probe.h"
#include "vdb.h"

/* Eight bytes at a time: loads hash every name of a report several
   times, and a byte-at-a-time chain of multiplies would dominate. */
uint32_t nymhash_of(std::string_view s) {
    const uint64_t k = 0x9E3779B97F4A7C15ull;
    // The length goes into the seed because the tail below is padded with zeros: without it, a
    // short name and the same name followed by zero bytes would hash alike.
    uint64_t h = 0x243F6A8885A308D3ull ^ (s.size() * k);
    const char *p = s.data();
    size_t n = s.size();
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t w;
        memcpy(&w, p, 8);
        h = (h ^ w) * k;
        // A multiply carries only upwards, so the high half is folded down to reach the low bits
        // that pick the slot.
        h ^= h >> 32;
    }
    // Between 0 and 7 bytes are left here; an 11-byte name takes one round above and leaves 3.
    uint64_t w = 0;
    memcpy(&w, p, n);
    h = (h ^ w) * 0xbf58476d1ce4e5b9ull;
    h ^= h >> 29;
    h *= k;
    return static_cast<uint32_t>(h ^ (h >> 32)) | 1; /* never 0 */
}

static nym_stats *record(uint32_t cell) { return static_cast<nym_stats *>(slab_at(vdb.tree.name_cells, cell)); }

static bool same_name(const nym_stats *n, std::string_view s) {
    // Order matters: the byte at s.size() is read only after the bytes before it matched. Looking
    // up "ann" against a stored "anna" passes the first test and fails here on the last "a".
    return strncmp(n->name, s.data(), s.size()) == 0 && n->name[s.size()] == '\0';
}

nym_stats *nymhash_find(const nymhash &h, std::string_view name) { return nymhash_find(h, name, nymhash_of(name)); }

nym_stats *nymhash_find(const nymhash &h, std::string_view name, uint32_t hv) {
    if (h.slots.empty()) return nullptr;
    // Masking works as a modulo only because the size is a power of two: 64 at first, then
    // doubled.
    size_t mask = h.slots.size() - 1;
    // Ends because nymhash_put keeps at least half the slots empty.
    for (size_t i = hv & mask;; i = (i + 1) & mask) {
        const nymhash::slot &s = h.slots[i];
        if (!s.hash) return nullptr;
        // Comparing hashes first avoids touching the records of most other names in the run.
        if (s.hash == hv) {
            nym_stats *n = record(s.cell);
            if (same_name(n, name)) return n;
        }
    }
}

// Does not look for the name, so the caller must know that it is not in the table yet.
static void place(std::vector<nymhash::slot> &slots, uint32_t hv, uint32_t cell) {
    size_t mask = slots.size() - 1;
    size_t i = hv & mask;
    while (slots[i].hash) i = (i + 1) & mask;
    slots[i] = nymhash::slot{hv, cell};
}

static bool slot_used(const nymhash::slot &s) { return s.hash != 0; }
static size_t slot_home(const nymhash::slot &s, size_t mask) { return s.hash & mask; }

bool nymhash_put(nymhash &h, nym_stats *n, uint32_t hv) {
    size_t cell = slab_index(vdb.tree.name_cells, n);
    // Tested before anything changes, so a false leaves the table as it was.
    if (cell > UINT32_MAX) return false;
    // With 64 slots the 32nd record still fits (64 > 64 is false); the 33rd doubles the table to
    // 128.
    if ((h.used + 1) * 2 > h.slots.size())
        probe_rehash(h.slots, h.slots.empty() ? 64 : h.slots.size() * 2, nymhash::slot{0, 0}, slot_used, slot_home);
    place(h.slots, hv, static_cast<uint32_t>(cell));
    h.used++;
    return true;
}

/* Removes by shifting later members of the run back, so no tombstones. */
void nymhash_erase(nymhash &h, const nym_stats *n) {
    if (h.slots.empty()) return;
    uint32_t cell = static_cast<uint32_t>(slab_index(vdb.tree.name_cells, n));
    size_t mask = h.slots.size() - 1;
    // The run is found through the record's name, so erase must come before the name is changed or
    // the record given up. Within the run the cell number identifies it.
    size_t i = nymhash_of(n->name) & mask;
    while (h.slots[i].hash && h.slots[i].cell != cell) i = (i + 1) & mask;
    if (!h.slots[i].hash) return;
    probe_erase(h.slots, i, nymhash::slot{0, 0}, slot_used, slot_home);
    h.used--;
}

void nymhash_clear(nymhash &h) {
    h.slots.clear();
    h.used = 0;
}

void nymhash_prefetch(const nymhash &h, std::string_view name) {
    if (h.slots.empty()) return;
    const nymhash::slot &s = h.slots[nymhash_of(name) & (h.slots.size() - 1)];
#if defined(__GNUC__)
    __builtin_prefetch(&s);
#else
    (void)s;
#endif
}

/* The record the name's hash points at (no names compared), or null. */
static const nym_stats *hashed_record(const nymhash &h, std::string_view name) {
    if (h.slots.empty()) return nullptr;
    uint32_t hv = nymhash_of(name);
    size_t mask = h.slots.size() - 1;
    for (size_t i = hv & mask;; i = (i + 1) & mask) {
        const nymhash::slot &s = h.slots[i];
        if (!s.hash) return nullptr;
        // May be another name with the same hash; that is harmless, as the result is used only for
        // prefetching.
        if (s.hash == hv) return record(s.cell);
    }
}

/* The record: its name and its figures, two lines. */
void nymhash_prefetch_record(const nymhash &h, std::string_view name) {
#if defined(__GNUC__)
    if (const nym_stats *n = hashed_record(h, name)) {
        __builtin_prefetch(n);
        __builtin_prefetch(reinterpret_cast<const char *>(n) + 64);
    }
#else
    (void)h;
    (void)name;
#endif
}
