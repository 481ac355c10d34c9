/*
 * The viewers: the verify list, a list of coins with their total, the
 * about box, the help text and the figures of a reputation check.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "node/seam.h"
#include "dialogs_win32.h"
#include "node_ids.h"

/* Ends a viewer with its one button, or with Escape and the close box. */
static void close_on(HWND dlg, int id, int ok) {
    if (id == ok || id == IDCANCEL) EndDialog(dlg, 1);
}

/* ---- Verify ---------------------------------------------------------------- */

struct verify_state {
    const char *title;
    Llist *coins;
    const coin_verifier *verify;
};

/* Each coin is asked of its issuer before the dialog shows, so the
   worker that opened it waits here, not the user interface. */
static void verify_init(HWND dlg, void *state) {
    verify_state *s = static_cast<verify_state *>(state);
    SetDlgItemTextA(dlg, IDC_VF_TITLE, s->title);
    list_add(dlg, IDC_VF_LIST, DLG_VERIFY_HEADER);
    llist_each(s->coins, [&](void *data) {
        coin_rec *c = static_cast<coin_rec *>(data);
        char word[NAME_LEN] = "", line[3 * NAME_LEN];
        (*s->verify)(c, word);
        dlg_verify_line(dlg_verify_status(word), c, line, sizeof line);
        list_add(dlg, IDC_VF_LIST, line);
    });
}

static void verify_command(HWND dlg, int id, int, void *) { close_on(dlg, id, IDC_VF_OK); }

void show_verify(const char *title, Llist *coins, const coin_verifier &verify) {
    verify_state s = {title, coins, &verify};
    dlg_def def = {verify_init, verify_command, &s};
    run_dialog("VERIFY", &def);
}

/* ---- Coins and their total ---------------------------------------------------- */

struct show_state {
    const char *title;
    Llist *coins;
};

static void show_init(HWND dlg, void *state) {
    show_state *s = static_cast<show_state *>(state);
    SetDlgItemTextA(dlg, IDC_SC_TITLE, s->title);
    list_add(dlg, IDC_SC_LIST, DLG_SHOW_HEADER);
    llist_each(s->coins, [&](void *data) {
        char line[3 * NAME_LEN];
        dlg_show_line(static_cast<coin_rec *>(data), line, sizeof line);
        list_add(dlg, IDC_SC_LIST, line);
    });
    char total[64];
    dlg_total_text(s->coins, total, sizeof total);
    SetDlgItemTextA(dlg, IDC_SC_TOTAL, total);
}

static void show_command(HWND dlg, int id, int, void *) { close_on(dlg, id, IDC_SC_OK); }

void show_coins(const char *title, Llist *coins) {
    show_state s = {title, coins};
    dlg_def def = {show_init, show_command, &s};
    run_dialog("SHOWCOINS", &def);
}

/* ---- About ---------------------------------------------------------------------- */

/* The program's version as its version resource gives it. */
static bool program_version(double *version) {
    HMODULE self = GetModuleHandleA(nullptr);
    HRSRC r = FindResourceA(self, MAKEINTRESOURCEA(VS_VERSION_INFO), MAKEINTRESOURCEA(16) /* RT_VERSION */);
    HGLOBAL g = r ? LoadResource(self, r) : nullptr;
    const void *bytes = g ? LockResource(g) : nullptr;
    return bytes && dlg_version_read(bytes, SizeofResource(self, r), version);
}

static void about_init(HWND dlg, void *) {
    double version;
    if (!program_version(&version)) return;
    char line[64];
    snprintf(line, sizeof line, "VORN - Version %.2f", version);
    SetDlgItemTextA(dlg, IDC_AB_VERSION, line);
}

static void about_command(HWND dlg, int id, int, void *) { close_on(dlg, id, IDC_AB_OK); }

void show_about() {
    dlg_def def = {about_init, about_command, nullptr};
    run_dialog("ABOUTBOX", &def);
}

/* ---- Help ------------------------------------------------------------------------- */

/* The help file in the current directory (where the node started), else
   the one installed beside the program. */
static bool help_text(std::string *text) {
    if (dlg_help_text("tesk_help.txt", text)) return true;
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    if (n == 0 || n >= sizeof path) return false;
    char *slash = strrchr(path, '\\');
    if (!slash || static_cast<size_t>(slash + 1 - path) + sizeof "tesk_help.txt" > sizeof path) return false;
    strcpy(slash + 1, "tesk_help.txt");
    return dlg_help_text(path, text);
}

/* The text opens at its top with nothing selected: the focus is put in
   it directly, since the dialog's own first focus would select it all and
   scroll to its end. */
static void help_init(HWND dlg, void *) {
    SetWindowTextA(dlg, "Help");
    std::string text;
    if (!help_text(&text)) {
        error_box("can't open help file");
        return;
    }
    SetDlgItemTextA(dlg, IDC_HB_TEXT, text.c_str());
    SetFocus(GetDlgItem(dlg, IDC_HB_TEXT));
}

static void help_command(HWND dlg, int id, int, void *) { close_on(dlg, id, IDC_HB_OK); }

void show_help() {
    dlg_def def = {help_init, help_command, nullptr};
    run_dialog("HELPBOX", &def);
}

/* ---- Reputation figures ------------------------------------------------------------- */

/* The headers above the values are a label, whose tabs stop every eight
   average characters of its font; an edit control's tab stops count in
   quarters of its own character width, which is measured differently.
   The values' stops are set to where the label's fall, so each value
   stands under its header at any font and scale. */
static void tabs_as_label(HWND edit, int count) {
    HDC dc = GetDC(edit);
    if (!dc) return;
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(edit, WM_GETFONT, 0, 0)));
    TEXTMETRICA tm;
    GetTextMetricsA(dc, &tm);
    SIZE abc;
    const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    GetTextExtentPoint32A(dc, letters, 52, &abc);
    SelectObject(dc, old);
    ReleaseDC(edit, dc);
    int unit = (abc.cx / 26 + 1) / 2; /* the edit's character width */
    if (unit <= 0 || count > 16) return;
    int stops[16];
    for (int i = 0; i < count; i++) stops[i] = MulDiv((i + 1) * 8 * tm.tmAveCharWidth, 4, unit);
    SendMessageA(edit, EM_SETTABSTOPS, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(stops));
    SendMessageA(edit, EM_SETMARGINS, EC_LEFTMARGIN, 0); /* the first value at the label's left, as the others */
}

static void rep_init(HWND dlg, void *state) {
    const rep_figures *f = static_cast<const rep_figures *>(state);
    SetDlgItemTextA(dlg, IDC_SR_SERVER, f->server);
    SetDlgItemTextA(dlg, IDC_SR_SUBJECT, f->subject);
    tabs_as_label(GetDlgItem(dlg, IDC_SR_VALUES), 5);
    char line[6 * NAME_LEN + 8];
    snprintf(line, sizeof line, "%s\t%s\t%s\t%s\t%s\t%s", f->good_rcvd, f->bad_rcvd, f->good_sent, f->bad_sent,
             f->good_value, f->bad_value);
    SetDlgItemTextA(dlg, IDC_SR_VALUES, line);
}

static void rep_command(HWND dlg, int id, int, void *) { close_on(dlg, id, IDC_SR_OK); }

void show_rep(const rep_figures &f) {
    dlg_def def = {rep_init, rep_command, const_cast<rep_figures *>(&f)};
    run_dialog("SHOWREP", &def);
}
