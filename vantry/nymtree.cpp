/*
 * The nym tree: completion of the witness field while it is typed. A
 * completion exists only where the typed text leads into a single path of
 * the tree, and it is the name at the end of that path.
 *
 * Names arrive from other nodes through the spool, so the tree must stay
 * small however many there are: paths are shared (a node only where a name
 * ends or paths part), nodes live in one table, and a node's characters
 * are read from a name below it instead of being stored again. A million
 * distinct 63-character names cost about 1.3 million nodes of 24 bytes
 * and an index of 8-byte slots; the names themselves lie in the nyms'
 * records, which are the cells of the tree's name store (a name no nym
 * has any more keeps its cell until it is deleted).
 */
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vantry/vantry_ui.h"
#include "probe.h"
#include "vdb.h"

namespace {

const size_t MAX_NAME = 255; /* depth is 8 bits; nym names are at most 63 */

nymtree_node &node(uint32_t i) { return vdb.tree.nodes[i]; }

/* Whether a name ends at this node: its rep spells exactly its path. */
bool holds_name(uint32_t i) {
    const nymtree_node &n = node(i);
    return i != 0 && n.rep && n.rep[n.depth] == '\0';
}

uint32_t new_node(uint32_t parent, char ch, unsigned depth, const char *rep) {
    nymtree &t = vdb.tree;
    uint32_t i = t.free_head;
    if (i) {
        t.free_head = t.nodes[i].next_sibling;
    } else {
        if (t.nodes.size() >= NYMTREE_MAX_NODES) return 0;
        t.nodes.push_back(nymtree_node{});
        i = static_cast<uint32_t>(t.nodes.size() - 1);
    }
    t.nodes[i] = nymtree_node{rep, parent, 0, 0, 0, static_cast<uint8_t>(depth), ch};
    t.live++;
    return i;
}

void free_node(uint32_t i) {
    node(i) = nymtree_node{};
    node(i).next_sibling = vdb.tree.free_head;
    vdb.tree.free_head = i;
    vdb.tree.live--;
}

/* ---- the index: open addressing, linear probing, no tombstones ---- */

uint64_t slot_key(uint32_t parent, char ch) { return uint64_t(parent) << 8 | static_cast<unsigned char>(ch); }

const unsigned CHILD_BITS = 28;
uint64_t key_of(nymtree_slot s) { return s.word >> CHILD_BITS; }
uint32_t child_of(nymtree_slot s) { return static_cast<uint32_t>(s.word & (NYMTREE_MAX_NODES - 1)); }
nymtree_slot make_slot(uint64_t key, uint32_t child) { return nymtree_slot{key << CHILD_BITS | child}; }

size_t slot_home(uint64_t key, size_t mask) { return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 24) & mask; }

/* Where key is, or the empty slot where it would go. */
size_t slot_of(uint64_t key) {
    const std::vector<nymtree_slot> &slots = vdb.tree.slots;
    size_t mask = slots.size() - 1;
    size_t i = slot_home(key, mask);
    while (slots[i].word && key_of(slots[i]) != key) i = (i + 1) & mask;
    return i;
}

uint32_t find_child(uint32_t parent, char ch) {
    const nymtree_slot &s = vdb.tree.slots[slot_of(slot_key(parent, ch))];
    return s.word ? child_of(s) : 0;
}

/* Room for `more` entries at three quarters load or less, rehashed
   once: the index is as large as the nodes, so it is kept fuller than a
   lookup table on a load's path. */
bool slot_used(const nymtree_slot &s) { return s.word != 0; }
size_t slot_home_of(const nymtree_slot &s, size_t mask) { return slot_home(key_of(s), mask); }

bool index_room(size_t entries, size_t size) { return entries * 4 <= size * 3; }

void index_grow(size_t more = 1) {
    nymtree &t = vdb.tree;
    size_t size = t.slots.size();
    while (!index_room(t.used + more, size)) size *= 2;
    if (size != t.slots.size()) probe_rehash(t.slots, size, nymtree_slot{0}, slot_used, slot_home_of);
}

