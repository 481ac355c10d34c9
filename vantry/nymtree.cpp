/*
 * The nym tree: completion of the witness field while it is typed. A
 * completion exists only where the typed text leads into a single path of
 * the tree, and it is the name at the end of that path.
 *
 * Names arrive from other nodes through the spool, so the tree must stay
 * small however many there are: paths are shared (a node only where a name
 * ends or paths part), nodes live in one table, and a node's characters
 * are read from a name below it instead of being stored again. A million
 * distinct 63-character names cost about 2 million nodes of 24 bytes and
 * the names themselves.
 */
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/ui.h"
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
        if (t.nodes.size() >= UINT32_MAX) return 0;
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

uint32_t find_child(uint32_t parent, char ch) {
    for (uint32_t k = node(parent).first_child; k; k = node(k).next_sibling)
        if (node(k).ch == ch) return k;
    return 0;
}

void link_child(uint32_t parent, uint32_t child) {
    node(child).next_sibling = node(parent).first_child;
    node(parent).first_child = child;
    node(parent).children++;
}

/* Puts `by` where `old` was among the children of old's parent. */
void replace_child(uint32_t old, uint32_t by) {
    uint32_t parent = node(old).parent;
    node(by).next_sibling = node(old).next_sibling;
    node(by).parent = parent;
    uint32_t *at = &node(parent).first_child;
    while (*at != old) at = &node(*at).next_sibling;
    *at = by;
}

void unlink_child(uint32_t child) {
    uint32_t parent = node(child).parent;
    uint32_t *at = &node(parent).first_child;
    while (*at != child) at = &node(*at).next_sibling;
    *at = node(child).next_sibling;
    node(parent).children--;
}

/* A node that holds no name and leads to one child only is folded into
   that child, which takes its place. Returns the child. */
uint32_t fold_into_child(uint32_t i) {
    uint32_t c = node(i).first_child;
    node(c).ch = node(i).ch;
    replace_child(i, c);
    free_node(i);
    return c;
}

char *copy_name(const char *name, size_t n) {
    char *c = static_cast<char *>(malloc(n + 1));
    if (c) memcpy(c, name, n + 1);
    return c;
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
    t.nodes.assign(1, nymtree_node{});
    t.free_head = 0;
    t.live = 1;
}

void nymtree_add(const char *name) {
    size_t len = name ? strlen(name) : 0;
    if (len == 0 || len > MAX_NAME) {
        vantry_msg("nymtree_add failed");
        return;
    }
    uint32_t at = 0;
    size_t d = 0;
    while (d < len) {
        uint32_t k = find_child(at, name[d]);
        if (!k) {
            char *copy = copy_name(name, len);
            uint32_t leaf = copy ? new_node(at, name[d], len, copy) : 0;
            if (!leaf) {
                free(copy);
                return;
            }
            link_child(at, leaf);
            return;
        }
        const char *part = node(k).rep;
        size_t kd = node(k).depth, i = d + 1;
        while (i < kd && i < len && part[i] == name[i]) i++;
        if (i < kd) {
            /* The name parts from k's characters at i: a node there. */
            uint32_t mid = new_node(at, name[d], i, part);
            if (!mid) return;
            replace_child(k, mid);
            node(k).ch = part[i];
            node(k).next_sibling = 0;
            node(k).parent = mid;
            node(mid).first_child = k;
            node(mid).children = 1;
            k = mid;
        }
        at = k;
        d = i;
    }
    /* An equal name already held keeps its copy: other nodes read it. */
    if (holds_name(at)) return;
    char *copy = copy_name(name, len);
    if (copy) node(at).rep = copy;
}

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
    free(const_cast<char *>(own));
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
    /* Owners first, then free: other nodes read the same names. */
    std::vector<const char *> owned;
    for (uint32_t i = 1; i < t.nodes.size(); i++)
        if (holds_name(i)) owned.push_back(t.nodes[i].rep);
    for (const char *name : owned) free(const_cast<char *>(name));
    t.nodes.clear();
    t.nodes.shrink_to_fit();
    t.free_head = 0;
    t.live = 0;
}
