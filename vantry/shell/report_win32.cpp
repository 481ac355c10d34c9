/*
 * The data-entry window: the form over the edit record, browsing the
 * report list, Add, Update, Delete, the database commands and Exit.
 * Each command is one function; the dialog procedure only dispatches.
 */
#include <windows.h>

#include <commdlg.h>

#include <cstdio>
#include <cstring>

#include "common/platform.h"
#include "common/trace.h"
#include "vantry/vantry_ui.h"
#include "shell_win32.h"
#include "vantry/vantry_ids.h"

bool save_button_save();

static const int currency_ids[7] = {0, IDC_CUR_AGGM, IDC_CUR_AGOZ, IDC_CUR_AUGM, IDC_CUR_AUOZ, IDC_CUR_USD, IDC_CUR_EURO};

static void set_text(int id, const char *text) { SetDlgItemTextA(vui.form, id, text); }

static stored_report *current_record() { return vui.current ? stored_at(vui.current) : nullptr; }

/* The form moves onto the record at k. */
static void edit_record_at(Llink *k) {
    vui.current = k;
    report_of(stored_at(k), &vui.edit);
}

void show_status() {
    HWND f = vui.form;
    if (!f) return;
    vui.filling = true;
    char buf[128];
    const plat_time &t = vui.edit.time;
    snprintf(buf, sizeof buf, "%.2d:%.2d:%.2d   %.2d/%.2d/%.2d", t.hour, t.minute, t.second, t.day, t.month, t.year);
    set_text(IDC_DATETIME, buf);
    set_text(IDC_WITNESS, vui.edit.witness);
    set_text(IDC_SUBJECT, vui.edit.subject);
    stored_report *cur = current_record();
    if (cur && cur->witness_nym) {
        snprintf(buf, sizeof buf, "Bal: %.3f", cur->witness_nym->Bal);
        set_text(IDC_BAL, buf);
    }
    snprintf(buf, sizeof buf, "%.8f", vui.edit.value);
    set_text(vui.edit.outcome ? IDC_NGVALUE : IDC_OKVALUE, "");
    set_text(vui.edit.outcome ? IDC_OKVALUE : IDC_NGVALUE, buf);
    for (int c = 1; c <= 6; c++)
        CheckDlgButton(f, currency_ids[c], c == vui.edit.currency ? BST_CHECKED : BST_UNCHECKED);
    show_counts();
    vui.filling = false;
}

void show_counts() {
    if (!vui.form) return;
    char buf[128];
    const struct { int id; const char *format; int value; } counts[] = {
        {IDC_THIS, "THIS: %.1d", vdb.THIS},   {IDC_NYMS, "NYMS: %.1d", vdb.NYMS},
        {IDC_REPORTS, "REPORTS: %.1d", vdb.REPORTS}, {IDC_GOOD, "GOOD: %.1d", vdb.GOOD},
        {IDC_BAD, "BAD: %.1d", vdb.BAD},
    };
    for (const auto &c : counts) {
        snprintf(buf, sizeof buf, c.format, c.value);
        set_text(c.id, buf);
    }
    snprintf(buf, sizeof buf, "TOT VALUE: %.3f", vdb.TVALUE);
    set_text(IDC_TOTVALUE, buf);
    /* With no reports there is no average: it shows 0. */
    snprintf(buf, sizeof buf, "AV VALUE: %.3f", vdb.REPORTS > 0 ? vdb.TVALUE / vdb.REPORTS : 0.0);
    set_text(IDC_AVVALUE, buf);
}

static void form_text(int id, char *out, int size) {
    out[0] = '\0';
    GetDlgItemTextA(vui.form, id, out, size);
    trim(out);
}

void read_form() {
    char buf[64];
    form_text(IDC_WITNESS, buf, sizeof buf);
    rep_copy_name(vui.edit.witness, buf, strlen(buf));
    form_text(IDC_SUBJECT, buf, sizeof buf);
    rep_copy_name(vui.edit.subject, buf, strlen(buf));
    form_text(vui.edit.outcome ? IDC_OKVALUE : IDC_NGVALUE, buf, sizeof buf);
    vui.edit.value = rep_leading_double(buf);
}

static void reset_labels() {
    set_text(IDC_WITNESS_LABEL, "Witness:");
    set_text(IDC_SUBJECT_LABEL, "Subject:");
}

/* The checks of Add and Update. A record without a currency, with a
   negative value or with one that is not a finite number of gold grams
   within bounds (typed "inf", "1e309", 1e308 Au-oz) would stop every later
   load at its line or poison the sums, so it is refused here as on reading. */
