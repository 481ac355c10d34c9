/*
 * tesknode's frame: the window classes, the main window with its creation
 * and shutdown sequences, the timers, resizing and scrolling, the done
 * messages of the worker threads, and the message loop.
 */
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "common/llist.h"
#include "common/platform.h"
#include "desktop_win32.h"
#include "dialogs_win32.h"
#include "drop_win32.h"
#include "node/economy/mint.h"
#include "node/economy/records.h"
#include "node/economy/settings.h"
#include "node/link/session.h"
#include "node/link/wack.h"
#include "node/mail/mail.h"
#include "node/seam.h"
#include "node/ops/done.h"
#include "node/desktop/errors.h"
#include "node/desktop/keep.h"
#include "node/desktop/nodefile.h"
#include "node/desktop/objects.h"
#include "node/ops/ops.h"
#include "node/ops/rejoin.h"
#include "node_ids.h"
#include "presence_win32.h"
#include "talk_win32.h"
#include "shell_win32.h"

node_ui nui;

static const char *const class_names[] = {"TESK", "Presence", "IDtalk", "Simplewin"};

static LRESULT CALLBACK main_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

/* ---- Creation and shutdown ---------------------------------------------- */

static void prepare_file_dialogs(HWND hwnd) {
    OPENFILENAMEA &o = nui.ofn;
    o = OPENFILENAMEA();
    o.lStructSize = sizeof o;
    o.hwndOwner = hwnd;
    o.lpstrFilter = "VORN Data Files (*.VORNC)\0*.vornc\0";
    o.lpstrFile = nui.ofn_file;
    o.nMaxFile = sizeof nui.ofn_file;
    o.lpstrFileTitle = nui.ofn_title;
    o.nMaxFileTitle = sizeof nui.ofn_title;
    o.lpstrDefExt = "vornc";
    o.lpstrInitialDir = node_data_dir;
    o.Flags = 0;
}

/* Timer 2 runs whether or not a server was reached: the inbox is drained
   from the first tick of every session. */
static void start_session(HWND hwnd) {
    SetTimer(hwnd, TIMER_INBOX, INBOX_TICK_MS, nullptr);
    nui.inbox_hurried = false;
    report_connect(vorn_session_start(settings.host));
}

/* The close sequence: requests stop waiting and the workers end without
   touching the desktop; what they sent before is still performed here. */
