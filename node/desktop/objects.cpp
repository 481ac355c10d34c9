/* The economy's records with their desktop objects; portable. */
#include "objects.h"

#include <cstdio>
#include <cstring>

#include "common/trace.h"
#include "desktop.h"
#include "late.h"
#include "node/economy/mint.h"
#include "node/link/session.h"
#include "node/seam.h"

/* ---- Nyms ------------------------------------------------------------------ */

nym_rec *new_nym_rec(const char *name, const char *tmpl, Llist **list, bool hidden) {
    // The record comes first because the object takes its text from the name in it; name_copy has
    // then already brought that name to the record's form.
    nym_rec *n = new nym_rec();
    name_copy(n->name, name);
    pthing *p = hidden ? ui_object_new_hidden(PT_ID, tmpl, n->name, nullptr) : ui_object_new(PT_ID, tmpl, n->name, nullptr);
    if (!p) {
        // Without an object there is no nym: the record goes before it reached a list, so a null
        // result leaves nothing to undo.
        delete n;
        return nullptr;
    }
    // Record and object point at each other, and later code crosses freely both ways. The list
    // gets the record last, when both links stand.
    p->data = n;
    n->thing = p;
    if (list) list_put(*list, n);
    return n;
}

pthing *make_nym(const char *name, const char *tmpl, int x, int y) {
    // One name may stand once among the user's own and the others' nyms together, so a name
    // already held as another's cannot be made as one's own.
    if (find_nym(name, PT_MINE | PT_OTHER)) {
        error_box("identity already exists");
        return nullptr;
    }
    nym_rec *n = new_nym_rec(name, tmpl, &nym_list);
    if (!n) return nullptr;
    n->thing->flags |= PT_MINE;
    if (!no_position(x, y)) move_pthing(n->thing, x, y);
    return n->thing;
}

/* The current nym's figure shows its name in brackets. */
static void label_current(nym_rec *n) {
    // Two more than NAME_LEN for the brackets; snprintf cuts what would still run over.
    char text[NAME_LEN + 2];
    snprintf(text, sizeof text, "[%s]", n->name);
    ui_object_label(n->thing, text);
}

/* A presence shown in an entered locale, or hidden at (x, y) until the
   locale is shown entered. Empty and Erase set the flag alone, with the
   locale still an icon: only an open Presence window (the locale on
   present_list) shows its presences. */
static void show_in(locale_rec *r, nym_rec *n, int x, int y) {
    n->locale = r;
    if (r->thing && (r->thing->flags & PT_PRESENT) && llist_linkof(present_list, r)) {
        // The parent is set before the place is sought, and move_pthing is handed x and y as
        // place_pthing left them, so these three calls keep their order.
        ui_object_parent(n->thing, r->thing);
        place_pthing(n->thing);
        move_pthing(n->thing, n->thing->x, n->thing->y);
        return;
    }
    n->thing->x = x;
    n->thing->y = y;
    ui_object_show(n->thing, false);
}

nym_rec *add_presence(locale_rec *r, const char *name, bool mine, int x, int y) {
    // The record goes on the locale's own list, not on nym_list: a nym present in two locales has
    // two such records, apart from the one on the desktop.
    nym_rec *n = new_nym_rec(name, mine ? "MYIDENTITY" : "IDENTITY", &r->present, true);
    if (!n) return nullptr;
    if (mine) {
        label_current(n);
        n->thing->flags |= PT_IN_LOCALE | PT_MINE | PT_CURRENT;
    } else {
        n->thing->flags |= PT_IN_LOCALE | PT_OTHER;
    }
    show_in(r, n, x, y);
    return n;
}

void drop_presence(locale_rec *l, nym_rec *n) {
    // Off the list first, so that nothing walking l->present meets a record about to go; the talk
    // window is closed while the record is still there to name it.
    list_take(l->present, n);
    ui_talk_close(n);
    ui_object_end(n->thing);
    delete n;
}

static nym_rec *current_marker(locale_rec *l) {
    for (Llink *k = l->present ? l->present->first : nullptr; k; k = k->next) {
        nym_rec *n = static_cast<nym_rec *>(k->data);
        if (n->thing && (n->thing->flags & PT_CURRENT)) return n;
    }
    return nullptr;
}

/* Replaces the bracketed marker of the current nym inside an entered
   locale, at the old marker's place, keeping its talk window and the
   typing state that goes with the window's text: without it the next
   keystroke would send the whole text again. A locale
   without a marker gets one at the place a content list gives it. */
