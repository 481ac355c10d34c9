/*
 * The log window and the Win32 side of the user-interface seam: the error
 * and information boxes, the log pane that many parts append to, and the
 * immediate end after a fatal error.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "common/llist.h"
#include "node/seam.h"
#include "node/desktop/errors.h"
#include "node_ids.h"
#include "desktop_win32.h"
#include "shell_win32.h"

/* Asks the window's thread to put the queued pieces into the pane. */
const UINT WM_LOG_PIECE = WM_APP + 1;

static HWND log_win;     /* the log window, null until opened */
static HWND log_pane;    /* its edit control: "the log's handle" */
static int log_chars;    /* counted since the pane was last emptied */
static DWORD log_thread; /* the thread that owns the pane */
static std::mutex log_lock;
/* What the pane would hold had it been open from the start (emptied when
   it would be), shown when the window opens: what happened before it was
   opened is not lost. Bounded by the pane's own limit. */
static std::string log_kept;

const int LOG_LIMIT = 64000, LOG_PIECE = 1024;

/* A box raised while received mail is handled waits for the drain's end,
   so the drain never runs inside a box's own message loop; while one waits
   or shows, the others go to the log: nothing a peer sends nests boxes. */
struct mail_box_text {
    const char *caption;
    std::string text;
    UINT icon;
};

static bool deferred_box(const char *caption, const char *text, UINT icon) {
    if (!nui.draining || !nui.main || GetWindowThreadProcessId(nui.main, nullptr) != GetCurrentThreadId())
        return false;
    if (nui.mail_box_waiting) {
        size_t n = strlen(text);
        log_appendf("%s %s%s", caption, text, n && text[n - 1] == '\n' ? "" : "\n");
        return true;
    }
    nui.mail_box_waiting = true;
    PostMessageA(nui.main, MSG_MAIL_BOX, 0, reinterpret_cast<LPARAM>(new mail_box_text{caption, text, icon}));
    return true;
}

void show_mail_box(LPARAM box) {
    mail_box_text *b = reinterpret_cast<mail_box_text *>(box);
    MessageBoxA(nui.main, b->text.c_str(), b->caption, MB_OK | b->icon);
    nui.mail_box_waiting = false;
    delete b;
}

void error_box(const char *text) {
    if (!deferred_box("Bummer...", text, MB_ICONERROR)) MessageBoxA(nui.main, text, "Bummer...", MB_OK | MB_ICONERROR);
}

void info_box(const char *text) {
    if (!deferred_box("FYI", text, MB_ICONINFORMATION))
        MessageBoxA(nui.main, text, "FYI", MB_OK | MB_ICONINFORMATION);
}

/* Every file the node writes is replaced whole, so ending here leaves
   nothing half-written on disk. */
void node_exit(int code) { ExitProcess(static_cast<UINT>(code)); }

HWND log_window() { return log_win; }
HWND log_edit() { return log_pane; }
int log_count() { return log_chars; }

