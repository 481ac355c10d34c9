/* The holder's requests to a coin's issuer and the issuer's answers; portable. */
#include "issuer.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "node/desktop/errors.h"
#include "node/desktop/late.h"
#include "node/economy/mint.h"
#include "node/economy/pthing.h"
#include "node/link/requests.h"
#include "node/link/session.h"
#include "node/link/tcp.h"
#include "node/link/wack.h"
#include "node/seam.h"

/* The word for a reissue the ledger could not take: the issuer lacks what
   the change needs now, and a later try may get through. Every node knows
   it and shows it as such; the coin keeps its serial, still valid. */
static const char LEDGER_UNWRITABLE[] = "no_resource";

/* ---- The holder ------------------------------------------------------------------ */

/* Whether one of the user's own nyms issues c, and the current nym's name. */
static bool own_coin(const coin_rec *c, char *me) {
    bool own = false;
    me[0] = '\0';
    op_on_ui([&] {
        own = find_nym(c->issuer, PT_MINE) != nullptr;
        if (current_nym) name_copy(me, current_nym->name);
    });
    return own;
}

/* Asks c's issuer through the server for title, answered by reply; the
   reply's list (or none) in *reply, which the caller frees. keep runs as
   vorn_send_wait says. */
static void ask_issuer(const char *title, const char *reply_title, const char *me, const coin_rec *c,
                       const char *timeout_line, char *result, Llist **reply,
                       const std::function<void(int32_t seq)> &keep = nullptr,
                       const std::function<bool(int32_t seq)> &sending = nullptr) {
    *reply = vorn_ask_node({me, c->issuer, title, {reply_title, nullptr}},
                           [&](attr_msg *m) { attr_add_coin(m, *c); }, timeout_line, result, keep, sending);
}

void verify_coin(const coin_rec *c, char *result) {
    char me[NAME_LEN];
    name_copy(result, "");
    if (own_coin(c, me)) {
        char serial[32], amount[400];
        snprintf(serial, sizeof serial, "%d", static_cast<int>(c->serial));
        snprintf(amount, sizeof amount, "%f", c->amount);
        op_on_ui([&] { name_copy(result, check_coin(c->denom, c->issuer, serial, amount)); });
        return;
    }
    if (vorn_offline()) {
        name_copy(result, "no_resource");
        return;
    }
    Llist *reply = nullptr;
    ask_issuer("verify_rqst", "verify_rply", me, c, "verify coin waitevent TIMEOUT\n", result, &reply);
    if (reply) release_attrs(reply);
}

/* The serial is checked as another node's request is: a copy of the coin
   that someone reissued first must not be reissued a second time. */
void reissue_own(coin_rec *c, char *result) {
    name_copy(result, "");
    if (!find_nym(c->issuer, PT_MINE)) {
        error_box("Only the Issuer of a denomination can reissue it");
        return;
    }
    denom_rec *d = find_denom(c->denom, c->issuer);
    if (!d) {
        error_box("denomination not found");
        return;
    }
    char serial[32], amount[400];
    snprintf(serial, sizeof serial, "%d", static_cast<int>(c->serial));
    snprintf(amount, sizeof amount, "%f", c->amount);
    const char *e = check_coin(c->denom, c->issuer, serial, amount);
    if (!e && !mint_reissue(d, c)) e = LEDGER_UNWRITABLE;
    if (e) {
        name_copy(result, e);
        report_op_error("issuer", e);
    }
}

/* A reply without a serial would turn the coin into serial 0 of its
   denomination, another coin: it is refused instead. */
static void take_new_serial(coin_rec *c, Llist *reply, char *result) {
    const char *refused = attr_value(reply, "reiss_error");
    if (refused || !attr_value(reply, "serial")) {
        name_copy(result, refused ? refused : "unknown");
        report_op_error("issuer", result);
        return;
    }
    c->serial = attr_int(reply, "serial");
}

void reissue_coin(coin_rec *c, char *result, late_coin *rec) {
    char me[NAME_LEN];
    name_copy(result, "");
    if (own_coin(c, me)) {
        op_on_ui([c, result] { reissue_own(c, result); });
        return;
    }
    if (vorn_offline()) return;
    Llist *reply = nullptr;
    /* On disk before it is sent: the issuer spends the old serial when it
       answers, so its answer must reach the coin even after a crash, a
       time-out or a lost session. */
    late_coin k = {0, "reissue_rqst", "", c->denom, c->issuer, c->serial, c->amount};
    bool recorded = false;
    ask_issuer("reissue_rqst", "reissue_rply", me, c, "reissue coin waitevent TIMEOUT\n", result, &reply,
               [&](int32_t) { keep_late_coin(k); },
               [&](int32_t seq) {
                   k.seq = seq;
                   return recorded = flight_begin(&k);
               });
    if (strcmp(result, "timeout") == 0) {
        if (recorded) keep_late_coin(k);
    } else if (result[0]) {
        report_op_error("reissue coin, network", result);
    } else {
        take_new_serial(c, reply, result);
    }
    if (reply) release_attrs(reply);
    /* The caller closes the record once the new serial is on disk. */
    if (recorded && strcmp(result, "timeout") != 0) {
        if (rec) *rec = k;
        else flight_end(k);
    }
}