void index_set(uint32_t parent, char ch, uint32_t child) {
    if (vdb.tree.unindexed) return;
    index_grow();
    nymtree_slot &s = vdb.tree.slots[slot_of(slot_key(parent, ch))];
    if (!s.word) vdb.tree.used++;
    s = make_slot(slot_key(parent, ch), child);
}

void index_erase(uint32_t parent, char ch) {
    if (vdb.tree.unindexed) return;
    std::vector<nymtree_slot> &slots = vdb.tree.slots;
    size_t i = slot_of(slot_key(parent, ch));
    if (!slots[i].word) return;
    probe_erase(slots, i, nymtree_slot{0}, slot_used, slot_home_of);
    vdb.tree.used--;
}

/* The whole index made anew from the table, after names were added
   without it. Entries are placed in the order of their home slots (sorted
   by radix), so the table is written from start to end instead of at
   random: a million names index in a few passes over memory. An entry
   is the node and its home slot; its key is read from the node again. */
void index_rebuild() {
    nymtree &t = vdb.tree;
    size_t size = 64;
    while (!index_room(t.live - 1, size)) size *= 2;
    size_t mask = size - 1;
    struct entry {
        uint32_t home, child;
    };
    std::vector<entry> in, out;
    slab_table_reserve(in, t.live - 1);
    for (uint32_t i = 1; i < t.nodes.size(); i++) {
        const nymtree_node &n = t.nodes[i];
        if (!n.rep) continue; /* free */
        in.push_back(entry{static_cast<uint32_t>(slot_home(slot_key(n.parent, n.ch), mask)), i});
    }
    slab_table_assign(out, in.size(), entry{0, 0});
    for (unsigned shift = 0; (size_t(1) << shift) < size; shift += 11) {
        size_t count[2049] = {};
        for (const entry &e : in) count[((e.home >> shift) & 2047) + 1]++;
        for (int b = 0; b < 2048; b++) count[b + 1] += count[b];
        for (const entry &e : in) out[count[(e.home >> shift) & 2047]++] = e;
        in.swap(out);
    }
    std::vector<entry>().swap(out);
    slab_table_assign(t.slots, size, nymtree_slot{0});
    for (const entry &e : in) {
        size_t i = e.home;
        while (t.slots[i].word) i = (i + 1) & mask;
        const nymtree_node &n = t.nodes[e.child];
        t.slots[i] = make_slot(slot_key(n.parent, n.ch), e.child);
    }
    t.used = in.size();
}

/* ---- children: chained for walking, indexed for finding ---- */

void link_child(uint32_t parent, uint32_t child) {
    node(child).next_sibling = node(parent).first_child;
    node(parent).first_child = child;
    node(parent).children++;
    index_set(parent, node(child).ch, child);
}

/* Puts `by` where `old` was among the children of old's parent; by's
   first character must already be old's. */
void replace_child(uint32_t old, uint32_t by) {
    uint32_t parent = node(old).parent;
    node(by).next_sibling = node(old).next_sibling;
    node(by).parent = parent;
    uint32_t *at = &node(parent).first_child;
    while (*at != old) at = &node(*at).next_sibling;
    *at = by;
    index_set(parent, node(by).ch, by);
}

void unlink_child(uint32_t child) {
    uint32_t parent = node(child).parent;
    uint32_t *at = &node(parent).first_child;
    while (*at != child) at = &node(*at).next_sibling;
    *at = node(child).next_sibling;
    node(parent).children--;
    index_erase(parent, node(child).ch);
}

/* A node that holds no name and leads to one child only is folded into
   that child, which takes its place. Returns the child. */
uint32_t fold_into_child(uint32_t i) {
    uint32_t c = node(i).first_child;
    index_erase(i, node(c).ch);
    node(c).ch = node(i).ch;
    replace_child(i, c);
    free_node(i);
    return c;
}

/* Names of nyms fit the name field of a nym's record, which is a cell of
   the name store; only longer ones use the heap. */
const size_t NAME_CELL = REP_NAME_SIZE;
const size_t NYM_CELL = sizeof(nym_stats);

char *copy_name(const char *name, size_t n) {
    char *c = static_cast<char *>(n < NAME_CELL ? slab_get(vdb.tree.name_cells) : malloc(n + 1));
    if (c) memcpy(c, name, n + 1);
    return c;
}

