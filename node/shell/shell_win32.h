/*
 * tesknode's Win32 shell: the process-wide state of the frame and the
 * functions the window tests drive in-process.
 */
#ifndef NODE_SHELL_SHELL_WIN32_H
#define NODE_SHELL_SHELL_WIN32_H

#include <windows.h>
#include <commdlg.h>

#include <atomic>

#include "node/economy/pthing.h"
#include "node/seam.h"

struct node_ui {
    HINSTANCE inst;
    HWND main;                /* set first thing on creation */
    HWND modeless;            /* the current modeless dialog, offered every message first */
    int scroll_x, scroll_y;   /* last known positions; the client size lives in desk */
    OPENFILENAMEA ofn;        /* shared by the file choosers */
    char ofn_file[1024];
    char ofn_title[1024];
    HBRUSH background;        /* red 0, green 128, blue 128 */
    HBRUSH black;
    HMENU nym_menu;           /* first popup of IDENTITY */
    HACCEL accel;
    bool draining;            /* the inbox drain runs: received mail is handled */
    bool inbox_hurried;       /* the inbox timer ticks at its shortest: work is left */
    bool mail_box_waiting;    /* a box raised by received mail waits or shows */
    /* The desktop objects' pictures made for a screen above 100 %, by
       template (objects_win32.cpp), and the scale they were made for. */
    HBITMAP pictures[5];
    int pictures_dpi;
};

extern node_ui nui;

/* Set by the close sequence: the workers' calls are no longer performed. */
extern std::atomic<bool> node_closing;

/* The window of an object record, which keeps it as an opaque handle. */
inline HWND hwnd_of(const pthing *p) { return static_cast<HWND>(p->hwnd); }

const UINT_PTR TIMER_SAVE = 1, TIMER_INBOX = 2;
const UINT INBOX_TICK_MS = 50;

/* A function a worker runs on this thread, by a synchronous send. */
const UINT MSG_UI_CALL = WM_APP + 2;
/* A box raised by received mail, shown after the drain (lparam: the box). */
const UINT MSG_MAIL_BOX = WM_APP + 3;
void show_mail_box(LPARAM box);

/* A top-level window moved to a monitor of another scale takes the place
   and size the system proposes (WM_DPICHANGED); true when msg was that. */
bool follow_dpi(HWND hwnd, UINT msg, LPARAM lparam);
/* Set when the last running operation ends (made once, kept for the
   process: a late worker may still set it). */
HANDLE ops_idle_event();
/* The message that carries a done kind, and back. */
UINT done_message(done_kind kind);
bool done_kind_of(UINT msg, done_kind *kind);

/* Holds the working directory, the data directory, for the life of the
   process; false when another node holds it or it cannot be held (the box
   has said so). */
bool node_hold_data_dir();
/* Program entry up to the shown main window; false when a class cannot be
   registered (the box has been shown). */
bool node_start(HINSTANCE inst, int show);
/* The message loop; returns the quit code. */
int node_loop();
/* Frees what start-up left (tests start the node again in one process). */
void node_end();

/* Every object window's dialog procedure. */
INT_PTR CALLBACK object_dlg_proc(HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam);

/* The log window: created on first use, shown again later. */
void open_log_window();
HWND log_window();
HWND log_edit();
int log_count();
/* Destroys the log window and sets the count back (node_end). */
void log_close();

#endif
