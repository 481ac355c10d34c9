/* The economy's records with their desktop windows. */
#include "objects_win32.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/platform.h"
#include "common/trace.h"
#include "common/ui.h"
#include "desktop_win32.h"
#include "node/economy/datafile.h"
#include "node/economy/mint.h"
#include "node/economy/settings.h"
#include "node/link/tcp.h"
#include "node_ids.h"
#include "presence_win32.h"
#include "shell_win32.h"

static HWND hwnd_of(const pthing *p) { return static_cast<HWND>(p->hwnd); }

/* An object window from its template, always a child: pop-up templates
   are made children right after creation. */
HWND object_window(const char *tmpl, HWND parent) {
    HWND w = CreateDialogParamA(nui.inst, tmpl, parent, object_dlg_proc, 0);
    if (!w) return nullptr;
    LONG style = GetWindowLongA(w, GWL_STYLE);
    if (style & WS_POPUP) {
        SetWindowLongA(w, GWL_STYLE, (style & ~WS_POPUP) | WS_CHILD);
        SetParent(w, parent);
    }
    nui.modeless = w;
    return w;
}

void end_object(pthing *p) {
    if (!p) return;
    HWND w = hwnd_of(p);
    if (nui.modeless == w) nui.modeless = nullptr;
    DestroyWindow(w);
    rm_pthing(p);
}

void label(pthing *p, int id, const char *fmt, const char *text) {
    char buf[NAME_LEN + 8];
    snprintf(buf, sizeof buf, fmt, text);
    SetDlgItemTextA(hwnd_of(p), id, buf);
}

/* ---- Nyms ------------------------------------------------------------------ */

nym_rec *new_nym_rec(const char *name, const char *tmpl, Llist **list) {
    HWND w = object_window(tmpl, nui.main);
    if (!w) return nullptr;
    nym_rec *n = new nym_rec();
    snprintf(n->name, NAME_LEN, "%s", name);
    SetDlgItemTextA(w, IDC_NYM_NAME, n->name);
    pthing *p = mk_pthing(w, PT_ID);
    p->data = n;
    n->thing = p;
    if (list) list_put(*list, n);
    return n;
}

