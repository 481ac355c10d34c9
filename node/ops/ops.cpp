/* Operations on worker threads: starting and counting them, and the steps
   they share; portable. */
#include "ops.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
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

namespace {

/* The running operations, counted under a lock. */
struct ops_count {
    std::mutex lock;
    int live = 0;
};
ops_count ops;

} // namespace

int ops_running() {
    std::lock_guard<std::mutex> g(ops.lock);
    return ops.live;
}

static void op_ended() {
    bool idle;
    {
        std::lock_guard<std::mutex> g(ops.lock);
        idle = --ops.live == 0;
    }
    if (idle) ui_ops_idle();
}

/* The chooser's and the caller's coins become references. */
void op_steps::seal_coins(Llist *coins) {
    for (Llink *k = coins ? coins->first : nullptr; k; k = k->next)
        k->data = new_coin_ref(static_cast<coin_rec *>(k->data));
}

void seal_request(op_request &req) {
    if (req.locale) req.locale_id = req.locale->id;
    if (req.coin) req.coin_id = req.coin->id;
    if (req.nym_a) req.nym_a_id = req.nym_a->id;
    if (req.nym_b) req.nym_b_id = req.nym_b->id;
    seal_coins(req.coins);
}

void start_op(op_fn op, const op_request &given) {
    op_request req = given;
    seal_request(req);
    {
        std::lock_guard<std::mutex> g(ops.lock);
        ops.live++;
    }
    std::thread([op, req] {
        op_request own = req;
        op(&own);
        op_ended();
    }).detach();
}

void start_quiet_lookup() {
    op_request req = {};
    req.flags = OP_QUIET;
    start_op(lookup_locale_op, req);
}

void start_settling() {
    if (vorn_link() != VORN_LINK_UP || flights_open() == 0) return;
    op_request req = {};
    req.flags = OP_QUIET;
    start_op(settle_op, req);
}

void start_first_lookup() {
    start_quiet_lookup();
    if (list_count(locale_list) > 0) return;
    op_request req = {};
    req.flags = OP_QUIET;
    name_copy(req.name, "Home");
    start_op(make_locale_op, req);
}

/* The current nym's name, read where it lives. */
void op_steps::current_name(char *out) {
    out[0] = '\0';
    op_on_ui([out] {
        if (current_nym) name_copy(out, current_nym->name);
    });
}

/* Whether a locale of that name is known, and entered. */
bool op_steps::locale_known(const char *name, bool *entered) {
    bool known = false;
    op_on_ui([&] {
        pthing *l = find_locale(name);
        known = l != nullptr;
        *entered = l && (l->flags & PT_PRESENT);
    });
    return known;
}

/* The server refuses a nym that another node holds ("bad_id") for
   everything: the user is told plainly what it means and what to do,
   once for each nym, also by the quiet searches of a start. */
static void tell_nym_held() {
    static std::mutex told_lock;
    static std::string told;
    char id[NAME_LEN];
    current_name(id);
    {
        std::lock_guard<std::mutex> g(told_lock);
        if (told == id) return;
        told = id;
    }
    info_boxf("Another node on this server is using the nym \"%s\", so the server refuses it here.\n\n"
              "To act with a nym of your own: click your nym with the right mouse button, choose \"New\" and "
              "type a name, then click the new nym with the right mouse button and choose \"Switch\".",
              id);
}

/* The error box of a failed step, unless the operation is quiet. */
bool op_steps::failed(op_request *req, const char *context) {
    if (!req->error[0]) return false;
    if (!(req->flags & OP_QUIET)) report_op_error(context, req->error);
    if (strcmp(req->error, "bad_id") == 0) tell_nym_held();
    return true;
}

/* Names of locales the node passes through (a search's or a coin work's
   enter until its leave was answered). Answers and notices are handled on
   the user-interface thread in the order they came, so a notice sent
   before the leave's answer is handled while its name is here. */
static std::mutex passing_lock;
static std::vector<std::string> passing;

void pass_begin(const char *locale) {
    std::lock_guard<std::mutex> g(passing_lock);
    passing.push_back(locale);
}

void pass_end(const char *locale) {
    std::lock_guard<std::mutex> g(passing_lock);
    auto it = std::find(passing.begin(), passing.end(), locale);
    if (it != passing.end()) passing.erase(it);
}

bool passing_through(const char *locale) {
    std::lock_guard<std::mutex> g(passing_lock);
    return std::find(passing.begin(), passing.end(), locale) != passing.end();
}

