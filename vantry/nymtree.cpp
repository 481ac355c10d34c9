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

static Llink *child_link(nymtree_node *node, char ch) {
    if (!node->children) return nullptr;
    for (Llink *k = llist_first(node->children); k; k = llist_after(k))
        if (static_cast<nymtree_node *>(llist_getdata(k))->ch == ch) return k;
    return nullptr;
}

nymtree_node *nymtree_new_root() { return new_node(0, nullptr); }

void nymtree_add(const char *name) {
    if (!name || !*name) {
        vantry_msg("nymtree_add failed");
        return;
    }
    nymtree_node *at = vdb.tree_root;
    for (const char *p = name; *p; p++) {
        if (!at->children) at->children = llist_create();
        Llink *k = child_link(at, *p);
        nymtree_node *next;
        if (k) {
            next = static_cast<nymtree_node *>(llist_getdata(k));
        } else {
            next = new_node(*p, at);
            if (!next) return;
            llist_append(at->children, llist_newlink(next));
        }
        at = next;
    }
    free(at->name);
    at->name = copy_name(name);
}

void nymtree_delete(const char *name) {
    nymtree_node *at = vdb.tree_root;
    for (const char *p = name; *p; p++) {
        Llink *k = child_link(at, *p);
        if (!k) {
            vantry_msg("nymtree_delete no expected char");
            return;
        }
        at = static_cast<nymtree_node *>(llist_getdata(k));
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
    Llink *k = child_link(at, ch);
    return k ? static_cast<nymtree_node *>(llist_getdata(k)) : nullptr;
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
}
