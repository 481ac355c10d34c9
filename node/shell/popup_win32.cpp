/* Popup commands of the desktop objects. */
#include "popup_win32.h"

#include <cstdio>

#include "dialogs_win32.h"
#include "node/economy/pthing.h"
#include "node/economy/records.h"
#include "node_ids.h"
#include "objects_win32.h"
#include "ops.h"

/* An operation on the locale the popup belongs to. */
static void on_locale(pthing *p, op_fn op) {
    op_request req = {};
    // Just the pointer travels with the request. The enter and leave operations check that the
    // locale is still listed before they read it, as it may be erased before the worker runs.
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
    return get_string(prompt, req->name) && req->name[0];
}

static void locale_lookup(pthing *) {
    op_request req = {};
    if (named("LOCALE NAME", &req)) start_op(lookup_locale_op, req);
}

/* The new locale appears beside the one clicked. */
static void locale_new(pthing *p) {
    op_request req = {};
    if (!named("NEW LOCALE NAME", &req)) return;
    // The place is taken now, since the locale is made after the server's answer, when the clicked
    // one may have moved. A click on a locale at 100, 80 puts the new one at 125, 105.
    req.x = p->x + 25;
    req.y = p->y + 25;
    start_op(make_locale_op, req);
}

static void nym_switch(pthing *p) {
    op_request req = {};
    req.thing = p;
    start_op(switch_nym_op, req);
}

// A function runs just for objects of its row's kind, which is what lets the locale functions cast
// p->data to a locale_rec.
struct popup_command {
    uint32_t kind;
    int id;
    void (*run)(pthing *p);
};

/* A new own nym beside the one clicked (a place whose x + y is 0 leaves
   the automatic one). */
static void nym_new(pthing *p) {
    char name[NAME_LEN];
    // No worker is started: the nym is made at once on this thread. A clicked nym at 20, 10 gives
    // 5, -5, whose sum is 0, so the automatic place is kept.
    if (!get_string("NEW ID NAME", name) || !name[0]) return;
    make_nym(name, "MYIDENTITY", p->x - 15, p->y - 15);
}

static void nym_erase(pthing *p) { erase_nym(p); }

static const popup_command popup_commands[] = {
    {PT_LOCALE, IDM_L_ENTER, locale_enter},   {PT_LOCALE, IDM_L_LEAVE, locale_leave},
    {PT_LOCALE, IDM_L_EMPTY, locale_empty},   {PT_LOCALE, IDM_L_ERASE, locale_erase},
    {PT_LOCALE, IDM_L_FETCH, locale_fetch},   {PT_LOCALE, IDM_L_STORE, locale_store},
    {PT_LOCALE, IDM_L_VERIFY, locale_verify}, {PT_LOCALE, IDM_L_LOOKUP, locale_lookup},
    {PT_LOCALE, IDM_L_NEW, locale_new},       {PT_ID, IDM_N_SWITCH, nym_switch},
    {PT_ID, IDM_N_NEW, nym_new},              {PT_ID, IDM_N_ERASE, nym_erase},
};

bool object_command(pthing *p, int id) {
    for (const popup_command &c : popup_commands)
        if (c.kind == p->kind && c.id == id) {
            // Returns without reading p again, because the command may have erased the object;
            // going on with the loop would read p->kind.
            c.run(p);
            return true;
        }
    return false;
}
