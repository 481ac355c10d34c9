/*
 * vantry's start-up, its hidden main window with the three timers, and the
 * Win32 side of the user-interface seam (message boxes owned by the main
 * window, texts of the data-entry window's controls).
 */
#include <cstdio>
#include <cstring>

#include "common/platform.h"
#include "vantry/vantry_ui.h"
#include "shell_win32.h"
#include "vantry/spool.h"
#include "vantry/vantry_ids.h"

vantry_ui vui;

void vantry_msg(const char *text) { MessageBoxA(vui.main, text, nullptr, MB_OK); }

void vantry_new_witness() {
    if (vui.form) SetDlgItemTextA(vui.form, IDC_WITNESS_LABEL, "WITNESS:");
}

void vantry_new_subject() {
    if (vui.form) SetDlgItemTextA(vui.form, IDC_SUBJECT_LABEL, "SUBJECT:");
}

void vantry_balance(double bal) {
    if (!vui.form) return;
    char buf[96];
    snprintf(buf, sizeof buf, "Bal: %.3f", bal);
    SetDlgItemTextA(vui.form, IDC_BAL, buf);
}

/* The Save button says what the automatic save and Save are doing.
   True when the database was saved (the page is reported on its own). */
static bool save_and_publish() {
    SetDlgItemTextA(vui.form, IDC_SAVE, "Saving");
    bool saved = save_database(DB_FILE);
    publish_html(PAGE_FILE);
    Sleep(200);
    SetDlgItemTextA(vui.form, IDC_SAVE, "Save");
    return saved;
}

static void on_timer(HWND hwnd, UINT_PTR id) {
    if (id == TIMER_SAVE && !vui.file_dialog) save_and_publish();
    else if (id == TIMER_POLL && !vui.file_dialog) poll_spool();
    else if (id == TIMER_REELS) {
        ShowWindow(GetDlgItem(vui.form, IDC_REELS), SW_HIDE);
        KillTimer(hwnd, TIMER_REELS);
    }
}

static LRESULT CALLBACK main_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
    case WM_TIMER: on_timer(hwnd, wparam); return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcA(hwnd, msg, wparam, lparam);
    }
}

bool save_button_save() { return save_and_publish(); }

/* One vantry per directory: two would save over each other's
   Reputations.txt. The hold lasts until the process ends; a vantry
   refused here has touched no file. */
bool vantry_hold_dir() {
    static const plat_hold_words words = {
        "The directory %s is in use by another vantry. Only one vantry can run in a directory at a time, so this one "
        "ends without changing anything there.",
        "vantry cannot start in %s: it cannot make the file %s there, by which a running vantry keeps others out of "
        "its directory."};
    static plat_dirhold *hold; /* until the process ends */
    std::string said;
    if (plat_hold_start_dir(VANTRY_DIR_LOCK, words, &hold, &said)) return true;
    vantry_msg(said.c_str());
    return false;
}

bool vantry_start(HINSTANCE inst) {
    vui = vantry_ui();
    vui.inst = inst;
    WNDCLASSA wc = {};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = main_proc;
    wc.hInstance = inst;
    wc.hIcon = LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION));
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = "Vantry";
    if (!RegisterClassA(&wc)) {
        MessageBoxA(nullptr, "This program requires Windows NT!", "Vantry", MB_ICONERROR);
        return false;
    }
    vui.main = CreateWindowA("Vantry", "                    Vantry", WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_HSCROLL,
                             CW_USEDEFAULT, CW_USEDEFAULT, 400, 400, nullptr, nullptr, inst, nullptr);

    vdb_init();
    new_report(&vui.edit);
    vui.current = nullptr;
    load_main_database();
    if (vdb.REPORTS > 0) {
        vui.current = vdb.reports->last;
        report_of(stored_at(vui.current), &vui.edit);
    }
    snprintf(vui.saveas_name, sizeof vui.saveas_name, "%s", DB_FILE);
    vui.merge_name[0] = '\0';
    SetTimer(vui.main, TIMER_SAVE, 60000, nullptr);
    snprintf(vui.start_dir, sizeof vui.start_dir, "%s", plat_current_dir().c_str());
    spool_init(vui.start_dir);
    vui.form = CreateDialogParamA(inst, "DATAENTRY", vui.main, dataentry_proc, 0);
    return vui.form != nullptr;
}

int vantry_loop() {
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0) > 0) {
        if (vui.form && IsDialogMessageA(vui.form, &m)) continue;
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    return static_cast<int>(m.wParam);
}

void vantry_end() {
    if (vui.form) DestroyWindow(vui.form);
    vui.form = nullptr;
    if (vui.main) DestroyWindow(vui.main);
    vui.main = nullptr;
    UnregisterClassA("Vantry", vui.inst);
    vdb_shutdown();
}