pthing *make_nym(const char *name, const char *tmpl, int x, int y) {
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

void drop_presence(locale_rec *l, nym_rec *n) {
    list_take(l->present, n);
    if (n->talk_hwnd) DestroyWindow(static_cast<HWND>(n->talk_hwnd));
    end_object(n->thing);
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
   locale, at the old marker's place, keeping its talk window. A locale
   without a marker gets one at the place a content list gives it. */
static void replace_marker(locale_rec *l) {
    int x = 5, y = 5;
    void *talk = nullptr, *edit = nullptr;
    if (nym_rec *old = current_marker(l)) {
        x = old->thing->x;
        y = old->thing->y;
        talk = old->talk_hwnd;
        edit = old->talk_edit;
        old->talk_hwnd = nullptr;
        drop_presence(l, old);
    }
    nym_rec *m = new_nym_rec(current_nym->name, "MYIDENTITY", nullptr);
    if (!m) return;
    m->thing->flags |= PT_IN_LOCALE | PT_MINE | PT_CURRENT;
    m->locale = l;
    m->talk_hwnd = talk;
    m->talk_edit = edit;
    label(m->thing, IDC_NYM_NAME, "[%s]", m->name);
    SetParent(hwnd_of(m->thing), hwnd_of(l->thing));
    move_pthing(m->thing, x, y);
    list_put(l->present, m);
    if (talk) {
        char title[2 * NAME_LEN + 8];
        snprintf(title, sizeof title, "%s    (%s)", m->name, l->name);
        SetWindowTextA(static_cast<HWND>(talk), title);
    }
}

void set_current_nym(pthing *p) {
    if (!p || !p->data) return;
    if (current_nym && current_nym->thing) {
        current_nym->thing->flags &= ~PT_CURRENT;
        label(current_nym->thing, IDC_NYM_NAME, "%s", current_nym->name);
    }
    current_nym = static_cast<nym_rec *>(p->data);
    p->flags |= PT_CURRENT;
    label(p, IDC_NYM_NAME, "[%s]", current_nym->name);
    char title[NAME_LEN + 16];
    snprintf(title, sizeof title, "Vorn - %s", current_nym->name);
    SetWindowTextA(nui.main, title);
    for (Llink *k = present_list ? present_list->first : nullptr; k; k = k->next)
        replace_marker(static_cast<locale_rec *>(k->data));
}

void erase_nym(pthing *p) {
    nym_rec *n = p ? static_cast<nym_rec *>(p->data) : nullptr;
    if (n && n == current_nym) {
        error_box("can't erase current id");
        return;
    }
    if (!n || !list_take(nym_list, n)) {
        error_box("id not in list");
        return;
    }
    end_object(p);
    delete n;
}

void copy_nym(nym_rec *presence) {
    if (find_nym(presence->name, PT_MINE | PT_OTHER)) {
        error_box("copy already exists");
        return;
    }
    nym_rec *n = new_nym_rec(presence->name, "IDENTITY", &nym_list);
    if (!n) return;
    n->thing->flags |= PT_OTHER;
    place_pthing(n->thing);
    move_pthing(n->thing, n->thing->x, n->thing->y);
    ShowWindow(nui.main, SW_SHOW);
    UpdateWindow(nui.main);
}

/* ---- Locales ----------------------------------------------------------------- */

pthing *make_locale(const char *name, int x, int y) {
    if (find_locale(name)) {
        error_box("name already exists");
        return nullptr;
    }
    HWND w = object_window("LOCALE", nui.main);
    if (!w) return nullptr;
    locale_rec *l = new locale_rec();
    snprintf(l->name, NAME_LEN, "%s", name);
    SetDlgItemTextA(w, IDC_LOCALE_NAME, l->name);
    pthing *p = mk_pthing(w, PT_LOCALE);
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
    l->icon_x = p->x;
    l->icon_y = p->y;
    presence_open_window(p);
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
    l->win_x = p->x;
    l->win_y = p->y;
    l->win_cx = p->cx;
    l->win_cy = p->cy;
    p->x = l->icon_x;
    p->y = l->icon_y;
    presence_close_window(p);
}

void unload_locale(pthing *p) {
    locale_rec *l = static_cast<locale_rec *>(p->data);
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
    unload_locale(p);
    if (p->flags & PT_PRESENT) close_presence(p);
    drop_presences(l);
    list_take(locale_list, l);
    if (l->coins) llist_free(l->coins);
    if (l->present) llist_free(l->present);
    end_object(p);
    delete l;
}

void forget_locale(pthing *p) {
    locale_rec *l = static_cast<locale_rec *>(p->data);
    drop_presences(l);
    if (tcp_connected) {
        /* The coins stay in the locale on the server. */
        while (l->coins && l->coins->first) {
            coin_rec *c = static_cast<coin_rec *>(l->coins->first->data);
            coin_to_desktop(c->thing);
            if (c->locale == l) break;
            erase_coin(c->thing);
        }
    } else {
        unload_locale(p);
    }
    erase_locale(p);
}

/* ---- Coins ------------------------------------------------------------------- */

/* A long denomination name or amount widens the coin's window. */
static void widen_coin(pthing *p, const char *denom, const char *amount) {
    int n = static_cast<int>(std::max(strlen(denom), strlen(amount)));
    if (n <= 8) return;
    int e = n - 8;
    HWND w = hwnd_of(p);
    RECT r;
    GetWindowRect(w, &r);
    SetWindowPos(w, nullptr, 0, 0, r.right - r.left + 6 * e, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
    SetWindowPos(GetDlgItem(w, IDC_COIN_DENOM), nullptr, 0, 0, 5 * e + 47, 12, SWP_NOZORDER);
    SetWindowPos(GetDlgItem(w, IDC_COIN_AMOUNT), nullptr, 0, 50, 5 * e + 47, 12, SWP_NOZORDER);
    SetWindowPos(GetDlgItem(w, IDC_COIN_BITMAP), nullptr, 15 * e / 4 + 3, 12, 36, 38, SWP_NOZORDER);
    p->cx = r.right - r.left + 6 * e; /* the record keeps the window's real width for hit tests */
}

pthing *make_coin(const char *denom, const char *issuer, int32_t serial, double amount) {
    if (!find_denom(denom, issuer)) get_denom(issuer, denom, 1.0);
    HWND w = object_window("COIN", nui.main);
    if (!w) return nullptr;
    coin_rec *c = new coin_rec();
    snprintf(c->denom, NAME_LEN, "%s", denom);
    snprintf(c->issuer, NAME_LEN, "%s", issuer);
    c->serial = serial;
    c->amount = amount;
    char amt[64];
    snprintf(amt, sizeof amt, "%.3f", amount);
    SetDlgItemTextA(w, IDC_COIN_DENOM, c->denom);
    SetDlgItemTextA(w, IDC_COIN_AMOUNT, amt);
    pthing *p = mk_pthing(w, PT_COIN);
    p->data = c;
    c->thing = p;
    widen_coin(p, c->denom, amt);
    list_put(coin_list, c);
    return p;
}

static bool in_list(Llist *l, void *d) { return l && llist_linkof(l, d) != nullptr; }

void locale_add_coin(locale_rec *l, coin_rec *c) {
    if (in_list(l->coins, c)) {
        error_box("coin already in this locale");
        return;
    }
    list_put(l->coins, c);
    c->locale = l;
    c->thing->flags |= PT_IN_LOCALE;
    if (l->thing->flags & PT_PRESENT) {
        SetParent(hwnd_of(c->thing), hwnd_of(l->thing));
        place_pthing(c->thing);
        move_pthing(c->thing, c->thing->x, c->thing->y);
    }
}

void locale_remove_coin(locale_rec *l, coin_rec *c) {
    if (c->locale && c->locale->thing && (c->locale->thing->flags & PT_PRESENT)) {
        SetParent(hwnd_of(c->thing), nui.main);
        ShowWindow(hwnd_of(c->thing), SW_HIDE);
    }
    if (!list_take(l->coins, c)) {
        error_box("coin not in this locale");
        return;
    }
    c->locale = nullptr;
    c->thing->flags = 0;
}

void coin_to_locale(pthing *coin, pthing *loc) {
    coin_rec *c = static_cast<coin_rec *>(coin->data);
    locale_rec *l = static_cast<locale_rec *>(loc->data);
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
    ShowWindow(hwnd_of(coin), (loc->flags & PT_PRESENT) ? SW_SHOW : SW_HIDE);
}

void coin_to_desktop(pthing *coin) {
    coin_rec *c = static_cast<coin_rec *>(coin->data);
    if (!c->locale) {
        error_box("coin not in locale");
        return;
    }
    locale_remove_coin(c->locale, c);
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
    end_object(coin);
    delete c;
}

void send_coin() { trace_str("send_coin"); }
void receive_coin() { trace_str("receive_coin"); }
void design_coin() { trace_str("design_coin"); }

void mint_coins(denom_rec *d, double amount, int count) {
    for (int i = 0; i < count; i++) {
        pthing *p = make_coin(d->name, d->issuer, d->serial, amount);
        if (!p) return;
        mint_issue_next(d, static_cast<coin_rec *>(p->data));
    }
}

/* ---- At close ---------------------------------------------------------------- */

void free_all_nyms() {
    while (nym_list && nym_list->first) {
        nym_rec *n = static_cast<nym_rec *>(nym_list->first->data);
        list_take(nym_list, n);
        end_object(n->thing);
        delete n;
    }
    if (nym_list) llist_free(nym_list);
    nym_list = nullptr;
    current_nym = nullptr;
}

void free_all_locales() {
    while (locale_list && locale_list->first) erase_locale(static_cast<locale_rec *>(locale_list->first->data)->thing);
    if (locale_list) llist_free(locale_list);
    if (present_list) llist_free(present_list);
    locale_list = present_list = nullptr;
}

void free_all_coins() {
    while (coin_list && coin_list->first) {
        coin_rec *c = static_cast<coin_rec *>(coin_list->first->data);
        list_take(coin_list, c);
        end_object(c->thing);
        delete c;
    }
    if (coin_list) llist_free(coin_list);
    coin_list = nullptr;
}

/* ---- The node data file -------------------------------------------------------- */

static void default_path(char *out, size_t size) { data_path("tesk_data.vornc", out, size); }

/* Set when the default data file exists but could be neither read nor
   copied aside: it is never saved over while it stays so, and the
   session is saved beside it instead. */
static bool data_file_guarded;
static char session_path[512];

static bool is_default_path(const char *path) {
    char def[512];
    default_path(def, sizeof def);
    return _stricmp(path, def) == 0;
}

/* Keeps a default data file that did not load whole under a name of its
   own before anything can overwrite it, and tells the user where. */
static void keep_unread_data_file(const char *path) {
    std::string kept;
    if (plat_keep_unread(path, &kept)) {
        data_file_guarded = false;
        info_boxf("%s could not be read whole. It is kept unchanged as %s; your nyms, locales and coins in it can be "
                  "loaded from there.",
                  path, kept.c_str());
        return;
    }
    if (data_file_guarded) return;
    data_file_guarded = true;
    plat_time t;
    plat_now_local(&t);
    char name[96];
    snprintf(name, sizeof name, "tesk_data-session-%04u%02u%02u-%02u%02u%02u.vornc", t.year, t.month, t.day, t.hour,
             t.minute, t.second);
    data_path(name, session_path, sizeof session_path);
    info_boxf("%s exists but could not be read. It is not saved over until it can be read; this session is saved to "
              "%s meanwhile.",
              path, session_path);
}

/* Where the default save goes: the default file, unless it is guarded and
   still cannot be kept aside. */
static const char *default_save_target(char *def, size_t size) {
    default_path(def, size);
    if (data_file_guarded) keep_unread_data_file(def);
    return data_file_guarded ? session_path : def;
}

/* The window's rectangle when shown normally, also while it is minimised
   or maximised. */
static void normal_rect(HWND w, node_settings *s) {
    WINDOWPLACEMENT wp = {};
    wp.length = sizeof wp;
    RECT r;
    if ((IsIconic(w) || IsZoomed(w)) && GetWindowPlacement(w, &wp)) r = wp.rcNormalPosition;
    else if (!GetWindowRect(w, &r)) return;
    s->left = r.left;
    s->top = r.top;
    s->width = r.right - r.left;
    s->height = r.bottom - r.top;
}

void save_data_file(const char *path) {
    char def[512];
    if (!path) path = default_save_target(def, sizeof def);
    else if (data_file_guarded && is_default_path(path)) {
        error_box("The data file could not be read when the node started; it is not saved over. Save under another "
                  "name.");
        return;
    }
    snprintf(settings.current, NAME_LEN, "%s", current_nym ? current_nym->name : "");
    if (nui.main) normal_rect(nui.main, &settings);
    datafile_write(path, settings);
}

static int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

static void apply_settings(const node_settings &s) {
    settings = s;
    int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    if (settings.left < 0) settings.left = 20;
    if (settings.left > sw - 20) settings.left = sw - 20;
    if (settings.top < 0) settings.top = 20;
    if (settings.top > sh - 20) settings.top = sh - 20;
    settings.width = clamp(settings.width, 200, 10000);
    settings.height = clamp(settings.height, 200, 10000);
    MoveWindow(nui.main, settings.left, settings.top, settings.width, settings.height, TRUE);
    ShowWindow(nui.main, SW_SHOW);
}

/* Only what a nym, a locale or a desktop coin can be: a file cannot make
   an object look entered, inside a locale or current. */
static void add_nym(const data_entry &e) {
    if (find_nym(e.name, PT_MINE | PT_OTHER)) return;
    bool mine = e.flags & PT_MINE;
    pthing *p = make_nym(e.name, mine ? "MYIDENTITY" : "IDENTITY", e.x, e.y);
    if (!p) return;
    move_pthing(p, e.x, e.y);
    p->flags = e.flags & (PT_MINE | PT_OTHER);
    if (!(p->flags & (PT_MINE | PT_OTHER))) p->flags = PT_MINE;
}

static void add_locale(const data_entry &e) {
    if (find_locale(e.name)) return;
    pthing *p = make_locale(e.name, e.x, e.y);
    if (!p) return;
    move_pthing(p, e.x, e.y);
    p->flags = e.flags & ~(PT_PRESENT | PT_IN_LOCALE | PT_CURRENT);
}

static void add_coin(const data_entry &e) {
    if (find_coin(e.name, e.issuer, e.serial, e.amount, coin_list)) return;
    pthing *p = make_coin(e.name, e.issuer, e.serial, e.amount);
    if (!p) return;
    p->flags = 0;
    move_pthing(p, e.x, e.y);
}

/* Applies a decoded file in the load's order; a read that failed in a
   group stops after that group's entries. */
static void apply_data_file(const data_file &f, bool no_settings) {
    if (!no_settings) apply_settings(f.settings);
    for (const data_entry &e : f.nyms) add_nym(e);
    if (f.failed_group == 1) return;
    /* set_current_nym takes the mark from a nym that was current before
       a load from the menu, so only one nym is ever current. */
    if (pthing *cur = find_nym(settings.current, PT_MINE)) set_current_nym(cur);
    for (const data_entry &e : f.locales) add_locale(e);
    if (f.failed_group == 2) return;
    for (const data_entry &e : f.coins) add_coin(e);
}

data_load load_data_file(const char *path, bool no_settings) {
    char def[512];
    if (!path) {
        default_path(def, sizeof def);
        path = def;
    }
    bool guard = is_default_path(path);
    std::string bytes;
    if (!plat_read_file(path, bytes)) {
        error_boxf("Can't open data file %s", path);
        if (!plat_file_exists(path)) return DATA_MISSING;
        if (guard) keep_unread_data_file(path);
        return DATA_REFUSED;
    }
    data_file f;
    const char *err = datafile_decode(bytes, &f);
    if (!err || f.short_read) apply_data_file(f, no_settings);
    if (!err) return DATA_LOADED;
    error_box(err);
    if (guard) keep_unread_data_file(path);
    return DATA_REFUSED;
}
