/* The operations on nyms: switch and compare; portable. */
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
#include "steps.h"

using namespace op_steps;

// For each locale the desktop shows as entered, the old nym leaves and the new one enters. A
// refusal is reported and the loop goes on; result keeps the last one, so one failure among three
// locales still stops switch_nym_op.
void step_switch_nym(const char *old_nym, const char *new_nym, char *result) {
    if (vorn_offline()) return;
    result[0] = '\0';
    std::vector<std::string> entered;
    // Names are copied out because the records belong to the user-interface thread and may change
    // while this worker waits.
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

/* The name of the request's nym while it is still one of ours. */
static bool own_nym_name(const op_request *req, char *name) {
    bool there = false;
    op_on_ui([&] {
        nym_rec *n = nym_held(req->nym_a, req->nym_a_id);
        // A live record is not enough: it must also be linked in nym_list.
        there = n && llist_linkof(nym_list, n);
        if (there) name_copy(name, n->name);
    });
    return there;
}

void switch_nym_op(op_request *req) {
    char old_nym[NAME_LEN], new_nym[NAME_LEN];
    if (!own_nym_name(req, new_nym)) return;
    current_name(old_nym);
    // Offline, step_switch_nym returns without writing its result, so the error must be empty
    // beforehand for the switch to go ahead.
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
        // Names decide, not record addresses; testing both first keeps null from strcmp.
        same = both && strcmp(a->name, b->name) == 0;
    });
    if (!both) {
        log_append("Compare nyms: a nym is gone\n");
        return;
    }
    info_box(same ? "Nyms are the SAME" : "Nyms are DIFFERENT");
}
