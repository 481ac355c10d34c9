/*
 * Requests to the Vorn server that wait for their answer, by name: each
 * makes a wack, sends its text with the wack's `seq`, waits, removes the
 * wack and writes its result into a 128-byte text (the error word, empty
 * for success). Unconnected, every request returns at once with an empty
 * result and sends nothing. Run on worker threads only: the user-interface
 * thread's dispatcher is what answers them. Portable.
 */
#ifndef NODE_LINK_REQUESTS_H
#define NODE_LINK_REQUESTS_H

#include <string>

#include "node/proto/attr.h"
#include "wack.h"

/* Sends text (formed with w's seq) and waits ms: the result is w's error
   word, or "timeout" with timeout_line in the log. Does not remove w. */
void vorn_send_wait(wack *w, const std::string &text, int ms, const char *timeout_line, char *result);

/* The locale requests' text: cmd, seq, id, locale. */
std::string vorn_locale_text(const char *cmd, int32_t seq, const char *id, const char *locale);

void vorn_make_locale(const char *id, const char *locale, char *result);
void vorn_enter_locale(const char *id, const char *locale, char *result);
/* Passes on only "timeout": a leave the server refuses has left anyway. */
void vorn_leave_locale(const char *id, const char *locale, char *result);
void vorn_destroy_locale(const char *id, const char *locale, char *result);
/* No answer is waited for. */
void vorn_say_at_locale(const char *id, const char *locale, const char *utterance);

/* The answer handlers that need no desktop: each stores into the wack of
   the message's `seq` and sets its event; a message whose wack is gone
   gives "wack seq %d not found, cmd %s\n". They free the list (on_reply
   hands it to the wack as its `coins`). */
void on_ack(Llist *list);
void on_coin_status(Llist *list);
void on_reply(Llist *list);

/* A decimal number as the messages carry it: leading blanks and a sign,
   up to the first other character; no digits give 0. */
int32_t attr_int(Llist *list, const char *key);

#endif
