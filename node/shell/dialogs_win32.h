/*
 * The node's modal dialogs, one function each: it opens the dialog from
 * its template, owned by the main window, and returns what the user chose.
 * Each keeps its state in a record of the caller's stack, handed to the
 * dialog procedure as its parameter, so they may run on any thread and
 * side by side.
 */
#ifndef NODE_SHELL_DIALOGS_WIN32_H
#define NODE_SHELL_DIALOGS_WIN32_H

#include <windows.h>

#include <functional>

#include "node/desktop/dialogs.h"

/* ---- Choosers (dialogs_win32.cpp) ---- */

/* The typed text, blanks trimmed, in out (NAME_LEN); false on Cancel. */
bool get_string(const char *prompt, char *out);
/* The chosen record, or null. */
locale_rec *select_locale(const char *prompt, Llist *locales);
nym_rec *select_nym(const char *prompt, Llist *nyms);
/* Appends the chosen coins to result (made when missing), in the order
   of source; nothing on Cancel. */
void select_coins(const char *prompt, Llist *source, Llist *&result);
/* A denomination of denoms, a positive amount and a count, or false. */
bool get_mint_params(Llist *denoms, mint_params *out);
/* The host chosen or typed in out (NAME_LEN), or false; the title is
   not shown. */
bool select_host(const char *title, const char *current, const char *const *hosts, int count, char *out);

/* ---- Viewers (viewers_win32.cpp) ---- */

/* The issuer's answer for one coin: its error word into result, empty
   when the coin is good. */
typedef std::function<void(coin_rec *c, char *result)> coin_verifier;
/* Verifies every coin while it fills the list, then shows it. */
void show_verify(const char *title, Llist *coins, const coin_verifier &verify);
void show_coins(const char *title, Llist *coins);
void show_about();
/* The help text from the data directory, else from beside the program. */
void show_help();

/* What a reputation check found, as texts. */
struct rep_figures {
    const char *subject;
    const char *good_sent, *bad_sent, *good_rcvd, *bad_rcvd;
    const char *good_value, *bad_value;
    const char *server;   /* the reputation server's name */
};
void show_rep(const rep_figures &f);

/* ---- Settings and files (settings_dlg_win32.cpp) ---- */

void config_rep_server(rep_config *cfg);
/* Edits denom_list in place: every press changes it at once. */
void edit_denominations();
/* The system Save dialog; the chosen directory in dir (NAME_LEN). */
bool choose_spool_dir(char *dir);
/* The system Save and Open dialogs for the node data file. */
void save_file_as();
void open_file(bool no_settings);

/* ---- Shared by the three files ---- */

/* A dialog's procedure in two parts: init fills the controls, command
   handles a control's notification. */
struct dlg_def {
    void (*init)(HWND dlg, void *state);
    void (*command)(HWND dlg, int id, int code, void *state);
    void *state;
};
INT_PTR run_dialog(const char *tmpl, dlg_def *def);
/* A control's text, at most size - 1 characters. */
void dlg_text(HWND dlg, int id, char *buf, size_t size);
void list_add(HWND dlg, int id, const char *line);

#endif