static void end_operations() {
    cancel_pick();
    node_closing = true;
    wack_wake_all("timeout");
    /* A worker may be inside a synchronous send to this thread: the wait
       takes sent messages while it waits for the last one to end. */
    DWORD start = GetTickCount();
    while (ops_running() > 0) {
        DWORD spent = GetTickCount() - start;
        if (spent >= 5000) break;
        HANDLE idle = ops_idle_event();
        MsgWaitForMultipleObjects(1, &idle, FALSE, 5000 - spent, QS_SENDMESSAGE);
        MSG m;
        PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

/* Items of the main menu that do nothing yet, shown greyed. */
static const int idle_commands[] = {IDM_COIN_SEND, IDM_COIN_RECEIVE, IDM_SCRIPTS_TBD};

static void grey_idle_commands(HWND w) {
    HMENU m = GetMenu(w);
    for (int id : idle_commands) EnableMenuItem(m, static_cast<UINT>(id), MF_BYCOMMAND | MF_GRAYED);
}

static void on_create(HWND hwnd) {
    nui.main = hwnd;
    grey_idle_commands(hwnd);
    snprintf(node_data_dir, sizeof node_data_dir, "%s", plat_current_dir().c_str());
    prepare_file_dialogs(hwnd);
    load_mint_files();
    HMENU m = LoadMenuA(nui.inst, "IDENTITY");
    nui.nym_menu = m ? GetSubMenu(m, 0) : nullptr;
    if (!nym_list) nym_list = llist_create();
    settings.host[0] = '\0';
    load_data_file(nullptr, false);
    SetTimer(hwnd, TIMER_SAVE, 30000, nullptr);
    start_session(hwnd);
    if (!current_nym) set_current_nym(make_nym("J. Doe", "MYIDENTITY", 0, 0));
    keep_start();
    start_first_lookup();
    start_settling();
    log_append(" Application initialized\n");
}

/* No answer comes once the session ends; what the workers finish while
   they end is kept by the fold that follows. */
static void shutdown() {
    vorn_session_end();
    end_operations();
    keep_fold();
    keep_stop();
    free_all_locales();
    free_all_coins();
    free_all_denoms();
    free_all_nyms();
    rm_all_pthings();
    if (nui.background) DeleteObject(nui.background);
    nui.background = nullptr;
}

/* ---- Resize and scrolling ------------------------------------------------ */

/* Scrolls the contents when the platform moved a bar's position. */
static void follow_position(HWND hwnd, int bar, int *pos) {
    int now = GetScrollPos(hwnd, bar);
    if (now == *pos) return;
    int d = *pos - now;
    ScrollWindow(hwnd, bar == SB_HORZ ? d : 0, bar == SB_VERT ? d : 0, nullptr, nullptr);
    UpdateWindow(hwnd);
    *pos = now;
}

static void set_bar(HWND hwnd, int bar, int max, int page) {
    SCROLLINFO si = {};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE;
    si.nMin = 0;
    si.nMax = max;
    si.nPage = static_cast<UINT>(page);
    SetScrollInfo(hwnd, bar, &si, TRUE);
}

static void on_size(HWND hwnd, int w, int h) {
    desk.W = w;
    desk.H = h;
    set_bar(hwnd, SB_VERT, desk.ext_y, h);
    set_bar(hwnd, SB_HORZ, desk.ext_x, w);
    follow_position(hwnd, SB_HORZ, &nui.scroll_x);
    follow_position(hwnd, SB_VERT, &nui.scroll_y);
}

static int scroll_target(const SCROLLINFO &si, int code) {
    switch (code) {
    case SB_LINEUP: return si.nPos - 1;
    case SB_LINEDOWN: return si.nPos + 1;
    case SB_PAGEUP: return si.nPos - static_cast<int>(si.nPage);
    case SB_PAGEDOWN: return si.nPos + static_cast<int>(si.nPage);
    case SB_THUMBTRACK: return si.nTrackPos;
    case SB_TOP: return si.nMin;
    case SB_BOTTOM: return si.nMax;
    default: return si.nPos;
    }
}

static void on_scroll(HWND hwnd, int bar, int code) {
    SCROLLINFO si = {};
    si.cbSize = sizeof si;
    si.fMask = SIF_ALL;
    GetScrollInfo(hwnd, bar, &si);
    int old = si.nPos;
    si.fMask = SIF_POS;
    si.nPos = scroll_target(si, code);
    SetScrollInfo(hwnd, bar, &si, TRUE);
    GetScrollInfo(hwnd, bar, &si);
    (bar == SB_HORZ ? nui.scroll_x : nui.scroll_y) = si.nPos;
    if (si.nPos == old) return;
    int d = old - si.nPos;
    ScrollWindow(hwnd, bar == SB_HORZ ? d : 0, bar == SB_VERT ? d : 0, nullptr, nullptr);
    UpdateWindow(hwnd);
}

/* ---- Commands, timers, done messages ------------------------------------ */

static void cmd_exit() { SendMessageA(nui.main, WM_CLOSE, 0, 0); }
static void cmd_save() { save_file_as(); }
static void cmd_load() { open_file(false); }
static void cmd_load_no_settings() { open_file(true); }
static void cmd_rep_server() {
    rep_config cfg = {settings.rep_server, settings.spool_dir, &rep_running, vorn_session};
    config_rep_server(&cfg);
}
static void cmd_nothing() {}

/* The main menu and the accelerators: one function per command. */
struct menu_command {
    int id;
    void (*run)();
};

static const menu_command main_commands[] = {
    {IDM_SAVE, cmd_save},
    {IDM_LOAD, cmd_load},
    {IDM_LOAD_NOSETTINGS, cmd_load_no_settings},
    {IDM_EXIT, cmd_exit},
    {IDM_COIN_NEW, cmd_coin_new},
    {IDM_COIN_STORE, cmd_coin_store},
    {IDM_COIN_FETCH, cmd_coin_fetch},
    {IDM_COIN_VERIFY, cmd_coin_verify},
    {IDM_COIN_REISSUE, cmd_coin_reissue},
    {IDM_COIN_SEND, send_coin},
    {IDM_COIN_RECEIVE, receive_coin},
    {IDM_COIN_ERASE, cmd_coin_erase},
    {IDM_COIN_DESIGN, edit_denominations},
    {IDM_SELECT_SERVER, cmd_select_server},
    {IDM_REP_SERVER, cmd_rep_server},
    {IDM_SCRIPTS_TBD, cmd_nothing},
    {IDM_ABOUT, show_about},
    {IDM_HELP, show_help},
    {IDM_SHOW_LOG, open_log_window},
};

static void on_command(int id) {
    for (const menu_command &c : main_commands)
        if (c.id == id) {
            c.run();
            return;
        }
}

/* Each tick of the inbox timer handles received mail for at most this
   long; the window's own messages (input, painting) come between ticks,
   so a flood or a crowded content list never holds the window. */
static const DWORD DRAIN_SLICE_MS = 40;

/* Timer messages come after input and painting: while slices leave work
   behind, the next tick comes as soon as the window's own messages are
   handled instead of waiting out the usual interval. */
static void set_inbox_tick(bool hurried) {
    if (hurried == nui.inbox_hurried || !nui.main) return;
    nui.inbox_hurried = hurried;
    SetTimer(nui.main, TIMER_INBOX, hurried ? USER_TIMER_MINIMUM : INBOX_TICK_MS, nullptr);
}

/* The mail queued at the tick, in arrival order, for one slice. */
static void drain_inbox() {
    if (nui.draining) return; /* never inside itself */
    nui.draining = true;
    DWORD start = GetTickCount();
    bool out_of_time = false;
    for (;;) {
        DWORD spent = GetTickCount() - start;
        out_of_time = spent >= DRAIN_SLICE_MS;
        if (out_of_time) break;
        int left = static_cast<int>(DRAIN_SLICE_MS - spent);
        if (presence_fill_more(left)) continue;
        if (mail_busy()) {
            mail_continue(left);
            continue;
        }
        msghdr *m = inbox_take();
        if (!m) break;
        mail_from_vorn_sliced(m->data, left);
        inbox_free(m);
    }
    mail_settle(); /* the coin notices' net change */
    nui.draining = false;
    talk_flush_due();
    keep_if_touched();
    set_inbox_tick(out_of_time);
}

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

bool follow_dpi(HWND hwnd, UINT msg, LPARAM lparam) {
    if (msg != WM_DPICHANGED) return false;
    const RECT *r = reinterpret_cast<const RECT *>(lparam);
    SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top, SWP_NOZORDER | SWP_NOACTIVATE);
    return true;
}

static LRESULT CALLBACK main_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (follow_dpi(hwnd, msg, lparam)) return 0;
    switch (msg) {
    case WM_CREATE: on_create(hwnd); return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    case WM_SIZE: on_size(hwnd, LOWORD(lparam), HIWORD(lparam)); return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_CLOSE: shutdown(); break;
    case WM_COMMAND:
        if (lparam != 0) break;
        on_command(LOWORD(wparam));
        return 0;
    case WM_TIMER:
        if (wparam == TIMER_INBOX) {
            drain_inbox();
            rejoin_poll(); /* a lost session in the title; back, the locales entered again */
        } else if (wparam == TIMER_SAVE) keep_fold();
        break;
    case WM_HSCROLL: on_scroll(hwnd, SB_HORZ, LOWORD(wparam)); return 0;
    case WM_VSCROLL: on_scroll(hwnd, SB_VERT, LOWORD(wparam)); return 0;
    case WM_MOUSEMOVE: object_mouse_move(hwnd, lparam); return 0;
    case MSG_SHOW_TOTAL: return open_total_window() ? 1 : 0;
    case MSG_UI_CALL:
        (*reinterpret_cast<const std::function<void()> *>(lparam))();
        keep_changes(); /* on disk before the worker goes on */
        return 0;
    case MSG_MAIL_BOX: show_mail_box(lparam); return 0;
    default: {
        done_kind kind;
        if (done_kind_of(msg, &kind)) apply_done(kind, reinterpret_cast<op_request *>(lparam));
        break;
    }
    }
    return DefWindowProcA(hwnd, msg, wparam, lparam);
}

