/*
 * The defensive linked list. Every check runs before any field of the
 * argument is read for use, in the order the callers' diagnostics rely on;
 * a failing operation prints its line on standard output and changes
 * nothing. Released records have their tag cleared before the memory goes
 * back, so a stale pointer whose memory was not reused reads as bogus.
 */
#include "llist.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

// Keeps doubly linked lists in which a caller wraps a data pointer in a link, puts that link in at
// most one list at a time and takes it out before releasing it. The public functions check their
// arguments, then leave the pointer work to static helpers that trust what they are given. Those
// helpers keep the header's first, last and count in step: both ends are null exactly when count
// is 0. A link's list field tells whether it is linked, so removal clears it and insertion refuses
// a link that has it set. Data pointers are stored and compared, never followed or released.
static bool hdr_ok(const Llist *l) { return l && l->magic == LLIST_MAGIC; }
static bool link_ok(const Llink *k) { return k && k->magic == LLINK_MAGIC; }

// Flushed at once, so the line is out even if the program dies soon after the bad call.
static void diag(const char *text) {
    fputs(text, stdout);
    fflush(stdout);
}

/* A removed link leaves with no neighbours and no list. */
static Llink *clear_link(Llink *k) {
    k->next = nullptr;
    k->prev = nullptr;
    // A null list is what lets llist_freelink and the insert functions accept the link again; its
    // data pointer stays.
    k->list = nullptr;
    return k;
}

Llist *llist_create() {
    Llist *l = static_cast<Llist *>(llist_mem_get(sizeof(Llist)));
    if (!l) {
        // Read first, before another library call can overwrite it.
        int err = errno;
        fprintf(stderr, "llist_create, malloc: %s\n", strerror(err));
        fflush(stderr);
        return nullptr;
    }
    l->magic = LLIST_MAGIC;
    l->first = nullptr;
    l->last = nullptr;
    l->hdrdata = 0;
    l->count = 0;
    return l;
}

// The new link belongs to no list. It is released by llist_freelink while free, or by llist_free
// along with the list it was put in.
Llink *llist_newlink(void *data) {
    Llink *k = static_cast<Llink *>(llist_mem_get(sizeof(Llink)));
    if (!k) {
        printf("%s: out of memory\n", "nofunc");
        fflush(stdout);
        return nullptr;
    }
    k->magic = LLINK_MAGIC;
    k->data = data;
    return clear_link(k);
}

static Llink *unlink_first(Llist *l) {
    Llink *k = l->first;
    if (!k) return nullptr;
    l->first = k->next;
    if (l->first) l->first->prev = nullptr;
    // With a single link, k was also the last one, so both ends become null together.
    if (l->last == k) l->last = nullptr;
    l->count--;
    return clear_link(k);
}

// Mirror of unlink_first: the new last link loses its next pointer, and removing the only link
// empties both ends.
static Llink *unlink_last(Llist *l) {
    Llink *k = l->last;
    if (!k) return nullptr;
    l->last = k->prev;
    if (l->last) l->last->next = nullptr;
    if (l->first == k) l->first = nullptr;
    l->count--;
    return clear_link(k);
}

// Releases the links and the header but not what the data pointers refer to; a caller that owns
// the data must release it separately.
Llist *llist_free(Llist *list) {
    if (!hdr_ok(list)) { diag("llist_free: bogus header pointer\n"); return nullptr; }
    while (Llink *k = unlink_first(list)) {
        k->magic = 0;
        llist_mem_put(k, sizeof(Llink));
    }
    list->magic = 0;
    llist_mem_put(list, sizeof(Llist));
    return list;  /* non-null means success; never to be read again */
}

Llink *llist_freelink(Llink *link) {
    if (!link_ok(link)) { diag("llist_freelink: bogus link pointer\n"); return nullptr; }
    // Releasing a linked link would leave its neighbours or the header pointing at returned
    // memory.
    if (link->list) { diag("llist_freelink: link was still in a list\n"); return nullptr; }
    link->magic = 0;
    llist_mem_put(link, sizeof(Llink));
    return link;
}

