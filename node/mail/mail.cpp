/* The dispatch of received messages and the handlers with desktop work;
   portable. */
#include "mail.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "node/desktop/errors.h"
#include "node/ops/issuer.h"
#include "node/desktop/keep.h"
#include "node/desktop/late.h"
#include "node/economy/content.h"
#include "node/economy/mint.h"
#include "node/economy/pthing.h"
#include "node/economy/records.h"
#include "node/link/dispatch.h"
#include "node/link/requests.h"
#include "node/reputation/role.h"
#include "node/seam.h"
#include "node/desktop/objects.h"
#include "node/ops/ops.h"
#include "steps.h"

using namespace mail_steps;

/* The request part of the wack waiting for this answer, marked answered
   for the desktop work that comes before its word is stored (store_answer
   follows). When no request has the number, the late answer of a coin
   request that timed out is taken in the same hold of the table's lock:
   *late is then set. */
wack_take mail_steps::claim(Llist *list, op_request *req, late_coin *late, bool *is_late) {
    int32_t seq = attr_int(list, "seq");
    *is_late = false;
    return wack_claim(seq, attr_value(list, "cmd"), req, [&] { *is_late = take_late_coin(seq, late); });
}

void mail_steps::store_answer(Llist *list, const char *error) {
    wack_answer(attr_int(list, "seq"), attr_value(list, "cmd"), [error](wack *w) {
        if (error) name_copy(w->request.error, error);
    });
}

/* An answer nothing waits for: the box; one that answers another request
   than the one waiting under its number: the log. */
void mail_steps::unclaimed(Llist *list, wack_take t) {
    if (t == WACK_NONE) wack_not_found(list);
    else answer_refused(list);
}

/* ---- Answers with desktop work ----------------------------------------------- */

/* The answer to a coin request that had timed out: the server did it
   after all, so the coin moves as it would have. An answer of another
   kind than the request goes back unused. */
static void late_coin_answer(const late_coin &k, Llist *list, const char *cmd) {
    const char *error = attr_value(list, "error");
    if (k.cmd != cmd) {
        keep_late_coin(k);
        answer_refused(list);
        return;
    }
    if (error) return;
    bool out = k.cmd == "remove_msg";
    /* Out of the locale on the server: on the desktop once, also when the
       node no longer shows it there (a restart in between). */
    if (!coin_move_agreed({!out, nullptr, nullptr, &k})) return;
    log_appendf("late answer to %s %d: the coin %s %s\n", k.cmd.c_str(), static_cast<int>(k.seq),
                out ? "came out of" : "went into", k.locale.c_str());
}

/* The add's answer: in time it wakes the requester (which has the coin
   moved); late it moves the coin itself. */
static void on_ack_added_msg(Llist *list) {
    int32_t seq = attr_int(list, "seq");
    const char *error = attr_value(list, "error");
    late_coin k;
    bool late = false;
    wack_take t = wack_answer(
        seq, "ack_added_msg",
        [error](wack *w) {
            if (error) name_copy(w->request.error, error);
        },
        [&] { late = take_late_coin(seq, &k); });
    if (late) late_coin_answer(k, list, "add_msg");
    else if (t != WACK_TAKEN) unclaimed(list, t);
    release_attrs(list);
}

/* The coin moves out onto the desktop before the requester wakes. */
static void on_ack_removed_msg(Llist *list) {
    const char *error = attr_value(list, "error");
    op_request req;
    late_coin k;
    bool late = false;
    wack_take t = claim(list, &req, &k, &late);
    if (late) late_coin_answer(k, list, "remove_msg");
    else if (t != WACK_TAKEN) unclaimed(list, t);
    if (t != WACK_TAKEN) {
        release_attrs(list);
        return;
    }
    if (!error) {
        /* When its record went (the locale forgotten meanwhile) the server
           gave it out all the same, so it lands on the desktop by what was
           sent. */
        late_coin sent;
        bool named = flight_coin(req.flight, &sent);
        coin_rec *c = coin_held(req.coin, req.coin_id);
        if (!coin_move_agreed({false, c, nullptr, c || !named ? nullptr : &sent}) && req.coin)
            log_appendf("The removed coin is gone; nothing moved\n");
        flight_applied(req.flight);
    }
    keep_changes(); /* the move and its record's close, before the requester wakes */
    store_answer(list, error);
    if (error) report_op_error("Remove coin", error);
    release_attrs(list);
}