/* ---- Entry ---------------------------------------------------------------- */

static bool register_class(const char *name, WNDPROC proc, int icon, HBRUSH bg, const char *menu, bool arrow) {
    WNDCLASSA wc = {};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = proc;
    wc.hInstance = nui.inst;
    wc.hIcon = icon ? LoadIconA(nui.inst, MAKEINTRESOURCEA(icon)) : nullptr;
    wc.hCursor = arrow ? LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW)) : nullptr;
    wc.hbrBackground = bg;
    wc.lpszMenuName = menu;
    wc.lpszClassName = name;
    return RegisterClassA(&wc) != 0;
}

static bool register_classes() {
    if (register_class("TESK", main_proc, IDI_TESK, nui.background, "TESK", true) &&
        register_class("Presence", presence_wnd_proc, IDI_PRESENCE, nui.black, nullptr, true) &&
        register_class("IDtalk", talk_wnd_proc, IDI_TALK, nui.black, nullptr, true) &&
        register_class("Simplewin", total_wnd_proc, 0, nui.black, nullptr, false))
        return true;
    MessageBoxA(nullptr, "This program requires Windows NT!", "TESK", MB_ICONERROR);
    return false;
}

/* One node per data directory: a second one there would mint from its own
   copy of the ledgers and save over the first one's data file. The hold
   lasts until the process ends; a node refused here has touched no file. */
