/*
 * The economy's records with their windows: nyms, locales and coins on
 * the desktop, the current nym, minting onto the desktop, and the node
 * data file applied to the desktop. The user-interface thread runs all of
 * it; every refusal is an error box and changes nothing.
 */
#ifndef NODE_SHELL_OBJECTS_WIN32_H
#define NODE_SHELL_OBJECTS_WIN32_H

#include <windows.h>

#include "node/economy/records.h"

pthing *make_nym(const char *name, const char *tmpl, int x, int y);
nym_rec *new_nym_rec(const char *name, const char *tmpl, Llist **list);
void set_current_nym(pthing *p);
void erase_nym(pthing *p);
void copy_nym(nym_rec *presence);
pthing *make_locale(const char *name, int x, int y);
void open_presence(pthing *p);
void close_presence(pthing *p);
void erase_locale(pthing *p);
void unload_locale(pthing *p);
void forget_locale(pthing *p);
pthing *make_coin(const char *denom, const char *issuer, int32_t serial, double amount);
void locale_add_coin(locale_rec *l, coin_rec *c);
void locale_remove_coin(locale_rec *l, coin_rec *c);
void coin_to_locale(pthing *coin, pthing *loc);
void coin_to_desktop(pthing *coin);
void erase_coin(pthing *coin);
void send_coin();
void receive_coin();
void design_coin();
void free_all_nyms();
void free_all_locales();
void free_all_coins();

/* Mints count coins of d onto the desktop (the caller checked the issuer). */
struct denom_rec;
void mint_coins(denom_rec *d, double amount, int count);

/* The node data file: null is the default place beside the node. A
   default file that exists but does not load whole is kept aside under a
   dated name (the user is told where) before any save can replace it. */
void save_data_file(const char *path);
enum data_load { DATA_LOADED, DATA_MISSING, DATA_REFUSED };
data_load load_data_file(const char *path, bool no_settings);

/* A presence leaves its locale: its talk window, its object and record go. */
void drop_presence(locale_rec *l, nym_rec *n);
/* Sets a control of an object's window to fmt with text. */
void label(pthing *p, int id, const char *fmt, const char *text);

/* An object window from a template, a child of parent. */
HWND object_window(const char *tmpl, HWND parent);

/* Ends an object window made by these functions. */
void end_object(pthing *p);

#endif