static Llink *do_append(Llist *l, Llink *k) {
    k->next = nullptr;
    k->list = l;
    // The old last link has to be read here, before l->last is moved to k.
    k->prev = l->last;
    if (l->last) l->last->next = k;
    l->last = k;
    // In an empty list the new link is the first as well as the last.
    if (!l->first) l->first = k;
    l->count++;
    return k;
}

static Llink *do_prepend(Llist *l, Llink *k) {
    k->prev = nullptr;
    k->list = l;
    k->next = l->first;
    if (l->first) l->first->prev = k;
    l->first = k;
    if (!l->last) l->last = k;
    l->count++;
    return k;
}

// Needs no header argument, since afterp knows its list. Putting B after A in A, C sets B's
// pointers first, then C's prev, then A's next.
static Llink *do_insert_after(Llink *k, Llink *afterp) {
    Llist *l = afterp->list;
    k->next = afterp->next;
    k->prev = afterp;
    // Must come before afterp->next is overwritten, which is the only route to the old successor
    // here.
    if (afterp->next) afterp->next->prev = k;
    afterp->next = k;
    if (l->last == afterp) l->last = k;
    k->list = l;
    l->count++;
    return k;
}

/* Puts a free link before a linked one; both already checked. */
static Llink *do_insert_before(Llink *k, Llink *beforep) {
    // Without a predecessor, beforep is the first link, and the header's first pointer must move
    // too.
    if (!beforep->prev) return do_prepend(beforep->list, k);
    return do_insert_after(k, beforep->prev);
}

Llink *llist_append(Llist *list, Llink *link) {
    if (!hdr_ok(list)) { diag("llist_append: bogus header pointer\n"); return nullptr; }
    if (!link_ok(link)) { diag("llist_append: bogus link pointer\n"); return nullptr; }
    if (link->list) { diag("llist_append: link was already in a list\n"); return nullptr; }
    return do_append(list, link);
}

Llink *llist_prepend(Llist *list, Llink *link) {
    if (!hdr_ok(list)) { diag("llist_prepend: bogus header pointer\n"); return nullptr; }
    if (!link_ok(link)) { diag("llist_prepend: bogus link pointer\n"); return nullptr; }
    if (link->list) { diag("llist_prepend: link was already in a list\n"); return nullptr; }
    return do_prepend(list, link);
}

Llink *llist_insert_after(Llink *link, Llink *afterp) {
    if (!link_ok(link)) { diag("llist_insert_after: bogus link pointer\n"); return nullptr; }
    if (link->list) { diag("llist_insert_after: insert link was already in a list\n"); return nullptr; }
    if (!link_ok(afterp)) { diag("llist_insert_after: bogus afterp pointer\n"); return nullptr; }
    // This also refuses the same link passed as both arguments: it has just been found free, so it
    // cannot be a position in a list.
    if (!afterp->list) { diag("llist_insert_after: after link was not in a list\n"); return nullptr; }
    return do_insert_after(link, afterp);
}

Llink *llist_insert_before(Llink *link, Llink *beforep) {
    if (!link_ok(link)) { diag("llist_insert_before: bogus link pointer\n"); return nullptr; }
    if (link->list) { diag("llist_insert_before: insert link was already in a list\n"); return nullptr; }
    if (!link_ok(beforep)) { diag("llist_insert_before: bogus beforep pointer\n"); return nullptr; }
    if (!beforep->list) { diag("llist_insert_before: before link was not in a list\n"); return nullptr; }
    return do_insert_before(link, beforep);
}

// Counts from 0 and walks from the front, so the cost grows with n. With 3 links, n = 2 gives the
// last and n = 3 gives null.
static Llink *nth_link(Llist *l, unsigned n) {
    if (n >= l->count) return nullptr;
    Llink *k = l->first;
    while (n-- > 0) k = k->next;
    return k;
}

