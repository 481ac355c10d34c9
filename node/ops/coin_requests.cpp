/* One coin into or out of a locale, its request kept on disk before it is
   sent, and the settling of those whose answer never came; portable. */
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
