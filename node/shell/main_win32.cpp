/*
 * tesknode's frame: the window classes, the main window with its creation
 * and shutdown sequences, the timers, resizing and scrolling, the done
 * messages of the worker threads, and the message loop.
 */
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>

#include "common/llist.h"
#include "common/platform.h"
#include "common/ui.h"
#include "desktop_win32.h"
#include "dialogs_win32.h"
#include "drag_win32.h"
#include "errors.h"
#include "mail_win32.h"
#include "node/economy/mint.h"
#include "node/economy/records.h"
#include "node/economy/settings.h"
#include "node/link/session.h"
#include "node/link/wack.h"
#include "node/reputation/pick.h"
#include "node/reputation/role.h"
#include "node_ids.h"
#include "objects_win32.h"
#include "ops.h"
#include "presence_win32.h"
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
static void report_connect(vorn_connect_result r) {
    switch (r) {
    case VORN_CONNECTED: break;
    case VORN_UNCONNECTED: info_box("tcp_connect_server failed"); break;
    case VORN_NO_HOLDER: fatal_error("init receive thread failed");
    case VORN_NO_THREAD: fatal_error("spawn client receive thread failed");
    }
}

static void start_session(HWND hwnd) {
    SetTimer(hwnd, TIMER_INBOX, 50, nullptr);
    report_connect(vorn_session_start(settings.host));
}

/* ---- The workers' way to the user-interface thread -------------------------- */

/* A function a worker runs here, by a synchronous send. */
const UINT MSG_UI_CALL = WM_APP + 2;
static std::atomic<bool> node_closing{false};

bool op_done(unsigned msg, op_request *req) {
    if (node_closing || !nui.main) return false;
    SendMessageA(nui.main, msg, 0, reinterpret_cast<LPARAM>(req));
    return true;
}

void op_on_ui(const std::function<void()> &fn) {
    if (node_closing || !nui.main) return;
    SendMessageA(nui.main, MSG_UI_CALL, 0, reinterpret_cast<LPARAM>(&fn));
}

void ui_forget_locale(pthing *l) { forget_locale(l); }

/* The dialogs the operations open, here while the worker waits. */
void ui_choose_coins(const char *title, Llist *source, Llist *&chosen) { select_coins(title, source, chosen); }

/* The issuer's words were asked for on the worker; the list shows them. */
void ui_show_verify(const char *title, Llist *coins, const std::vector<std::string> &words) {
    size_t at = 0;
    show_verify(title, coins, [&](coin_rec *, char *result) {
        snprintf(result, NAME_LEN, "%s", at < words.size() ? words[at].c_str() : "");
        at++;
    });
}

void ui_show_coins(const char *title, Llist *coins) { show_coins(title, coins); }
void ui_erase_coin(coin_rec *c) { erase_coin(c->thing); }

/* Called on this thread (through op_on_ui) while the asking worker waits. */
void ui_show_rep(const char *subject, const char *const f[6]) {
    show_rep({subject, f[0], f[1], f[2], f[3], f[4], f[5], settings.rep_server});
}

/* The pick runs here; the report's worker waits for its end. */
bool ui_start_pick() { return !node_closing && nui.main && SendMessageA(nui.main, MSG_SHOW_TOTAL, 0, 0) != 0; }

/* The close sequence: requests stop waiting and the workers end without
   touching the desktop; what they sent before is still performed here. */
static void end_operations() {
    cancel_pick();
    node_closing = true;
    ops_closing(true);
    wack_wake_all("timeout");
    for (int i = 0; i < 500 && ops_running() > 0; i++) {
        MSG m;
        PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);
        Sleep(10);
    }
}

/* The quiet search that brings the locales' contents, and "Home" for a
   node that knows no locale yet. */
static void start_first_lookup() {
    op_request req = {};
    req.flags = OP_QUIET;
    start_op(lookup_locale_op, req);
    if (list_count(locale_list) > 0) return;
    snprintf(req.name, NAME_LEN, "Home");
    start_op(make_locale_op, req);
}

static void on_create(HWND hwnd) {
    nui.main = hwnd;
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
    start_first_lookup();
    log_append(" Application initialized\n");
}

