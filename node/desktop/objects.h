/*
 * The economy's records as desktop objects: nyms, locales and coins with
 * their objects, the current nym, the presences of an entered locale,
 * coins moving between the desktop and the locales, and minting onto the
 * desktop. The user-interface thread runs all of it; the windows are
 * reached through the seam only. Every refusal is an error box and
 * changes nothing.
 */
#ifndef NODE_DESKTOP_OBJECTS_H
#define NODE_DESKTOP_OBJECTS_H

#include "node/economy/records.h"

struct late_coin;

pthing *make_nym(const char *name, const char *tmpl, int x, int y);
/* hidden: the object is made hidden and unplaced, for a presence that its
   locale places when it shows it. */
nym_rec *new_nym_rec(const char *name, const char *tmpl, Llist **list, bool hidden = false);
void set_current_nym(pthing *p);
/* The main window's title: "Vorn - <current nym>", with " (reconnecting)"
   while the session with the server is lost. */
void show_main_title();
void erase_nym(pthing *p);
void copy_nym(nym_rec *presence);
pthing *make_locale(const char *name, int x, int y);
void open_presence(pthing *p);
void close_presence(pthing *p);
void erase_locale(pthing *p);
void unload_locale(pthing *p);
void forget_locale(pthing *p);
pthing *make_coin(const char *denom, const char *issuer, int32_t serial, double amount);
/* A coin learned lying in locale l: made straight into it, hidden and
   unplaced until l shows it (as make_coin and coin_to_locale would leave
   it, without showing it on the desktop on the way). */
pthing *make_coin_in(locale_rec *l, const char *denom, const char *issuer, int32_t serial, double amount);
void locale_add_coin(locale_rec *l, coin_rec *c);
void locale_remove_coin(locale_rec *l, coin_rec *c);
void coin_to_locale(pthing *coin, pthing *loc);
void coin_to_desktop(pthing *coin);
void erase_coin(pthing *coin);
/* A coin of locale l that is no longer the node's to show (another took
   it out, the server's list lacks it): its record and window go, without
   passing over the desktop. False, with the box, when l does not hold it. */
bool erase_coin_in(locale_rec *l, coin_rec *c);
/* A coin the server gave out of locale: on the desktop once, whether the
   node showed it in the locale, on the desktop already, or nowhere. */
pthing *coin_out_once(const char *locale, const char *denom, const char *issuer, int32_t serial, double amount);
/* The one place a coin moves once the server agreed to its store (into
   the locale) or its fetch (onto the desktop), whether the answer came in
   time, late or by a settling. `coin` and `locale` are the records the
   request was sent for while they are still those (null: gone, or not
   known after a restart); `sent` is what the request named, by which the
   coin and the locale are found when their records are not given (null:
   the records only). False when nothing could be moved; the caller says
   so and closes the request's record as its path requires. */
struct coin_agreed {
    bool store;
    coin_rec *coin;
    locale_rec *locale;
    const late_coin *sent;
};
bool coin_move_agreed(const coin_agreed &a);
/* Erases a coin on the desktop; one this node issued is spent first, and
   stays (false, with the box) when the ledger cannot take that. */
bool erase_coin_spent(pthing *coin);
void send_coin();
void receive_coin();
void design_coin();
void free_all_nyms();
void free_all_locales();
void free_all_coins();

/* The own denomination to mint with: one whose mint file the node keeps;
   null with the box for one it only holds coins of. */
struct denom_rec;
denom_rec *mint_denom(const char *name, const char *issuer);
/* Mints count coins of d onto the desktop (the caller checked the issuer);
   false, with the box, when the ledger stopped taking them. */
bool mint_coins(denom_rec *d, double amount, int count);

/* A presence of the nym name in locale r, the user's own (bracketed,
   current) or another's: shown in the Presence window when r is shown as
   entered, else hidden at (x, y) until it is. */
nym_rec *add_presence(locale_rec *r, const char *name, bool mine, int x, int y);
/* A presence leaves its locale: its talk window, its object and record go. */
void drop_presence(locale_rec *l, nym_rec *n);

#endif