static void replace_marker(locale_rec *l) {
    // The place for a locale that has no marker yet; an old marker's own place overrides it.
    int x = 5, y = 5;
    void *talk = nullptr, *edit = nullptr;
    int32_t typed[3] = {0, 0, 0};
    if (nym_rec *old = current_marker(l)) {
        x = old->thing->x;
        y = old->thing->y;
        talk = old->talk_hwnd;
        edit = old->talk_edit;
        memcpy(typed, old->talk_state, sizeof typed);
        // Cleared before the old record is dropped, so that ui_talk_close gets a record that no
        // longer names the window. The new marker takes the two pointers over below.
        old->talk_hwnd = old->talk_edit = nullptr;
        drop_presence(l, old);
    }
    // Made with no list: the marker joins l->present only at the end, when its flags, label and
    // parent are set.
    nym_rec *m = new_nym_rec(current_nym->name, "MYIDENTITY", nullptr);
    if (!m) return;
    m->thing->flags |= PT_IN_LOCALE | PT_MINE | PT_CURRENT;
    m->locale = l;
    m->talk_hwnd = talk;
    m->talk_edit = edit;
    memcpy(m->talk_state, typed, sizeof typed);
    label_current(m);
    ui_object_parent(m->thing, l->thing);
    move_pthing(m->thing, x, y);
    list_put(l->present, m);
    // The window was opened for the old marker and now belongs to the new one, so its title is
    // made again.
    if (talk) ui_talk_title(m, l);
}

void show_main_title() {
    if (!current_nym) return;
    char title[NAME_LEN + 32];
    snprintf(title, sizeof title, "Vorn - %s%s", current_nym->name,
             vorn_link() == VORN_LINK_LOST ? " (reconnecting)" : "");
    ui_main_title(title);
}

void set_current_nym(pthing *p) {
    if (!p || !p->data) return;
    // The old nym loses flag and brackets before the pointer moves on. Choosing the nym that is
    // already current passes through here too and ends as it began, since both are set again
    // below.
    if (current_nym && current_nym->thing) {
        current_nym->thing->flags &= ~PT_CURRENT;
        ui_object_label(current_nym->thing, current_nym->name);
    }
    current_nym = static_cast<nym_rec *>(p->data);
    p->flags |= PT_CURRENT;
    label_current(current_nym);
    show_main_title();
    // Last, because replace_marker takes the name from current_nym. Only entered locales are on
    // present_list; markers elsewhere are not touched here.
    for (Llink *k = present_list ? present_list->first : nullptr; k; k = k->next)
        replace_marker(static_cast<locale_rec *>(k->data));
}

void erase_nym(pthing *p) {
    nym_rec *n = p ? static_cast<nym_rec *>(p->data) : nullptr;
    // Tested before anything is taken away: current_nym would otherwise point at a freed record.
    if (n && n == current_nym) {
        error_box("can't erase current id");
        return;
    }
    // list_take is also the test of membership: a presence, which lies on its locale's list and
    // not on nym_list, is refused here and stays whole.
    if (!n || !list_take(nym_list, n)) {
        error_box("id not in list");
        return;
    }
    ui_object_end(p);
    delete n;
}

void copy_nym(nym_rec *presence) {
    if (find_nym(presence->name, PT_MINE | PT_OTHER)) {
        error_box("copy already exists");
        return;
    }
    // Only the name is carried over; the copy is a desktop record of its own and outlives the
    // presence it came from.
    nym_rec *n = new_nym_rec(presence->name, "IDENTITY", &nym_list);
    if (!n) return;
    n->thing->flags |= PT_OTHER;
    place_pthing(n->thing);
    move_pthing(n->thing, n->thing->x, n->thing->y);
    ui_main_show();
}

/* ---- Locales ----------------------------------------------------------------- */

pthing *make_locale(const char *name, int x, int y) {
    // The name is the key by which coin_out_once and coin_move_agreed find a locale, so two may
    // not share one.
    if (find_locale(name)) {
        error_box("name already exists");
        return nullptr;
    }
    locale_rec *l = new locale_rec();
    name_copy(l->name, name);
    pthing *p = ui_object_new(PT_LOCALE, "LOCALE", l->name, nullptr);
    if (!p) {
        delete l;
        return nullptr;
    }
    p->data = l;
    l->thing = p;
    list_put(locale_list, l);
    if (!no_position(x, y)) move_pthing(p, x, y);
    return p;
}

