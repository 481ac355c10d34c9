/* Popup commands of the desktop objects. */
#include "popup_win32.h"

#include "node/economy/pthing.h"
#include "node/economy/records.h"
#include "node_ids.h"
#include "ops.h"

static void locale_enter(pthing *p) {
    op_request req = {};
    req.locale = static_cast<locale_rec *>(p->data);
    start_op(enter_locale_op, req);
}

static void locale_leave(pthing *p) {
    op_request req = {};
    req.locale = static_cast<locale_rec *>(p->data);
    start_op(leave_locale_op, req);
}

struct popup_command {
    uint32_t kind;
    int id;
    void (*run)(pthing *p);
};

static const popup_command popup_commands[] = {
    {PT_LOCALE, IDM_L_ENTER, locale_enter},
    {PT_LOCALE, IDM_L_LEAVE, locale_leave},
};

bool object_command(pthing *p, int id) {
    for (const popup_command &c : popup_commands)
        if (c.kind == p->kind && c.id == id) {
            c.run(p);
            return true;
        }
    return false;
}
