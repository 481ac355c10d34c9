/* The commands of the menus: popup commands of the desktop objects, one
   function each in one table, and the main menu's economy commands. */
#include "commands.h"

#include <cstdio>

#include "node/economy/mint.h"
#include "node/economy/pthing.h"
#include "node/economy/records.h"
#include "node/economy/settings.h"
#include "node/reputation/client.h"
#include "node/seam.h"
#include "node/desktop/dialogs.h"
#include "node/desktop/errors.h"
#include "node/desktop/objects.h"
#include "node/ops/ops.h"
#include "node_ids.h"

/* An operation on the locale the popup belongs to. */
static void on_locale(pthing *p, op_fn op) {
    op_request req = {};
    req.locale = static_cast<locale_rec *>(p->data);
    start_op(op, req);
}

static void locale_enter(pthing *p) { on_locale(p, enter_locale_op); }
static void locale_leave(pthing *p) { on_locale(p, leave_locale_op); }
static void locale_empty(pthing *p) { on_locale(p, empty_locale_op); }
static void locale_erase(pthing *p) { on_locale(p, erase_locale_op); }
static void locale_fetch(pthing *p) { on_locale(p, fetch_coins_op); }
static void locale_store(pthing *p) { on_locale(p, store_coins_op); }
static void locale_verify(pthing *p) { on_locale(p, verify_coins_op); }

/* An empty name starts nothing. */
static bool named(const char *prompt, op_request *req) {
    return ui_get_string(prompt, req->name) && req->name[0];
}

static void locale_lookup(pthing *) {
    op_request req = {};
    if (named("LOCALE NAME", &req)) start_op(lookup_locale_op, req);
}

/* The new locale appears beside the icon clicked. A Presence window's
   place is on the screen, not on the desktop, so from there the new
   locale gets no position and is placed as any other. */
static void locale_new(pthing *p) {
    op_request req = {};
    if (!named("NEW LOCALE NAME", &req)) return;
    if (!(p->flags & PT_PRESENT)) {
        req.x = p->x + 25;
        req.y = p->y + 25;
    }
    start_op(make_locale_op, req);
}

static void nym_switch(pthing *p) {
    op_request req = {};
    req.nym_a = static_cast<nym_rec *>(p->data);
    start_op(switch_nym_op, req);
}

/* ---- Coins ---- */

static Llist *just(pthing *p) { return list_of(p->data); }

static coin_rec *coin_of(pthing *p) { return static_cast<coin_rec *>(p->data); }

/* One more coin like this one, minted by its issuer. */
static void coin_new(pthing *p) {
    coin_rec *c = coin_of(p);
    if (!is_issuer(c)) {
        error_box("Not Issuer of denomination");
        return;
    }
    if (denom_rec *d = mint_denom(c->denom, c->issuer)) mint_coins(d, c->amount, 1);
}

static void coin_store(pthing *p) {
    op_request req = {};
    req.locale = ui_select_locale("STORE COIN TO LOCALE", locale_list);
    if (!req.locale) return;
    req.coins = just(p);
    start_op(store_coins_op, req);
}

/* A coin on the desktop has nothing to be fetched from. */
static void coin_fetch(pthing *p) {
    op_request req = {};
    req.locale = coin_of(p)->locale;
    if (!req.locale) return;
    req.coins = just(p);
    start_op(fetch_coins_op, req);
}

static void coin_send(pthing *) { send_coin(); }
static void coin_receive(pthing *) { receive_coin(); }

static void on_coin(pthing *p, op_fn op) {
    op_request req = {};
    req.coins = just(p);
    start_op(op, req);
}

static void coin_verify(pthing *p) { on_coin(p, verify_coins_op); }
static void coin_reissue(pthing *p) { on_coin(p, reissue_coins_op); }

/* The operation spends the issuer's own coin once it is out of its locale. */
static void coin_erase(pthing *p) {
    coin_rec *c = coin_of(p);
    op_request req = {};
    req.locale = c->locale;
    req.coins = just(p);
    start_op(erase_coins_op, req);
}

static void locale_forget(pthing *p) { forget_locale(p); }
static void nothing(pthing *) {}

struct popup_command {
    uint32_t kind;
    int id;
    void (*run)(pthing *p);
};

/* A new own nym beside the one clicked (a place whose x + y is 0 leaves
   the automatic one). */
static void nym_new(pthing *p) {
    char name[NAME_LEN];
    if (!ui_get_string("NEW ID NAME", name) || !name[0]) return;
    make_nym(name, "MYIDENTITY", p->x - 15, p->y - 15);
}

static void nym_erase(pthing *p) { erase_nym(p); }

static void nym_check_rep(pthing *p) {
    op_request req = {};
    req.nym_a = static_cast<nym_rec *>(p->data);
    start_op(check_rep_op, req);
}

/* The report lets the user pick the coins and the nym reported on. */
static void report(pthing *p, bool satisfied) {
    op_request req = {};
    req.thing = p;
    req.flags = satisfied ? OP_SATISFIED : 0;
    start_op(rep_report_op, req);
}

static void nym_rep_ok(pthing *p) { report(p, true); }
static void nym_rep_ng(pthing *p) { report(p, false); }

