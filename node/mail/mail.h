/*
 * What the server sends, on the user-interface thread: answers to the
 * node's requests, content lists, notices about the locales where its nym
 * is present, and messages relayed from other nodes, each through its
 * table entry. Portable: the windows are reached through the seam.
 */
#ifndef NODE_MAIL_MAIL_H
#define NODE_MAIL_MAIL_H

#include "common/llist.h"

struct locale_rec;

/* One received message's text (which may be overwritten). */
void mail_from_vorn(char *text);

/* Makes the node's view of locale r equal to a content list. */
void sync_locale_content(locale_rec *r, Llist *list);

#endif
