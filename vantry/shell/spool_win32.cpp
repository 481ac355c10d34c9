/*
 * The spool settings dialog (INSPOOL) and the poll that timer 3 runs.
 */
#include <windows.h>

#include <commdlg.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/platform.h"
#include "common/screen_win32.h"
#include "shell_win32.h"
#include "vantry/spool.h"
#include "vantry/vantry_ids.h"

/* Browse: a Save dialog whose folder, once confirmed, is the directory. */
static void spool_browse(HWND dlg) {
    char name[512] = "Just the directory";
    OPENFILENAMEA ofn;
    memset(&ofn, 0, sizeof ofn);
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = vui.main;
    ofn.lpstrFilter = "Text Files (*.TXT)\0*.txt\0";
    ofn.lpstrDefExt = "txt";
    ofn.lpstrFile = name;
    ofn.nMaxFile = sizeof name;
    ofn.lpstrInitialDir = vui.start_dir;
    ofn.lpstrTitle = "Vantry Spool Directory";
    if (GetSaveFileNameA(&ofn)) {
        char *cut = strrchr(name, '\\');
        if (cut) *cut = '\0';
        SetDlgItemTextA(dlg, IDC_SPOOLDIR, name);
    }
    plat_set_current_dir(vui.start_dir);
}

static void spool_start_stop(HWND dlg) {
    if (spool.on) {
        KillTimer(vui.main, TIMER_POLL);
        SetDlgItemTextA(vui.form, IDC_SPOOLING, "");
        spool.on = false;
    } else {
        char dir[512], seconds[512];
        GetDlgItemTextA(dlg, IDC_SPOOLDIR, dir, sizeof dir);
        GetDlgItemTextA(dlg, IDC_INTERVAL, seconds, sizeof seconds);
        if (spool_check_settings(dir, seconds)) {
            SetTimer(vui.main, TIMER_POLL, static_cast<UINT>(spool.interval) * 1000u, nullptr);
            SetDlgItemTextA(vui.form, IDC_SPOOLING, "SPOOLING");
            spool.on = true;
        }
    }
    EndDialog(dlg, IDC_ONOFF);
}

static INT_PTR CALLBACK spool_proc(HWND dlg, UINT msg, WPARAM wparam, LPARAM) {
    switch (msg) {
    case WM_INITDIALOG: {
        screen_centre_over(dlg, vui.form); /* over the window the user sees as vantry */
        SetDlgItemTextA(dlg, IDC_SPOOLDIR, spool.dir.c_str());
        SetDlgItemInt(dlg, IDC_INTERVAL, static_cast<UINT>(spool.interval), TRUE);
        SetDlgItemTextA(dlg, IDC_ONOFF, spool.on ? "Stop" : "Start");
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case IDC_BROWSE: spool_browse(dlg); return TRUE;
        case IDC_ONOFF: spool_start_stop(dlg); return TRUE;
        /* Cancel leaves the spooling as it was: only Start/Stop turns the
           poll on or off, so a window that says SPOOLING is polling. */
        case IDC_SPOOLCANCEL:
        case IDCANCEL:
            EndDialog(dlg, IDC_SPOOLCANCEL);
            return TRUE;
        }
        return FALSE;
    default: return FALSE;
    }
}

void open_spool_dialog() { DialogBoxParamA(vui.inst, "INSPOOL", vui.main, spool_proc, 0); }

/* A poll whose save or page could not be written shows a box, whose own
   message loop runs the timers: the next poll waits for that box. What a
   poll took in is on disk, so the counts show it at once. */
void poll_spool() {
    static bool polling;
    if (polling) return;
    polling = true;
    ShowWindow(GetDlgItem(vui.form, IDC_REELS), SW_SHOW);
    SetTimer(vui.main, TIMER_REELS, 1000, nullptr);
    if (spool_scan() > 0) show_counts();
    polling = false;
}
