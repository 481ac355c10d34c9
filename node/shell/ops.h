/*
 * Operations on locales that need the server's agreement, each on a
 * worker thread of its own with its own copy of the request. A worker
 * never changes records or windows: it reads through op_on_ui and asks
 * the user-interface thread to make each change with a done message
 * (op_done), waiting until it is made. Portable; the shell supplies
 * op_done and op_on_ui, the tests their own.
 */
#ifndef NODE_SHELL_OPS_H
#define NODE_SHELL_OPS_H

#include <functional>
#include <string>
#include <string>
#include <vector>

#include "node/economy/records.h"

/* The user-interface thread performs done message msg with req and
   returns when it is done; false when the program is closing. */
bool op_done(unsigned msg, op_request *req);
/* Runs fn on the user-interface thread and returns when it has run. */
void op_on_ui(const std::function<void()> &fn);

/* Forgets a locale the server no longer holds (user-interface thread). */
void ui_forget_locale(pthing *l);

/* The dialogs an operation opens, run on the user-interface thread (the
   worker waits), over records that live there. */
/* COINSELECT titled title over source: the chosen coins appended to chosen. */
void ui_choose_coins(const char *title, Llist *source, Llist *&chosen);
/* The VERIFY list: each coin of coins with the status of its word. */
void ui_show_verify(const char *title, Llist *coins, const std::vector<std::string> &words);
/* SHOWCOINS titled title over coins. */
void ui_show_coins(const char *title, Llist *coins);
/* Erases a coin that lies on the desktop. */
void ui_erase_coin(coin_rec *c);

typedef void (*op_fn)(op_request *req);
/* Starts op on a new worker thread with a copy of req. */
void start_op(op_fn op, const op_request &req);
/* Operations still running (the close sequence waits for them). */
int ops_running();
/* Asks running operations to end: requests stop waiting, done messages
   are no longer performed. */
void ops_closing(bool closing);

/* The search of a locale by name (list_locale), entering and leaving
   around the listing when the node is not present. */
void vorn_sync_locale(const char *id, const char *name, char *result);

/* A coin request that timed out. The server may still have done it: its
   late answer then moves the coin as the answer in time would have, so
   the node never shows a coin where the server no longer has it. */
struct late_coin {
    int32_t seq;
    std::string cmd;      /* "add_msg" or "remove_msg" */
    std::string locale;
    std::string denom, issuer;
    int32_t serial;
    double amount;
};
/* Kept for a while (the last 64); taken once by the answer's seq. */
void keep_late_coin(const late_coin &k);
bool take_late_coin(int32_t seq, late_coin *out);

/* One coin into or out of a locale. The add, when the server agrees,
   has the coin moved into the locale (MSG_COIN_ADDED) before it returns;
   the remove's answer moves it out before the requester wakes. */
void vorn_add_msg(locale_rec *l, coin_rec *c, char *result);
void vorn_remove_msg(locale_rec *l, coin_rec *c, char *result);
/* The old nym leaves and the new one enters every entered locale; each
   failure shows its box; the result is the last error word. Unconnected:
   nothing, and the result is left as it was. */
void vorn_switch_id(const char *old_nym, const char *new_nym, char *result);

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
/* Operations with coins own req->coins (the list, not the coins) and free
   it when they end. A coin whose request fails stays where it was. */
void fetch_coins_op(op_request *req);
void store_coins_op(op_request *req);
void verify_coins_op(op_request *req);
void reissue_coins_op(op_request *req);
void erase_coins_op(op_request *req);
void switch_nym_op(op_request *req);
void compare_nyms_op(op_request *req);

#endif