static bool edit_is_valid() {
    const char *fault = nullptr;
    if (!vui.edit.witness[0]) fault = "Witness ID required";
    else if (!vui.edit.subject[0]) fault = "Subject ID required";
    else if (vui.edit.value == 0) fault = "Transaction value required";
    else if (!(vui.edit.value > 0)) fault = "Transaction value must be a positive number";
    else if (vui.edit.currency < 1 || vui.edit.currency > 6) fault = "Choose the currency of the transaction";
    else if (!rep_value_fits(vui.edit.value, vui.edit.currency)) fault = "bad value format";
    if (fault) vantry_msg(fault);
    return fault == nullptr;
}

static void cmd_add() {
    read_form();
    if (!edit_is_valid()) return;
    plat_now_local(&vui.edit.time);
    reset_labels();
    Llink *k = append_report(&vui.edit);
    if (k) {
        vui.current = k;
        vui.unsaved = true;
    }
    show_status();
}

static void cmd_update() {
    if (vui.current) {
        read_form();
        if (!edit_is_valid()) return;
        vui.unsaved = true;
        reset_labels();
        update_report(vui.current, &vui.edit);
    }
    show_status();
}

static void empty_edit() {
    new_report(&vui.edit);
    vui.edit.currency = 0;
}

static void cmd_delete() {
    if (!vui.current) return;
    Llink *next = delete_report(vui.current);
    if (next) {
        edit_record_at(next);
    } else {
        vui.current = vdb.reports->last;
        step_this(-1);
        if (vui.current) edit_record_at(vui.current);
        else empty_edit();
    }
    vui.unsaved = true;
    show_status();
}

static void go_to(Llink *k, int steps) {
    edit_record_at(k);
    step_this(steps);
    show_status();
}

static void cmd_step_time(bool forward) {
    if (!vui.current) return;
    Llink *k = forward ? vui.current->next : vui.current->prev;
    if (k) go_to(k, forward ? 1 : -1);
    reset_labels();
}

/* Prev/Next By Witness or Subject: the nearest record with the same name. */
static void cmd_step_name(bool forward, bool witness) {
    stored_report *cur = current_record();
    if (!cur || strcmp(witness ? cur->witness_nym->name : cur->subject_nym->name, "nobody") == 0) return;
    read_form();
    const char *want = witness ? vui.edit.witness : vui.edit.subject;
    int steps = 0;
    for (Llink *k = forward ? vui.current->next : vui.current->prev; k; k = forward ? k->next : k->prev) {
        steps++;
        const stored_report *r = stored_at(k);
        if (strcmp(witness ? r->witness_nym->name : r->subject_nym->name, want) == 0) {
            go_to(k, forward ? steps : -steps);
            break;
        }
    }
    reset_labels();
}

/* Typing into a value field chooses the outcome; a field that only gains
   or loses the focus (Tab passing through) leaves what was typed alone. */
static void cmd_value_typed(bool ok_field, int code) {
    if (vui.filling || code != EN_CHANGE) return;
    vui.filling = true; /* emptying the other field notifies too */
    if (ok_field && !vui.edit.outcome) set_text(IDC_NGVALUE, "");
    if (!ok_field && vui.edit.outcome) set_text(IDC_OKVALUE, "");
    vui.filling = false;
    vui.edit.outcome = ok_field ? 1 : 0;
}

static void complete_witness() {
    static bool completing; /* the completed name being put in notifies too */
    if (completing) return;
    char text[64];
    text[0] = '\0';
    GetDlgItemTextA(vui.form, IDC_WITNESS, text, sizeof text);
    /* A shown name is never completed into another, but it is what the
       next keystroke is measured against: one Backspace deletes one. */
    if (vui.filling) {
        snprintf(vui.prev_witness, sizeof vui.prev_witness, "%s", text);
        return;
    }
    /* The previous text is what the operator typed, without a completed
       tail: typing over the selected tail goes on completing, and
       Backspace or Delete takes the tail away without bringing it back. */
    size_t n = strlen(text), prev = strlen(vui.prev_witness);
    bool deleting = (GetKeyState(VK_BACK) & 0x8000) || (GetKeyState(VK_DELETE) & 0x8000);
    bool same_or_shorter = deleting || strcmp(text, vui.prev_witness) == 0 || n < prev;
    snprintf(vui.prev_witness, sizeof vui.prev_witness, "%s", text);
    if (same_or_shorter) return;
    const char *full = nymtree_complete(text);
    if (!full || strcmp(full, text) == 0) return;
    HWND edit = GetDlgItem(vui.form, IDC_WITNESS);
    completing = true;
    SetWindowTextA(edit, full);
    completing = false;
    /* The completed tail is selected: the next keystroke replaces it. */
    SendMessageA(edit, EM_SETSEL, n, static_cast<LPARAM>(strlen(full)));
}