void free_name(const char *name) {
    char *c = const_cast<char *>(name);
    if (strlen(name) < NAME_CELL) slab_put(vdb.tree.name_cells, c);
    else free(c);
}

/* A node that ends the name, under `at` whose depth is d; it holds
   `given` as its copy of the name, or a copy made here when null. */
uint32_t add_leaf(uint32_t at, const char *name, size_t len, size_t d, char *given) {
    char *copy = given ? given : copy_name(name, len);
    uint32_t leaf = copy ? new_node(at, name[d], len, copy) : 0;
    if (!leaf) {
        if (copy && !given) free_name(copy);
        return 0;
    }
    link_child(at, leaf);
    return leaf;
}

/* A node at depth `depth` above k, between k and its parent, where a new
   name parts from k's characters. Returns it (0 when out of memory). */
uint32_t split_before(uint32_t k, size_t depth) {
    const char *part = node(k).rep;
    uint32_t mid = new_node(node(k).parent, node(k).ch, depth, part);
    if (!mid) return 0;
    replace_child(k, mid);
    node(k).ch = part[depth];
    node(k).parent = mid;
    link_child(mid, k);
    return mid;
}

/* The node of the whole text, following every character; 0 when the text
   leaves the tree. *inside is set when the text ends within a node's
   characters (no node stands exactly for it). */
uint32_t walk(const char *text, size_t len, bool *inside) {
    uint32_t at = 0;
    size_t d = 0;
    *inside = false;
    while (d < len) {
        uint32_t k = find_child(at, text[d]);
        if (!k) return 0;
        const nymtree_node &n = node(k);
        size_t end = n.depth < len ? n.depth : len;
        for (size_t i = d + 1; i < end; i++)
            if (n.rep[i] != text[i]) return 0;
        *inside = len < n.depth;
        at = k;
        d = n.depth;
    }
    return at;
}

} // namespace

void nymtree_init() {
    nymtree &t = vdb.tree;
    t.name_cells = slab_make(NYM_CELL);
    t.nodes.assign(1, nymtree_node{});
    t.free_head = 0;
    t.live = 1;
    t.slots.assign(64, nymtree_slot{0});
    t.used = 0;
    t.unindexed = false;
}

/* Adds the name, held in `given` when not null (which the tree then
   owns; an equal name held before gives way to it) or in a copy made
   here. Returns the tree's copy of the name, or null when it could not be
   added (the caller keeps `given` then). */
static const char *hold_name(const char *name, char *given) {
    size_t len = name ? strlen(name) : 0;
    if (len == 0 || len > MAX_NAME) {
        vantry_msg("nymtree_add failed");
        return nullptr;
    }
    uint32_t at = 0;
    size_t d = 0;
    while (d < len) {
        uint32_t k = find_child(at, name[d]);
        if (!k) {
            uint32_t leaf = add_leaf(at, name, len, d, given);
            return leaf ? node(leaf).rep : nullptr;
        }
        const char *part = node(k).rep;
        size_t kd = node(k).depth, i = d + 1;
        while (i < kd && i < len && part[i] == name[i]) i++;
        if (i < kd) {
            k = split_before(k, i); /* the name parts from k's characters at i */
            if (!k) return nullptr;
        }
        at = k;
        d = i;
    }
    /* An equal name already held keeps its copy when added again: other
       nodes read it. A nym's cell takes its place, on every node of the
       path that reads it. */
    if (holds_name(at)) {
        const char *old = node(at).rep;
        if (!given || given == old) return old;
        for (uint32_t up = at; up != 0; up = node(up).parent)
            if (node(up).rep == old) node(up).rep = given;
        free_name(old);
        return given;
    }
    char *copy = given ? given : copy_name(name, len);
    if (copy) node(at).rep = copy;
    return copy;
}

void nymtree_add(const char *name) { hold_name(name, nullptr); }

char *nymtree_cell() { return static_cast<char *>(slab_get(vdb.tree.name_cells)); }

void nymtree_cell_free(char *cell) { slab_put(vdb.tree.name_cells, cell); }

const char *nymtree_adopt(char *cell) { return hold_name(cell, cell); }