static void pane_put(bool empty_first, const char *text) {
    if (!log_pane) return;
    if (empty_first) {
        SendMessageA(log_pane, EM_SETSEL, 0, -1);
        SendMessageA(log_pane, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
    }
    int end = GetWindowTextLengthA(log_pane);
    SendMessageA(log_pane, EM_SETSEL, end, end);
    SendMessageA(log_pane, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
}

/* Pieces wait here in the order they were appended until the window's
   thread puts them into the pane, so a worker's line written before one
   of the window's thread is shown before it. */
struct log_piece {
    bool empty_first;
    std::string text;
};
static std::deque<log_piece> log_queue;

/* The window's thread only: everything queued, in order, in as few puts
   as the emptyings allow: a put costs about as much as the pane's whole
   text, so lines logged in a burst (every received message, traced) go
   in together. */
static void log_flush() {
    for (;;) {
        bool empty_first;
        std::string text;
        {
            std::lock_guard<std::mutex> g(log_lock);
            if (log_queue.empty()) return;
            empty_first = log_queue.front().empty_first;
            do {
                text += log_queue.front().text;
                log_queue.pop_front();
            } while (!log_queue.empty() && !log_queue.front().empty_first);
        }
        pane_put(empty_first, text.c_str());
    }
}

int log_append(const char *text) {
    if (!text) text = "";
    size_t n = strlen(text);
    if (n >= LOG_PIECE) n = LOG_PIECE - 1;
    char piece[LOG_PIECE + 1];
    memcpy(piece, text, n);
    piece[n] = '\0';
    if (n > 0 && piece[n - 1] == '\n') {
        piece[n - 1] = '\r';
        piece[n] = '\n';
        piece[n + 1] = '\0';
    }
    bool here;
    {
        std::lock_guard<std::mutex> g(log_lock);
        bool empty_first = log_chars + LOG_PIECE > LOG_LIMIT;
        if (empty_first) {
            log_chars = 0;
            log_kept.clear();
        }
        log_chars += static_cast<int>(n) + 1;
        log_kept += piece;
        if (!log_pane || (!*piece && !empty_first)) return static_cast<int>(n) + 1;
        here = GetCurrentThreadId() == log_thread;
        bool was_empty = log_queue.empty();
        log_queue.push_back({empty_first, piece});
        /* A worker never waits on the window's thread: it asks for a flush
           when the queue was empty, and the flush takes what follows too. */
        if (!here && was_empty) PostMessageA(log_win, WM_LOG_PIECE, 0, 0);
    }
    if (here) log_flush();
    return static_cast<int>(n) + 1;
}

/* Lays every object out anew, as a first start would. */
static void relayout_all() {
    for (Llink *l = desk.list ? desk.list->first : nullptr; l; l = l->next) {
        pthing *p = static_cast<pthing *>(l->data);
        place_pthing(p);
        move_pthing(p, p->x, p->y);
    }
}

/* The pane fills the window above a row of buttons that keeps to the
   bottom edge at any size and scale: the template's margins (in dialog
   units) are kept, measured from the bottom. */
static void log_resize(HWND dlg, int w, int h) {
    RECT du = {0, 19, 0, 15}; /* below the pane; from the buttons' tops to the edge */
    MapDialogRect(dlg, &du);
    int pane_h = h - du.top > 0 ? h - du.top : 0;
    SetWindowPos(log_pane, nullptr, 0, 0, w, pane_h, SWP_NOMOVE | SWP_NOZORDER);
    RECT r;
    SendMessageA(log_pane, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&r));
    r.right = w - 20;
    r.bottom = pane_h - 15;
    SendMessageA(log_pane, EM_SETRECT, 0, reinterpret_cast<LPARAM>(&r));
    for (int id : {IDC_LOG_DUMP, IDC_LOG_TEST, IDC_LOG_CANCEL}) {
        HWND b = GetDlgItem(dlg, id);
        RECT br;
        if (!b || !GetWindowRect(b, &br)) continue;
        MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT *>(&br), 2);
        SetWindowPos(b, nullptr, br.left, h - du.bottom, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        InvalidateRect(b, nullptr, TRUE);
    }
}

static INT_PTR CALLBACK log_proc(HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
    case WM_INITDIALOG: {
        HWND pane = GetDlgItem(dlg, IDC_LOG_TEXT);
        SendMessageA(pane, EM_SETLIMITTEXT, LOG_LIMIT, 0);
        std::string before;
        {
            /* From here on pieces are queued for the pane, so each piece
               is either in what was kept or in the queue, never both. */
            std::lock_guard<std::mutex> g(log_lock);
            log_pane = pane;
            before = log_kept;
        }
        pane_put(false, before.c_str());
        return TRUE;
    }
    case WM_SIZE: log_resize(dlg, LOWORD(lparam), HIWORD(lparam)); return TRUE;
    case WM_CLOSE: ShowWindow(dlg, SW_HIDE); return TRUE;
    case WM_LOG_PIECE: log_flush(); return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case IDC_LOG_CANCEL: ShowWindow(dlg, SW_HIDE); return TRUE;
        case IDC_LOG_DUMP: dump_state(); return TRUE;
        case IDC_LOG_TEST: relayout_all(); return TRUE;
        default: return FALSE;
        }
    default: return FALSE;
    }
}

void open_log_window() {
    if (log_win) {
        ShowWindow(log_win, SW_SHOW);
        SetForegroundWindow(log_win);
        return;
    }
    log_thread = GetCurrentThreadId();
    log_win = CreateDialogParamA(nui.inst, "LOGWIN", nui.main, log_proc, 0);
    if (!log_win) return;
    ShowWindow(log_win, SW_SHOW);
    log_append("log running\n");
}

void log_close() {
    if (log_win && IsWindow(log_win)) DestroyWindow(log_win);
    log_win = nullptr;
    log_pane = nullptr;
    log_chars = 0;
    std::lock_guard<std::mutex> g(log_lock);
    log_queue.clear();
    log_kept.clear();
}
