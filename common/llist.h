/*
 * llist: the one container of both programs, a defensive doubly linked list
 * of untyped data pointers. Every record carries a tag word; an operation
 * handed a record with the wrong tag prints one diagnostic line and changes
 * nothing, so misuse shows up as a message instead of a corrupted list.
 * A list owns its links, never the data they point to.
 */
#ifndef COMMON_LLIST_H
#define COMMON_LLIST_H

#include <cstdint>

struct Llink;

struct Llist {
    uint32_t magic;   /* LLIST_MAGIC while alive, 0 once released */
    Llink *first;
    Llink *last;
    int32_t hdrdata;  /* the owner's word; the library only keeps it */
    uint32_t count;
};

struct Llink {
    uint32_t magic;   /* LLINK_MAGIC for every live link */
    Llink *next;
    Llink *prev;
    Llist *list;      /* null while the link is free */
    void *data;
};

const uint32_t LLIST_MAGIC = 0xDEADBABEu;
const uint32_t LLINK_MAGIC = 0x0BADDEEDu;

Llist *llist_create();
Llink *llist_newlink(void *data);
Llist *llist_free(Llist *list);
Llink *llist_freelink(Llink *link);

Llink *llist_append(Llist *list, Llink *link);
Llink *llist_prepend(Llist *list, Llink *link);
Llink *llist_insert_after(Llink *link, Llink *afterp);
Llink *llist_insert_before(Llink *link, Llink *beforep);
Llink *llist_insert_nth(Llist *list, Llink *link, int n);

Llink *llist_first(Llist *list);
Llink *llist_last(Llist *list);
Llink *llist_after(Llink *link);
Llink *llist_before(Llink *link);
Llink *llist_cnext(Llink *link);
Llink *llist_nth(Llist *list, unsigned n);
unsigned llist_cnt(Llist *list);
Llist *llist_hdrof(Llink *link);
Llink *llist_linkof(Llist *list, const void *data);
Llink *llist_nextlinkof(const void *data, Llink *after);

Llink *llist_rmlink(Llink *link);
Llink *llist_rmfirst(Llist *list);
Llink *llist_rmlast(Llist *list);
Llink *llist_rmafter(Llink *anchor);
Llink *llist_rmbefore(Llink *anchor);
Llink *llist_rmnth(Llist *list, int n);

Llink *llist_setdata(Llink *link, void *data);
void *llist_getdata(Llink *link);
Llist *llist_sethdrdata(Llist *list, int32_t value);
int32_t llist_gethdrdata(Llist *list);

/* Where headers and links come from and go back to. The programs link
   llist_mem.cpp (the general heap); a test may link its own to make
   allocation fail or to keep released records readable. */
void *llist_mem_get(unsigned long size);
void llist_mem_put(void *p, unsigned long size);

/* Calls f with the data of every link in order; a missing list is empty.
   f must not unlink what it is given. */
template <typename F> void llist_each(const Llist *l, F f) {
    for (Llink *k = l ? l->first : nullptr; k; k = k->next) f(k->data);
}

#endif
