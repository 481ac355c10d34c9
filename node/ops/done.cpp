/* The done kinds, one function each in one table; portable. */
#include "done.h"

#include "node/desktop/desktop.h"
#include "node/desktop/errors.h"
#include "node/desktop/keep.h"
#include "node/desktop/late.h"
#include "node/desktop/objects.h"
#include "ops.h"

namespace {

/* The locale an operation worked on, while it is still that record. */
pthing *live_locale(const op_request *req) {
    locale_rec *l = locale_held(req->locale, req->locale_id);
    return l ? l->thing : nullptr;
}

/* The coin of a worker, while it is still that record. */
void done_coin_move(op_request *req) {
    coin_rec *c = coin_held(req->coin, req->coin_id);
    if (c && c->thing) move_pthing(c->thing, req->x, req->y);
}

void done_locale_made(op_request *req) { make_locale(req->name, req->x, req->y); }

void done_locale_entered(op_request *req) {
    if (pthing *l = live_locale(req)) open_presence(l);
}

void done_locale_left(op_request *req) {
    if (pthing *l = live_locale(req)) close_presence(l);
}

/* The coin and the locale must still be the records the add was sent for:
   one made since at a freed one's address is never moved instead. */
void done_coin_added(op_request *req) {
    locale_rec *l = locale_held(req->locale, req->locale_id);
    coin_rec *c = coin_held(req->coin, req->coin_id);
    if (!coin_move_agreed({true, c, l, nullptr})) {
        log_appendf("The added coin or its locale \"%s\" is gone; nothing moved\n", req->name);
        return;
    }
    flight_applied(req->flight);
}

void done_locale_erased(op_request *req) {
    if (pthing *l = live_locale(req)) erase_locale(l);
}

/* With no locale entered, the new nym looks for what it can see. */
void done_nym_switched(op_request *req) {
    nym_rec *n = nym_held(req->nym_a, req->nym_a_id);
    if (!n || !llist_linkof(nym_list, n)) return;
    set_current_nym(n->thing);
    if (list_count(present_list) == 0) start_quiet_lookup();
}

void done_open_talk(op_request *req) {
    nym_rec *n = nym_held(req->nym_a, req->nym_a_id);
    if (n && live_locale(req)) ui_talk_open(n, req->locale);
}

struct done_entry {
    done_kind kind;
    const char *label; /* a failed step's box, or null: none */
    void (*done)(op_request *req);
};

const done_entry done_table[] = {
    {DONE_LOCALE_MADE, "Make locale", done_locale_made},
    {DONE_LOCALE_ENTERED, "Enter locale", done_locale_entered},
    {DONE_LOCALE_LEFT, "Leave locale", done_locale_left},
    {DONE_LOCALE_ERASED, "Erase locale", done_locale_erased},
    {DONE_COIN_ADDED, "Add coin", done_coin_added},
    {DONE_NYM_SWITCHED, nullptr, done_nym_switched},
    {DONE_OPEN_TALK, nullptr, done_open_talk},
    {DONE_COIN_MOVE, nullptr, done_coin_move},
};

} // namespace

void apply_done(done_kind kind, op_request *req) {
    if (!req) return;
    for (const done_entry &d : done_table) {
        if (d.kind != kind) continue;
        if (d.label && req->error[0]) {
            report_op_error(d.label, req->error);
            return;
        }
        d.done(req);
        keep_changes(); /* on disk before the worker goes on */
        return;
    }
}
