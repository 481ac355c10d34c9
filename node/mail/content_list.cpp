/* A content list applied: the node's view of a locale made the server's,
   a crowded one in slices; portable. */
#include "mail.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "node/desktop/late.h"
#include "node/desktop/objects.h"
#include "node/desktop/slices.h"
#include "node/economy/content.h"
#include "node/economy/pthing.h"
#include "node/economy/records.h"
#include "node/link/requests.h"
#include "node/proto/attr.h"
#include "steps.h"

using namespace mail_steps;

/* A listed presence: the user's own nym is bracketed at (5, 5), another's
   at (0, 0), until the locale shows it. */
static void add_listed_presence(locale_rec *r, const char *name) {
    pthing *own = find_nym(name, PT_MINE | PT_OTHER);
    bool mine = own && (own->flags & PT_MINE);
    add_presence(r, name, mine, mine ? 5 : 0, mine ? 5 : 0);
}

/* ---- Content lists in slices ---------------------------------------------------- */

/* What a content list still has to add, and the answer owed at its end.
   A crowded locale (thousands of coins, each a window) is added in slices
   between the window's own messages, so it never holds the window; no
   other received message is handled until it is done, since later ones
   speak of what it shows. One at a time. */
struct content_job {
    locale_ref locale;
    std::vector<std::string> ids;
    struct coin_add {
        std::string denom, issuer;
        int32_t serial;
        double amount;
    };
    std::vector<coin_add> coins;
    size_t next_id = 0, next_coin = 0;
    int32_t seq = 0;
    bool answer_owed = false; /* a request waits for this list */
};

static std::unique_ptr<content_job> content_pending;
/* How long a received message may add records before it waits for
   mail_continue; none: to its end. */
static int slice_ms = -1;

void mail_steps::content_slice(int budget_ms) { slice_ms = budget_ms; }

static content_job *content_begin(locale_rec *r, Llist *list, int32_t seq) {
    while (content_pending) mail_continue(-1); /* one at a time, and its answer is owed */
    locale_content c;
    read_content(list, &c);
    content_plan p;
    plan_content(r, c, &p);
    for (nym_rec *n : p.drop_presences) drop_presence(r, n);
    for (coin_rec *k : p.drop_coins) erase_coin_in(r, k);
    content_pending.reset(new content_job());
    content_job *j = content_pending.get();
    j->locale = ref_of(r);
    j->seq = seq;
    j->ids.assign(p.add_ids.begin(), p.add_ids.end());
    for (const content_coin &k : p.add_coins) j->coins.push_back({k.denom, k.issuer, k.serial, k.amount});
    return j;
}

/* One record of the job; false when nothing is left (or the locale is
   gone: the user forgot or erased it meanwhile). */
static bool content_step(content_job *j) {
    locale_rec *r = locale_held(j->locale);
    if (!r || !r->thing) return false;
    if (j->next_id < j->ids.size()) {
        add_listed_presence(r, j->ids[j->next_id++].c_str());
        return true;
    }
    if (j->next_coin < j->coins.size()) {
        const content_job::coin_add &k = j->coins[j->next_coin++];
        make_coin_in(r, k.denom.c_str(), k.issuer.c_str(), k.serial, k.amount);
        return true;
    }
    return false;
}

static void content_end() {
    content_job *j = content_pending.get();
    if (j->answer_owed)
        wack_answer(j->seq, "locale_content_list", [](wack *) {});
    content_pending.reset();
}

bool mail_busy() { return content_pending != nullptr; }

void mail_continue(int budget_ms) {
    content_job *j = content_pending.get();
    if (!j) return;
    slice s = slice_of_ms(budget_ms);
    while (content_step(j))
        if (!slice_more(s)) return;
    content_end();
}

void sync_locale_content(locale_rec *r, Llist *list, int32_t seq) {
    content_begin(r, list, seq);
    mail_continue(-1);
}

void mail_steps::on_locale_content_list(Llist *list) {
    const char *error = attr_value(list, "error");
    op_request req;
    late_coin k;
    bool late = false;
    wack_take t = claim(list, &req, &k, &late);
    if (late) keep_late_coin(k); /* a coin request's record: not this answer's */
    if (t != WACK_TAKEN) {
        unclaimed(list, t);
        release_attrs(list);
        return;
    }
    pthing *l = find_locale(req.name);
    if (error && strcmp(error, "loc_not_found") == 0) {
        if (l) forget_locale(l);
        store_answer(list, error);
    } else {
        if (!l) l = make_locale(req.name, 0, 0);
        if (!l) {
            store_answer(list, nullptr);
        } else {
            content_begin(static_cast<locale_rec *>(l->data), list, attr_int(list, "seq"))->answer_owed = true;
            mail_continue(slice_ms);
        }
    }
    release_attrs(list);
}
