/*
 * The choosers: a text, a locale, a nym, coins, the mint parameters and
 * the server host; and the one dialog procedure every dialog of the node
 * runs through.
 */
#include "dialogs_win32.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "node/desktop/errors.h"
#include "node_ids.h"
#include "shell_win32.h"

/* ---- The dialog procedure ------------------------------------------------ */

static INT_PTR CALLBACK dlg_proc(HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam) {
    // Null until WM_INITDIALOG has stored it. Windows sends some messages before that one, which
    // is why WM_COMMAND tests def first.
    dlg_def *def = reinterpret_cast<dlg_def *>(GetWindowLongPtrA(dlg, DWLP_USER));
    switch (msg) {
    case WM_INITDIALOG:
        SetWindowLongPtrA(dlg, DWLP_USER, lparam);
        def = reinterpret_cast<dlg_def *>(lparam);
        if (def->init) {
            /* An init that moved the focus into the dialog keeps it there. */
            HWND before = GetFocus();
            def->init(dlg, def->state);
            HWND after = GetFocus();
            if (after != before && IsChild(dlg, after)) return FALSE;
        }
        // TRUE lets Windows put the focus on the first control; FALSE above leaves it where init
        // set it.
        return TRUE;
    case WM_COMMAND:
        if (def && def->command) def->command(dlg, LOWORD(wparam), HIWORD(wparam), def->state);
        return TRUE;
    default: return FALSE;
    }
}

// The call returns only after EndDialog, so def and the state it points to may live on the
// caller's stack. Failure to open gives -1 or 0, so callers that use the result compare it with 1.
INT_PTR run_dialog(const char *tmpl, dlg_def *def) {
    return DialogBoxParamA(GetModuleHandleA(nullptr), tmpl, nui.main, dlg_proc, reinterpret_cast<LPARAM>(def));
}

// The buffer is emptied first, so it holds a valid string even when the control has no text or
// cannot be read. Longer text is cut to size - 1 characters.
void dlg_text(HWND dlg, int id, char *buf, size_t size) {
    buf[0] = '\0';
    GetDlgItemTextA(dlg, id, buf, static_cast<int>(size));
}

