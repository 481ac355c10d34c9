/*
 * What the server sends, on the user-interface thread: answers to the
 * node's requests, content lists, notices about the locales where its nym
 * is present, and messages relayed from other nodes, each through its
 * table entry. Portable: the windows are reached through the seam.
 */
#ifndef NODE_MAIL_MAIL_H
#define NODE_MAIL_MAIL_H

#include <cstdint>

#include "common/llist.h"

struct locale_rec;

/* One received message's text (which may be overwritten), its desktop
   work done before it returns. */
void mail_from_vorn(char *text);
/* The same for the window's drain: a content list adds its records for
   about budget_ms only; the rest waits for mail_continue, and the request
   that asked for the list is answered when all are added. */
void mail_from_vorn_sliced(char *text, int budget_ms);
/* Coin notices handled by mail_from_vorn_sliced are gathered, each coin's
   net change put into its locale here: at the end of the drain (and
   before any other message is handled). */
void mail_settle();
/* Whether a content list is still being added: the drain gives it the
   next slice before it takes another received message. */
bool mail_busy();
/* Adds more of the pending content list, for about budget_ms (negative:
   to its end). */
void mail_continue(int budget_ms);

/* A relayed reply (frees the list): to the request waiting for it, or,
   when its wait ended, to the reissue it answers late. */
void mail_relayed_reply(Llist *list);

/* Makes the node's view of locale r equal to a content list, the answer
   to the request numbered seq, settling first the stores and fetches of r
   sent before it whose answer never came. */
void sync_locale_content(locale_rec *r, Llist *list, int32_t seq);

#endif
