/*
 * Operations on locales and coins that need the server's agreement, each
 * on a worker thread of its own with its own copy of the request. A worker
 * never changes records or windows: it takes what a step needs in one
 * snapshot through op_on_ui and asks the user-interface thread to make
 * each change with op_done, waiting until it is made (both in the seam).
 * Portable.
 */
#ifndef NODE_OPS_OPS_H
#define NODE_OPS_OPS_H

#include <functional>
#include <string>
#include <vector>

#include "node/economy/records.h"
#include "node/link/oprequest.h"

typedef void (*op_fn)(op_request *req);
/* Starts op on a new worker thread with a copy of req, sealed. Called on
   the user-interface thread, where the records req names are live. */
void start_op(op_fn op, const op_request &req);
/* Stamps the identities of the records a request names, and turns its
   coins into coin_ref: from here on they are held by identity. On the
   user-interface thread, when the request is made (start_op does it). */
void seal_request(op_request &req);
/* Operations still running; ui_ops_idle says when the last one ends. */
int ops_running();

/* The quiet search that brings the locales' contents (no boxes). */
void start_quiet_lookup();
/* At start-up and once the server answers again (a new session): the
   requests in flight whose answer never came are settled on a worker
   (settle_op): a store or fetch by fetching the coin again, a reissue by
   asking again while the coin has its old serial. */
void start_settling();
void settle_op(op_request *req);
/* At start-up: the quiet search, and "Home" made for a node that knows
   no locale yet. */
void start_first_lookup();

/* The search of a locale by name (list_locale), entering and leaving
   around the listing when the node is not present. */
void step_sync_locale(const char *id, const char *name, char *result);
/* Whether the node passes through the locale: a search or a coin work
   entered it only for the work and its leave has not been answered. The
   server's notices about that locale then say nothing about the node
   being there. */
bool passing_through(const char *locale);
void pass_begin(const char *locale);
void pass_end(const char *locale);

/* One coin into or out of a locale. The add, when the server agrees,
   has the coin moved into the locale (DONE_COIN_ADDED) before it returns;
   the remove's answer moves it out before the requester wakes. */
void step_add_coin(const locale_ref &l, const coin_ref &c, char *result);
void step_remove_coin(const locale_ref &l, const coin_ref &c, char *result);
/* The old nym leaves and the new one enters every entered locale; each
   failure shows its box; the result is the last error word. Unconnected:
   nothing, and the result is left as it was. */
void step_switch_nym(const char *old_nym, const char *new_nym, char *result);

void lookup_locale_op(op_request *req);
void make_locale_op(op_request *req);
void enter_locale_op(op_request *req);
void leave_locale_op(op_request *req);
/* Each coin of the locale is removed once: a coin that stays (refused,
   timed out, or offline) is skipped with a log line, so the work ends. A
   locale entered only for the work is left again and loses PT_PRESENT on
   every way out. */
void empty_locale_op(op_request *req);
void erase_locale_op(op_request *req);
/* Operations with coins own req->coins (the list of coin_ref after
   seal_request, not the coins) and free it when they end. A coin whose request fails stays where it was. */
void fetch_coins_op(op_request *req);
void store_coins_op(op_request *req);
void verify_coins_op(op_request *req);
void reissue_coins_op(op_request *req);
void erase_coins_op(op_request *req);
void switch_nym_op(op_request *req);
void compare_nyms_op(op_request *req);

#endif