// With 3 links, n = 0 prepends, 1 or 2 inserts before the link now at that index, and 3 appends.
// For -1 or 4 the result is null with no line printed, and the link stays free in the caller's
// hands.
Llink *llist_insert_nth(Llist *list, Llink *link, int n) {
    if (!link_ok(link)) { diag("llist_insert_nth: bogus link pointer\n"); return nullptr; }
    if (link->list) { diag("llist_insert_nth: insert link was already in a list\n"); return nullptr; }
    if (!hdr_ok(list)) { diag("llist_insert_nth: bogus header pointer\n"); return nullptr; }
    if (n == 0) return do_prepend(list, link);
    if (n > 0 && static_cast<unsigned>(n) == list->count) return do_append(list, link);
    if (n < 0) return nullptr;
    Llink *at = nth_link(list, static_cast<unsigned>(n));
    if (!at) return nullptr;
    return do_insert_before(link, at);
}

// An empty list also gives null, but without a diagnostic.
Llink *llist_first(Llist *list) {
    if (!hdr_ok(list)) { diag("llist_first: bogus header pointer\n"); return nullptr; }
    return list->first;
}

Llink *llist_last(Llist *list) {
    if (!hdr_ok(list)) { diag("llist_last: bogus header pointer\n"); return nullptr; }
    return list->last;
}

// Null marks the end of the list. A removed link has lost its neighbours, so a loop that removes
// as it walks must fetch the next link first.
Llink *llist_after(Llink *link) {
    if (!link_ok(link)) { diag("llist_after: bogus after pointer\n"); return nullptr; }
    if (!link->list) { diag("llist_after: after link was not in a list\n"); return nullptr; }
    return link->next;
}

Llink *llist_before(Llink *link) {
    if (!link_ok(link)) { diag("llist_before: bogus before pointer\n"); return nullptr; }
    if (!link->list) { diag("llist_before: before link was not in a list\n"); return nullptr; }
    return link->prev;
}

// Wraps from the last link to the first, and a lone link is its own successor. A loop must stop by
// comparing with its starting link, since null never marks the end.
Llink *llist_cnext(Llink *link) {
    if (!link_ok(link)) { diag("llist_cnext: bogus after pointer\n"); return nullptr; }
    if (!link->list) { diag("llist_cnext: after link was not in a list\n"); return nullptr; }
    return link->next ? link->next : link->list->first;
}

Llink *llist_nth(Llist *list, unsigned n) {
    if (!hdr_ok(list)) { diag("llist_nth: bogus header pointer\n"); return nullptr; }
    return nth_link(list, n);
}

unsigned llist_cnt(Llist *list) {
    if (!hdr_ok(list)) { diag("llist_cnt: bogus header pointer\n"); return 0; }
    return list->count;
}

Llist *llist_hdrof(Llink *link) {
    if (!link_ok(link)) { diag("llist_hdrof: bogus link pointer\n"); return nullptr; }
    if (!link->list) { diag("llist_hdrof: link was not in a list\n"); return nullptr; }
    return link->list;
}

// Compares the pointers themselves, from the front, and gives the first match.
Llink *llist_linkof(Llist *list, const void *data) {
    if (!hdr_ok(list)) { diag("llist_linkof: bogus header pointer\n"); return nullptr; }
    for (Llink *k = list->first; k; k = k->next)
        if (k->data == data) return k;
    return nullptr;
}

// The search starts past `after`, so passing the previous match finds the next one. If links 0 and
// 2 hold the same pointer, llist_linkof gives 0 and this then gives 2. A free link has no next, so
// it yields null silently.
Llink *llist_nextlinkof(const void *data, Llink *after) {
    if (!link_ok(after)) { diag("llist_nextlinkof: bogus after pointer\n"); return nullptr; }
    for (Llink *k = after->next; k; k = k->next)
        if (k->data == data) return k;
    return nullptr;
}