coin_rec *coin_as_sent(const late_coin &k) {
    coin_rec *c = find_coin(k.denom.c_str(), k.issuer.c_str(), k.serial, k.amount, coin_list);
    llist_each(locale_list, [&](void *d) {
        if (!c) c = find_coin(k.denom.c_str(), k.issuer.c_str(), k.serial, k.amount, static_cast<locale_rec *>(d)->coins);
    });
    return c;
}

/* The issuer may answer from another nym than the one asked (its current
   one): the reply is known by its number and its title. */
void late_reissue_reply(const late_coin &k, Llist *list) {
    int32_t seq = attr_int(list, "seq");
    const char *title = attr_value(list, "title");
    if (!title || strcmp(title, "reissue_rply") != 0) {
        keep_late_coin(k); /* the issuer's own answer may still come */
        answer_refused(list);
        return;
    }
    const char *refused = attr_value(list, "reiss_error");
    coin_rec *c = coin_as_sent(k);
    if (!refused && attr_value(list, "serial") && c) {
        c->serial = attr_int(list, "serial");
        records_touch();
        log_appendf("late reissue answer %d: coin %s of %s serial %d is now serial %d\n", static_cast<int>(seq),
                    k.denom.c_str(), k.issuer.c_str(), static_cast<int>(k.serial), static_cast<int>(c->serial));
    } else if (!refused && attr_value(list, "serial")) {
        log_appendf("late reissue answer %d: coin %s of %s serial %d is gone; its new serial is %d\n",
                    static_cast<int>(seq), k.denom.c_str(), k.issuer.c_str(), static_cast<int>(k.serial),
                    static_cast<int>(attr_int(list, "serial")));
    } else {
        log_appendf("late reissue answer %d for coin %s of %s serial %d: %s\n", static_cast<int>(seq), k.denom.c_str(),
                    k.issuer.c_str(), static_cast<int>(k.serial), refused ? refused : "no serial");
    }
}

/* ---- The issuer ------------------------------------------------------------------ */

/* The six attributes of a request; false when one is missing. */
struct coin_question {
    const char *seq, *id, *denom, *issuer, *serial, *amount;
    const char *dest; /* the nym asked */
};

static bool read_question(Llist *list, coin_question *q) {
    *q = {attr_value(list, "seq"),    attr_value(list, "id"),     attr_value(list, "denomination"),
          attr_value(list, "issuer"), attr_value(list, "serial"), attr_value(list, "amount"),
          attr_value(list, "dest")};
    return q->seq && q->id && q->denom && q->issuer && q->serial && q->amount;
}

/* The reply's first six pairs, from the nym asked (the user's current nym
   when the request names none). */
static void reply_head(attr_msg *m, const coin_question &q, const char *title) {
    attr_reply_head(m, q.seq, q.id, q.dest ? q.dest : current_nym ? current_nym->name : "", title);
}

/* A request without all six is answered "request_refused"; one without a
   requester cannot be answered and is only logged. */
static bool usable_question(Llist *list, coin_question *q, const char *title, const char *error_key) {
    if (read_question(list, q)) return true;
    if (!q->id || !q->seq) {
        log_appendf("%s without its requester dropped\n", title);
        return false;
    }
    attr_msg m;
    reply_head(&m, *q, title);
    attr_add_s(&m, error_key, "request_refused");
    vorn_send(attr_end(&m).c_str());
    return false;
}

void answer_verify(Llist *list) {
    coin_question q;
    if (usable_question(list, &q, "verify_rply", "error")) {
        const char *e = check_coin(q.denom, q.issuer, q.serial, q.amount);
        attr_msg m;
        reply_head(&m, q, "verify_rply");
        if (e) attr_add_s(&m, "error", e);
        vorn_send(attr_end(&m).c_str());
    }
    release_attrs(list);
}

void answer_reissue(Llist *list) {
    coin_question q;
    if (usable_question(list, &q, "reissue_rply", "reiss_error")) {
        attr_msg m;
        reply_head(&m, q, "reissue_rply");
        const char *e = check_coin(q.denom, q.issuer, q.serial, q.amount);
        denom_rec *d = e ? nullptr : find_denom(q.denom, q.issuer);
        coin_rec c = {};
        name_copy(c.denom, q.denom);
        name_copy(c.issuer, q.issuer);
        c.serial = static_cast<int32_t>(strtol(q.serial, nullptr, 10));
        c.amount = strtod(q.amount, nullptr);
        if (!e && !d) e = "unknown_denom";
        if (!e && !mint_reissue(d, &c)) e = LEDGER_UNWRITABLE;
        if (e) {
            attr_add_s(&m, "reiss_error", e);
        } else {
            attr_add_s(&m, "denomination", q.denom);
            attr_add_s(&m, "issuer", q.issuer);
            attr_add_d(&m, "serial", c.serial);
            attr_add_s(&m, "amount", q.amount);
        }
        vorn_send(attr_end(&m).c_str());
    }
    release_attrs(list);
}