void list_add(HWND dlg, int id, const char *line) {
    SendDlgItemMessageA(dlg, id, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
}

/* ---- A text ---------------------------------------------------------------- */

struct string_state {
    const char *prompt;
    char *out;
};

static void string_init(HWND dlg, void *state) {
    SetDlgItemTextA(dlg, IDC_GS_PROMPT, static_cast<string_state *>(state)->prompt);
}

// Only OK writes to out; Cancel leaves the caller's buffer as it was. Blank input still ends with
// 1 and gives an empty string, so a caller that needs a name must test the first character.
// IDCANCEL is what Esc and the close box send.
static void string_command(HWND dlg, int id, int, void *state) {
    if (id == IDC_GS_OK) {
        char *out = static_cast<string_state *>(state)->out;
        dlg_text(dlg, IDC_GS_EDIT, out, NAME_LEN);
        trim_blanks(out);
        EndDialog(dlg, 1);
    } else if (id == IDC_GS_CANCEL || id == IDCANCEL) EndDialog(dlg, 0);
}

bool get_string(const char *prompt, char *out) {
    string_state s = {prompt, out};
    dlg_def def = {string_init, string_command, &s};
    return run_dialog("GETSTRING", &def) == 1;
}

/* ---- One record of a list ------------------------------------------------ */

/* The controls of a one-record chooser. */
struct pick_ids {
    int prompt, list, ok, cancel;
};

/* The records a chooser showed, line by line, with their identities: a
   notice may change the list while the dialog is open, so a line is the
   record it showed or nothing, never the record now at its place. */
using shown_lines = std::vector<std::pair<void *, uint64_t>>;

// Lives on pick_record's stack while the dialog is open. The entry of shown at index i belongs to
// line i of the list control; chosen stays null until OK finds a record that is still held.
struct pick_state {
    pick_ids ids;
    const char *prompt;
    Llist *records;
    const char *(*name_of)(void *record);
    uint64_t (*id_of)(void *record);
    void *chosen;
    shown_lines shown;
};

static const char *locale_name(void *data) { return static_cast<locale_rec *>(data)->name; }
static const char *nym_name(void *data) { return static_cast<nym_rec *>(data)->name; }
static uint64_t locale_id(void *data) { return static_cast<locale_rec *>(data)->id; }
// Nyms give the same number every time, so for them the check in pick_command rests on the pointer
// still being in the list.
static uint64_t nym_id(void *) { return 0; }

static void pick_init(HWND dlg, void *state) {
    pick_state *s = static_cast<pick_state *>(state);
    SetDlgItemTextA(dlg, s->ids.prompt, s->prompt);
    llist_each(s->records, [&](void *data) {
        // The line and its entry in shown are added together, so their indexes agree as long as
        // the list control keeps the order of insertion and does not sort.
        list_add(dlg, s->ids.list, s->name_of(data));
        s->shown.emplace_back(data, s->id_of(data));
    });
    // The first line starts out selected, so pressing OK at once takes the first record. An empty
    // list has no selection.
    SendDlgItemMessageA(dlg, s->ids.list, LB_SETCURSEL, 0, 0);
}

static void pick_command(HWND dlg, int id, int, void *state) {
    pick_state *s = static_cast<pick_state *>(state);
    if (id == s->ids.ok) {
        LRESULT at = SendDlgItemMessageA(dlg, s->ids.list, LB_GETCURSEL, 0, 0);
        s->chosen = nullptr;
        // LB_GETCURSEL gives LB_ERR, which is -1, when no line is selected; chosen then stays
        // null.
        if (at >= 0 && static_cast<size_t>(at) < s->shown.size()) {
            auto line = s->shown[static_cast<size_t>(at)];
            // The order matters: the pointer is looked up in the list before id_of reads through
            // it, since a record gone from the list may no longer exist. The identity then tells
            // the record shown from a newer one at the same address.
            bool held = s->records && llist_linkof(s->records, line.first) && s->id_of(line.first) == line.second;
            if (held) s->chosen = line.first;
            else log_appendf("The chosen line is gone from the list; nothing chosen\n");
        }
        // The dialog closes even when the record is gone; pick_record ignores this result and
        // returns chosen, so the caller sees null just as on Cancel.
        EndDialog(dlg, 1);
    } else if (id == s->ids.cancel || id == IDCANCEL) EndDialog(dlg, 0);
}

static void *pick_record(const char *tmpl, pick_ids ids, const char *prompt, Llist *records,
                         const char *(*name_of)(void *), uint64_t (*id_of)(void *)) {
    pick_state s = {ids, prompt, records, name_of, id_of, nullptr, {}};
    dlg_def def = {pick_init, pick_command, &s};
    run_dialog(tmpl, &def);
    return s.chosen;
}

locale_rec *select_locale(const char *prompt, Llist *locales) {
    pick_ids ids = {IDC_LS_PROMPT, IDC_LS_LIST, IDC_LS_OK, IDC_LS_CANCEL};
    return static_cast<locale_rec *>(pick_record("LOCALESELECT", ids, prompt, locales, locale_name, locale_id));
}

nym_rec *select_nym(const char *prompt, Llist *nyms) {
    pick_ids ids = {IDC_IS_PROMPT, IDC_IS_LIST, IDC_IS_OK, IDC_IS_CANCEL};
    return static_cast<nym_rec *>(pick_record("IDENTITYSELECT", ids, prompt, nyms, nym_name, nym_id));
}

/* ---- Coins ------------------------------------------------------------------- */

struct coins_state {
    const char *prompt;
    Llist *source;
    Llist **result;
    shown_lines shown;
};

/* A coin on its way to a locale is not offered: it cannot go elsewhere
   until the server has answered. */
static void coins_init(HWND dlg, void *state) {
    coins_state *s = static_cast<coins_state *>(state);
    SetDlgItemTextA(dlg, IDC_CS_PROMPT, s->prompt);
    llist_each(s->source, [&](void *data) {
        coin_rec *c = static_cast<coin_rec *>(data);
        if (c->in_flight) return;
        char line[2 * NAME_LEN];
        dlg_coin_line(c, line, sizeof line);
        list_add(dlg, IDC_CS_LIST, line);
        s->shown.emplace_back(c, c->id);
    });
    // LB_SETSEL works on a multiple-selection list; here it selects the first line.
    SendDlgItemMessageA(dlg, IDC_CS_LIST, LB_SETSEL, TRUE, 0);
}

/* The selected lines come in ascending order, which is the source's. */
static void coins_take(HWND dlg, coins_state *s) {
    HWND list = GetDlgItem(dlg, IDC_CS_LIST);
    int n = static_cast<int>(SendMessageA(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n && static_cast<size_t>(i) < s->shown.size(); i++) {
        // LB_GETSEL is positive for a selected line, 0 for an unselected one and -1 on error.
        if (SendMessageA(list, LB_GETSEL, i, 0) <= 0) continue;
        auto line = s->shown[static_cast<size_t>(i)];
        coin_rec *c = static_cast<coin_rec *>(line.first);
        // The coin is read only after it is found in the source. in_flight is tested again because
        // it may have been set since coins_init filled the list.
        if (s->source && llist_linkof(s->source, c) && c->id == line.second && !c->in_flight)
            list_put(*s->result, c);
        else log_appendf("A chosen coin is gone from the list or on its way; left out\n");
    }
}

static void coins_command(HWND dlg, int id, int, void *state) {
    if (id == IDC_CS_OK) {
        coins_take(dlg, static_cast<coins_state *>(state));
        EndDialog(dlg, 1);
    } else if (id == IDC_CS_CANCEL || id == IDCANCEL) EndDialog(dlg, 0);
}

// The state holds the address of the caller's pointer, so a list made by list_put in coins_take
// ends up in result. With nothing taken, result keeps its value, which may be null; the caller
// frees or hands on the list.
void select_coins(const char *prompt, Llist *source, Llist *&result) {
    coins_state s = {prompt, source, &result, {}};
    dlg_def def = {coins_init, coins_command, &s};
    run_dialog("COINSELECT", &def);
}

/* ---- Mint parameters -------------------------------------------------------- */

struct mint_state {
    Llist *denoms;
    mint_params *out;
    bool ok;
};

static void mint_init(HWND dlg, void *state) {
    mint_state *s = static_cast<mint_state *>(state);
    llist_each(s->denoms, [&](void *data) {
        char line[2 * NAME_LEN + 4];
        dlg_denom_line(static_cast<denom_rec *>(data), line, sizeof line);
        list_add(dlg, IDC_MP_LIST, line);
    });
    SendDlgItemMessageA(dlg, IDC_MP_LIST, LB_SETCURSEL, 0, 0);
    SetDlgItemTextA(dlg, IDC_MP_VALUE, "1.00");
    SetDlgItemTextA(dlg, IDC_MP_REPEAT, "1");
}

/* Why Make Coins refused, in words: the denomination (none made yet, or
   none chosen) or the value. */
static const char *mint_refusal(Llist *denoms, int at) {
    // Mirrors the test for no_denom in mint_command. With 3 denominations, places 0 to 2 are
    // valid, and -1 means that no line is selected; what remains is blamed on the value.
    int count = list_count(denoms);
    if (count == 0) return "There is no denomination to make coins of: use Coin / Design first.";
    if (at < 0 || at >= count) return "Choose the denomination of the coins.";
    return "The value must be a positive number.";
}

static void mint_command(HWND dlg, int id, int, void *state) {
    mint_state *s = static_cast<mint_state *>(state);
    if (id == IDC_MP_OK) {
        char value[NAME_LEN], repeat[NAME_LEN];
        dlg_text(dlg, IDC_MP_VALUE, value, sizeof value);
        dlg_text(dlg, IDC_MP_REPEAT, repeat, sizeof repeat);
        int at = static_cast<int>(SendDlgItemMessageA(dlg, IDC_MP_LIST, LB_GETCURSEL, 0, 0));
        // Set anew at each press of OK, so a refused entry followed by Cancel leaves false for
        // get_mint_params to return.
        s->ok = mint_params_read(s->denoms, at, value, repeat, s->out);
        if (!s->ok) {
            /* A refused entry says why and keeps what was typed: the focus
               goes to the field at fault, the denomination list or the value. */
            bool no_denom = at < 0 || at >= list_count(s->denoms);
            MessageBoxA(dlg, mint_refusal(s->denoms, at), "Make Coins", MB_OK | MB_ICONWARNING);
            // With TRUE as its last parameter WM_NEXTDLGCTL takes a window handle. Unlike a bare
            // SetFocus, it also keeps the dialog's default button and the selection of edit text
            // right.
            SendMessageA(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dlg, no_denom ? IDC_MP_LIST : IDC_MP_VALUE)),
                         TRUE);
            // Returning without EndDialog keeps the dialog open for another try.
            return;
        }
        EndDialog(dlg, 1);
    } else if (id == IDC_MP_CANCEL || id == IDCANCEL) EndDialog(dlg, 0);
}