static Llink *unlink_after(Llink *anchor) {
    Llink *k = anchor->next;
    if (!k) return nullptr;
    Llist *l = anchor->list;
    // The last link goes through unlink_last so that the header's last pointer moves; past this
    // line k->next is known to be non-null.
    if (k == l->last) return unlink_last(l);
    k->next->prev = anchor;
    anchor->next = k->next;
    l->count--;
    return clear_link(k);
}

static Llink *unlink_before(Llink *anchor) {
    Llink *k = anchor->prev;
    if (!k) return nullptr;
    Llist *l = anchor->list;
    // Likewise, the first link needs the header's first pointer moved, and below this k->prev is
    // non-null.
    if (k == l->first) return unlink_first(l);
    k->prev->next = anchor;
    anchor->prev = k->prev;
    l->count--;
    return clear_link(k);
}

// Works in constant time, as the link knows its list and neighbours. The link comes back free but
// still allocated, for the caller to reuse or release.
Llink *llist_rmlink(Llink *link) {
    if (!link_ok(link)) { diag("llist_rmlink: bogus link pointer\n"); return nullptr; }
    if (!link->list) { diag("llist_rmlink: link not in a list\n"); return nullptr; }
    if (!link->prev) return unlink_first(link->list);
    return unlink_after(link->prev);
}

Llink *llist_rmfirst(Llist *list) {
    if (!hdr_ok(list)) { diag("llist_rmfirst: bogus header pointer\n"); return nullptr; }
    return unlink_first(list);
}

Llink *llist_rmlast(Llist *list) {
    if (!hdr_ok(list)) { diag("llist_rmlast: bogus header pointer\n"); return nullptr; }
    return unlink_last(list);
}

// Null without a diagnostic means the anchor was the last link and nothing was removed.
Llink *llist_rmafter(Llink *anchor) {
    if (!link_ok(anchor)) { diag("llist_rmafter: bogus link pointer\n"); return nullptr; }
    if (!anchor->list) { diag("llist_rmafter: link not in a list\n"); return nullptr; }
    return unlink_after(anchor);
}

Llink *llist_rmbefore(Llink *anchor) {
    if (!link_ok(anchor)) { diag("llist_rmbefore: bogus link pointer\n"); return nullptr; }
    if (!anchor->list) { diag("llist_rmbefore: link not in a list\n"); return nullptr; }
    return unlink_before(anchor);
}

Llink *llist_rmnth(Llist *list, int n) {
    if (!hdr_ok(list)) { diag("llist_rmnth: bogus header pointer\n"); return nullptr; }
    // Index 0 is taken here because the first link has no predecessor to hand to unlink_after
    // below.
    if (n == 0) return unlink_first(list);
    if (n < 0) return nullptr;
    Llink *k = nth_link(list, static_cast<unsigned>(n));
    if (!k) return nullptr;
    return unlink_after(k->prev);
}

// Accepts a linked or a free link. The old pointer is simply overwritten, so a caller that still
// needs it must fetch it first.
Llink *llist_setdata(Llink *link, void *data) {
    if (!link_ok(link)) { diag("llist_setdata: bogus link pointer\n"); return nullptr; }
    link->data = data;
    return link;
}

// Null can also be the stored value; only the printed line tells a bad link apart.
void *llist_getdata(Llink *link) {
    if (!link_ok(link)) { diag("llist_getdata: bogus link pointer\n"); return nullptr; }
    return link->data;
}

Llist *llist_sethdrdata(Llist *list, int32_t value) {
    if (!hdr_ok(list)) { diag("llist_sethdrdata: bogus header pointer\n"); return nullptr; }
    list->hdrdata = value;
    return list;
}

// A bad header gives 0, which is also the value a new list starts with.
int32_t llist_gethdrdata(Llist *list) {
    if (!hdr_ok(list)) { diag("llist_gethdrdata: bogus header pointer\n"); return 0; }
    return list->hdrdata;
}
