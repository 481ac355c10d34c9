/* Locale operations on worker threads; portable. */
#include "ops.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "common/ui.h"
#include "errors.h"
#include "node/economy/pthing.h"
#include "node/link/requests.h"
#include "node/link/session.h"
#include "node/link/tcp.h"
#include "node_ids.h"

static std::atomic<int> ops_live{0};
static std::atomic<bool> ops_ending{false};

int ops_running() { return ops_live; }
void ops_closing(bool closing) { ops_ending = closing; }

void start_op(op_fn op, const op_request &req) {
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
        bool goes_on = !result[0] || (!known && strcmp(result, "present") == 0);
        if (!goes_on) {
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
        there = req->locale && llist_linkof(locale_list, req->locale);
        if (there) snprintf(req->name, NAME_LEN, "%s", req->locale->name);
    });
    return there;
}

void enter_locale_op(op_request *req) {
    if (!locale_name(req)) return;
    char id[NAME_LEN];
    current_name(id);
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
