/* Operations on locales and coins on worker threads; portable. */
#include "ops.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "errors.h"
#include "issuer.h"
#include "late.h"
#include "node/economy/pthing.h"
#include "node/link/requests.h"
#include "node/link/session.h"
#include "node/link/tcp.h"
#include "node/seam.h"
#include "objects.h"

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

void start_op(op_fn op, const op_request &req) {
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

void start_first_lookup() {
    start_quiet_lookup();
    if (list_count(locale_list) > 0) return;
    op_request req = {};
    req.flags = OP_QUIET;
    name_copy(req.name, "Home");
    start_op(make_locale_op, req);
}

/* The current nym's name, read where it lives. */
static void current_name(char *out) {
    out[0] = '\0';
    op_on_ui([out] {
        if (current_nym) name_copy(out, current_nym->name);
    });
}

/* Whether a locale of that name is known, and entered. */
static bool locale_known(const char *name, bool *entered) {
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
static bool failed(op_request *req, const char *context) {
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

namespace {
/* One passage, from before the enter until the leave returned. */
struct passage {
    std::string name;
    explicit passage(const char *locale) : name(locale) { pass_begin(locale); }
    ~passage() { pass_end(name.c_str()); }
    passage(const passage &) = delete;
    passage &operator=(const passage &) = delete;
};
} // namespace

void vorn_sync_locale(const char *id, const char *name, char *result) {
    result[0] = '\0';
    if (!tcp_connected) return;
    /* the list's number comes before the enter's and the leave's */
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
    vorn_send(text.c_str());
    bool answered = wack_wait(w, WACK_SERVER_MS);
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

/* What one coin request needs of the records, read in one hop: refused
   is "loc_not_found" when the locale is gone, "msg_not_found" when the
   coin is, else null. */
struct coin_step {
    const char *refused;
    char id[NAME_LEN];
    char locale[NAME_LEN];
    uint64_t locale_id;
    coin_rec coin;
};

static coin_step coin_step_now(locale_rec *l, coin_rec *c) {
    coin_step s = {};
    op_on_ui([&] {
        if (!l || !llist_linkof(locale_list, l)) {
            s.refused = "loc_not_found";
            return;
        }
        if (!coin_alive(c)) {
            s.refused = "msg_not_found";
            return;
        }
        if (c->in_flight) {
            s.refused = "coin_in_flight";
            return;
        }
        c->in_flight = true;
        name_copy(s.id, current_nym ? current_nym->name : "");
        name_copy(s.locale, l->name);
        s.locale_id = l->id;
        s.coin = *c;
    });
    return s;
}

/* The coin's store or fetch was answered (or given up): it may go
   elsewhere again. */
static void coin_landed(coin_rec *c, uint64_t id) {
    op_on_ui([&] {
        if (coin_rec *held = coin_held(c, id)) held->in_flight = false;
    });
}

/* The request's text, made here on the worker. */
static std::string coin_text(const char *cmd, int32_t seq, const coin_step &s) {
    attr_msg m;
    attr_locale_head(&m, cmd, seq, s.id, s.locale);
    attr_add_s(&m, "type", "coin");
    attr_add_coin(&m, s.coin);
    return attr_end(&m);
}

/* Steps 1 to 3 of both coin requests; the wack stays for the caller. */
static wack *coin_request(const char *cmd, const char *timeout_line, locale_rec *l, coin_rec *c, char *result) {
    result[0] = '\0';
    if (!tcp_connected) return nullptr;
    coin_step s = coin_step_now(l, c);
    if (s.refused) {
        name_copy(result, s.refused);
        return nullptr;
    }
    wack *w = new_wack({vorn_answer_word(cmd), nullptr, {nullptr, nullptr}});
    w->request.locale = l;
    w->request.coin = c;
    w->request.locale_id = s.locale_id;
    w->request.coin_id = s.coin.id;
    name_copy(w->request.name, s.locale);
    int32_t seq = w->seq;
    vorn_send_wait(w, coin_text(cmd, seq, s), WACK_SERVER_MS, timeout_line, result, [&] {
        keep_late_coin({seq, cmd, s.locale, s.coin.denom, s.coin.issuer, s.coin.serial, s.coin.amount});
    });
    name_copy(w->request.error, result);
    /* A coin the add moved is freed by its done message, which comes after. */
    if (result[0] || strcmp(cmd, "add_msg") != 0) coin_landed(c, s.coin.id);
    return w;
}

void vorn_add_msg(locale_rec *l, coin_rec *c, char *result) {
    wack *w = coin_request("add_msg", "vorn_add_msg TIMEOUT\n", l, c, result);
    if (!w) return;
    if (!result[0]) op_done(DONE_COIN_ADDED, &w->request);
    rm_wack(w);
}

void vorn_remove_msg(locale_rec *l, coin_rec *c, char *result) {
    if (wack *w = coin_request("remove_msg", "vorn_remove_msg TIMEOUT\n", l, c, result)) rm_wack(w);
}

void vorn_switch_id(const char *old_nym, const char *new_nym, char *result) {
    if (!tcp_connected) return;
    result[0] = '\0';
    std::vector<std::string> entered;
    op_on_ui([&] { llist_each(present_list, [&](void *d) { entered.push_back(static_cast<locale_rec *>(d)->name); }); });
    char word[NAME_LEN];
    for (const std::string &name : entered) {
        vorn_leave_locale(old_nym, name.c_str(), word);
        if (word[0]) {
            report_op_error("Leave locale", word);
            name_copy(result, word);
        }
        vorn_enter_locale(new_nym, name.c_str(), word);
        if (word[0]) {
            report_op_error("enter locale", word);
            name_copy(result, word);
        }
    }
}

void lookup_locale_op(op_request *req) {
    char id[NAME_LEN];
    current_name(id);
    vorn_sync_locale(id, req->name, req->error);
    failed(req, "Lookup locale");
}

void make_locale_op(op_request *req) {
    char id[NAME_LEN];
    current_name(id);
    vorn_make_locale(id, req->name, req->error);
    /* The start-up's "Home" that another node made first is there to be
       entered: a search shows it, as a Lookup would. */
    if ((req->flags & OP_QUIET) && strcmp(req->error, "exists") == 0) {
        vorn_sync_locale(id, req->name, req->error);
        failed(req, "Lookup locale");
        return;
    }
    if (failed(req, "Make locale")) return;
    op_done(DONE_LOCALE_MADE, req);
}

/* The locale's name, while the locale still exists. */
static bool locale_name(op_request *req) {
    bool there = false;
    op_on_ui([req, &there] {
        there = req->locale && llist_linkof(locale_list, req->locale);
        if (there) name_copy(req->name, req->locale->name);
    });
    return there;
}

/* The locale's name and the current nym's, read in one hop; false when
   the locale is gone. */
static bool locale_step(op_request *req, char *id) {
    bool there = false;
    op_on_ui([&] {
        there = req->locale && llist_linkof(locale_list, req->locale);
        if (there) name_copy(req->name, req->locale->name);
        name_copy(id, current_nym ? current_nym->name : "");
    });
    return there;
}

void enter_locale_op(op_request *req) {
    char id[NAME_LEN];
    if (!locale_step(req, id)) return;
    vorn_sync_locale(id, req->name, req->error);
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

/* ---- Coins and whole locales ---------------------------------------------------- */

static bool entered_now(op_request *req) {
    bool entered = false;
    op_on_ui([&] { entered = req->locale && llist_linkof(locale_list, req->locale) && req->locale->thing &&
                             (req->locale->thing->flags & PT_PRESENT); });
    return entered;
}

/* The flag alone, while Empty and Erase work in a locale they entered. */
static void mark_present(op_request *req, bool on) {
    op_on_ui([&] {
        if (!req->locale || !llist_linkof(locale_list, req->locale) || !req->locale->thing) return;
        if (on) req->locale->thing->flags |= PT_PRESENT;
        else req->locale->thing->flags &= ~PT_PRESENT;
    });
}

/* The locale of that name as the search left it, or the box. */
static bool found_after_search(op_request *req) {
    bool found = false;
    op_on_ui([&] {
        pthing *l = find_locale(req->name);
        found = l != nullptr;
        if (l) req->locale = static_cast<locale_rec *>(l->data);
    });
    if (!found && !(req->flags & OP_QUIET)) error_box("Locale not found");
    return found;
}

/* COINSELECT over the list that from gives (on the user-interface thread). */
template <typename F> static bool choose_coins(op_request *req, const char *title, F from) {
    op_on_ui([&] { ui_choose_coins(title, from(), req->coins); });
    return list_count(req->coins) > 0;
}

static void drop_chosen(op_request *req) {
    if (req->coins) llist_free(req->coins);
    req->coins = nullptr;
}

/* The chosen coins, read where they live. */
static std::vector<coin_rec *> chosen(op_request *req) {
    std::vector<coin_rec *> out;
    llist_each(req->coins, [&](void *d) { out.push_back(static_cast<coin_rec *>(d)); });
    return out;
}

/* Where coin c lies now: false when it is gone; *in = its locale or null. */
static bool coin_place(coin_rec *c, locale_rec **in) {
    bool alive = false;
    op_on_ui([&] {
        alive = coin_alive(c);
        *in = alive ? c->locale : nullptr;
    });
    return alive;
}

static void remove_coin(op_request *req, locale_rec *from, coin_rec *c) {
    vorn_remove_msg(from, c, req->error);
    failed(req, "Remove coin");
}

/* The next coin of the locale not asked for yet; null when none is left
   or the locale is gone. */
static coin_rec *next_coin(op_request *req, const std::vector<coin_rec *> &asked) {
    coin_rec *next = nullptr;
    op_on_ui([&] {
        if (!llist_linkof(locale_list, req->locale)) return;
        for (Llink *k = req->locale->coins ? req->locale->coins->first : nullptr; k && !next; k = k->next)
            if (std::find(asked.begin(), asked.end(), k->data) == asked.end()) next = static_cast<coin_rec *>(k->data);
    });
    return next;
}

/* Each coin once: one the server would not give back, or one that does not
   move offline, stays and would otherwise be asked for without end. */
static void remove_all_coins(op_request *req) {
    std::vector<coin_rec *> asked;
    while (coin_rec *c = next_coin(req, asked)) {
        asked.push_back(c);
        remove_coin(req, req->locale, c);
        locale_rec *in = nullptr;
        if (coin_place(c, &in) && in == req->locale)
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
    vorn_sync_locale(id, req->name, req->error);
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
static void move_to_drop(op_request *req, coin_rec *c) {
    if (no_position(req->x, req->y)) return;
    req->coin = c;
    op_done(DONE_COIN_MOVE, req);
}

/* Fetch and Store without coins given: the search (its word not looked
   at), then the user's choice; false when nothing is to be done. */
template <typename F> static bool search_and_choose(op_request *req, const char *id, const char *title, F from) {
    vorn_sync_locale(id, req->name, req->error);
    req->error[0] = '\0';
    return found_after_search(req) && choose_coins(req, title, from);
}

static void fetch_steps(op_request *req) {
    char id[NAME_LEN];
    if (!locale_step(req, id)) return;
    if (!req->coins && !search_and_choose(req, id, "FETCH COINS", [req] { return req->locale->coins; })) return;
    bool was_entered;
    if (!enter_for_coins(req, id, &was_entered)) return;
    for (coin_rec *c : chosen(req)) {
        locale_rec *in = nullptr;
        if (!coin_place(c, &in) || in != req->locale) continue;
        remove_coin(req, req->locale, c);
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
static void store_one(op_request *req, coin_rec *c) {
    locale_rec *in = nullptr;
    if (!coin_place(c, &in) || in == req->locale) return;
    if (in) {
        remove_coin(req, in, c);
        if (req->error[0] || !coin_place(c, &in) || in) {
            req->error[0] = '\0';
            return;
        }
    }
    vorn_add_msg(req->locale, c, req->error);
    if (!failed(req, "Add coin")) move_to_drop(req, c);
    req->error[0] = '\0';
}

static void store_steps(op_request *req) {
    char id[NAME_LEN];
    if (!locale_step(req, id)) return;
    if (!req->coins && !search_and_choose(req, id, "STORE COINS", [] { return coin_list; })) return;
    bool was_entered;
    if (!enter_for_coins(req, id, &was_entered)) return;
    for (coin_rec *c : chosen(req)) store_one(req, c);
    leave_after_coins(req, id, was_entered);
}

void store_coins_op(op_request *req) {
    store_steps(req);
    drop_chosen(req);
}

/* Copies of the coins still held, for the issuer and the lists: a worker
   keeps no pointer into records the user-interface thread may free. */
static Llist *coin_copies(const std::vector<coin_rec *> &coins) {
    Llist *out = nullptr;
    op_on_ui([&] {
        for (coin_rec *c : coins)
            if (coin_alive(c)) list_put(out, new coin_rec(*c));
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
        vorn_sync_locale(id, req->name, req->error);
        if (failed(req, "Search locale") || !found_after_search(req)) return;
        if (!choose_coins(req, "VERIFY COINS", [req] { return req->locale->coins; })) return;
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
static void take_reissued(coin_rec *c, const coin_rec &before, const coin_rec &after) {
    op_on_ui([&] {
        if (coin_alive(c) && c->serial == before.serial && strcmp(c->denom, before.denom) == 0 &&
            strcmp(c->issuer, before.issuer) == 0) {
            c->serial = after.serial;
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
    std::vector<coin_rec *> coins = chosen(req);
    for (coin_rec *c : coins) {
        locale_rec *in = nullptr;
        if (!coin_place(c, &in)) continue;
        if (in) remove_coin(req, in, c);
        req->error[0] = '\0';
        if (!coin_place(c, &in) || in) continue;
        Llist *one = coin_copies({c});
        if (!one) continue;
        coin_rec copy = *static_cast<coin_rec *>(one->first->data), before = copy;
        free_copies(one);
        char word[NAME_LEN];
        reissue_coin(&copy, word);
        if (!word[0]) take_reissued(c, before, copy);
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
        for (coin_rec *c : chosen(req)) {
            locale_rec *in = nullptr;
            if (coin_place(c, &in) && in) remove_coin(req, in, c);
            req->error[0] = '\0';
        }
        leave_after_coins(req, id, was_entered);
    }
    /* Only a coin out of its locale is erased, and only then is an own
       coin's serial spent: one the locale kept stays valid where it is. */
    for (coin_rec *c : chosen(req))
        op_on_ui([c] {
            if (!coin_alive(c)) return;
            if (c->locale) log_appendf("Erase coin: a coin stays in %s\n", c->locale->name);
            else erase_coin_spent(c->thing);
        });
}

void erase_coins_op(op_request *req) {
    erase_coins_steps(req);
    drop_chosen(req);
}

/* ---- Nyms -------------------------------------------------------------------------- */

/* The name of the nym behind a desktop object, while it is one of ours. */
static bool nym_of_thing(const op_request *req, char *name) {
    bool there = false;
    op_on_ui([&] {
        llist_each(nym_list, [&](void *d) {
            nym_rec *n = static_cast<nym_rec *>(d);
            if (n->thing == req->thing && !there) {
                there = true;
                name_copy(name, n->name);
            }
        });
    });
    return there;
}

void switch_nym_op(op_request *req) {
    char old_nym[NAME_LEN], new_nym[NAME_LEN];
    if (!nym_of_thing(req, new_nym)) return;
    current_name(old_nym);
    req->error[0] = '\0';
    vorn_switch_id(old_nym, new_nym, req->error);
    if (failed(req, "Switch ID")) return;
    op_done(DONE_NYM_SWITCHED, req);
}

void compare_nyms_op(op_request *req) {
    bool same = false;
    op_on_ui([&] { same = req->nym_a && req->nym_b && strcmp(req->nym_a->name, req->nym_b->name) == 0; });
    info_box(same ? "Nyms are the SAME" : "Nyms are DIFFERENT");
}
