/* Back on the server after a lost session; portable. */
#include "rejoin.h"

#include <cstring>
#include <string>
#include <vector>

#include "node/economy/pthing.h"
#include "node/link/requests.h"
#include "node/link/session.h"
#include "node/seam.h"
#include "node/desktop/objects.h"
#include "ops.h"

void rejoin_poll() {
    static bool lost_shown = false;
    static uint64_t regained_seen = 0;
    bool lost = vorn_link() == VORN_LINK_LOST;
    if (lost != lost_shown) {
        lost_shown = lost;
        show_main_title();
    }
    uint64_t regained = vorn_regained();
    if (regained == regained_seen) return;
    regained_seen = regained;
    op_request req = {};
    req.flags = OP_QUIET;
    start_op(rejoin_op, req);
}

namespace {

/* What the rejoin needs of the records, read in one snapshot. */
struct rejoin_view {
    char me[NAME_LEN];
    std::vector<std::string> entered; /* the locales shown as entered */
    std::vector<std::string> others;  /* the user's other own nyms */
    std::string claim_at;             /* a locale to name when claiming */
};

rejoin_view view_now() {
    rejoin_view v = {};
    op_on_ui([&] {
        name_copy(v.me, current_nym ? current_nym->name : "");
        llist_each(present_list, [&](void *d) { v.entered.push_back(static_cast<locale_rec *>(d)->name); });
        llist_each(nym_list, [&](void *d) {
            nym_rec *n = static_cast<nym_rec *>(d);
            if (n->thing && (n->thing->flags & PT_MINE) && strcmp(n->name, v.me) != 0) v.others.push_back(n->name);
        });
        locale_rec *first = locale_list && locale_list->first ? static_cast<locale_rec *>(locale_list->first->data)
                                                                : nullptr;
        v.claim_at = !v.entered.empty() ? v.entered[0] : first ? first->name : "Home";
    });
    return v;
}

/* The server gives a nym to the session that first uses it: a leave of a
   locale where the nym is not (answered "not_present", changing nothing)
   claims it before another node can. */
void claim(const char *nym, const std::string &at) {
    char word[NAME_LEN];
    vorn_leave_locale(nym, at.c_str(), word);
    if (word[0]) log_appendf("rejoin: nym %s not claimed again: %s\n", nym, word);
}

/* The locale no longer entered on the server, and shown so. */
void show_left(const std::string &name) {
    op_on_ui([&] {
        pthing *l = find_locale(name.c_str());
        if (l && (l->flags & PT_PRESENT)) close_presence(l);
    });
}

/* Enters the locale again and makes it what the server now lists (a
   locale the server no longer holds is forgotten by the search). One the
   server refuses is shown as left; one whose answer did not come stays
   entered for the next rejoin. */
void enter_again(const char *me, const std::string &name) {
    char word[NAME_LEN];
    vorn_enter_locale(me, name.c_str(), word);
    bool goes_on = !word[0] || strcmp(word, "present") == 0 || strcmp(word, "loc_not_found") == 0;
    if (goes_on) step_sync_locale(me, name.c_str(), word);
    if (!word[0]) return;
    log_appendf("rejoin: %s not entered again: %s\n", name.c_str(), word);
    if (!goes_on && strcmp(word, "timeout") != 0) show_left(name);
}

} // namespace

void rejoin_op(op_request *) {
    rejoin_view v = view_now();
    log_appendf("rejoin: %s enters %d locale(s) again\n", v.me, static_cast<int>(v.entered.size()));
    for (const std::string &n : v.others) claim(n.c_str(), v.claim_at);
    if (v.me[0] && v.entered.empty()) claim(v.me, v.claim_at);
    if (v.me[0])
        for (const std::string &name : v.entered) enter_again(v.me, name);
    op_on_ui([] { start_settling(); });
}
