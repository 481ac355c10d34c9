/*
 * The Windows-side test harness, linked into every test program that runs
 * under Wine.
 *
 * Debugger output: OutputDebugStringA raises DBG_PRINTEXCEPTION_C before
 * anything else; a vectored handler sees the exception in-process and
 * records the text, so tests read real trace lines.
 *
 * Modal boxes and dialogs: a WH_CBT hook on the calling thread sees each
 * one activate (class #32770, with its owner disabled or no owner), records its caption and text, fills fields
 * and presses a button by posting WM_COMMAND, so the real dialog procedure
 * runs. Tests queue the answers before the call that opens the box.
 */
#ifndef TESTS_WIN_HARNESS_H
#define TESTS_WIN_HARNESS_H

#include <windows.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

/* Starts capturing debugger output; lines are kept until taken. */
void debug_capture_start();
std::vector<std::string> debug_take();

/* What a box or dialog showed when it came up. */
struct box_seen {
    std::string caption;
    std::string text;  /* a message box's text; empty for other dialogs */
    UINT style;        /* MB_ICON* and MB_TYPE bits read from the box, 0 for dialogs */
};

/* One queued answer: fill these fields, run `act` on the dialog (read
   what it shows, select list lines, press buttons that keep it open),
   then press `button`. */
struct box_answer {
    int button;
    std::vector<std::pair<int, std::string>> fields;
    std::function<void(HWND dlg)> act;
};

/* Installs the hook on this thread; answers are used in order. A box that
   comes up with no answer queued is closed with IDCANCEL and recorded. */
void boxes_start();
void boxes_stop();
void box_answer_next(int button, std::vector<std::pair<int, std::string>> fields = {});
void box_answer_act(int button, std::function<void(HWND dlg)> act);
std::vector<box_seen> boxes_take();
size_t boxes_pending();

/* A box that a worker thread of this process shows (the hook sees only
   this thread's): waits for it with a bound, records it and presses
   button; false when none came. */
bool worker_box_answer(int button, box_seen *seen);

/* Runs the message loop of this thread until nothing is queued. */
void pump_messages();

/* Drops the WM_QUIT a program's end leaves on this thread's queue. */
void drop_quit_messages();

/* A window test's own place: enter() makes a fresh directory the working
   one and starts the box hook; leave() stops the hook, goes back and
   removes the directory. */
struct window_test_place {
    std::filesystem::path old_dir, dir;
    void enter(const std::string &prefix);
    void leave();
};

#endif