/* ---- Notices about a locale where the nym is present --------------------------- */

/* The locale of a notice, made and marked entered when the node did not
   show it so; not while the node passes through it, whose leave follows. */
static locale_rec *notice_locale(Llist *list) {
    const char *name = attr_value(list, "locale");
    if (!name) return nullptr;
    pthing *l = find_locale(name);
    if (!l) l = make_locale(name, 0, 0);
    if (!l) return nullptr;
    if (!(l->flags & PT_PRESENT) && !passing_through(name)) open_presence(l);
    return static_cast<locale_rec *>(l->data);
}

static void on_id_entered_locale(Llist *list) {
    locale_rec *r = notice_locale(list);
    const char *id = attr_value(list, "id");
    if (r && id && !find_presence(id, r) && add_presence(r, id, false, 0, 0)) ui_object_show(r->thing, true);
    release_attrs(list);
}

static void on_id_left_locale(Llist *list) {
    locale_rec *r = notice_locale(list);
    const char *id = attr_value(list, "id");
    if (pthing *p = r && id ? find_presence(id, r) : nullptr) drop_presence(r, static_cast<nym_rec *>(p->data));
    release_attrs(list);
}

/* The coin a notice names, when its type is "coin" and it has all four. */
static bool notice_coin(Llist *list, content_coin *k) {
    const char *type = attr_value(list, "type"), *d = attr_value(list, "denomination"),
               *i = attr_value(list, "issuer"), *s = attr_value(list, "serial"), *a = attr_value(list, "amount");
    if (!type || strcmp(type, "coin") != 0 || !d || !i || !s || !a) return false;
    *k = {d, i, static_cast<int32_t>(strtol(s, nullptr, 10)), strtod(a, nullptr)};
    return true;
}

/* ---- Coin notices gathered ------------------------------------------------------- */

/* Coin notices are gathered while the window drains its inbox and put
   into the locales once, at the drain's end or before any other message:
   a coin added and taken out again within one drain makes no window (a
   window is made, placed, shown and destroyed per coin under Wine, the
   cost of such a notice), and a coin taken out and put back keeps its
   own. Only the net change of each coin reaches the windows, in the
   order of the notices, so what a locale shows ends as the server said. */
struct coin_notice {
    locale_ref locale;
    std::string denom, issuer;
    int32_t serial;
    double amount;
    bool add;
};
static std::vector<coin_notice> notices;
/* Gathered changes beyond this are put in at once: a burst of distinct
   coins holds the window for a few windows' making per drain at most. */
static const size_t NOTICES_AT_ONCE = 16;

static bool same_coin(const coin_notice &n, const locale_rec *r, const content_coin &k) {
    return n.locale.locale == r && n.locale.id == r->id && n.serial == k.serial && n.amount == k.amount &&
           n.denom == k.denom && n.issuer == k.issuer;
}

/* A notice's change, when it changes anything: against the gathered one
   of the same coin, else against the locale as it is. */
static void notice_gather(locale_rec *r, const content_coin &k, bool add) {
    auto it = std::find_if(notices.begin(), notices.end(),
                           [&](const coin_notice &n) { return same_coin(n, r, k); });
    bool lies = it != notices.end() ? it->add : find_coin(k.denom, k.issuer, k.serial, k.amount, r->coins) != nullptr;
    if (lies == add) return; /* already so */
    if (it != notices.end()) notices.erase(it); /* back to what the locale holds */
    else notices.push_back({ref_of(r), k.denom, k.issuer, k.serial, k.amount, add});
    if (notices.size() >= NOTICES_AT_ONCE) mail_settle();
}

void mail_settle() {
    std::vector<coin_notice> all;
    all.swap(notices);
    for (const coin_notice &n : all) {
        locale_rec *r = locale_held(n.locale);
        if (!r || !r->thing) continue;
        coin_rec *c = find_coin(n.denom.c_str(), n.issuer.c_str(), n.serial, n.amount, r->coins);
        if (n.add && !c) make_coin_in(r, n.denom.c_str(), n.issuer.c_str(), n.serial, n.amount);
        else if (!n.add && c) erase_coin_in(r, c);
    }
}

static void on_id_added_msg(Llist *list) {
    locale_rec *r = notice_locale(list);
    content_coin k;
    if (r && notice_coin(list, &k)) notice_gather(r, k, true);
    release_attrs(list);
}

