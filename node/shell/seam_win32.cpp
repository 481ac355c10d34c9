/*
 * The seam's way between the workers and this thread, and its dialogs:
 * a worker's call or done kind is carried by a synchronous message to the
 * main window, and each dialog the work asks for opens here.
 */
#include <cstdio>

#include "dialogs_win32.h"
#include "drop_win32.h"
#include "node/economy/records.h"
#include "node/economy/settings.h"
#include "node/seam.h"
#include "node/desktop/dialogs.h"
#include "node_ids.h"
#include "shell_win32.h"

std::atomic<bool> node_closing{false};

/* The message number of each done kind, in the kinds' order. */
static const UINT done_messages[DONE_KINDS] = {
    MSG_LOCALE_MADE,  MSG_LOCALE_ENTERED, MSG_LOCALE_LEFT, MSG_LOCALE_ERASED,
    MSG_COIN_ADDED,   MSG_NYM_SWITCHED,   MSG_OPEN_TALK,   MSG_COIN_MOVE,
};

UINT done_message(done_kind kind) { return done_messages[kind]; }

bool done_kind_of(UINT msg, done_kind *kind) {
    for (int k = 0; k < DONE_KINDS; k++)
        if (done_messages[k] == msg) {
            *kind = static_cast<done_kind>(k);
            return true;
        }
    return false;
}

bool op_done(done_kind kind, op_request *req) {
    if (node_closing || !nui.main) return false;
    SendMessageA(nui.main, done_message(kind), 0, reinterpret_cast<LPARAM>(req));
    return true;
}

void op_on_ui(const std::function<void()> &fn) {
    if (node_closing || !nui.main) return;
    SendMessageA(nui.main, MSG_UI_CALL, 0, reinterpret_cast<LPARAM>(&fn));
}

HANDLE ops_idle_event() {
    static HANDLE idle = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    return idle;
}

void ui_ops_idle() { SetEvent(ops_idle_event()); }

/* ---- Dialogs --------------------------------------------------------------------- */

bool ui_get_string(const char *prompt, char *out) { return get_string(prompt, out); }
locale_rec *ui_select_locale(const char *prompt, Llist *locales) { return select_locale(prompt, locales); }
void ui_choose_coins(const char *title, Llist *source, Llist *&chosen) { select_coins(title, source, chosen); }
bool ui_get_mint_params(Llist *denoms, mint_params *out) { return get_mint_params(denoms, out); }

bool ui_select_host(const char *title, const char *current, char *out) {
    return select_host(title, current, dlg_default_hosts, DLG_DEFAULT_HOSTS, out);
}

/* The issuer's words were asked for on the worker; the list shows them. */
void ui_show_verify(const char *title, Llist *coins, const std::vector<std::string> &words) {
    size_t at = 0;
    show_verify(title, coins, [&](coin_rec *, char *result) {
        name_copy(result, at < words.size() ? words[at].c_str() : "");
        at++;
    });
}

void ui_show_coins(const char *title, Llist *coins) { show_coins(title, coins); }

void ui_show_rep(const char *subject, const char *const f[6]) {
    show_rep({subject, f[0], f[1], f[2], f[3], f[4], f[5], settings.rep_server});
}

/* The pick runs here; the report's worker waits for its end. */
bool ui_start_pick() { return !node_closing && nui.main && SendMessageA(nui.main, MSG_SHOW_TOTAL, 0, 0) != 0; }
