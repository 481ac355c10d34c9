/*
 * The settings dialogs (the reputation-server role, the denominations)
 * and the three file choosers of the node data file and the spool
 * directory.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dialogs_win32.h"
#include "node/economy/mint.h"
#include "node_ids.h"
#include "node/desktop/nodefile.h"
#include "node/desktop/objects.h"
#include "objects_win32.h"
#include "shell_win32.h"

/* ---- Reputation server ------------------------------------------------------- */

static void rep_server_init(HWND dlg, void *state) {
    rep_config *cfg = static_cast<rep_config *>(state);
    char caption[64];
    rep_config_caption(*cfg->running, caption, sizeof caption);
    SetWindowTextA(dlg, caption);
    SetDlgItemTextA(dlg, IDC_VA_NAME, cfg->name);
    SetDlgItemTextA(dlg, IDC_VA_SPOOL, cfg->spool);
    // The button names what a press will do, not the present state: a running server shows "Stop".
    SetDlgItemTextA(dlg, IDC_VA_START, *cfg->running ? "Stop" : "Start");
}

/* Name and directory as typed, checked and stored; a refused entry keeps
   the dialog open with the focus on the field at fault. */
static bool rep_server_store(HWND dlg, rep_config *cfg, rep_press press) {
    char name[NAME_LEN], spool[NAME_LEN];
    dlg_text(dlg, IDC_VA_NAME, name, sizeof name);
    dlg_text(dlg, IDC_VA_SPOOL, spool, sizeof spool);
    rep_field bad = rep_config_store(cfg, press, name, spool);
    if (bad == REP_FIELD_NONE) return true;
    HWND field = GetDlgItem(dlg, bad == REP_FIELD_NAME ? IDC_VA_NAME : IDC_VA_SPOOL);
    // With TRUE, WM_NEXTDLGCTL takes the control's handle. Unlike a bare SetFocus, it also keeps
    // the dialog manager's default button in step.
    SendMessageA(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(field), TRUE);
    return false;
}

// The chosen directory goes only into the edit control; it reaches cfg when Start or OK runs
// rep_server_store. A cancelled choice leaves the field as it was.
static void rep_server_browse(HWND dlg) {
    char dir[NAME_LEN];
    if (choose_spool_dir(dir)) SetDlgItemTextA(dlg, IDC_VA_SPOOL, dir);
}

static void rep_server_command(HWND dlg, int id, int, void *state) {
    rep_config *cfg = static_cast<rep_config *>(state);
    switch (id) {
    case IDC_VA_START: {
        bool stored = rep_server_store(dlg, cfg, REP_PRESS_START_STOP);
        // Runs after a refused entry too: rep_config_toggle is told the outcome through stored,
        // and what it returns becomes the button's text.
        SetDlgItemTextA(dlg, IDC_VA_START, rep_config_toggle(cfg, stored));
        break;
    }
    case IDC_VA_OK:
        if (rep_server_store(dlg, cfg, REP_PRESS_OK)) EndDialog(dlg, 1);
        break;
    case IDC_VA_BROWSE: rep_server_browse(dlg); break;
    // Closes without reading the fields. Nothing here takes back what an earlier press of Start
    // did.
    case IDC_VA_CANCEL:
    case IDCANCEL: EndDialog(dlg, 0); break;
    default: break;
    }
}

void config_rep_server(rep_config *cfg) {
    // def and the cfg it points to are used by the handlers while the dialog is up, so both must
    // outlive run_dialog.
    dlg_def def = {rep_server_init, rep_server_command, cfg};
    run_dialog("VANTRY", &def);
}

/* ---- Denominations ------------------------------------------------------------ */

/* The combo box's entries are the denomination list in its order. */
static denom_rec *denom_at(int at) {
    // The sign is tested before the cast: the combo box reports no selection as -1, which as
    // unsigned would be 4294967295. That case gives null, like an empty list.
    Llink *k = at >= 0 && denom_list ? llist_nth(denom_list, static_cast<unsigned>(at)) : nullptr;
    return k ? static_cast<denom_rec *>(k->data) : nullptr;
}

// Finds the record by its address, not by its names, and gives -1 when it is not in the list.
static int denom_index(const denom_rec *d) {
    int at = 0, found = -1;
    llist_each(denom_list, [&](void *data) {
        if (data == d) found = at;
        at++;
    });
    return found;
}

