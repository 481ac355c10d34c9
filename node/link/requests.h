/*
 * Requests to the Vorn server that wait for their answer, by name: each
 * makes a wack, sends its text with the wack's `seq`, waits, removes the
 * wack and writes its result into a 128-byte text (the error word, empty
 * for success). A node that reached no server (vorn_offline) returns at
 * once with an empty result and sends nothing; one whose session was lost
 * waits for the reconnect within the request's time-out, then sends. Run
 * on worker threads only: the user-interface thread's dispatcher is what
 * answers them. Portable.
 */
#ifndef NODE_LINK_REQUESTS_H
#define NODE_LINK_REQUESTS_H

#include <chrono>
#include <functional>
#include <string>

#include "node/proto/attr.h"
#include "wack.h"

/* Sends text for w on the session that is up, or, while the node
   reconnects, on the next one that comes up before `until`; false when
   none did (nothing sent). */
bool vorn_send_for(wack *w, const std::string &text, std::chrono::steady_clock::time_point until);
/* Sends text (formed with w's seq) and waits, all within ms: the result
   is w's error word, or "timeout" with timeout_line in the log; then w
   has left the table and, when the text went out, keep has run in the same
   hold of its lock (a late answer finds what keep left). An answer that
   came meanwhile counts as in time. A session lost while the request
   waits ends the wait at once. Does not free w. */
void vorn_send_wait(wack *w, const std::string &text, int ms, const char *timeout_line, char *result,
                    const std::function<void()> &keep = nullptr);
/* The same for a request whose answer is applied in slices
   (wack_wait_applied): whether it was answered within ms. */
bool vorn_send_wait_applied(wack *w, const std::string &text, int ms);

/* The command word of the server's answer to a request's cmd. */
const char *vorn_answer_word(const char *cmd);

/* The locale requests' first pairs: cmd, seq, id, locale; and their
   whole text. */
void attr_locale_head(attr_msg *m, const char *cmd, int32_t seq, const char *id, const char *locale);
std::string vorn_locale_text(const char *cmd, int32_t seq, const char *id, const char *locale);

/* A request to another node through the server, from me to dest with
   title, answered only by a reply carrying one of answers (from dest, or
   from another nym of dest's node). */
struct node_ask {
    const char *me, *dest, *title;
    const char *answers[2];
};
/* Sends "msg", its seq, id, dest and title, the pairs fill adds, then
   waits for the relayed reply. The reply's list, which the caller frees,
   or null; result holds the server's word, or "timeout" (with timeout_line
   in the log) when no reply came in time; keep, given the request's
   number, then runs as vorn_send_wait says. sending, given the number,
   runs before the text goes out; when it returns false nothing is sent
   and result is "no_resource". */
Llist *vorn_ask_node(const node_ask &a, const std::function<void(attr_msg *m)> &fill, const char *timeout_line,
                     char *result, const std::function<void(int32_t seq)> &keep = nullptr,
                     const std::function<bool(int32_t seq)> &sending = nullptr);
/* A relayed reply's first six pairs: cmd, seq, dest (the requester), id
   (who answers), reply, title. */
void attr_reply_head(attr_msg *m, const char *seq, const char *to, const char *me, const char *title);

void vorn_make_locale(const char *id, const char *locale, char *result);
void vorn_enter_locale(const char *id, const char *locale, char *result);
/* Passes on only "timeout": a leave the server refuses has left anyway. */
void vorn_leave_locale(const char *id, const char *locale, char *result);
void vorn_destroy_locale(const char *id, const char *locale, char *result);
/* No answer is waited for. */
void vorn_say_at_locale(const char *id, const char *locale, const char *utterance);

/* The answer handlers that need no desktop: each stores into the wack of
   the message's `seq` that waits for it and sets its event; a message
   whose wack is gone gives "wack seq %d not found, cmd %s\n", one that does
   not answer the wack of its number is logged and changes nothing. They
   free the list (on_reply hands it to the wack as its `coins`). */
void on_ack(Llist *list);
void on_coin_status(Llist *list);
void on_reply(Llist *list);
/* A relayed reply to the request waiting for it (the list handed over) or
   not; when no request has its number, gone runs as for wack_reply. The
   caller still owns the list unless it was taken. */
wack_take take_reply(Llist *list, const std::function<void()> &gone);
/* The log line of an answer or reply that answers nothing waiting. */
void answer_refused(Llist *list);

/* The box of an answer whose request no longer waits: "wack seq %d not
   found, cmd %s". */
void wack_not_found(Llist *list);

#endif