/* The locale is entered: its records and flags, then its icon becomes
   its Presence window; the icon's place is kept for when it is left. */
void open_presence(pthing *p) {
    locale_rec *l = static_cast<locale_rec *>(p->data);
    if (p->flags & PT_PRESENT) {
        error_box("already present in locale");
        return;
    }
    list_put(present_list, l);
    p->flags |= PT_PRESENT;
    // Kept before ui_presence_open, because while the locale is entered p->x and p->y stand for
    // the window's place, as close_presence reads them.
    l->icon_x = p->x;
    l->icon_y = p->y;
    ui_presence_open(p);
}

/* The locale is left: the Presence window's rectangle is kept for the
   next entry, and the window turns back into the icon at its old place. */
void close_presence(pthing *p) {
    locale_rec *l = static_cast<locale_rec *>(p->data);
    if (!list_take(present_list, l)) {
        error_box("not present in locale");
        return;
    }
    p->flags &= ~PT_PRESENT;
    // The window's rectangle must be saved before p->x and p->y take the icon's place back, or the
    // next entry would open at the icon.
    l->win_x = p->x;
    l->win_y = p->y;
    l->win_cx = p->cx;
    l->win_cy = p->cy;
    p->x = l->icon_x;
    p->y = l->icon_y;
    ui_presence_close(p);
}

void unload_locale(pthing *p) {
    locale_rec *l = static_cast<locale_rec *>(p->data);
    // The head is taken each time, since coin_to_desktop removes it from this very list; a stored
    // next link would not be needed and could go stale.
    while (l->coins && l->coins->first) {
        coin_rec *c = static_cast<coin_rec *>(l->coins->first->data);
        coin_to_desktop(c->thing);
        if (c->locale == l) break; /* refused: it would never leave */
    }
}

static void drop_presences(locale_rec *l) {
    while (l->present && l->present->first) drop_presence(l, static_cast<nym_rec *>(l->present->first->data));
}

void erase_locale(pthing *p) {
    locale_rec *l = static_cast<locale_rec *>(p->data);
    // Coins leave while the locale still has PT_PRESENT, because locale_remove_coin frees a coin's
    // window from the parent only then. Closing next takes the record off present_list, which
    // set_current_nym walks, before it is deleted.
    unload_locale(p);
    if (p->flags & PT_PRESENT) close_presence(p);
    drop_presences(l);
    list_take(locale_list, l);
    if (l->coins) llist_free(l->coins);
    if (l->present) llist_free(l->present);
    ui_object_end(p);
    delete l;
}

void forget_locale(pthing *p) {
    locale_rec *l = static_cast<locale_rec *>(p->data);
    drop_presences(l);
    // With a server the coins' records go and the server keeps the coins; offline there is no
    // other keeper, so they come out onto the desktop.
    if (!vorn_offline()) {
        /* The coins stay in the locale on the server (also while the node
           reconnects to it). */
        while (l->coins && l->coins->first) {
            coin_rec *c = static_cast<coin_rec *>(l->coins->first->data);
            coin_to_desktop(c->thing);
            if (c->locale == l) break;
            // erase_coin refuses a coin that lies in a locale, hence the step over the desktop
            // just before.
            erase_coin(c->thing);
        }
    } else {
        unload_locale(p);
    }
    erase_locale(p);
}

/* ---- Coins ------------------------------------------------------------------- */

/* A coin record with its object, on no list yet. */
static coin_rec *new_coin_rec(const char *denom, const char *issuer, int32_t serial, double amount, bool hidden) {
    held_denom(issuer, denom);
    coin_rec *c = new coin_rec();
    name_copy(c->denom, denom);
    name_copy(c->issuer, issuer);
    c->serial = serial;
    c->amount = amount;
    // The label shows three decimals, 2.5 as "2.500"; the record keeps the amount unrounded.
    char amt[64];
    snprintf(amt, sizeof amt, "%.3f", amount);
    pthing *p = hidden ? ui_object_new_hidden(PT_COIN, "COIN", c->denom, amt)
                       : ui_object_new(PT_COIN, "COIN", c->denom, amt);
    if (!p) {
        delete c;
        return nullptr;
    }
    p->data = c;
    c->thing = p;
    return c;
}

