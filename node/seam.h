/*
 * The node's one seam: everything its portable floors (link, economy,
 * work, reputation) ask of whoever shows things to the user. The Windows
 * program implements it with its windows (node/shell); the native tests
 * implement it by recording what was asked (tests/support/node_fake.cpp).
 * Declarations only: the records are named here, never reached.
 */
#ifndef NODE_SEAM_H
#define NODE_SEAM_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/llist.h"

struct pthing;
struct nym_rec;
struct locale_rec;
struct coin_rec;
struct op_request;
struct node_settings;
struct mint_params;

/* ---- Telling the user ------------------------------------------------------------ */

/* The "Bummer..." error box and the "FYI" information box, both modal and
   owned by the main window; callable from any thread. */
void error_box(const char *text);
void info_box(const char *text);
/* The log pane; returns the characters counted for this piece. */
int log_append(const char *text);

/* The same texts formed with printf rules (at most 2047 characters), for
   messages that name a file, a nym or a number (seam_format.cpp). */
#if defined(__GNUC__)
#define UI_PRINTF __attribute__((format(printf, 1, 2)))
#else
#define UI_PRINTF
#endif
void error_boxf(const char *fmt, ...) UI_PRINTF;
void info_boxf(const char *fmt, ...) UI_PRINTF;
int log_appendf(const char *fmt, ...) UI_PRINTF;

/* The end after a fatal error: the Windows program leaves at once (its
   files are always whole on disk); the native tests throw instead. */
[[noreturn]] void node_exit(int code);

/* ---- Workers and the user-interface thread ------------------------------------------- */

/* What a worker asks the user-interface thread to make of its request
   (node/ops/done.cpp does it; the shell carries each as a message). */
enum done_kind {
    DONE_LOCALE_MADE,
    DONE_LOCALE_ENTERED,
    DONE_LOCALE_LEFT,
    DONE_LOCALE_ERASED,
    DONE_COIN_ADDED,
    DONE_NYM_SWITCHED,
    DONE_OPEN_TALK,
    DONE_COIN_MOVE,
    DONE_KINDS,
};

/* The user-interface thread performs the done kind with req and returns
   when it is done; false when the program is closing. */
bool op_done(done_kind kind, op_request *req);
/* Runs fn on the user-interface thread and returns when it has run;
   nothing when the program is closing. */
void op_on_ui(const std::function<void()> &fn);

/* A worker has ended the last running operation (any thread). */
void ui_ops_idle();

/* ---- Object windows (user-interface thread) ---------------------------------------- */

/* The window of a new object from its template ("IDENTITY", "MYIDENTITY",
   "LOCALE", "COIN"), showing name (a coin: its denomination, and amount
   below it), sized to it and placed on the desktop; its record, or null. */
pthing *ui_object_new(uint32_t kind, const char *tmpl, const char *name, const char *amount);
/* The same, hidden and not placed (x, y are 0): for a record that goes
   straight into a locale, which places it when it shows it. */
pthing *ui_object_new_hidden(uint32_t kind, const char *tmpl, const char *name, const char *amount);
/* The name an object shows (a nym: "[name]" when it is the current one). */
void ui_object_label(pthing *p, const char *text);
/* The object's window and record end. */
void ui_object_end(pthing *p);
/* The window goes into holder's Presence window, or onto the main window
   when holder is null; it is not shown or moved by that. */
void ui_object_parent(pthing *p, const pthing *holder);
void ui_object_show(pthing *p, bool shown);
/* Moves the object to (x, y) of its parent and shows it; the main
   window's scroll ranges follow. */
void move_pthing(pthing *p, int x, int y);

/* The icon of a locale just marked entered becomes its Presence window,
   and back when it is marked left. */
void ui_presence_open(pthing *p);
void ui_presence_close(pthing *p);

/* Talk windows: opened for a presence, closed, retitled after a switch,
   and a received utterance shown in one (a leading byte 8 deletes).
   Utterances may be gathered and shown together: ui_talk_flush shows
   everything gathered (the end of a received message handled whole). */
void ui_talk_open(nym_rec *n, locale_rec *r);
void ui_talk_close(nym_rec *n);
void ui_talk_title(nym_rec *n, locale_rec *r);
void ui_talk_show(nym_rec *n, locale_rec *r, const char *utterance);
void ui_talk_flush();

/* The main window: its title, shown again, its normal rectangle into s,
   the screen's size, and moved to the rectangle of s. */
void ui_main_title(const char *text);
void ui_main_show();
void ui_main_rect(node_settings *s);
void ui_screen_size(int *w, int *h);
void ui_main_move(const node_settings &s);

/* ---- Dialogs (user-interface thread; a worker reaches them by op_on_ui) ------------- */

/* The typed text, blanks trimmed, in out (NAME_LEN); false on Cancel. */
bool ui_get_string(const char *prompt, char *out);
/* The chosen locale of locales, or null. */
locale_rec *ui_select_locale(const char *prompt, Llist *locales);
/* COINSELECT titled title over source: the chosen coins appended to chosen. */
void ui_choose_coins(const char *title, Llist *source, Llist *&chosen);
/* A denomination, a positive amount and a count, or false. */
bool ui_get_mint_params(Llist *denoms, mint_params *out);
/* The host chosen or typed in out (NAME_LEN), or false. */
bool ui_select_host(const char *title, const char *current, char *out);
/* The VERIFY list: each coin of coins with the status of its word. */
void ui_show_verify(const char *title, Llist *coins, const std::vector<std::string> &words);
/* SHOWCOINS titled title over coins. */
void ui_show_coins(const char *title, Llist *coins);
/* SHOWREP: the figures in the order good sent, bad sent, good received,
   bad received, good value, bad value. */
void ui_show_rep(const char *subject, const char *const figures[6]);
/* Opens the total window and starts the coin pick; false when the node is
   closing or a pick runs. */
bool ui_start_pick();

#endif
