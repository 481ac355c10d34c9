/* Locale operations on worker threads; portable. */
#include "ops.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/ui.h"
#include "errors.h"
#include "node/economy/pthing.h"
#include "node/link/requests.h"
#include "node/link/session.h"
#include "node/link/tcp.h"
#include "node_ids.h"

// Runs locale requests to the server on detached worker threads and counts those still running. A
// worker gets its own copy of the request from start_op, reads records through op_on_ui because
// they belong to the user-interface thread, then sends its text and waits for the answer. An error
// comes back as a word in a NAME_LEN buffer, empty when there is none, and failed turns it into a
// box. Where an agreed request must change records, op_done has the user-interface thread do it
// before the worker goes on.
static std::atomic<int> ops_live{0};
static std::atomic<bool> ops_ending{false};

int ops_running() { return ops_live; }
void ops_closing(bool closing) { ops_ending = closing; }

void start_op(op_fn op, const op_request &req) {
    // Counted before the thread exists, so ops_running cannot read 0 while a worker is about to
    // start. The thread is detached, so this count is what tells when it has ended.
    ops_live++;
    std::thread([op, req] {
        op_request own = req;
        op(&own);
        ops_live--;
    }).detach();
}

/* The current nym's name, read where it lives. */
static void current_name(char *out) {
    out[0] = '\0';
    op_on_ui([out] {
        if (current_nym) snprintf(out, NAME_LEN, "%s", current_nym->name);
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

/* The error box of a failed step, unless the operation is quiet. */
static bool failed(op_request *req, const char *context) {
    // A quiet request returns true as well: the caller must stop on the error even though no box
    // appears.
    if (!req->error[0]) return false;
    if (!(req->flags & OP_QUIET)) report_op_error(context, req->error);
    return true;
}

void vorn_sync_locale(const char *id, const char *name, char *result) {
    result[0] = '\0';
    if (!tcp_connected) return;
    wack *w = new_wack(); /* the list's number comes before the enter's and the leave's */
    snprintf(w->request.name, NAME_LEN, "%s", name);
    std::string text = vorn_locale_text("list_locale", w->seq, id, name);
    bool entered = false, known = locale_known(name, &entered);
    if (!entered) {
        vorn_enter_locale(id, name, result);
        // The word "present" from a locale unknown here still leads to the listing, since the nym
        // is already inside on the server. For a known locale that is not marked entered,
        // "present" ends the search and stays in result.
        bool goes_on = !result[0] || (!known && strcmp(result, "present") == 0);
        if (!goes_on) {
            // The record is searched again by name, on its own thread, because it may have gone
            // while this worker waited for the server.
            if (known && strcmp(result, "loc_not_found") == 0)
                op_on_ui([name] {
                    if (pthing *l = find_locale(name)) ui_forget_locale(l);
                });
            rm_wack(w);
            return;
        }
        result[0] = '\0';
    }
    vorn_send(text.c_str());
    bool answered = wack_wait(w, WACK_SERVER_MS);
    // entered still holds the state from before the enter above, so a nym that was outside is
    // taken out again. A timeout of this leave replaces the listing's outcome; its other error
    // words are dropped.
    if (!entered) {
        char left[NAME_LEN];
        vorn_leave_locale(id, name, left);
        if (strcmp(left, "timeout") == 0) {
            snprintf(result, NAME_LEN, "timeout");
            rm_wack(w);
            return;
        }
    }
    snprintf(result, NAME_LEN, "%s", w->request.error);
    rm_wack(w);
    if (!answered) {
        log_append("vorn_sync_locale TIMEOUT\n");
        snprintf(result, NAME_LEN, "timeout");
    }
}

/* The coin requests' text, from copies read on the user-interface thread. */
static bool coin_text(const char *cmd, int32_t seq, const char *id, wack *w, std::string *text) {
    bool known = false;
    op_on_ui([&] {
        // The text is built whether or not the locale is found; false tells the caller to discard
        // it unsent.
        known = find_locale(w->request.locale->name) != nullptr;
        const coin_rec *c = w->request.coin;
        attr_msg m;
        attr_add_s(&m, "cmd", cmd);
        attr_add_d(&m, "seq", seq);
        attr_add_s(&m, "id", id);
        attr_add_s(&m, "locale", w->request.locale->name);
        attr_add_s(&m, "type", "coin");
        attr_add_s(&m, "denomination", c->denom);
        attr_add_s(&m, "issuer", c->issuer);
        attr_add_d(&m, "serial", c->serial);
        attr_add_f(&m, "amount", c->amount);
        *text = attr_end(&m);
    });
    return known;
}

/* Steps 1 to 3 of both coin requests; the wack stays for the caller. */
static wack *coin_request(const char *cmd, const char *timeout_line, locale_rec *l, coin_rec *c, char *result) {
    result[0] = '\0';
    // Offline gives null and an empty result, so an empty result alone does not prove that the
    // server agreed.
    if (!tcp_connected) return nullptr;
    char id[NAME_LEN];
    current_name(id);
    wack *w = new_wack();
    w->request.locale = l;
    w->request.coin = c;
    op_on_ui([w, l] { snprintf(w->request.name, NAME_LEN, "%s", l->name); });
    std::string text;
    if (!coin_text(cmd, w->seq, id, w, &text)) {
        snprintf(result, NAME_LEN, "loc_not_found");
        rm_wack(w);
        return nullptr;
    }
    vorn_send_wait(w, text, WACK_SERVER_MS, timeout_line, result);
    snprintf(w->request.error, NAME_LEN, "%s", result);
    return w;
}

void vorn_add_msg(locale_rec *l, coin_rec *c, char *result) {
    wack *w = coin_request("add_msg", "vorn_add_msg TIMEOUT\n", l, c, result);
    if (!w) return;
    // The request lives inside the wack, so rm_wack has to wait until op_done has returned.
    if (!result[0]) op_done(MSG_COIN_ADDED, &w->request);
    rm_wack(w);
}

void vorn_remove_msg(locale_rec *l, coin_rec *c, char *result) {
    if (wack *w = coin_request("remove_msg", "vorn_remove_msg TIMEOUT\n", l, c, result)) rm_wack(w);
}

void vorn_switch_id(const char *old_nym, const char *new_nym, char *result) {
    if (!tcp_connected) return;
    result[0] = '\0';
    std::vector<std::string> entered;
    // The names are copied in one visit to the user-interface thread, because present_list may
    // change while the loop below waits for answers.
    op_on_ui([&] { llist_each(present_list, [&](void *d) { entered.push_back(static_cast<locale_rec *>(d)->name); }); });
    char word[NAME_LEN];
    // A failure does not end the loop, and a failed leave is still followed by the enter. With
    // three locales where just the second fails, the third is still switched and result keeps the
    // second's word.
    for (const std::string &name : entered) {
        vorn_leave_locale(old_nym, name.c_str(), word);
        if (word[0]) {
            report_op_error("Leave locale", word);
            snprintf(result, NAME_LEN, "%s", word);
        }
        vorn_enter_locale(new_nym, name.c_str(), word);
        if (word[0]) {
            report_op_error("enter locale", word);
            snprintf(result, NAME_LEN, "%s", word);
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
    if (failed(req, "Make locale")) return;
    op_done(MSG_LOCALE_MADE, req);
}

/* The locale's name, while the locale still exists. */
static bool locale_name(op_request *req) {
    bool there = false;
    op_on_ui([req, &there] {
        // The pointer may be stale by now, so it is looked for in locale_list before its name is
        // read.
        there = req->locale && llist_linkof(locale_list, req->locale);
        if (there) snprintf(req->name, NAME_LEN, "%s", req->locale->name);
    });
    return there;
}

void enter_locale_op(op_request *req) {
    if (!locale_name(req)) return;
    char id[NAME_LEN];
    current_name(id);
    // For a locale not yet entered, this enters, lists and leaves; the call below then enters
    // again, this time to stay.
    vorn_sync_locale(id, req->name, req->error);
    if (failed(req, "Search locale")) return;
    vorn_enter_locale(id, req->name, req->error);
    if (failed(req, "Enter locale")) return;
    op_done(MSG_LOCALE_ENTERED, req);
}

void leave_locale_op(op_request *req) {
    if (!locale_name(req)) return;
    char id[NAME_LEN];
    current_name(id);
    vorn_leave_locale(id, req->name, req->error);
    if (failed(req, "Leave locale")) return;
    op_done(MSG_LOCALE_LEFT, req);
}
