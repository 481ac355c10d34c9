/* The operations on coins: fetch, store, verify, reissue and erase;
   portable. */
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
#include "issuer.h"
#include "steps.h"

using namespace op_steps;

/* Enters a locale not entered for the coins' work, passing through it
   until leave_after_coins; false when that failed. */
static bool enter_for_coins(op_request *req, const char *id, bool *was_entered) {
    *was_entered = entered_now(req);
    if (*was_entered) return true;
    pass_begin(req->name);
    vorn_enter_locale(id, req->name, req->error);
    if (!failed(req, "Enter locale")) return true;
    pass_end(req->name);
    return false;
}

static void leave_after_coins(op_request *req, const char *id, bool was_entered) {
    if (was_entered) return;
    vorn_leave_locale(id, req->name, req->error);
    pass_end(req->name);
    failed(req, "Leave locale");
}

/* A dropped coin goes where it was dropped, while it lives. */
static void move_to_drop(op_request *req, const coin_ref &c) {
    if (no_position(req->x, req->y)) return;
    req->coin = c.coin;
    req->coin_id = c.id;
    op_done(DONE_COIN_MOVE, req);
}

/* Fetch and Store without coins given: the search (its word not looked
   at), then the user's choice; false when nothing is to be done. */
template <typename F> static bool search_and_choose(op_request *req, const char *id, const char *title, F from) {
    step_sync_locale(id, req->name, req->error);
    req->error[0] = '\0';
    return found_after_search(req) && choose_coins(req, title, from);
}

static void fetch_steps(op_request *req) {
    char id[NAME_LEN];
    if (!locale_step(req, id)) return;
    if (!req->coins && !search_and_choose(req, id, "FETCH COINS", [req] { return coins_of_locale(req); })) return;
    bool was_entered;
    if (!enter_for_coins(req, id, &was_entered)) return;
    for (const coin_ref &c : chosen(req)) {
        locale_ref in = {nullptr, 0};
        if (!coin_place(c, &in) || !in_request_locale(in, req)) continue;
        remove_coin(req, in, c);
        if (!req->error[0]) move_to_drop(req, c);
        req->error[0] = '\0';
    }
    leave_after_coins(req, id, was_entered);
}

void fetch_coins_op(op_request *req) {
    fetch_steps(req);
    drop_chosen(req);
}

/* One coin into the target. A coin that lies in another locale and is not
   given back there stays in it: added as well, it would be in two locales
   on the server while the node shows it in one. */
static void store_one(op_request *req, const coin_ref &c) {
    locale_ref in = {nullptr, 0};
    if (!coin_place(c, &in) || in_request_locale(in, req)) return;
    if (in.locale) {
        remove_coin(req, in, c);
        if (req->error[0] || !coin_place(c, &in) || in.locale) {
            req->error[0] = '\0';
            return;
        }
    }
    step_add_coin(locale_of(req), c, req->error);
    if (!failed(req, "Add coin")) move_to_drop(req, c);
    req->error[0] = '\0';
}

static void store_steps(op_request *req) {
    char id[NAME_LEN];
    if (!locale_step(req, id)) return;
    if (!req->coins && !search_and_choose(req, id, "STORE COINS", [] { return coin_list; })) return;
    bool was_entered;
    if (!enter_for_coins(req, id, &was_entered)) return;
    for (const coin_ref &c : chosen(req)) store_one(req, c);
    leave_after_coins(req, id, was_entered);
}

void store_coins_op(op_request *req) {
    store_steps(req);
    drop_chosen(req);
}

/* Copies of the coins still held, for the issuer and the lists: a worker
   keeps no pointer into records the user-interface thread may free. */
static Llist *coin_copies(const std::vector<coin_ref> &coins) {
    Llist *out = nullptr;
    op_on_ui([&] {
        for (const coin_ref &c : coins)
            if (coin_rec *held = coin_held(c)) list_put(out, new coin_rec(*held));
    });
    return out;
}

static void free_copies(Llist *copies) {
    llist_each(copies, [](void *d) { delete static_cast<coin_rec *>(d); });
    if (copies) llist_free(copies);
}