pthing *make_coin(const char *denom, const char *issuer, int32_t serial, double amount) {
    coin_rec *c = new_coin_rec(denom, issuer, serial, amount, false);
    if (!c) return nullptr;
    // A coin lies either on coin_list with a null locale, or on one locale's coins with locale set
    // to it. The moves below keep to this and test it.
    list_put(coin_list, c);
    return c->thing;
}

pthing *make_coin_in(locale_rec *l, const char *denom, const char *issuer, int32_t serial, double amount) {
    coin_rec *c = new_coin_rec(denom, issuer, serial, amount, true);
    if (!c) return nullptr;
    locale_add_coin(l, c);
    return c->thing;
}

static bool in_list(Llist *l, void *d) { return l && llist_linkof(l, d) != nullptr; }

void locale_add_coin(locale_rec *l, coin_rec *c) {
    if (in_list(l->coins, c)) {
        error_box("coin already in this locale");
        return;
    }
    // The caller has already taken the coin off coin_list; this function does not look there.
    list_put(l->coins, c);
    c->locale = l;
    c->thing->flags |= PT_IN_LOCALE;
    // In a locale that is not entered the coin is only recorded and flagged, and gets no place
    // yet.
    if (l->thing->flags & PT_PRESENT) {
        ui_object_parent(c->thing, l->thing);
        place_pthing(c->thing);
        move_pthing(c->thing, c->thing->x, c->thing->y);
    }
}

void locale_remove_coin(locale_rec *l, coin_rec *c) {
    if (c->locale && c->locale->thing && (c->locale->thing->flags & PT_PRESENT)) {
        ui_object_parent(c->thing, nullptr);
        ui_object_show(c->thing, false);
    }
    if (!list_take(l->coins, c)) {
        error_box("coin not in this locale");
        return;
    }
    // Reached only when the list gave the coin up, so a locale still set tells callers of a
    // refusal. The coin is now on no list, and the caller must put it on one.
    c->locale = nullptr;
    c->thing->flags = 0;
}

void coin_to_locale(pthing *coin, pthing *loc) {
    coin_rec *c = static_cast<coin_rec *>(coin->data);
    locale_rec *l = static_cast<locale_rec *>(loc->data);
    // A coin from another locale passes through coin_list, so that the one list_take below serves
    // both cases.
    if (c->locale) {
        locale_remove_coin(c->locale, c);
        list_put(coin_list, c);
    }
    if (!list_take(coin_list, c)) {
        error_box("coin not on desktop");
        return;
    }
    move_pthing(coin, 0, 0);
    locale_add_coin(l, c);
    ui_object_show(coin, (loc->flags & PT_PRESENT) != 0);
}

void coin_to_desktop(pthing *coin) {
    coin_rec *c = static_cast<coin_rec *>(coin->data);
    if (!c->locale) {
        error_box("coin not in locale");
        return;
    }
    locale_remove_coin(c->locale, c);
    // A locale still set means the removal was refused; listing the coin now would put it in two
    // places.
    if (c->locale) return;
    list_put(coin_list, c);
    place_pthing(coin);
    move_pthing(coin, coin->x, coin->y);
}

void erase_coin(pthing *coin) {
    coin_rec *c = static_cast<coin_rec *>(coin->data);
    if (c->locale) {
        error_box("remove coin from locale first");
        return;
    }
    if (!list_take(coin_list, c)) {
        error_box("Coin not found on desktop");
        return;
    }
    ui_object_end(coin);
    delete c;
}

bool erase_coin_in(locale_rec *l, coin_rec *c) {
    // Ownership is settled before anything is freed: after true the caller's pointer c is dead,
    // after false the coin is untouched.
    if (!list_take(l->coins, c)) {
        error_box("coin not in this locale");
        return false;
    }
    c->locale = nullptr;
    ui_object_end(c->thing);
    delete c;
    return true;
}

pthing *coin_out_once(const char *locale, const char *denom, const char *issuer, int32_t serial, double amount) {
    pthing *l = find_locale(locale);
    locale_rec *r = l ? static_cast<locale_rec *>(l->data) : nullptr;
    coin_rec *in = r ? find_coin(denom, issuer, serial, amount, r->coins) : nullptr;
    coin_rec *out = find_coin(denom, issuer, serial, amount, coin_list);
    // Shown in both places, the coin from the locale is moved out and erased and the desktop's one
    // is returned, so one remains. Should it refuse to leave, it is not erased, as erase_coin
    // would only refuse in turn.
    if (in) {
        coin_to_desktop(in->thing);
        if (!out) return in->thing;
        if (!in->locale) erase_coin(in->thing);
        return out->thing;
    }
    return out ? out->thing : make_coin(denom, issuer, serial, amount);
}