static void denom_show(HWND dlg, const denom_rec *d) {
    char serial[16] = "", rate[64] = "";
    if (d) {
        snprintf(serial, sizeof serial, "%d", static_cast<int>(d->serial));
        snprintf(rate, sizeof rate, "%f", d->exrate);
    }
    SetDlgItemTextA(dlg, IDC_DN_NAME, d ? d->name : "");
    SetDlgItemTextA(dlg, IDC_DN_ISSUER, d ? d->issuer : "");
    SetDlgItemTextA(dlg, IDC_DN_SERIAL, serial);
    SetDlgItemTextA(dlg, IDC_DN_RATE, rate);
}

// CB_SETCURSEL sends no CBN_SELCHANGE, so the fields must be filled here as well.
static void denom_select(HWND dlg, int at) {
    SendDlgItemMessageA(dlg, IDC_DN_COMBO, CB_SETCURSEL, at, 0);
    denom_show(dlg, denom_at(at));
}

static int denom_selected(HWND dlg) {
    return static_cast<int>(SendDlgItemMessageA(dlg, IDC_DN_COMBO, CB_GETCURSEL, 0, 0));
}

// Adds the line for d by the message given: CB_INSERTSTRING puts it at index at, while
// CB_ADDSTRING makes no use of at. The combo box must not sort its entries, or its indexes would
// no longer match denom_list.
static void denom_entry(HWND dlg, UINT msg, int at, const denom_rec *d) {
    char line[2 * NAME_LEN + 8];
    dlg_denom_entry(d, line, sizeof line);
    SendDlgItemMessageA(dlg, IDC_DN_COMBO, msg, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(line));
}

static void denom_init(HWND dlg, void *) {
    llist_each(denom_list, [&](void *data) { denom_entry(dlg, CB_ADDSTRING, 0, static_cast<denom_rec *>(data)); });
    if (list_count(denom_list) > 0) denom_select(dlg, 0);
}

struct denom_fields {
    char name[NAME_LEN], issuer[NAME_LEN];
    double rate;
};

/* False, with its box, when the rate is refused: nothing changes then. */
static bool denom_read(HWND dlg, denom_fields *f) {
    char rate[NAME_LEN];
    dlg_text(dlg, IDC_DN_NAME, f->name, sizeof f->name);
    dlg_text(dlg, IDC_DN_ISSUER, f->issuer, sizeof f->issuer);
    dlg_text(dlg, IDC_DN_RATE, rate, sizeof rate);
    // A null result means the rate was accepted; otherwise it is the text for the box.
    const char *refused = dlg_rate_read(rate, &f->rate);
    if (refused) error_box(refused);
    return !refused;
}

static void denom_new(HWND dlg) {
    denom_fields f;
    if (!denom_read(dlg, &f)) return;
    // get_denom may hand back a record already in the list, and only the count tells. With 3
    // before and 4 after, an entry is added; with 3 after, the existing one is just selected.
    int before = list_count(denom_list);
    denom_rec *d = get_denom(f.issuer, f.name, f.rate);
    if (!d) return;
    if (list_count(denom_list) > before) denom_entry(dlg, CB_ADDSTRING, 0, d);
    denom_select(dlg, denom_index(d));
}

static void denom_delete(HWND dlg) {
    // The index is taken before the record goes, because the combo entry is deleted by it and d
    // must not be used after forget_denom.
    int at = denom_selected(dlg);
    denom_rec *d = denom_at(at);
    if (!d) return;
    forget_denom(d);
    SendDlgItemMessageA(dlg, IDC_DN_COMBO, CB_DELETESTRING, static_cast<WPARAM>(at), 0);
    // Deleting the selected entry leaves the combo box with no selection, so a neighbour is
    // chosen: after entry 2 goes, entry 1; after entry 0 goes, the new entry 0. An emptied list
    // blanks the fields.
    if (list_count(denom_list) == 0) denom_show(dlg, nullptr);
    else denom_select(dlg, at > 0 ? at - 1 : 0);
}

static void denom_change(HWND dlg) {
    int at = denom_selected(dlg);
    denom_rec *d = denom_at(at);
    if (!d) return;
    denom_fields f;
    if (!denom_read(dlg, &f)) return;
    change_denom(d, f.name, f.issuer, f.rate);
    // A combo box has no message to change an entry's text, so the line is deleted and put back at
    // the same index, which keeps the list's order. The deletion drops the selection, hence the
    // CB_SETCURSEL.
    SendDlgItemMessageA(dlg, IDC_DN_COMBO, CB_DELETESTRING, static_cast<WPARAM>(at), 0);
    denom_entry(dlg, CB_INSERTSTRING, at, d);
    SendDlgItemMessageA(dlg, IDC_DN_COMBO, CB_SETCURSEL, at, 0);
}