static void on_id_removed_msg(Llist *list) {
    locale_rec *r = notice_locale(list);
    content_coin k;
    if (r && notice_coin(list, &k)) notice_gather(r, k, false);
    release_attrs(list);
}

static void on_heard_at_locale(Llist *list) {
    const char *name = attr_value(list, "locale"), *id = attr_value(list, "id"), *said = attr_value(list, "utterance");
    pthing *l = name ? find_locale(name) : nullptr;
    if (!l || !id) {
        release_attrs(list);
        return;
    }
    locale_rec *r = static_cast<locale_rec *>(l->data);
    pthing *p = find_presence(id, r);
    if (!p) {
        nym_rec *n = add_presence(r, id, false, 0, 0);
        p = n ? n->thing : nullptr;
    }
    /* The own talk window is the keyboard's: text put there would go out
       again as typed. The server never echoes the user's own words. */
    bool own = p && (p->flags & PT_CURRENT);
    if (p && !own && (l->flags & PT_PRESENT)) ui_talk_show(static_cast<nym_rec *>(p->data), r, said ? said : "");
    release_attrs(list);
}

/* ---- Relayed messages ------------------------------------------------------------ */

/* Requests from other nodes by title: the issuer's and the reputation
   server's. */
static const mail_entry node_requests[] = {
    {"reissue_rqst", answer_reissue}, {"verify_rqst", answer_verify}, {"rep_report", take_rep_report},
    {"rep_query", answer_rep_query},    {nullptr, nullptr},
};

/* A relayed reply: to the request waiting for it, or, when its wait
   ended, to the reissue it answers late. */
void mail_relayed_reply(Llist *list) {
    int32_t seq = attr_int(list, "seq");
    late_coin k;
    bool late = false;
    wack_take t = take_reply(list, [&] { late = take_late_coin(seq, &k); });
    if (t == WACK_TAKEN) return;
    if (late && k.cmd == "reissue_rqst") {
        late_reissue_reply(k, list);
    } else {
        if (late) keep_late_coin(k);
        unclaimed(list, t);
    }
    release_attrs(list);
}

static void on_msg(Llist *list) {
    if (attr_value(list, "reply")) {
        mail_relayed_reply(list);
        return;
    }
    const char *title = attr_value(list, "title");
    const mail_entry *e = title ? mail_lookup(node_requests, title) : nullptr;
    if (!e) {
        release_attrs(list);
        error_box("Bogus generic msg title");
        return;
    }
    if (e->handler) e->handler(list);
    else release_attrs(list);
}

/* Any message but a coin notice sees the coin notices before it put into
   the locales. */
template <mail_handler H> static void settled(Llist *list) {
    mail_settle();
    H(list);
}

/* Every command word the server sends, each with its handler; a null
   handler drops the message. */
static const mail_entry server_mail[] = {
    {"ack_make_locale", settled<on_ack>},
    {"ack_enter_locale", settled<on_ack>},
    {"ack_leave_locale", settled<on_ack>},
    {"ack_lock_locale", settled<on_ack>},
    {"ack_destroy_locale", settled<on_ack>},
    {"ack_added_msg", settled<on_ack_added_msg>},
    {"ack_removed_msg", settled<on_ack_removed_msg>},
    {"locale_content_list", settled<on_locale_content_list>},
    {"coin_status", settled<on_coin_status>},
    {"id_entered_locale", settled<on_id_entered_locale>},
    {"id_left_locale", settled<on_id_left_locale>},
    {"heard_at_locale", settled<on_heard_at_locale>},
    {"id_added_msg", on_id_added_msg},
    {"id_removed_msg", on_id_removed_msg},
    {"msg", settled<on_msg>},
    {"ack_say_at_locale", nullptr},
    {"msg_contents", nullptr},
    {nullptr, nullptr},
};

void mail_from_vorn(char *text) {
    if (!mail_dispatch(server_mail, "cmd", text)) error_box("mail_from_vorn: bad format");
    while (mail_busy()) mail_continue(-1);
    mail_settle();
    ui_talk_flush();
}

void mail_from_vorn_sliced(char *text, int budget_ms) {
    content_slice(budget_ms);
    if (!mail_dispatch(server_mail, "cmd", text)) error_box("mail_from_vorn: bad format");
    content_slice(-1);
}