// The answer is s.ok, not the dialog's result: it starts false, so Cancel and a dialog that failed
// to open both give false.
bool get_mint_params(Llist *denoms, mint_params *out) {
    mint_state s = {denoms, out, false};
    dlg_def def = {mint_init, mint_command, &s};
    run_dialog("GETMINTPARAMS", &def);
    return s.ok;
}

/* ---- Server host -------------------------------------------------------------- */

struct host_state {
    const char *current;
    const char *const *hosts;
    int count;
    char *out;
};

static void host_init(HWND dlg, void *state) {
    host_state *s = static_cast<host_state *>(state);
    for (int i = 0; i < s->count; i++)
        SendDlgItemMessageA(dlg, IDC_NS_COMBO, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s->hosts[i]));
    // The current host is set as the combo box's text, not selected as a line, so it shows even
    // when it is not among the hosts offered.
    SetDlgItemTextA(dlg, IDC_NS_COMBO, s->current);
}

static void host_command(HWND dlg, int id, int, void *state) {
    if (id == IDC_NS_OK) {
        // The text is passed on as it stands, without the trimming get_string does, and an empty
        // box also counts as OK.
        dlg_text(dlg, IDC_NS_COMBO, static_cast<host_state *>(state)->out, NAME_LEN);
        EndDialog(dlg, 1);
    } else if (id == IDC_NS_CANCEL || id == IDCANCEL) EndDialog(dlg, 0);
}

// Only OK ends with 1; on Cancel or failure out is not written.
bool select_host(const char *, const char *current, const char *const *hosts, int count, char *out) {
    host_state s = {current, hosts, count, out};
    dlg_def def = {host_init, host_command, &s};
    return run_dialog("NAMESELECT", &def) == 1;
}