static void denom_command(HWND dlg, int id, int code, void *) {
    switch (id) {
    case IDC_DN_COMBO:
        if (code == CBN_SELCHANGE) denom_show(dlg, denom_at(denom_selected(dlg)));
        break;
    case IDC_DN_NEW: denom_new(dlg); break;
    case IDC_DN_DELETE: denom_delete(dlg); break;
    case IDC_DN_CHANGE: denom_change(dlg); break;
    // New, Delete and Change act at once, so there is nothing to confirm or undo, and both ways
    // out are alike.
    case IDC_DN_DONE:
    case IDCANCEL: EndDialog(dlg, 1); break;
    default: break;
    }
}

void edit_denominations() {
    dlg_def def = {denom_init, denom_command, nullptr};
    run_dialog("DENOMINATIONS", &def);
}

/* ---- File choosers ------------------------------------------------------------- */

/* The shared settings made with the main window, with buffers of this
   call's own so choosers on two threads never share one. */
struct file_choice {
    OPENFILENAMEA ofn;
    char file[1024];
    char title[1024];
};

// Fills fc in place. ofn points into fc's own buffers, so a prepared file_choice must not be
// copied: the copy's ofn would still point at the first one's buffers.
static void file_choice_prepare(file_choice *fc, const char *proposed) {
    fc->ofn = nui.ofn;
    fc->ofn.lStructSize = sizeof fc->ofn;
    fc->ofn.hwndOwner = nui.main;
    // A filter is pairs of label and pattern, ended by an empty string: the written \0 closes the
    // pattern and the literal's own terminator ends the list.
    if (!fc->ofn.lpstrFilter) fc->ofn.lpstrFilter = "VORN Data Files (*.VORNC)\0*.vornc\0";
    if (!fc->ofn.lpstrDefExt) fc->ofn.lpstrDefExt = "vornc";
    snprintf(fc->file, sizeof fc->file, "%s", proposed);
    fc->title[0] = '\0';
    fc->ofn.lpstrFile = fc->file;
    fc->ofn.nMaxFile = sizeof fc->file;
    fc->ofn.lpstrFileTitle = fc->title;
    fc->ofn.nMaxFileTitle = sizeof fc->title;
}

/* The system dialog may change the current directory: the node's files
   are named relative to the one it started in. */
static void back_to_start_dir() {
    // An empty node_data_dir means there is no directory to go back to.
    if (node_data_dir[0]) SetCurrentDirectoryA(node_data_dir);
}

bool choose_spool_dir(char *dir) {
    file_choice fc;
    // A save dialog wants a file name, so this text stands in for one. Only the folder it would be
    // saved in is kept.
    file_choice_prepare(&fc, "Just the directory");
    fc.ofn.lpstrTitle = "Vantry Spool Directory";
    fc.ofn.Flags = 0;
    bool ok = GetSaveFileNameA(&fc.ofn) != 0;
    // Done before the result is looked at, so a cancelled dialog also restores the directory.
    back_to_start_dir();
    // nFileOffset is where the file name begins in the path. Zero would make the cut below write
    // in front of the buffer.
    if (!ok || fc.ofn.nFileOffset == 0 || fc.ofn.nFileOffset >= sizeof fc.file) return false;
    // The separator before the name becomes the end of the string: in C:\spool\Just the directory
    // the name starts at 9, so index 8 is cut and C:\spool remains.
    fc.file[fc.ofn.nFileOffset - 1] = '\0';
    if (strlen(fc.file) >= NAME_LEN) return false; /* the setting holds 127 characters */
    name_copy(dir, fc.file);
    return true;
}

void save_file_as() {
    file_choice fc;
    file_choice_prepare(&fc, "tesk_data.vornc");
    fc.ofn.Flags = 0;
    bool ok = GetSaveFileNameA(&fc.ofn) != 0;
    back_to_start_dir();
    // The chooser returns a full path, so going back to the start directory does not change which
    // file is meant.
    if (ok) save_data_file(fc.file);
}

void open_file(bool no_settings) {
    file_choice fc;
    file_choice_prepare(&fc, "tesk_data.vornc");
    // OFN_CREATEPROMPT lets the user accept a name that does not exist yet, so load_data_file can
    // be given a path with no file behind it.
    fc.ofn.Flags = OFN_CREATEPROMPT | OFN_HIDEREADONLY;
    bool ok = GetOpenFileNameA(&fc.ofn) != 0;
    back_to_start_dir();
    if (ok) load_data_file(fc.file, no_settings);
}