bool node_hold_data_dir() {
    static const plat_hold_words words = {
        "The directory %s is in use by another node. Only one node can run in a data directory at a time, so this "
        "one ends without changing anything there.",
        "The node cannot start in %s: it cannot make the file %s there, by which a running node keeps other nodes "
        "out of its data directory."};
    std::string said;
    if (plat_hold_start_dir(NODE_DIR_LOCK, words, &node_dir_hold, &said)) return true;
    error_boxf("%s", said.c_str());
    return false;
}

bool node_start(HINSTANCE inst, int show) {
    nui = node_ui();
    node_closing = false;
    desk_reset();
    nui.background = CreateSolidBrush(RGB(0, 128, 128));
    nui.black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    nui.inst = inst;
    if (!register_classes()) return false;
    nui.accel = LoadAcceleratorsA(inst, "TESK");
    CreateWindowA("TESK", "Tesk", WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_HSCROLL, CW_USEDEFAULT, CW_USEDEFAULT, 800,
                  600, nullptr, nullptr, inst, nullptr);
    if (!nui.main) return false;
    ShowWindow(nui.main, show);
    UpdateWindow(nui.main);
    return true;
}

int node_loop() {
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0) > 0) {
        if (nui.accel && TranslateAcceleratorA(nui.main, nui.accel, &m)) continue;
        if (nui.modeless && IsDialogMessageA(nui.modeless, &m)) continue;
        TranslateMessage(&m);
        DispatchMessageA(&m);
        keep_if_touched();
    }
    return static_cast<int>(m.wParam);
}

void node_end() {
    if (nui.main && IsWindow(nui.main)) {
        shutdown();
        DestroyWindow(nui.main);
    }
    log_close();
    nui.main = nullptr;
    for (const char *name : class_names) UnregisterClassA(name, nui.inst);
    if (nui.background) DeleteObject(nui.background);
    nui.background = nullptr;
}