static void shutdown() {
    save_data_file(nullptr);
    vorn_session_end();
    end_operations();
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

static void cmd_exit(HWND hwnd) { SendMessageA(hwnd, WM_CLOSE, 0, 0); }
static void cmd_show_log(HWND) { open_log_window(); }
static void cmd_save(HWND) { save_file_as(); }
static void cmd_load(HWND) { open_file(false); }
static void cmd_load_no_settings(HWND) { open_file(true); }
static void cmd_send(HWND) { send_coin(); }
static void cmd_receive(HWND) { receive_coin(); }
static void cmd_design(HWND) { edit_denominations(); }
static void cmd_about(HWND) { show_about(); }
static void cmd_help(HWND) { show_help(); }
static void cmd_nothing(HWND) {}

static void cmd_coin_new(HWND) {
    mint_params m;
    if (!get_mint_params(denom_list, &m)) return;
    if (!find_nym(m.issuer, PT_MINE)) {
        error_box("Only Issuer of denomination can mint with it");
        return;
    }
    if (denom_rec *d = get_denom(m.issuer, m.name, 1.0)) mint_coins(d, m.value, m.repeat);
}

/* Coins the user issued are marked spent before they leave the desktop. */
static void cmd_coin_erase(HWND) {
    Llist *chosen = nullptr;
    select_coins("ERASE COINS", coin_list, chosen);
    llist_each(chosen, [](void *d) {
        coin_rec *c = static_cast<coin_rec *>(d);
        if (is_issuer(c)) spend_coin(c);
        erase_coin(c->thing);
    });
    if (chosen) llist_free(chosen);
}

/* Store and Fetch: the locale chosen here, the coins in the operation. */
static void start_with_locale(const char *prompt, op_fn op) {
    op_request req = {};
    req.locale = select_locale(prompt, locale_list);
    if (req.locale) start_op(op, req);
}

static void cmd_coin_store(HWND) { start_with_locale("STORE COINS TO LOCALE", store_coins_op); }
static void cmd_coin_fetch(HWND) { start_with_locale("FETCH COINS FROM LOCALE", fetch_coins_op); }

/* Verify and Reissue: the desktop's coins chosen here; the operation owns
   the list. */
static void start_with_coins(const char *prompt, op_fn op) {
    op_request req = {};
    select_coins(prompt, coin_list, req.coins);
    if (list_count(req.coins) > 0) start_op(op, req);
    else if (req.coins) llist_free(req.coins);
}

static void cmd_coin_verify(HWND) { start_with_coins("VERIFY COINS", verify_coins_op); }
static void cmd_coin_reissue(HWND) { start_with_coins("REISSUE COINS", reissue_coins_op); }

static void cmd_rep_server(HWND) {
    rep_config cfg = {settings.rep_server, settings.spool_dir, &rep_running, vorn_session};
    config_rep_server(&cfg);
}

static void start_quiet_lookup() {
    op_request req = {};
    req.flags = OP_QUIET;
    start_op(lookup_locale_op, req);
}

/* A chosen server replaces the session; the quiet lookup runs either way. */
static void cmd_select_server(HWND) {
    char host[NAME_LEN];
    if (select_host("Select VORN Server", settings.host, dlg_default_hosts, DLG_DEFAULT_HOSTS, host)) {
        snprintf(settings.host, NAME_LEN, "%s", host);
        vorn_disconnect();
        report_connect(vorn_connect(settings.host));
    }
    start_quiet_lookup();
}

/* The main menu and the accelerators: one function per command. */
struct menu_command {
    int id;
    void (*run)(HWND hwnd);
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
    {IDM_COIN_SEND, cmd_send},
    {IDM_COIN_RECEIVE, cmd_receive},
    {IDM_COIN_ERASE, cmd_coin_erase},
    {IDM_COIN_DESIGN, cmd_design},
    {IDM_SELECT_SERVER, cmd_select_server},
    {IDM_REP_SERVER, cmd_rep_server},
    {IDM_SCRIPTS_TBD, cmd_nothing},
    {IDM_ABOUT, cmd_about},
    {IDM_HELP, cmd_help},
    {IDM_SHOW_LOG, cmd_show_log},
};

static void on_command(HWND hwnd, int id) {
    for (const menu_command &c : main_commands)
        if (c.id == id) {
            c.run(hwnd);
            return;
        }
}

/* Every message queued at the tick, in arrival order. */
static void drain_inbox() {
    while (msghdr *m = inbox_take()) {
        mail_from_vorn(m->data);
        inbox_free(m);
    }
}

static void done_coin_move(op_request *req) {
    if (req->thing) move_pthing(req->thing, req->x, req->y);
}

static void done_locale_made(op_request *req) { make_locale(req->name, req->x, req->y); }

/* The locale an operation worked on, while it still exists. */
static pthing *live_locale(const op_request *req) {
    return req->locale && llist_linkof(locale_list, req->locale) ? req->locale->thing : nullptr;
}

static void done_locale_entered(op_request *req) {
    if (pthing *l = live_locale(req)) open_presence(l);
}

static void done_locale_left(op_request *req) {
    if (pthing *l = live_locale(req)) close_presence(l);
}

static void done_coin_added(op_request *req) {
    if (pthing *l = live_locale(req))
        if (req->coin && req->coin->thing) coin_to_locale(req->coin->thing, l);
}

static void done_locale_erased(op_request *req) {
    if (pthing *l = live_locale(req)) erase_locale(l);
}

static void done_coin_removed(op_request *req) {
    if (coin_alive(req->coin) && req->coin->locale) coin_to_desktop(req->coin->thing);
}

/* With no locale entered, the new nym looks for what it can see. */
static void done_nym_switched(op_request *req) {
    if (!req->thing || !find_pthing(req->thing->hwnd)) return;
    set_current_nym(req->thing);
    if (list_count(present_list) == 0) start_quiet_lookup();
}

static void done_open_talk(op_request *req) {
    if (req->nym_a && live_locale(req)) open_talk(req->nym_a, req->locale);
}

/* The done messages of the worker threads: a failed step is reported
   with its label; otherwise the entry's function does the desktop work. */
struct done_message {
    UINT msg;
    const char *label;
    void (*done)(op_request *req);
};

static const done_message done_messages[] = {
    {MSG_LOCALE_MADE, "Make locale", done_locale_made},
    {MSG_LOCALE_ENTERED, "Enter locale", done_locale_entered},
    {MSG_LOCALE_LEFT, "Leave locale", done_locale_left},
    {MSG_LOCALE_ERASED, "Erase locale", done_locale_erased},
    {MSG_COIN_ADDED, "Add coin", done_coin_added},
    {MSG_COIN_REMOVED, "Remove coin", done_coin_removed},
    {MSG_NYM_SWITCHED, nullptr, done_nym_switched},
    {MSG_OPEN_TALK, nullptr, done_open_talk},
    {MSG_COIN_MOVE, nullptr, done_coin_move},
};

static const done_message *find_done(UINT msg) {
    for (const done_message &d : done_messages)
        if (d.msg == msg) return &d;
    return nullptr;
}

static void on_done(const done_message &d, op_request *req) {
    if (!req) return;
    if (d.label && req->error[0]) {
        report_op_error(d.label, req->error);
        return;
    }
    if (d.done) d.done(req);
}

static LRESULT CALLBACK main_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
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
        on_command(hwnd, LOWORD(wparam));
        return 0;
    case WM_TIMER:
        if (wparam == TIMER_INBOX) drain_inbox();
        else if (wparam == TIMER_SAVE) save_data_file(nullptr);
        break;
    case WM_HSCROLL: on_scroll(hwnd, SB_HORZ, LOWORD(wparam)); return 0;
    case WM_VSCROLL: on_scroll(hwnd, SB_VERT, LOWORD(wparam)); return 0;
    case WM_MOUSEMOVE: object_mouse_move(hwnd, lparam); return 0;
    case MSG_SHOW_TOTAL: return open_total_window() ? 1 : 0;
    case MSG_UI_CALL: (*reinterpret_cast<const std::function<void()> *>(lparam))(); return 0;
    default:
        if (const done_message *d = find_done(msg)) on_done(*d, reinterpret_cast<op_request *>(lparam));
        break;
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
        register_class("Simplewin", DefWindowProcA, 0, nui.black, nullptr, false))
        return true;
    MessageBoxA(nullptr, "This program requires Windows NT!", "TESK", MB_ICONERROR);
    return false;
}

bool node_start(HINSTANCE inst, int show) {
    nui = node_ui();
    node_closing = false;
    ops_closing(false);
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
