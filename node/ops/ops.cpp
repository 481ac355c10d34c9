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

#include "node/desktop/errors.h"
#include "issuer.h"
#include "node/desktop/late.h"
#include "node/economy/pthing.h"
#include "node/link/requests.h"
#include "node/link/session.h"
#include "node/seam.h"
#include "node/desktop/objects.h"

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
static void seal_coins(Llist *coins) {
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

static coin_step coin_step_now(const locale_ref &at, const coin_ref &ref) {
    coin_step s = {};
    op_on_ui([&] {
        locale_rec *l = locale_held(at);
        if (!l) {
            s.refused = "loc_not_found";
            return;
        }
        coin_rec *c = coin_held(ref);
        if (!c) {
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

/* The coin's store or fetch was answered (or given up) and what its answer
   moves has moved: it may go elsewhere again. The one place in_flight is
   cleared. */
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

/* Steps 1 to 3 of both coin requests; the wack stays for the caller, and
   *k is the request's record in the journal, written before it was sent:
   the caller closes it once the answer is applied, a time-out leaves it
   for a late answer or the next settling. */
static wack *coin_request(const char *cmd, const char *timeout_line, const locale_ref &l, const coin_ref &c,
                          char *result, late_coin *k) {
    result[0] = '\0';
    if (vorn_offline()) return nullptr;
    coin_step s = coin_step_now(l, c);
    if (s.refused) {
        name_copy(result, s.refused);
        return nullptr;
    }
    wack *w = new_wack({vorn_answer_word(cmd), nullptr, {nullptr, nullptr}});
    w->request.locale = l.locale;
    w->request.coin = c.coin;
    w->request.locale_id = s.locale_id;
    w->request.coin_id = s.coin.id;
    name_copy(w->request.name, s.locale);
    int32_t seq = w->seq;
    *k = {seq, cmd, s.locale, s.coin.denom, s.coin.issuer, s.coin.serial, s.coin.amount};
    bool recorded = flight_begin(k);
    w->request.flight = k->flight;
    if (!recorded) {
        /* Unrecorded, an answer lost with a crash would lose the coin. */
        name_copy(result, "no_resource");
        rm_wack(w);
        coin_landed(c.coin, s.coin.id);
        return nullptr;
    }
    vorn_send_wait(w, coin_text(cmd, seq, s), WACK_SERVER_MS, timeout_line, result, [&] { keep_late_coin(*k); });
    if (strcmp(result, "timeout") == 0) keep_late_coin(*k); /* also when the session's end woke it */
    name_copy(w->request.error, result);
    return w;
}

/* The request is over: its coin may go elsewhere again, and the wait ends. */
static void coin_request_end(wack *w) {
    coin_landed(w->request.coin, w->request.coin_id);
    rm_wack(w);
}

/* The request's record closes once its answer is applied; a time-out's
   stays. */
static void coin_answered(const late_coin &k, const char *result) {
    if (strcmp(result, "timeout") != 0) flight_end(k);
}

void step_add_coin(const locale_ref &l, const coin_ref &c, char *result) {
    late_coin k;
    wack *w = coin_request("add_msg", "vorn_add_msg TIMEOUT\n", l, c, result, &k);
    if (!w) return;
    /* The program closing drops the done message: the record then stays
       open, and the next start settles it. */
    if (!result[0] && !op_done(DONE_COIN_ADDED, &w->request)) {
        coin_request_end(w);
        return;
    }
    coin_answered(k, result);
    coin_request_end(w);
}

void step_remove_coin(const locale_ref &l, const coin_ref &c, char *result) {
    late_coin k;
    wack *w = coin_request("remove_msg", "vorn_remove_msg TIMEOUT\n", l, c, result, &k);
    if (!w) return;
    coin_answered(k, result);
    coin_request_end(w);
}

/* ---- Settling what was in flight ------------------------------------------------ */

static void coin_out(const late_coin &k) { coin_move_agreed({false, nullptr, nullptr, &k}); }

/* A store or fetch whose answer never came is settled by fetching the
   coin again: whatever the locale then holds of it comes out, and the coin
   ends on the desktop once; nothing is hidden on the word of a list,
   which a peer's twin of the coin could fool. The new remove is recorded
   in place of the old request before it is sent. */
static void settle_move(const late_coin &k) {
    char id[NAME_LEN], word[NAME_LEN] = "";
    current_name(id);
    bool entered = false;
    locale_known(k.locale.c_str(), &entered);
    std::unique_ptr<passage> pass;
    if (!entered) {
        pass.reset(new passage(k.locale.c_str()));
        vorn_enter_locale(id, k.locale.c_str(), word);
        /* A locale that is gone holds no coin: it cannot be destroyed
           while it does. */
        bool gone = strcmp(word, "loc_not_found") == 0;
        if (word[0] && !gone && strcmp(word, "present") != 0) {
            settle_done(k, false);
            return;
        }
        if (gone) {
            op_on_ui([&] { coin_out(k); });
            settle_done(k, true);
            return;
        }
    }
    wack *w = new_wack({"ack_removed_msg", nullptr, {nullptr, nullptr}});
    late_coin n = k;
    n.seq = w->seq;
    n.cmd = "remove_msg";
    if (!flight_begin(&n)) {
        rm_wack(w);
        settle_done(k, false);
        if (!entered) vorn_leave_locale(id, k.locale.c_str(), word);
        return;
    }
    settle_done(k, true);
    coin_step s = {};
    name_copy(s.id, id);
    name_copy(s.locale, k.locale.c_str());
    name_copy(s.coin.denom, k.denom.c_str());
    name_copy(s.coin.issuer, k.issuer.c_str());
    s.coin.serial = k.serial;
    s.coin.amount = k.amount;
    vorn_send_wait(w, coin_text("remove_msg", n.seq, s), WACK_SERVER_MS, "settle: vorn_remove_msg TIMEOUT\n", word,
                   [&] { keep_late_coin(n); });
    if (strcmp(word, "timeout") == 0) keep_late_coin(n);
    rm_wack(w);
    if (!entered) {
        char left[NAME_LEN];
        vorn_leave_locale(id, k.locale.c_str(), left);
    }
    if (!word[0] || strcmp(word, "msg_not_found") == 0) {
        op_on_ui([&] { coin_out(n); });
        flight_end(n);
    } else if (strcmp(word, "timeout") != 0) {
        settle_done(n, false);
    }
}

/* A reissue whose answer never came is asked again while the coin still
   has its old serial: an issuer that never saw it answers now; one that
   did has spent the old serial, which its answer says. */
static void settle_reissue(const late_coin &k) {
    if (vorn_link() != VORN_LINK_UP) {
        settle_done(k, false);
        return;
    }
    bool held = false;
    op_on_ui([&] { held = coin_as_sent(k) != nullptr; });
    if (!held) {
        settle_done(k, true);
        return;
    }
    coin_rec copy = {};
    name_copy(copy.denom, k.denom.c_str());
    name_copy(copy.issuer, k.issuer.c_str());
    copy.serial = k.serial;
    copy.amount = k.amount;
    char word[NAME_LEN];
    late_coin rec;
    rec.flight = 0;
    reissue_coin(&copy, word, &rec);
    if (strcmp(word, "timeout") == 0) {
        settle_done(k, false);
        return;
    }
    op_on_ui([&] {
        coin_rec *c = word[0] ? nullptr : coin_as_sent(k);
        if (c) {
            c->serial = copy.serial;
            records_touch();
        }
        log_appendf("The reissue of coin %s of %s serial %d was never answered; asked again: %s%s\n", k.denom.c_str(),
                    k.issuer.c_str(), static_cast<int>(k.serial), word[0] ? "its issuer says " : "now serial ",
                    word[0] ? word : std::to_string(copy.serial).c_str());
    });
    if (rec.flight) flight_end(rec);
    settle_done(k, true);
}

void settle_op(op_request *) {
    for (const late_coin &k : take_unsettled()) {
        if (k.cmd == "reissue_rqst") settle_reissue(k);
        else settle_move(k);
    }
}

void step_switch_nym(const char *old_nym, const char *new_nym, char *result) {
    if (vorn_offline()) return;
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

/* The request's locale while it is still that record (user-interface
   thread). */
static locale_rec *held_locale(const op_request *req) { return locale_held(req->locale, req->locale_id); }

static locale_ref locale_of(const op_request *req) { return {req->locale, req->locale_id}; }

/* Whether a coin's place is the request's locale, the same record. */
static bool in_request_locale(const locale_ref &in, const op_request *req) {
    return in.locale == req->locale && in.id == req->locale_id;
}

/* The locale's name, while the locale still exists. */
static bool locale_name(op_request *req) {
    bool there = false;
    op_on_ui([req, &there] {
        there = held_locale(req) != nullptr;
        if (there) name_copy(req->name, req->locale->name);
    });
    return there;
}

/* The locale's name and the current nym's, read in one hop; false when
   the locale is gone. */
static bool locale_step(op_request *req, char *id) {
    bool there = false;
    op_on_ui([&] {
        there = held_locale(req) != nullptr;
        if (there) name_copy(req->name, req->locale->name);
        name_copy(id, current_nym ? current_nym->name : "");
    });
    return there;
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

/* ---- Coins and whole locales ---------------------------------------------------- */

static bool entered_now(op_request *req) {
    bool entered = false;
    op_on_ui([&] {
        locale_rec *l = held_locale(req);
        entered = l && l->thing && (l->thing->flags & PT_PRESENT);
    });
    return entered;
}

/* The flag alone, while Empty and Erase work in a locale they entered. */
static void mark_present(op_request *req, bool on) {
    op_on_ui([&] {
        locale_rec *l = held_locale(req);
        if (!l || !l->thing) return;
        if (on) l->thing->flags |= PT_PRESENT;
        else l->thing->flags &= ~PT_PRESENT;
    });
}

/* The locale of that name as the search left it, or the box. */
static bool found_after_search(op_request *req) {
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

/* COINSELECT over the list that from gives (on the user-interface thread). */
/* The chooser's lines are the records they showed; they are held by
   identity from here on. from() runs on the user-interface thread. */
template <typename F> static bool choose_coins(op_request *req, const char *title, F from) {
    op_on_ui([&] {
        ui_choose_coins(title, from(), req->coins);
        seal_coins(req->coins);
    });
    return list_count(req->coins) > 0;
}

/* The coins of the request's locale while it is that record. */
static Llist *coins_of_locale(const op_request *req) {
    locale_rec *l = held_locale(req);
    return l ? l->coins : nullptr;
}

static void drop_chosen(op_request *req) {
    free_coin_refs(req->coins);
    req->coins = nullptr;
}

/* The chosen coins as the request holds them. */
static std::vector<coin_ref> chosen(op_request *req) {
    std::vector<coin_ref> out;
    llist_each(req->coins, [&](void *d) { out.push_back(*static_cast<coin_ref *>(d)); });
    return out;
}

/* Where a coin lies now: false when it is gone; *in = its locale or none. */
static bool coin_place(const coin_ref &c, locale_ref *in) {
    bool alive = false;
    op_on_ui([&] {
        coin_rec *held = coin_held(c);
        alive = held != nullptr;
        *in = ref_of(held ? held->locale : nullptr);
    });
    return alive;
}

static void remove_coin(op_request *req, const locale_ref &from, const coin_ref &c) {
    step_remove_coin(from, c, req->error);
    failed(req, "Remove coin");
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

/* ---- Nyms -------------------------------------------------------------------------- */

/* The name of the request's nym while it is still one of ours. */
static bool own_nym_name(const op_request *req, char *name) {
    bool there = false;
    op_on_ui([&] {
        nym_rec *n = nym_held(req->nym_a, req->nym_a_id);
        there = n && llist_linkof(nym_list, n);
        if (there) name_copy(name, n->name);
    });
    return there;
}

void switch_nym_op(op_request *req) {
    char old_nym[NAME_LEN], new_nym[NAME_LEN];
    if (!own_nym_name(req, new_nym)) return;
    current_name(old_nym);
    req->error[0] = '\0';
    step_switch_nym(old_nym, new_nym, req->error);
    if (failed(req, "Switch ID")) return;
    op_done(DONE_NYM_SWITCHED, req);
}

void compare_nyms_op(op_request *req) {
    bool same = false;
    bool both = false;
    op_on_ui([&] {
        nym_rec *a = nym_held(req->nym_a, req->nym_a_id), *b = nym_held(req->nym_b, req->nym_b_id);
        both = a && b;
        same = both && strcmp(a->name, b->name) == 0;
    });
    if (!both) {
        log_append("Compare nyms: a nym is gone\n");
        return;
    }
    info_box(same ? "Nyms are the SAME" : "Nyms are DIFFERENT");
}