bool coin_move_agreed(const coin_agreed &a) {
    // Records given: a store needs both, a fetch only the coin, which knows its own locale. A coin
    // already on the desktop counts as fetched.
    if (a.coin && a.store) {
        if (!a.locale || !a.locale->thing || !a.coin->thing) return false;
        coin_to_locale(a.coin->thing, a.locale->thing);
        return true;
    }
    if (a.coin) {
        if (a.coin->locale) coin_to_desktop(a.coin->thing);
        return true;
    }
    if (!a.sent) return false;
    const late_coin &k = *a.sent;
    if (!a.store) {
        coin_out_once(k.locale.c_str(), k.denom.c_str(), k.issuer.c_str(), k.serial, k.amount);
        return true;
    }
    // For a store by name the coin is sought on the desktop alone. A missing locale is made, since
    // the server has already agreed to the store.
    coin_rec *c = find_coin(k.denom.c_str(), k.issuer.c_str(), k.serial, k.amount, coin_list);
    if (!c) return false;
    pthing *l = find_locale(k.locale.c_str());
    if (!l) l = make_locale(k.locale.c_str(), 0, 0);
    if (!l) return false;
    coin_to_locale(c->thing, l);
    return true;
}

bool erase_coin_spent(pthing *coin) {
    coin_rec *c = static_cast<coin_rec *>(coin->data);
    if (c->locale) {
        error_box("remove coin from locale first");
        return false;
    }
    // The spend is written first: erased before that, a coin would be gone with its spend
    // unrecorded if the write failed.
    if (!spend_if_genuine(c)) {
        error_box("The coin stays: its spend cannot be written to the mint file");
        return false;
    }
    erase_coin(coin);
    return true;
}

void send_coin() { trace_str("send_coin"); }
void receive_coin() { trace_str("receive_coin"); }
void design_coin() { trace_str("design_coin"); }

denom_rec *mint_denom(const char *name, const char *issuer) {
    denom_rec *d = own_denom(name, issuer);
    if (!d)
        error_boxf("\"%s\" of %s has no mint file here: only Design makes a denomination of your own", name,
                   issuer);
    return d;
}

/* A coin whose serial the ledger cannot take is not minted: it goes again. */
bool mint_coins(denom_rec *d, double amount, int count) {
    // Each coin is made before it is issued, as mint_issue_next takes its record. If the third of
    // five fails, that one is erased, the first two stay on the desktop, and the result is false.
    for (int i = 0; i < count; i++) {
        pthing *p = make_coin(d->name, d->issuer, d->serial, amount);
        if (!p) return false;
        if (!mint_issue_next(d, static_cast<coin_rec *>(p->data))) {
            erase_coin(p);
            error_box("Minting stopped: the mint file cannot be written");
            return false;
        }
    }
    return true;
}

/* ---- At close ---------------------------------------------------------------- */

void free_all_nyms() {
    // Not done through erase_nym, which refuses the current nym and would leave this loop turning
    // on it.
    while (nym_list && nym_list->first) {
        nym_rec *n = static_cast<nym_rec *>(nym_list->first->data);
        list_take(nym_list, n);
        ui_object_end(n->thing);
        delete n;
    }
    if (nym_list) llist_free(nym_list);
    nym_list = nullptr;
    current_nym = nullptr;
}

void free_all_locales() {
    while (locale_list && locale_list->first) erase_locale(static_cast<locale_rec *>(locale_list->first->data)->thing);
    // Freed after the loop, as erase_locale still uses both lists. It also moves the locales'
    // coins onto coin_list, so free_all_coins has to run after this function to reach them.
    if (locale_list) llist_free(locale_list);
    if (present_list) llist_free(present_list);
    locale_list = present_list = nullptr;
}

void free_all_coins() {
    while (coin_list && coin_list->first) {
        coin_rec *c = static_cast<coin_rec *>(coin_list->first->data);
        // Taken down without spending: closing the program must not use up coins the node issued.
        list_take(coin_list, c);
        ui_object_end(c->thing);
        delete c;
    }
    if (coin_list) llist_free(coin_list);
    coin_list = nullptr;
}
