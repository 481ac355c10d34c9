/* Reports and questions to the reputation server. */
#include "client.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include "node/seam.h"
#include "node/economy/mint.h"
#include "node/economy/pthing.h"
#include "node/economy/settings.h"
#include "node/link/requests.h"
#include "node/link/session.h"
#include "node/link/wack.h"
#include "node/proto/attr.h"
#include "node/desktop/desktop.h"
#include "node/desktop/errors.h"
#include "pick.h"
#include "role.h"

namespace {


/* Whether this node answers for the reputation server itself, and the
   names the request needs, read where the records live. */
struct rep_names {
    bool local;
    char me[NAME_LEN];
    char server[NAME_LEN];
};

rep_names names_now() {
    // Zeroed first because op_on_ui runs nothing while the program is closing: local then stays
    // false and both names stay empty. Otherwise it returns only after the lambda has run, so
    // capturing n by reference is sound.
    rep_names n = {};
    op_on_ui([&] {
        n.local = rep_running && find_nym(settings.rep_server, PT_MINE) != nullptr;
        name_copy(n.me, current_nym ? current_nym->name : "");
        name_copy(n.server, settings.rep_server);
    });
    return n;
}

typedef std::initializer_list<std::pair<const char *, const char *>> pairs;

// Each pair goes through attr_add_s, so a local request is written the same way as one that
// ask_rep_server sends.
std::string text_of(pairs p) {
    attr_msg m;
    for (auto &kv : p) attr_add_s(&m, kv.first, kv.second);
    return m.text;
}

/* The pairs as the role's handlers take them from a message. */
Llist *local_list(pairs p) {
    std::string text = text_of(p);
    return parse_attrs(&text[0]);
}

/* Sends title and the pairs to the reputation server's nym and waits for
   its reply, which carries answer or, refused, the report's title; the
   reply's list or null. */
Llist *ask_rep_server(const rep_names &n, const char *title, const char *answer, pairs p, const char *timeout_line,
                      char *result) {
    return vorn_ask_node(
        {n.me, n.server, title, {answer, "rep_report"}},
        [&](attr_msg *m) {
            for (auto &kv : p) attr_add_s(m, kv.first, kv.second);
        },
        timeout_line, result);
}

} // namespace

void rep_client_report(const char *witness, const char *subject, double value, bool satisfied, char *result) {
    name_copy(result, "");
    const char *yn = satisfied ? "y" : "n";
    // "%f" of the largest double takes 309 digits, a point and 6 decimals, which fits here. A
    // value of 12.5 becomes "12.500000", a form the role's plain_decimal accepts.
    char v[400];
    snprintf(v, sizeof v, "%f", value);
    rep_names n = names_now();
    // Tested before the connection, so a node that plays the server's nym can report while
    // offline. The list carries no "id", which makes take_rep_report show a refusal to the user
    // instead of sending a reply; it also frees the list.
    if (n.local) {
        take_rep_report(local_list({{"witness", witness}, {"subject", subject}, {"value", v}, {"satisfied", yn}}));
        return;
    }
    if (vorn_offline()) {
        error_box("Not connected");
        return;
    }
    Llist *reply = ask_rep_server(n, "rep_report", "rep_rply",
                                  {{"witness", witness},
                                   {"subject", subject},
                                   {"value", v},
                                   {"satisfied", yn}},
                                  "rep report waitevent TIMEOUT\n", result);
    if (strcmp(result, "timeout") == 0) {
        error_box("No answer from reputation server");
        name_copy(result, "");
        return;
    }
    // An error of the exchange itself comes before the server's own word. A refusal such as
    // "no_resource" arrives as rep_error inside a reply, while an accepted report has no rep_error
    // and leaves result empty.
    if (result[0]) report_op_error("make report, network", result);
    else if (const char *e = reply ? attr_value(reply, "rep_error") : nullptr) {
        report_op_error("reputation server", e);
        // Copied out before the reply's list is released below.
        name_copy(result, e);
    }
    if (reply) release_attrs(reply);
}