static void to_last_record() {
    if (vdb.REPORTS <= 0 || !vdb.reports->last) return;
    edit_record_at(vdb.reports->last);
    show_status();
}

static void cmd_reload() {
    vui.current = nullptr;
    reload_database();
    to_last_record();
}

static void file_dialog(OPENFILENAMEA &ofn, char *name, const char *title) {
    memset(&ofn, 0, sizeof ofn);
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFilter = "Text Files (*.TXT)\0*.txt\0";
    ofn.lpstrDefExt = "txt";
    ofn.lpstrFile = name;
    ofn.nMaxFile = 512;
    ofn.lpstrInitialDir = vui.start_dir;
    ofn.lpstrTitle = title;
}

static void cmd_merge() {
    vui.file_dialog = true;
    OPENFILENAMEA ofn;
    file_dialog(ofn, vui.merge_name, nullptr);
    ofn.hwndOwner = vui.main;
    ofn.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (GetOpenFileNameA(&ofn)) {
        load_database(vui.merge_name, false);
        vui.unsaved = true;
        to_last_record();
    }
    plat_set_current_dir(vui.start_dir);
    vui.file_dialog = false;
}

static void cmd_save() {
    if (save_button_save()) vui.unsaved = false;
}

static void cmd_save_as() {
    vui.file_dialog = true;
    OPENFILENAMEA ofn;
    file_dialog(ofn, vui.saveas_name, nullptr);
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_NOCHANGEDIR;
    if (GetSaveFileNameA(&ofn)) {
        if (save_database(vui.saveas_name)) vui.unsaved = false;
    } else {
        trace_last_error("save dialog");
    }
    plat_set_current_dir(vui.start_dir);
    vui.file_dialog = false;
}

void vantry_exit() {
    /* A save that failed has said why; the question comes again, so the
       program never ends with the reports unwritten unless told No. */
    while (vui.unsaved) {
        int answer = MessageBoxA(vui.main, "Save before exiting?", "", MB_YESNOCANCEL | MB_ICONWARNING | MB_DEFBUTTON3);
        if (answer == IDCANCEL) return;
        if (answer == IDNO) break;
        if (save_database(DB_FILE)) vui.unsaved = false;
    }
    HWND form = vui.form;
    vui.form = nullptr;
    DestroyWindow(form);
    DestroyWindow(vui.main);
    vui.main = nullptr;
}

static void on_command(int id, int code) {
    switch (id) {
    case IDC_ADD: cmd_add(); break;
    case IDC_UPDATE: cmd_update(); break;
    case IDC_DELETE: cmd_delete(); break;
    case IDC_PREV_TIME: cmd_step_time(false); break;
    case IDC_NEXT_TIME: cmd_step_time(true); break;
    case IDC_PREV_WITNESS: cmd_step_name(false, true); break;
    case IDC_NEXT_WITNESS: cmd_step_name(true, true); break;
    case IDC_PREV_SUBJECT: cmd_step_name(false, false); break;
    case IDC_NEXT_SUBJECT: cmd_step_name(true, false); break;
    case IDC_OKVALUE: cmd_value_typed(true, code); break;
    case IDC_NGVALUE: cmd_value_typed(false, code); break;
    case IDC_WITNESS: if (code == EN_UPDATE) complete_witness(); break;
    case IDC_RELOAD: cmd_reload(); break;
    case IDC_MERGE: cmd_merge(); break;
    case IDC_SAVE: cmd_save(); break;
    case IDC_SAVEAS: cmd_save_as(); break;
    case IDC_SPOOLER: open_spool_dialog(); break;
    case IDC_EXIT: vantry_exit(); break;
    default:
        for (int c = 1; c <= 6; c++)
            if (id == currency_ids[c] && !vui.filling) vui.edit.currency = c;
        break;
    }
}

INT_PTR CALLBACK dataentry_proc(HWND dlg, UINT msg, WPARAM wparam, LPARAM) {
    switch (msg) {
    case WM_INITDIALOG:
        vui.form = dlg;
        SetDlgItemTextA(dlg, IDC_SPOOLING, "");
        vui.prev_witness[0] = '\0';
        show_status();
        return TRUE;
    case WM_COMMAND: on_command(LOWORD(wparam), HIWORD(wparam)); return TRUE;
    case WM_CLOSE: vantry_exit(); return TRUE;
    default: return FALSE;
    }
}