void step_sync_locale(const char *id, const char *name, char *result) {
    result[0] = '\0';
    if (vorn_offline()) return;
    /* made first, sent between the enter and the leave */
    wack *w = new_wack({"locale_content_list", nullptr, {nullptr, nullptr}});
    name_copy(w->request.name, name);
    std::string text = vorn_locale_text("list_locale", w->seq, id, name);
    bool entered = false, known = locale_known(name, &entered);
    std::unique_ptr<passage> pass;
    if (!entered) pass.reset(new passage(name));
    if (!entered) {
        vorn_enter_locale(id, name, result);
        bool goes_on = !result[0] || (!known && strcmp(result, "present") == 0);
        if (!goes_on) {
            if (known && strcmp(result, "loc_not_found") == 0)
                op_on_ui([name] {
                    if (pthing *l = find_locale(name)) forget_locale(l);
                });
            rm_wack(w);
            return;
        }
        result[0] = '\0';
    }
    bool answered = vorn_send_wait_applied(w, text, WACK_SERVER_MS);
    if (!entered) {
        char left[NAME_LEN];
        vorn_leave_locale(id, name, left);
        if (strcmp(left, "timeout") == 0) {
            name_copy(result, "timeout");
            rm_wack(w);
            return;
        }
    }
    name_copy(result, w->request.error);
    rm_wack(w);
    if (!answered) {
        log_append("vorn_sync_locale TIMEOUT\n");
        name_copy(result, "timeout");
    }
}

/* ---- What the operations on locales and coins read of the records ------------------ */

/* The request's locale while it is still that record (user-interface
   thread). */
locale_rec *op_steps::held_locale(const op_request *req) { return locale_held(req->locale, req->locale_id); }

locale_ref op_steps::locale_of(const op_request *req) { return {req->locale, req->locale_id}; }

/* Whether a coin's place is the request's locale, the same record. */
bool op_steps::in_request_locale(const locale_ref &in, const op_request *req) {
    return in.locale == req->locale && in.id == req->locale_id;
}

/* The locale's name, while the locale still exists. */
bool op_steps::locale_name(op_request *req) {
    bool there = false;
    op_on_ui([req, &there] {
        there = held_locale(req) != nullptr;
        if (there) name_copy(req->name, req->locale->name);
    });
    return there;
}

/* The locale's name and the current nym's, read in one hop; false when
   the locale is gone. */
bool op_steps::locale_step(op_request *req, char *id) {
    bool there = false;
    op_on_ui([&] {
        there = held_locale(req) != nullptr;
        if (there) name_copy(req->name, req->locale->name);
        name_copy(id, current_nym ? current_nym->name : "");
    });
    return there;
}

bool op_steps::entered_now(op_request *req) {
    bool entered = false;
    op_on_ui([&] {
        locale_rec *l = held_locale(req);
        entered = l && l->thing && (l->thing->flags & PT_PRESENT);
    });
    return entered;
}

/* The flag alone, while Empty and Erase work in a locale they entered. */
void op_steps::mark_present(op_request *req, bool on) {
    op_on_ui([&] {
        locale_rec *l = held_locale(req);
        if (!l || !l->thing) return;
        if (on) l->thing->flags |= PT_PRESENT;
        else l->thing->flags &= ~PT_PRESENT;
    });
}

/* The locale of that name as the search left it, or the box. */
bool op_steps::found_after_search(op_request *req) {
    bool found = false;
    op_on_ui([&] {
        pthing *l = find_locale(req->name);
        found = l != nullptr;
        if (!l) return;
        req->locale = static_cast<locale_rec *>(l->data);
        req->locale_id = req->locale->id;
    });
    if (!found && !(req->flags & OP_QUIET)) error_box("Locale not found");
    return found;
}

/* The coins of the request's locale while it is that record. */
Llist *op_steps::coins_of_locale(const op_request *req) {
    locale_rec *l = held_locale(req);
    return l ? l->coins : nullptr;
}

void op_steps::drop_chosen(op_request *req) {
    free_coin_refs(req->coins);
    req->coins = nullptr;
}

/* The chosen coins as the request holds them. */
std::vector<coin_ref> op_steps::chosen(op_request *req) {
    std::vector<coin_ref> out;
    llist_each(req->coins, [&](void *d) { out.push_back(*static_cast<coin_ref *>(d)); });
    return out;
}

/* Where a coin lies now: false when it is gone; *in = its locale or none. */
bool op_steps::coin_place(const coin_ref &c, locale_ref *in) {
    bool alive = false;
    op_on_ui([&] {
        coin_rec *held = coin_held(c);
        alive = held != nullptr;
        *in = ref_of(held ? held->locale : nullptr);
    });
    return alive;
}

void op_steps::remove_coin(op_request *req, const locale_ref &from, const coin_ref &c) {
    step_remove_coin(from, c, req->error);
    failed(req, "Remove coin");
}