Llist *rep_client_query(const char *subject, char *result, bool *local) {
    name_copy(result, "");
    *local = false;
    rep_names n = names_now();
    if (n.local) {
        *local = true;
        // Without an "id" the role shows the figures itself and frees the list. The null returned
        // next is therefore no failure, and callers must look at *local first.
        answer_rep_query(local_list({{"subject", subject}}));
        return nullptr;
    }
    if (vorn_offline()) {
        error_box("Not connected");
        // Unlike in rep_client_report, the word stays in result, so the caller can tell this null
        // from an answer without figures.
        name_copy(result, "not_connect");
        return nullptr;
    }
    Llist *reply = ask_rep_server(n, "rep_query", "rep_query_rply", {{"subject", subject}},
                                  "rep check waitevent TIMEOUT\n", result);
    if (strcmp(result, "timeout") == 0) error_box("No answer from reputation server");
    return reply;
}

bool rep_value(Llist *coins, double *value) {
    double sum = 0;
    bool all = true;
    llist_each(coins, [&](void *d) {
        // A coin_ref is resolved again here because the coin may have gone since the pick. The
        // loop goes on past a missing one, so *value is then only a partial sum. Example: amount 3
        // at rate 2.0 plus amount 5 of an unknown denomination gives 3 * 2.0 + 5 * 1.0 = 11.
        coin_rec *c = coin_held(*static_cast<coin_ref *>(d));
        if (!c) {
            all = false;
            return;
        }
        denom_rec *den = find_denom(c->denom, c->issuer);
        sum += c->amount * (den ? den->exrate : 1.0);
    });
    *value = sum;
    return all;
}

void rep_report_op(op_request *req) {
    bool satisfied = (req->flags & OP_SATISFIED) != 0;
    char about[NAME_LEN] = "";
    Llist *coins = nullptr;
    pick_outcome o = pick_coins(about, &coins);
    if (o == PICK_BUSY) {
        error_box("A coin pick is running: click the nym to report on, or a locale to cancel it");
        return;
    }
    // Nothing to free here: pick_done has already freed the list of a pick that ended without a
    // nym.
    if (o != PICK_CHOSEN) return;
    double value = 0;
    // Starts false so that no report goes out when op_on_ui runs nothing because the program is
    // closing.
    bool whole = false;
    char witness[NAME_LEN] = "";
    op_on_ui([&] {
        whole = rep_value(coins, &value);
        name_copy(witness, current_nym ? current_nym->name : "");
    });
    // Freed before the test, so both the refused and the sent report leave no list behind.
    free_coin_refs(coins);
    /* A coin erased or given away during the pick is worth nothing the
       witness still holds: the report would claim a value it cannot show. */
    if (!whole) {
        error_box("A coin picked for the report is gone: no report was sent");
        return;
    }
    char result[NAME_LEN];
    rep_client_report(witness, about, value, satisfied, result);
}

void check_rep_op(op_request *req) {
    char subject[NAME_LEN] = "";
    op_on_ui([&] {
        // The nym may have gone since the popup was opened; subject then stays empty and the
        // operation ends without asking.
        if (nym_rec *n = nym_held(req->nym_a, req->nym_a_id)) name_copy(subject, n->name);
    });
    if (!subject[0]) return;
    bool local = false;
    Llist *reply = rep_client_query(subject, req->error, &local);
    if (local) return;
    if (req->error[0]) {
        report_op_error("Check reputation, network", req->error);
        if (reply) release_attrs(reply);
        return;
    }
    if (const char *e = reply ? attr_value(reply, "rep_error") : nullptr) {
        report_op_error("Reputation server", e);
        release_attrs(reply);
        return;
    }
    /* A figure the reply lacks shows as "-". */
    static const char *const keys[6] = {"goodsent", "badsent", "goodrcvd", "badrcvd", "goodval", "badval"};
    const char *f[6];
    for (int i = 0; i < 6; i++) {
        const char *v = reply ? attr_value(reply, keys[i]) : nullptr;
        f[i] = v ? v : "-";
    }
    // The entries of f may point into the reply, so its list is released only after op_on_ui has
    // returned.
    op_on_ui([&] { ui_show_rep(subject, f); });
    if (reply) release_attrs(reply);
}
