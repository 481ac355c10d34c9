/* The operations on locales: look up, make, enter, leave, empty and erase
   one; portable. */
#include "ops.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "node/desktop/errors.h"
#include "node/desktop/late.h"
#include "node/desktop/objects.h"
#include "node/economy/pthing.h"
#include "node/link/requests.h"
#include "node/link/session.h"
#include "node/seam.h"
#include "steps.h"

using namespace op_steps;

void lookup_locale_op(op_request *req) {
    char id[NAME_LEN];
    current_name(id);
    step_sync_locale(id, req->name, req->error);
    failed(req, "Lookup locale");
}

void make_locale_op(op_request *req) {
    char id[NAME_LEN];
    current_name(id);
    vorn_make_locale(id, req->name, req->error);
    /* The start-up's "Home" that another node made first is there to be
       entered: a search shows it, as a Lookup would. */
    if ((req->flags & OP_QUIET) && strcmp(req->error, "exists") == 0) {
        step_sync_locale(id, req->name, req->error);
        failed(req, "Lookup locale");
        return;
    }
    if (failed(req, "Make locale")) return;
    op_done(DONE_LOCALE_MADE, req);
}

void enter_locale_op(op_request *req) {
    char id[NAME_LEN];
    if (!locale_step(req, id)) return;
    step_sync_locale(id, req->name, req->error);
    if (failed(req, "Search locale")) return;
    vorn_enter_locale(id, req->name, req->error);
    if (failed(req, "Enter locale")) return;
    op_done(DONE_LOCALE_ENTERED, req);
}

void leave_locale_op(op_request *req) {
    char id[NAME_LEN];
    if (!locale_step(req, id)) return;
    vorn_leave_locale(id, req->name, req->error);
    if (failed(req, "Leave locale")) return;
    op_done(DONE_LOCALE_LEFT, req);
}

/* The next coin of the locale not asked for yet; none when none is left
   or the locale is gone. */
static coin_ref next_coin(op_request *req, const std::vector<uint64_t> &asked) {
    coin_ref next = {nullptr, 0};
    op_on_ui([&] {
        for (Llink *k = coins_of_locale(req) ? coins_of_locale(req)->first : nullptr; k && !next.coin; k = k->next) {
            coin_rec *c = static_cast<coin_rec *>(k->data);
            if (std::find(asked.begin(), asked.end(), c->id) == asked.end()) next = ref_of(c);
        }
    });
    return next;
}

/* Each coin once: one the server would not give back, or one that does not
   move offline, stays and would otherwise be asked for without end. */
static void remove_all_coins(op_request *req) {
    std::vector<uint64_t> asked;
    for (coin_ref c = next_coin(req, asked); c.coin; c = next_coin(req, asked)) {
        asked.push_back(c.id);
        remove_coin(req, locale_of(req), c);
        locale_ref in = {nullptr, 0};
        if (coin_place(c, &in) && in_request_locale(in, req))
            log_appendf("Remove coin: a coin stays in %s%s%s\n", req->name, req->error[0] ? ": " : "", req->error);
        req->error[0] = '\0';
    }
}

/* Leaves a locale entered only for the work, and takes the flag back. */
static void leave_again(op_request *req, const char *id, const char *context) {
    vorn_leave_locale(id, req->name, req->error);
    failed(req, context);
    mark_present(req, false);
}

/* Steps 1 to 4 of Empty and Erase; false when they stopped (the locale
   then left again when it was entered for the work). */
static bool empty_steps(op_request *req, const char *id, bool *was_entered) {
    if (!locale_name(req)) return false;
    *was_entered = entered_now(req);
    if (!*was_entered) {
        vorn_enter_locale(id, req->name, req->error);
        if (failed(req, "Enter locale")) return false;
        mark_present(req, true);
    }
    step_sync_locale(id, req->name, req->error);
    if (failed(req, "Search locale")) {
        if (!*was_entered) leave_again(req, id, "leave locale");
        return false;
    }
    remove_all_coins(req);
    return true;
}

void empty_locale_op(op_request *req) {
    char id[NAME_LEN];
    current_name(id);
    bool was_entered = false;
    if (empty_steps(req, id, &was_entered) && !was_entered) leave_again(req, id, "leave locale");
}

/* A refused destroy keeps the locale on the server, where the node then
   still stands unless it leaves. */
void erase_locale_op(op_request *req) {
    char id[NAME_LEN];
    current_name(id);
    bool was_entered = false;
    if (!empty_steps(req, id, &was_entered)) return;
    vorn_destroy_locale(id, req->name, req->error);
    char destroyed[NAME_LEN];
    name_copy(destroyed, req->error);
    if (failed(req, "destroy locale") && !was_entered) {
        vorn_leave_locale(id, req->name, req->error);
        failed(req, "Leave locale");
    }
    if (!was_entered) mark_present(req, false);
    name_copy(req->error, destroyed);
    op_done(DONE_LOCALE_ERASED, req);
}