static const popup_command popup_commands[] = {
    {PT_LOCALE, IDM_L_ENTER, locale_enter},   {PT_LOCALE, IDM_L_LEAVE, locale_leave},
    {PT_LOCALE, IDM_L_EMPTY, locale_empty},   {PT_LOCALE, IDM_L_ERASE, locale_erase},
    {PT_LOCALE, IDM_L_FETCH, locale_fetch},   {PT_LOCALE, IDM_L_STORE, locale_store},
    {PT_LOCALE, IDM_L_VERIFY, locale_verify}, {PT_LOCALE, IDM_L_LOOKUP, locale_lookup},
    {PT_LOCALE, IDM_L_NEW, locale_new},       {PT_ID, IDM_N_SWITCH, nym_switch},
    {PT_ID, IDM_N_NEW, nym_new},              {PT_ID, IDM_N_ERASE, nym_erase},
    {PT_ID, IDM_N_CHECKREP, nym_check_rep},   {PT_ID, IDM_N_REPOK, nym_rep_ok},
    {PT_ID, IDM_N_REPNG, nym_rep_ng},         {PT_LOCALE, IDM_L_FORGET, locale_forget}, {PT_LOCALE, IDM_L_LOCK, nothing},
    {PT_LOCALE, IDM_L_TALK, nothing}, /* acts only in a Presence window */
    {PT_COIN, IDM_C_NEW, coin_new},           {PT_COIN, IDM_C_STORE, coin_store},
    {PT_COIN, IDM_C_FETCH, coin_fetch},       {PT_COIN, IDM_C_SEND, coin_send},
    {PT_COIN, IDM_C_RECEIVE, coin_receive},   {PT_COIN, IDM_C_VERIFY, coin_verify},
    {PT_COIN, IDM_C_REISSUE, coin_reissue},   {PT_COIN, IDM_C_ERASE, coin_erase},
};

/* Items kept in the menus that do nothing yet: Lock, Send and Receive;
   Talk acts only in a Presence window, never on a locale's icon. */
bool object_command_idle(const pthing *p, int id) {
    switch (id) {
    case IDM_L_LOCK:
    case IDM_C_SEND:
    case IDM_C_RECEIVE: return true;
    case IDM_L_TALK: return !(p->flags & PT_PRESENT);
    default: return false;
    }
}

bool object_command(pthing *p, int id) {
    for (const popup_command &c : popup_commands)
        if (c.kind == p->kind && c.id == id) {
            c.run(p);
            return true;
        }
    return false;
}

/* ---- The main menu ---------------------------------------------------------------- */

void cmd_coin_new() {
    mint_params m;
    if (!ui_get_mint_params(denom_list, &m)) return;
    if (!find_nym(m.issuer, PT_MINE)) {
        error_box("Only Issuer of denomination can mint with it");
        return;
    }
    if (denom_rec *d = mint_denom(m.name, m.issuer)) mint_coins(d, m.value, m.repeat);
}

/* Coins the user issued are marked spent before they leave the desktop;
   one whose spend the ledger cannot take stays. */
void cmd_coin_erase() {
    Llist *chosen = nullptr;
    ui_choose_coins("ERASE COINS", coin_list, chosen);
    llist_each(chosen, [](void *d) { erase_coin_spent(static_cast<coin_rec *>(d)->thing); });
    if (chosen) llist_free(chosen);
}

/* Store and Fetch: the locale chosen here, the coins in the operation. */
static void start_with_locale(const char *prompt, op_fn op) {
    op_request req = {};
    req.locale = ui_select_locale(prompt, locale_list);
    if (req.locale) start_op(op, req);
}

void cmd_coin_store() { start_with_locale("STORE COINS TO LOCALE", store_coins_op); }
void cmd_coin_fetch() { start_with_locale("FETCH COINS FROM LOCALE", fetch_coins_op); }

/* Verify and Reissue: the desktop's coins chosen here; the operation owns
   the list. */
static void start_with_coins(const char *prompt, op_fn op) {
    op_request req = {};
    ui_choose_coins(prompt, coin_list, req.coins);
    if (list_count(req.coins) > 0) start_op(op, req);
    else if (req.coins) llist_free(req.coins);
}

void cmd_coin_verify() { start_with_coins("VERIFY COINS", verify_coins_op); }
void cmd_coin_reissue() { start_with_coins("REISSUE COINS", reissue_coins_op); }

/* The receive thread is part of every session, connected or not. */
void report_connect(vorn_connect_result r) {
    switch (r) {
    case VORN_CONNECTED: break;
    case VORN_UNCONNECTED: info_box("tcp_connect_server failed"); break;
    case VORN_NO_HOLDER: fatal_error("init receive thread failed");
    case VORN_NO_THREAD: fatal_error("spawn client receive thread failed");
    }
}

/* A chosen server replaces the session; the quiet lookup runs either way. */
void cmd_select_server() {
    char host[NAME_LEN];
    if (ui_select_host("Select VORN Server", settings.host, host)) {
        name_copy(settings.host, host);
        vorn_disconnect();
        vorn_connect_result r = vorn_connect(settings.host);
        report_connect(r);
        if (r == VORN_CONNECTED) start_settling();
    }
    start_quiet_lookup();
}