void nymtree_delete(const char *name) {
    size_t len = strlen(name);
    bool inside = false;
    uint32_t at = len ? walk(name, len, &inside) : 0;
    if (!at && len) {
        vantry_msg("nymtree_delete no expected char");
        return;
    }
    if (inside || !holds_name(at)) {
        vantry_msg("nymtree_delete: string mismatch");
        return;
    }
    const char *own = node(at).rep;
    uint32_t up;
    if (node(at).children == 0) {
        up = node(at).parent;
        unlink_child(at);
        free_node(at);
        if (up != 0 && !holds_name(up) && node(up).children == 1) up = fold_into_child(up);
    } else if (node(at).children == 1) {
        up = fold_into_child(at);
    } else {
        up = at;
    }
    /* Nodes that read their characters from the name now go must read
       them from a name that stays; below them it is fixed already. */
    for (; up != 0; up = node(up).parent)
        if (node(up).rep == own) node(up).rep = node(node(up).first_child).rep;
    free_name(own);
}

bool nymtree_is_empty() { return vdb.tree.live == 1 && !vdb.tree.unindexed; }

/* In ascending order each name parts from the previous one where their
   common prefix ends, on the previous name's path: the place is found by
   walking up from it, without looking anything up. */
const char *nymtree_adopt_after(nymtree_run &run, char *cell) {
    const char *name = cell;
    size_t len = strlen(name);
    if (len == 0 || len > MAX_NAME) {
        vantry_msg("nymtree_add failed");
        return nullptr;
    }
    size_t common = 0;
    if (run.last_name)
        while (common < len && run.last_name[common] == name[common]) common++;
    if (common == len) return nullptr; /* the same name again: no two nyms have it */
    uint32_t at = run.last, below = 0;
    while (node(at).depth > common) {
        below = at;
        at = node(at).parent;
    }
    if (node(at).depth < common) {
        at = split_before(below, common);
        if (!at) return nullptr;
    }
    uint32_t leaf = add_leaf(at, name, len, common, cell);
    if (!leaf) return nullptr;
    run.last = leaf;
    run.last_name = node(leaf).rep;
    return run.last_name;
}

void nymtree_reserve(size_t names) {
    /* A name adds at most two nodes: its own and one where paths part;
       far fewer part than end, so only a quarter more is filled in ahead
       (the rest as it is used). */
    vdb.tree.nodes.reserve(vdb.tree.nodes.size() + 2 * names);
    slab_table_reserve(vdb.tree.nodes, vdb.tree.nodes.size() + names + names / 4);
    if (!vdb.tree.unindexed) index_grow(2 * names);
}

void nymtree_sorted_begin(nymtree_run &run) {
    run = nymtree_run();
    vdb.tree.unindexed = true;
}

void nymtree_sorted_end(nymtree_run &) {
    vdb.tree.unindexed = false;
    index_rebuild();
}

const char *nymtree_complete(const char *typed) {
    size_t len = typed ? strlen(typed) : 0;
    if (len == 0) return nullptr;
    bool inside = false;
    uint32_t at = walk(typed, len, &inside);
    if (!at) return nullptr;
    while (node(at).children == 1) at = node(at).first_child;
    if (node(at).children > 1) return nullptr;
    /* A node without children always ends a name; one that does not is a
       broken tree. */
    if (!holds_name(at)) {
        vantry_msg("nymtree_nextchar failed");
        return nullptr;
    }
    return node(at).rep;
}

void nymtree_free() {
    nymtree &t = vdb.tree;
    /* Long names from the heap: owners first, then free, as other nodes
       read the same names; the cells go back with their blocks. */
    std::vector<const char *> owned;
    for (uint32_t i = 1; i < t.nodes.size(); i++)
        if (holds_name(i) && t.nodes[i].depth >= NAME_CELL) owned.push_back(t.nodes[i].rep);
    for (const char *name : owned) free(const_cast<char *>(name));
    slab_release(t.name_cells);
    t.nodes.clear();
    t.nodes.shrink_to_fit();
    t.slots.clear();
    t.slots.shrink_to_fit();
    t.free_head = 0;
    t.live = 0;
    t.used = 0;
}
