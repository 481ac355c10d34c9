/*
 * vantry's Win32 shell: the hidden main window with the timers, the
 * data-entry window and the spool settings dialog, over the portable core.
 */
#ifndef VANTRY_SHELL_WIN32_H
#define VANTRY_SHELL_WIN32_H

#include <windows.h>

#include "vantry/vdb.h"

struct vantry_ui {
    HINSTANCE inst;
    HWND main;            /* never shown; owns the form and every box */
    HWND form;            /* the data-entry window */
    report edit;          /* what the form shows */
    Llink *current;       /* the record the form is on, or null */
    bool unsaved;
    bool file_dialog;     /* a Merge or Save As dialog is open */
    bool filling;         /* show_status is writing the form */
    char start_dir[512];
    char saveas_name[512];
    char merge_name[512];
    char prev_witness[64];
};

extern vantry_ui vui;

const UINT_PTR TIMER_SAVE = 1, TIMER_POLL = 3, TIMER_REELS = 4;

/* Holds the working directory for the life of the process by this lock
   file in it; false when another vantry holds it or it cannot be held
   (the box has said so). */
#define VANTRY_DIR_LOCK "vantry.lock"
bool vantry_hold_dir();
/* Start-up up to the data-entry window; false when the class cannot be
   registered (the box is shown). */
bool vantry_start(HINSTANCE inst);
/* The message loop; returns the quit code. */
int vantry_loop();
/* Frees what start-up made (tests start again in one process). */
void vantry_end();

void show_status();
/* The status lines alone (the form keeps what is typed in it). */
void show_counts();
void read_form();
INT_PTR CALLBACK dataentry_proc(HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam);
void open_spool_dialog();
void poll_spool();
void vantry_exit();

#endif