static void verify_steps(op_request *req) {
    char id[NAME_LEN];
    current_name(id);
    bool in_locale = req->locale != nullptr, was_entered = true;
    if (in_locale) {
        if (!locale_name(req)) return;
        step_sync_locale(id, req->name, req->error);
        if (failed(req, "Search locale") || !found_after_search(req)) return;
        if (!choose_coins(req, "VERIFY COINS", [req] { return coins_of_locale(req); })) return;
        if (!enter_for_coins(req, id, &was_entered)) return;
    } else {
        name_copy(req->name, "desktop");
    }
    Llist *copies = coin_copies(chosen(req));
    std::vector<std::string> words;
    llist_each(copies, [&](void *d) {
        char word[NAME_LEN];
        verify_coin(static_cast<coin_rec *>(d), word);
        words.push_back(word);
    });
    char title[2 * NAME_LEN];
    snprintf(title, sizeof title, "VERIFY COINS (%s)", req->name);
    op_on_ui([&] { ui_show_verify(title, copies, words); });
    free_copies(copies);
    leave_after_coins(req, id, was_entered);
}

void verify_coins_op(op_request *req) {
    verify_steps(req);
    drop_chosen(req);
}

/* The record takes the new serial if it is still the coin that was sent. */
/* The issuer has spent the old serial, so the new one is never dropped:
   the coin takes it wherever it lies, or both are logged when it is gone. */
static void take_reissued(const coin_ref &ref, const coin_rec &before, const coin_rec &after) {
    op_on_ui([&] {
        coin_rec *c = coin_held(ref);
        if (c && c->serial == before.serial && strcmp(c->denom, before.denom) == 0 &&
            strcmp(c->issuer, before.issuer) == 0) {
            c->serial = after.serial;
            records_touch();
            if (c->locale)
                log_appendf("reissue: coin %s of %s serial %d, now in %s, is now serial %d\n", c->denom, c->issuer,
                            static_cast<int>(before.serial), c->locale->name, static_cast<int>(after.serial));
            return;
        }
        log_appendf("reissue: coin %s of %s serial %d is gone; its new serial is %d\n", before.denom, before.issuer,
                    static_cast<int>(before.serial), static_cast<int>(after.serial));
    });
}

void reissue_coins_op(op_request *req) {
    name_copy(req->name, "desktop");
    std::vector<coin_ref> coins = chosen(req);
    for (const coin_ref &c : coins) {
        locale_ref in = {nullptr, 0};
        if (!coin_place(c, &in)) continue;
        if (in.locale) remove_coin(req, in, c);
        req->error[0] = '\0';
        if (!coin_place(c, &in) || in.locale) continue;
        Llist *one = coin_copies({c});
        if (!one) continue;
        coin_rec copy = *static_cast<coin_rec *>(one->first->data), before = copy;
        free_copies(one);
        char word[NAME_LEN];
        late_coin rec;
        rec.flight = 0;
        reissue_coin(&copy, word, &rec);
        if (!word[0]) take_reissued(c, before, copy);
        if (rec.flight) flight_end(rec);
    }
    Llist *shown = coin_copies(coins);
    char title[2 * NAME_LEN];
    snprintf(title, sizeof title, "REISSUED COIN STATUS (%s)", req->name);
    op_on_ui([&] { ui_show_coins(title, shown); });
    free_copies(shown);
    drop_chosen(req);
}

static void erase_coins_steps(op_request *req) {
    if (req->locale) {
        char id[NAME_LEN];
        if (!locale_step(req, id)) return;
        bool was_entered;
        if (!enter_for_coins(req, id, &was_entered)) return;
        for (const coin_ref &c : chosen(req)) {
            locale_ref in = {nullptr, 0};
            if (coin_place(c, &in) && in.locale) remove_coin(req, in, c);
            req->error[0] = '\0';
        }
        leave_after_coins(req, id, was_entered);
    }
    /* Only a coin out of its locale is erased, and only then is an own
       coin's serial spent: one the locale kept stays valid where it is. */
    for (const coin_ref &ref : chosen(req))
        op_on_ui([&ref] {
            coin_rec *c = coin_held(ref);
            if (!c) return;
            if (c->locale) log_appendf("Erase coin: a coin stays in %s\n", c->locale->name);
            else erase_coin_spent(c->thing);
        });
}

void erase_coins_op(op_request *req) {
    erase_coins_steps(req);
    drop_chosen(req);
}
