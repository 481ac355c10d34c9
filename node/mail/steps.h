/*
 * What the files of the mail floor share (mail.cpp, content_list.cpp);
 * not for other floors. Portable.
 */
#ifndef NODE_MAIL_STEPS_H
#define NODE_MAIL_STEPS_H

#include "common/llist.h"
#include "node/desktop/late.h"
#include "node/link/oprequest.h"
#include "node/link/wack.h"

namespace mail_steps {

/* The request part of the wack waiting for this answer, marked answered
   for the desktop work that comes before its word is stored (store_answer
   follows). When no request has the number, the late answer of a coin
   request that timed out is taken in the same hold of the table's lock:
   *is_late is then set. */
wack_take claim(Llist *list, op_request *req, late_coin *late, bool *is_late);
/* The answer's word into the waiting request, which wakes. */
void store_answer(Llist *list, const char *error);
/* An answer nothing waits for: the box; one that answers another request
   than the one waiting under its number: the log. */
void unclaimed(Llist *list, wack_take t);

/* The answer to a locale's search (content_list.cpp), and how long it may
   add records before it waits for mail_continue (negative: to its end). */
void on_locale_content_list(Llist *list);
void content_slice(int budget_ms);

} // namespace mail_steps

#endif
