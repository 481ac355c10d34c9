/*
 * The nym tree: one node per character of every name, so the witness
 * field can be completed while it is typed. A completion exists only where
 * the typed text leads into a single path of the tree.
 */
#include <cstdlib>
#include <cstring>

#include "common/ui.h"
#include "vdb.h"

static nymtree_node *new_node(char ch, nymtree_node *parent) {
    nymtree_node *n = static_cast<nymtree_node *>(calloc(1, sizeof(nymtree_node)));
    if (!n) return nullptr;
    n->ch = ch;
    n->parent = parent;
    return n;
}

static char *copy_name(const char *name) {
    size_t n = strlen(name);
    char *c = static_cast<char *>(malloc(n + 1));
    if (c) memcpy(c, name, n + 1);
    return c;
}

/* ---- The index beside the tree: open addressing on (parent, ch) ---- */

static uintptr_t tree_key(const nymtree_node *parent, char ch) {
    return (reinterpret_cast<uintptr_t>(parent) << 8) | static_cast<unsigned char>(ch);
}

static size_t tree_home(uintptr_t key, size_t mask) {
    return static_cast<size_t>((static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ull) >> 20) & mask;
}

static nymtree_node *index_find(const nymtree_node *parent, char ch) {
    auto &slots = vdb.tree_index;
    if (slots.empty()) return nullptr;
    uintptr_t key = tree_key(parent, ch);
    size_t mask = slots.size() - 1;
    for (size_t i = tree_home(key, mask);; i = (i + 1) & mask) {
        if (slots[i].key == key) return slots[i].child;
        if (!slots[i].key) return nullptr;
    }
}

static void index_place(std::vector<vdb_state::tree_slot> &slots, uintptr_t key, nymtree_node *child) {
    size_t mask = slots.size() - 1;
    size_t i = tree_home(key, mask);
    while (slots[i].key) i = (i + 1) & mask;
    slots[i] = {key, child};
}

static void index_put(const nymtree_node *parent, nymtree_node *child) {
    auto &slots = vdb.tree_index;
    if ((vdb.tree_used + 1) * 2 > slots.size()) {
        std::vector<vdb_state::tree_slot> bigger(slots.empty() ? 256 : slots.size() * 2, vdb_state::tree_slot{0, nullptr});
        for (const auto &s : slots)
            if (s.key) index_place(bigger, s.key, s.child);
        slots.swap(bigger);
    }
    index_place(slots, tree_key(parent, child->ch), child);
    vdb.tree_used++;
}

/* Removes by shifting later members of the run back (no tombstones). */
static void index_erase(const nymtree_node *parent, char ch) {
    auto &slots = vdb.tree_index;
    if (slots.empty()) return;
    uintptr_t key = tree_key(parent, ch);
    size_t mask = slots.size() - 1;
    size_t i = tree_home(key, mask);
    while (slots[i].key && slots[i].key != key) i = (i + 1) & mask;
    if (!slots[i].key) return;
    slots[i].key = 0;
    vdb.tree_used--;
    for (size_t j = (i + 1) & mask; slots[j].key; j = (j + 1) & mask) {
        size_t home = tree_home(slots[j].key, mask);
        bool between = (i <= j) ? (i < home && home <= j) : (i < home || home <= j);
        if (!between) {
            slots[i] = slots[j];
            slots[j].key = 0;
            i = j;
        }
    }
}

/* The first child with ch: the first one added, the only one there is. */
static nymtree_node *child_node(const nymtree_node *node, char ch) {
    return node->children ? index_find(node, ch) : nullptr;
}

/* A new tree starts with an empty index beside it. */
nymtree_node *nymtree_new_root() {
    vdb.tree_index.clear();
    vdb.tree_used = 0;
    return new_node(0, nullptr);
}

void nymtree_add(const char *name) {
    if (!name || !*name) {
        vantry_msg("nymtree_add failed");
        return;
    }
    nymtree_node *at = vdb.tree_root;
    for (const char *p = name; *p; p++) {
        if (!at->children) at->children = llist_create();
        nymtree_node *next = child_node(at, *p);
        if (!next) {
            next = new_node(*p, at);
            if (!next) return;
            llist_append(at->children, llist_newlink(next));
            index_put(at, next);
        }
        at = next;
    }
    free(at->name);
    at->name = copy_name(name);
}

void nymtree_delete(const char *name) {
    nymtree_node *at = vdb.tree_root;
    for (const char *p = name; *p; p++) {
        nymtree_node *next = child_node(at, *p);
        if (!next) {
            vantry_msg("nymtree_delete no expected char");
            return;
        }
        at = next;
    }
    if (!at->name || strcmp(at->name, name) != 0) {
        vantry_msg("nymtree_delete: string mismatch");
        return;
    }
    free(at->name);
    at->name = nullptr;
    while (at != vdb.tree_root && !at->name && !at->children) {
        nymtree_node *parent = at->parent;
        Llink *k = llist_linkof(parent->children, at);
        llist_rmlink(k);
        llist_freelink(k);
        index_erase(parent, at->ch);
        if (llist_cnt(parent->children) == 0) {
            llist_free(parent->children);
            parent->children = nullptr;
        }
        free(at);
        at = parent;
    }
}

/* The child for ch, or null; an existing but empty list is a broken tree. */
static nymtree_node *next_char(nymtree_node *at, char ch, bool *broken) {
    if (!at->children) return nullptr;
    if (llist_cnt(at->children) == 0) {
        vantry_msg("nymtree_nextchar failed");
        *broken = true;
        return nullptr;
    }
    return child_node(at, ch);
}

const char *nymtree_complete(const char *typed) {
    if (!typed || !*typed) return nullptr;
    bool broken = false;
    nymtree_node *at = vdb.tree_root;
    for (const char *p = typed; *p; p++) {
        at = next_char(at, *p, &broken);
        if (!at) return nullptr;
    }
    while (at->children) {
        unsigned n = llist_cnt(at->children);
        if (n == 0) {
            vantry_msg("nymtree_nextchar failed");
            return nullptr;
        }
        if (n > 1) return nullptr;
        at = static_cast<nymtree_node *>(llist_getdata(llist_first(at->children)));
    }
    return at->name;
}

static void free_subtree(nymtree_node *n) {
    if (n->children) {
        while (Llink *k = llist_rmfirst(n->children)) {
            free_subtree(static_cast<nymtree_node *>(llist_getdata(k)));
            llist_freelink(k);
        }
        llist_free(n->children);
    }
    free(n->name);
    free(n);
}

void nymtree_free(nymtree_node *root) {
    if (root) free_subtree(root);
    vdb.tree_index.clear();
    vdb.tree_used = 0;
}
