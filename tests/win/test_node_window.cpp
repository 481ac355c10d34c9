/*
 * tesknode's frame under Wine, in-process: the real main window made by
 * the program's start-up, object windows from the real templates, the log
 * window, and boxes answered through the hook.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/platform.h"
#include "node/seam.h"
#include "harness.h"
#include "node_fixture.h"
#include "tests/support/fixture.h"
#include "node/economy/datafile.h"
#include "node/economy/mint.h"
#include "node/link/wack.h"
#include "node/proto/attr.h"
#include "node/mail/mail.h"
#include "node/desktop/late.h"
#include "node/desktop/nodefile.h"
#include "node/desktop/objects.h"
#include "node/shell/objects_win32.h"
#include "node/ops/ops.h"
#include "node/economy/records.h"
#include "node/economy/settings.h"
#include "node/desktop/errors.h"
#include "node/shell/node_ids.h"
#include "node/shell/desktop_win32.h"
#include "node/shell/shell_win32.h"
#include "node/link/session.h"
#include "node/link/tcp.h"
#include "tools/vornd/server.h"

namespace {

INT_PTR CALLBACK plain_object(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }

std::string window_text(HWND w) {
    int n = GetWindowTextLengthA(w);
    std::string s(static_cast<size_t>(n) + 1, '\0');
    GetWindowTextA(w, &s[0], n + 1);
    s.resize(static_cast<size_t>(n));
    return s;
}

class NodeWindow : public ::testing::Test {
protected:
    window_test_place place;
    std::filesystem::path &dir = place.dir;

    void SetUp() override { place.enter("node-win"); }
    void TearDown() override {
        node_end();
        drop_quit_messages();
        place.leave();
    }
    /* Starts the node as a new user would: no data file yet and no server
       listening, which the start-up says once each; "Home" is made. */
    void start() {
        box_answer_next(IDOK);
        box_answer_next(IDOK);
        ASSERT_TRUE(node_start(GetModuleHandleA(nullptr), SW_SHOWNORMAL));
        settle();
        auto seen = boxes_take();
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].caption, "Bummer...");
        EXPECT_EQ(seen[0].text, "Can't open data file " + (dir / "tesk_data.vornc").string());
        EXPECT_EQ(seen[1].caption, "FYI");
        EXPECT_EQ(seen[1].text, "tcp_connect_server failed");
        EXPECT_FALSE(tcp_connected);
    }
    /* Starts with a data file already there; only the server is missing. */
    void start_with_file() {
        box_answer_next(IDOK);
        ASSERT_TRUE(node_start(GetModuleHandleA(nullptr), SW_SHOWNORMAL));
        settle();
        auto seen = boxes_take();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].text, "tcp_connect_server failed");
    }
    static pthing *jdoe() { return find_nym("J. Doe", PT_MINE); }
    /* An own nym's window from its template, on the desktop. */
    static pthing *object(const char *tmpl = "MYIDENTITY") {
        HWND w = CreateDialogParamA(GetModuleHandleA(nullptr), tmpl, nui.main, plain_object, 0);
        if (GetWindowLongA(w, GWL_STYLE) & WS_POPUP) {
            SetWindowLongA(w, GWL_STYLE, (GetWindowLongA(w, GWL_STYLE) & ~WS_POPUP) | WS_CHILD);
            SetParent(w, nui.main);
        }
        return mk_pthing(w, PT_ID);
    }
    static POINT client_pos(const pthing *p) {
        RECT r;
        GetWindowRect(static_cast<HWND>(p->hwnd), &r);
        POINT pt = {r.left, r.top};
        ScreenToClient(nui.main, &pt);
        return pt;
    }
    static std::string pane() { return window_text(log_edit()); }
    /* Resizes the real window; the client size it got is in desk. */
    static void resize_window(int w, int h) {
        SetWindowPos(nui.main, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER);
        RECT c;
        GetClientRect(nui.main, &c);
        EXPECT_EQ(desk.W, c.right);
        EXPECT_EQ(desk.H, c.bottom);
    }
    static SCROLLINFO bar(int which) {
        SCROLLINFO si = {};
        si.cbSize = sizeof si;
        si.fMask = SIF_ALL;
        GetScrollInfo(nui.main, which, &si);
        return si;
    }
};

static std::string label_of(pthing *p, int id) {
    char buf[256] = "";
    GetDlgItemTextA(static_cast<HWND>(p->hwnd), id, buf, sizeof buf);
    return buf;
}

/* The texts of the message boxes shown (dialogs have none). */
static std::vector<std::string> errors_seen() {
    std::vector<std::string> out;
    for (auto &b : boxes_take())
        if (!b.text.empty()) out.push_back(b.text);
    return out;
}

std::string created_title;
LONG created_style;

LRESULT CALLBACK see_create(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HCBT_CREATEWND) {
        CBT_CREATEWNDA *c = reinterpret_cast<CBT_CREATEWNDA *>(lparam);
        char cls[32] = "";
        GetClassNameA(reinterpret_cast<HWND>(wparam), cls, sizeof cls);
        if (!strcmp(cls, "TESK") && c->lpcs->lpszName) {
            created_title = c->lpcs->lpszName;
            created_style = c->lpcs->style;
        }
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

/* The items of menu m shown greyed, by number. */
static std::vector<int> greyed_items(HMENU m) {
    std::vector<int> out;
    for (int i = 0; i < GetMenuItemCount(m); i++)
        if (GetMenuState(m, static_cast<UINT>(i), MF_BYPOSITION) & MF_GRAYED)
            out.push_back(static_cast<int>(GetMenuItemID(m, i)));
    return out;
}

TEST_F(NodeWindow, MainWindowClassTitleSizeAndMenu) {
    HHOOK h = SetWindowsHookExA(WH_CBT, see_create, nullptr, GetCurrentThreadId());
    start();
    UnhookWindowsHookEx(h);
    EXPECT_EQ(created_title, "Tesk");
    char cls[64] = "", title[64] = "";
    GetClassNameA(nui.main, cls, sizeof cls);
    GetWindowTextA(nui.main, title, sizeof title);
    EXPECT_STREQ(cls, "TESK");
    EXPECT_STREQ(title, "Vorn - J. Doe"); /* the first start's own nym is current */
    RECT r;
    GetWindowRect(nui.main, &r);
    EXPECT_EQ(r.right - r.left, 800);
    EXPECT_EQ(r.bottom - r.top, 600);
    /* Made with both bars; they hide while the objects fit the window. */
    EXPECT_EQ(created_style & (WS_VSCROLL | WS_HSCROLL), WS_VSCROLL | WS_HSCROLL);
    EXPECT_EQ(created_style & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
    EXPECT_EQ(GetParent(nui.main), nullptr);

    WNDCLASSA wc;
    ASSERT_TRUE(GetClassInfoA(GetModuleHandleA(nullptr), "TESK", &wc));
    EXPECT_EQ(wc.style, UINT(CS_HREDRAW | CS_VREDRAW));
    LOGBRUSH lb;
    GetObjectA(wc.hbrBackground, sizeof lb, &lb);
    EXPECT_EQ(lb.lbColor, RGB(0, 128, 128));
    EXPECT_NE(wc.hIcon, nullptr);
    for (const char *c : {"Presence", "IDtalk", "Simplewin"}) {
        WNDCLASSA other;
        ASSERT_TRUE(GetClassInfoA(GetModuleHandleA(nullptr), c, &other)) << c;
        EXPECT_EQ(other.hbrBackground, GetStockObject(BLACK_BRUSH)) << c;
    }

    HMENU menu = GetMenu(nui.main);
    ASSERT_NE(menu, nullptr);
    const char *popups[] = {"File", "Coin", "Settings", "Scripts", "Help"};
    ASSERT_EQ(GetMenuItemCount(menu), 5);
    for (int i = 0; i < 5; i++) {
        char t[32] = "";
        GetMenuStringA(menu, i, t, sizeof t, MF_BYPOSITION);
        EXPECT_STREQ(t, popups[i]);
    }
    MENUITEMINFOA mi = {};
    mi.cbSize = sizeof mi;
    mi.fMask = MIIM_FTYPE;
    GetMenuItemInfoA(menu, 4, TRUE, &mi);
    EXPECT_TRUE(mi.fType & MFT_RIGHTJUSTIFY); /* Help at the right edge */
    struct {
        int id;
        const char *text;
    } items[] = {{IDM_SAVE, "Save"}, {IDM_LOAD_NOSETTINGS, "Load - No Settings"}, {IDM_EXIT, "Exit"},
                 {IDM_COIN_DESIGN, "Design"}, {IDM_SELECT_SERVER, "Select VORN Server"},
                 {IDM_REP_SERVER, "Reputation Server"}, {IDM_SCRIPTS_TBD, "TBD"}, {IDM_ABOUT, "About"},
                 {IDM_HELP, "Help"}};
    for (auto &it : items) {
        char t[64] = "";
        GetMenuStringA(menu, it.id, t, sizeof t, MF_BYCOMMAND);
        EXPECT_STREQ(t, it.text);
    }
    /* Items that do nothing are greyed. */
    EXPECT_EQ(greyed_items(GetSubMenu(menu, 1)), (std::vector<int>{IDM_COIN_SEND, IDM_COIN_RECEIVE}));
    EXPECT_EQ(greyed_items(GetSubMenu(menu, 3)), std::vector<int>{IDM_SCRIPTS_TBD});
    for (int sub : {0, 2, 4}) EXPECT_TRUE(greyed_items(GetSubMenu(menu, sub)).empty()) << sub;
}

TEST_F(NodeWindow, PopupMenusAndTheLogAccelerator) {
    start();
    struct {
        const char *name;
        std::vector<int> ids;
    } menus[] = {
        {"COIN", {40055, 40056, 40057, 40058, 40059, 40060, 40062, 40061}},
        {"LOCALE", {40063, 40064, 40065, 40130, 40108, 40080, 40099, 40081, 40067, 40107, 40066, 40109}},
        {"IDENTITY", {40095, 40094, 40096, 40131, 40122, 40123}},
    };
    for (auto &m : menus) {
        HMENU h = LoadMenuA(GetModuleHandleA(nullptr), m.name);
        ASSERT_NE(h, nullptr) << m.name;
        HMENU pop = GetSubMenu(h, 0);
        ASSERT_EQ(GetMenuItemCount(pop), static_cast<int>(m.ids.size())) << m.name;
        for (size_t i = 0; i < m.ids.size(); i++) EXPECT_EQ(GetMenuItemID(pop, i), UINT(m.ids[i])) << m.name << i;
        DestroyMenu(h);
    }
    ACCEL a[4];
    ASSERT_EQ(CopyAcceleratorTableA(nui.accel, a, 4), 1);
    EXPECT_EQ(a[0].key, 'L');
    EXPECT_EQ(a[0].fVirt & (FCONTROL | FVIRTKEY), FCONTROL | FVIRTKEY);
    EXPECT_EQ(a[0].cmd, IDM_SHOW_LOG);
}

TEST_F(NodeWindow, ClassRegistrationFailureShowsTheBox) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "IDtalk";
    ASSERT_TRUE(RegisterClassA(&wc));
    box_answer_next(IDOK);
    EXPECT_FALSE(node_start(GetModuleHandleA(nullptr), SW_SHOWNORMAL));
    auto seen = boxes_take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].caption, "TESK");
    EXPECT_EQ(seen[0].text, "This program requires Windows NT!");
    EXPECT_EQ(nui.main, nullptr);
    WNDCLASSA after;
    EXPECT_FALSE(GetClassInfoA(GetModuleHandleA(nullptr), "Simplewin", &after)); /* the later class is not made */
    UnregisterClassA("IDtalk", GetModuleHandleA(nullptr));
}

TEST_F(NodeWindow, ObjectsArePlacedAndMovingRaisesThem) {
    start();
    pthing *first = jdoe(); /* the first object of an empty desktop steps past itself */
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->x, 40 + first->cx);
    EXPECT_EQ(first->y, 40 + first->cy);
    /* "Home" is placed when the server (here: none) has agreed, whenever
       that is; the rest starts from a cursor of its own. */
    erase_locale(find_locale("Home"));
    desk.px = desk.py = 300;
    pthing *a = object();
    EXPECT_EQ(a->x, 300);
    EXPECT_EQ(a->y, 300);
    POINT at = client_pos(a);
    EXPECT_EQ(at.x, a->x);
    EXPECT_EQ(at.y, a->y);
    EXPECT_TRUE(IsWindowVisible(static_cast<HWND>(a->hwnd)));
    pthing *b = object(); /* the cursor steps past a and returns near the top */
    EXPECT_EQ(b->x, a->x + a->cx + 4);
    EXPECT_EQ(b->y, a->cy + 4);
    EXPECT_EQ(GetWindow(nui.main, GW_CHILD), b->hwnd);

    move_pthing(a, 1500, 1100);
    EXPECT_EQ(GetWindow(nui.main, GW_CHILD), a->hwnd); /* raised above b */
    EXPECT_EQ(desk.ext_x, 1500 + a->cx);
    EXPECT_EQ(desk.ext_y, 1100 + a->cy);
    EXPECT_EQ(bar(SB_HORZ).nMax, 1500 + a->cx);
    EXPECT_EQ(bar(SB_VERT).nMax, 1100 + a->cy);

    /* Inside a locale the extent and the ranges stay. */
    b->flags = PT_IN_LOCALE;
    move_pthing(b, 3000, 3000);
    EXPECT_EQ(desk.ext_x, 1500 + a->cx);
    EXPECT_EQ(bar(SB_HORZ).nMax, 1500 + a->cx);
    EXPECT_EQ(b->x, 3000);

    /* Hit tests by screen point, hidden windows included. */
    POINT s = {a->x + 2, a->y + 2};
    ClientToScreen(nui.main, &s);
    EXPECT_EQ(pthing_at(nullptr, s.x, s.y), a);
    EXPECT_EQ(pthing_at(a, s.x, s.y), nullptr);
    ShowWindow(static_cast<HWND>(a->hwnd), SW_HIDE);
    EXPECT_EQ(pthing_at(nullptr, s.x, s.y), a);
    EXPECT_EQ(presence_at(s.x, s.y), nullptr);
    RECT wr;
    GetWindowRect(nui.main, &wr);
    EXPECT_TRUE(in_main_window(wr.left, wr.top));
    EXPECT_FALSE(in_main_window(wr.right, wr.top));
}

TEST_F(NodeWindow, RemoveTwiceShowsNotFound) {
    start();
    pthing *a = object();
    HWND w = static_cast<HWND>(a->hwnd);
    EXPECT_EQ(rm_pthing(a), 1);
    box_answer_next(IDOK);
    EXPECT_EQ(rm_pthing(a), 0);
    auto seen = boxes_take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].caption, "Bummer...");
    EXPECT_EQ(seen[0].text, "rm_pthing: not found");
    EXPECT_TRUE(seen[0].style & MB_ICONERROR);
    DestroyWindow(w);

    box_answer_next(IDOK);
    info_box("Locale Home made");
    seen = boxes_take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].caption, "FYI");
    EXPECT_EQ(seen[0].text, "Locale Home made");
    EXPECT_TRUE(seen[0].style & MB_ICONINFORMATION);
}

TEST_F(NodeWindow, ResizeKeepsScrollPositionsInRangeAndScrollsTheContents) {
    start();
    resize_window(400, 300);
    pthing *a = object();
    move_pthing(a, 1000, 800);
    SendMessageA(nui.main, WM_HSCROLL, SB_BOTTOM, 0);
    SendMessageA(nui.main, WM_VSCROLL, SB_BOTTOM, 0);
    int hx = bar(SB_HORZ).nPos, vy = bar(SB_VERT).nPos;
    EXPECT_EQ(hx, 1000 + a->cx - desk.W + 1);
    EXPECT_EQ(vy, 800 + a->cy - desk.H + 1);
    EXPECT_EQ(client_pos(a).x, 1000 - hx); /* the contents moved with the bars */
    EXPECT_EQ(client_pos(a).y, 800 - vy);

    resize_window(700, 500); /* larger pages: the positions must come back */
    int hx2 = bar(SB_HORZ).nPos, vy2 = bar(SB_VERT).nPos;
    EXPECT_LT(hx2, hx);
    EXPECT_EQ(hx2, 1000 + a->cx - desk.W + 1);
    EXPECT_EQ(vy2, 800 + a->cy - desk.H + 1);
    EXPECT_EQ(nui.scroll_x, hx2);
    EXPECT_EQ(nui.scroll_y, vy2);
    EXPECT_EQ(client_pos(a).x, 1000 - hx2);
    EXPECT_EQ(client_pos(a).y, 800 - vy2);
    EXPECT_EQ(a->x, 1000); /* scrolling never changes the record */
}

TEST_F(NodeWindow, EveryScrollCode) {
    start();
    resize_window(400, 300);
    pthing *a = object();
    move_pthing(a, 1000, 100);
    int max = bar(SB_HORZ).nMax, page = desk.W, last = max - page + 1;
    struct {
        int code, from, want;
    } rows[] = {
        {SB_LINEDOWN, 10, 11}, {SB_LINEUP, 10, 9},        {SB_LINEUP, 0, 0},         {SB_PAGEDOWN, 10, 10 + page},
        {SB_PAGEUP, 10 + page, 10},  {SB_PAGEUP, 10, 0},        {SB_TOP, 300, 0},          {SB_BOTTOM, 0, last},
        {SB_PAGEDOWN, last, last}, {SB_THUMBPOSITION, 50, 50}, {SB_ENDSCROLL, 50, 50},
    };
    for (auto &r : rows) {
        SCROLLINFO si = {};
        si.cbSize = sizeof si;
        si.fMask = SIF_POS;
        si.nPos = r.from;
        SetScrollInfo(nui.main, SB_HORZ, &si, FALSE);
        SendMessageA(nui.main, WM_HSCROLL, MAKEWPARAM(r.code, 0), 0);
        EXPECT_EQ(bar(SB_HORZ).nPos, r.want) << "code " << r.code << " from " << r.from;
        EXPECT_EQ(nui.scroll_x, r.want);
    }
    SendMessageA(nui.main, WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(bar(SB_VERT).nPos, 0); /* nothing to scroll: the page holds it all */
}

TEST_F(NodeWindow, LogAppendEdgeCases) {
    start();
    log_append("before the window\n");
    int counted = log_count(); /* lines of the start-up, counted while no window shows them */
    EXPECT_GE(counted, 26);
    SendMessageA(nui.main, WM_COMMAND, IDM_SHOW_LOG, 0);
    ASSERT_NE(log_window(), nullptr);
    char cap[64] = "";
    GetWindowTextA(log_window(), cap, sizeof cap);
    EXPECT_STREQ(cap, "TESK NodeTrace Log");
    /* The window shows what the node logged before it was opened. */
    std::string opened = pane();
    EXPECT_NE(opened.find(" Application initialized\r\n"), std::string::npos) << opened; /* from the start-up */
    EXPECT_EQ(opened.find("before the window\r\nlog running\r\n"), opened.size() - 32) << opened;
    EXPECT_EQ(log_count(), counted + 13);
    EXPECT_EQ(SendMessageA(log_edit(), EM_GETLIMITTEXT, 0, 0), 64000);

    SetWindowTextA(log_edit(), "");
    std::string line(1022, 'a');
    EXPECT_EQ(log_append((line + "\n").c_str()), 1024);
    EXPECT_EQ(pane(), line + "\r\n");
    SetWindowTextA(log_edit(), "");
    std::string big(2000, 'b');
    EXPECT_EQ(log_append(big.c_str()), 1024);
    EXPECT_EQ(pane(), big.substr(0, 1023));
    EXPECT_EQ(log_append(""), 1);
    EXPECT_EQ(pane(), big.substr(0, 1023));

    /* Fill up to the edge: the append that would pass 62976 empties first. */
    std::string piece(999, 'c');
    while (log_count() + 1024 <= 64000) log_append(piece.c_str());
    int before = log_count();
    EXPECT_GT(before, 62976);
    log_append("fresh\n");
    EXPECT_EQ(pane(), "fresh\r\n");
    EXPECT_EQ(log_count(), 7);

    /* Another thread's pieces are handed to the window's thread, and a
       line this thread writes after them comes after them. */
    SetWindowTextA(log_edit(), "");
    std::thread t([] {
        log_append("one ");
        log_append("two\n");
    });
    t.join();
    log_append("three\n");
    pump_messages();
    EXPECT_EQ(pane(), "one two\r\nthree\r\n");
}

/* Kept from the start while no window shows it, the log is bounded as
   the pane is: the window opens on what came since the last emptying. */
TEST_F(NodeWindow, TheLogKeptBeforeTheWindowIsBoundedAsThePane) {
    start();
    std::string piece(999, 'c');
    while (log_count() + 1024 <= 64000) log_append(piece.c_str());
    log_append("fresh\n");
    log_append("after\n");
    open_log_window();
    EXPECT_EQ(pane(), "fresh\r\nafter\r\nlog running\r\n");
}

TEST_F(NodeWindow, LogWindowButtonsAndResize) {
    start();
    erase_locale(find_locale("Home"));
    open_log_window();
    HWND w = log_window();
    SetWindowTextA(log_edit(), "");
    SendMessageA(w, WM_COMMAND, MAKEWPARAM(IDC_LOG_DUMP, BN_CLICKED), 0);
    EXPECT_EQ(pane(), " \r\nIDS: 1 LOCALES: 0 FREE COINS 0 DENOMINATIONS 0\r\n \r\nIDS\r\nID  J. Doe\t My Nym (Current)\r\n"
                      " \r\nDENOMINATIONS\r\n \r\nLOCALES\r\n \r\nDESKTOP COINS\r\n \r\n");

    SendMessageA(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(500, 300));
    RECT r, b;
    GetWindowRect(log_edit(), &r);
    EXPECT_EQ(r.right - r.left, 500);
    GetWindowRect(GetDlgItem(w, IDC_LOG_CANCEL), &b);
    EXPECT_LE(r.bottom, b.top); /* the buttons sit below the pane */

    /* Test lays every object out anew from the cursor. */
    pthing *a = object();
    move_pthing(a, 600, 400);
    desk.px = desk.py = 40;
    SendMessageA(w, WM_COMMAND, MAKEWPARAM(IDC_LOG_TEST, BN_CLICKED), 0);
    EXPECT_EQ(jdoe()->x, 40);
    EXPECT_EQ(a->x, 40 + jdoe()->cx + 4 + jdoe()->cx); /* one collision with J. Doe */
    EXPECT_EQ(client_pos(a).x, a->x);

    SendMessageA(w, WM_COMMAND, MAKEWPARAM(IDC_LOG_CANCEL, BN_CLICKED), 0);
    EXPECT_FALSE(IsWindowVisible(w));
    log_append("still here\n");
    EXPECT_NE(pane().find("still here\r\n"), std::string::npos);
    open_log_window(); /* Ctrl+L again shows the same window */
    EXPECT_EQ(log_window(), w);
    EXPECT_TRUE(IsWindowVisible(w));
}

TEST_F(NodeWindow, DoneMessageWithAnErrorOnlyReports) {
    start();
    op_request req = {};
    snprintf(req.error, sizeof req.error, "loc_not_found");
    box_answer_next(IDOK);
    SendMessageA(nui.main, MSG_LOCALE_MADE, 0, reinterpret_cast<LPARAM>(&req));
    auto seen = boxes_take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "Make locale: locale not found");

    /* A worker's coin moves while it is that record; a stale identity
       (a record made since at its address) moves nothing. */
    pthing *a = object("COIN");
    coin_rec coin = {};
    coin.thing = a;
    a->data = &coin;
    list_put(coin_list, &coin);
    req = {};
    req.coin = &coin;
    req.coin_id = coin.id;
    req.x = 321;
    req.y = 123;
    SendMessageA(nui.main, MSG_COIN_MOVE, 0, reinterpret_cast<LPARAM>(&req));
    EXPECT_EQ(client_pos(a).x, 321);
    EXPECT_EQ(client_pos(a).y, 123);
    req.coin_id = coin.id + 1;
    req.x = 50;
    SendMessageA(nui.main, MSG_COIN_MOVE, 0, reinterpret_cast<LPARAM>(&req));
    EXPECT_EQ(client_pos(a).x, 321);
    list_take(coin_list, &coin);
    a->data = nullptr;
}

TEST_F(NodeWindow, CloseRunsTheShutdownSequence) {
    start();
    object();
    object();
    ASSERT_NE(nym_list, nullptr);
    EXPECT_EQ(desk.count, 4); /* J. Doe, Home and the two */
    SendMessageA(nui.main, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(nui.main));
    EXPECT_EQ(desk.list, nullptr);
    EXPECT_EQ(desk.count, 0);
    EXPECT_EQ(nym_list, nullptr);
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(m.wParam, 0u);
}

TEST_F(NodeWindow, ExitCommandClosesLikeTheCloseBox) {
    start();
    SendMessageA(nui.main, WM_COMMAND, IDM_EXIT, 0);
    EXPECT_FALSE(IsWindow(nui.main));
    MSG m;
    EXPECT_TRUE(PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

TEST_F(NodeWindow, StartUpConnectsToTheServerItsDataFileNames) {
    local_vornd server;
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(write_data_file_for_server(dir, server.port()));
    ASSERT_TRUE(node_start(GetModuleHandleA(nullptr), SW_SHOWNORMAL));
    EXPECT_TRUE(tcp_connected);
    EXPECT_NE(vorn_session.load(), 0u);
    settle(); /* the quiet lookup, and "Home" made once the server agreed */
    EXPECT_TRUE(boxes_take().empty());
    pthing *home = find_locale("Home");
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(inbox_count(), 0);

    /* Entering turns the icon into the Presence window, with the own nym
       in it as the server listed it; its close box leaves again. */
    op_request req = {};
    req.locale = static_cast<locale_rec *>(home->data);
    start_op(enter_locale_op, req);
    settle();
    EXPECT_TRUE(boxes_take().empty());
    ASSERT_TRUE(home->flags & PT_PRESENT);
    HWND presence = static_cast<HWND>(home->hwnd);
    char cls[32] = "", title[64] = "";
    GetClassNameA(presence, cls, sizeof cls);
    GetWindowTextA(presence, title, sizeof title);
    EXPECT_STREQ(cls, "Presence");
    EXPECT_STREQ(title, "Home");
    EXPECT_TRUE(IsWindowVisible(presence));
    pthing *me = find_presence("J. Doe", req.locale);
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(label_of(me, IDC_NYM_NAME), "[J. Doe]");
    EXPECT_EQ(GetParent(static_cast<HWND>(me->hwnd)), presence);
    EXPECT_TRUE(IsWindowVisible(static_cast<HWND>(me->hwnd)));
    MoveWindow(presence, 100, 120, 320, 240, TRUE);

    /* Talk: the own talk window takes the keyboard as it opens, and sends
       every keystroke to the locale. */
    open_log_window();
    SetWindowTextA(log_edit(), "");
    SetActiveWindow(presence); /* Talk is chosen from the Presence window's menu */
    ASSERT_EQ(GetActiveWindow(), presence);
    SendMessageA(presence, WM_COMMAND, IDM_L_TALK, 0);
    nym_rec *my = static_cast<nym_rec *>(me->data);
    ASSERT_NE(my->talk_edit, nullptr);
    HWND edit = static_cast<HWND>(my->talk_edit);
    EXPECT_FALSE(GetWindowLongA(edit, GWL_STYLE) & ES_READONLY);
    ASSERT_EQ(GetFocus(), edit);
    for (WPARAM ch : {WPARAM('h'), WPARAM('i'), WPARAM(VK_BACK), WPARAM(VK_RETURN)}) SendMessageA(GetFocus(), WM_CHAR, ch, 0);
    std::string log = pane();
    std::string sent[] = {"h", "i", "\b", "\r\n"};
    size_t at = 0;
    for (const std::string &u : sent) {
        std::string line = "cmd=\"say_at_locale\" id=\"J. Doe\" locale=\"Home\" utterance=\"" + u;
        at = log.find(line, at);
        EXPECT_NE(at, std::string::npos) << "no utterance of " << static_cast<int>(u[0]) << " in " << log;
        if (at == std::string::npos) break;
        at += line.size();
    }
    SendMessageA(presence, WM_COMMAND, IDM_L_TALK, 0); /* toggles it off */
    EXPECT_EQ(my->talk_hwnd, nullptr);

    SendMessageA(presence, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(presence)); /* until the server agrees */
    settle();
    EXPECT_FALSE(IsWindow(presence));
    EXPECT_FALSE(home->flags & PT_PRESENT);
    EXPECT_EQ(req.locale->win_x, 100); /* kept for the next entry */
    EXPECT_EQ(req.locale->win_cx, 320);
    char icon[32] = "";
    GetDlgItemTextA(static_cast<HWND>(home->hwnd), IDC_LOCALE_NAME, icon, sizeof icon);
    EXPECT_STREQ(icon, "Home");
    EXPECT_TRUE(boxes_take().empty());

    SendMessageA(nui.main, WM_CLOSE, 0, 0); /* the shutdown ends the session */
    EXPECT_FALSE(tcp_connected);
    server.stop();
}

/* The server goes away and comes back on its port: from the next tick of
   the inbox timer the title says the node is reconnecting, until it is
   connected again; it is then back in Home, which it had entered, as the
   server lists it. */
TEST_F(NodeWindow, ALostServerShowsInTheTitleUntilTheNodeIsBack) {
    local_vornd server;
    ASSERT_TRUE(server.start());
    uint16_t port = server.port();
    ASSERT_TRUE(write_data_file_for_server(dir, port));
    ASSERT_TRUE(node_start(GetModuleHandleA(nullptr), SW_SHOWNORMAL));
    settle();
    pthing *home = find_locale("Home");
    ASSERT_NE(home, nullptr);
    op_request req = {};
    req.locale = static_cast<locale_rec *>(home->data);
    start_op(enter_locale_op, req);
    settle();
    ASSERT_TRUE(home->flags & PT_PRESENT);
    EXPECT_EQ(window_text(nui.main), "Vorn - J. Doe");
    EXPECT_TRUE(boxes_take().empty());

    auto ticking = [](const std::function<bool()> &done) {
        return wait_until(
            [&] {
                SendMessageA(nui.main, WM_TIMER, TIMER_INBOX, 0);
                pump_messages();
                return done();
            },
            60000, 10);
    };
    uint64_t regained = vorn_regained();
    server.stop();
    EXPECT_TRUE(ticking([] { return window_text(nui.main) == "Vorn - J. Doe (reconnecting)"; }));
    vornd_state kept; /* what its database kept: the locale, not who was there */
    vornd_put_locale(kept, "Home", "J. Doe");
    ASSERT_TRUE(server.start(&kept, port));
    EXPECT_TRUE(ticking([&] { return vorn_regained() > regained; }));
    EXPECT_TRUE(ticking([] { return ops_running() == 0; })); /* the rejoin its next tick starts */
    EXPECT_EQ(window_text(nui.main), "Vorn - J. Doe");
    EXPECT_TRUE(home->flags & PT_PRESENT);
    EXPECT_NE(find_presence("J. Doe", static_cast<locale_rec *>(home->data)), nullptr);
    EXPECT_TRUE(boxes_take().empty());
    SendMessageA(nui.main, WM_CLOSE, 0, 0);
    server.stop();
}

/* 2,000 relayed messages of a title no node uses (a peer's flood) and a
   reply nothing waits for: a box raised by received mail waits for the
   drain's end, so the drain never runs inside a box's own loop; while one
   box waits or shows, the others go to the log; the window goes on
   answering. */
TEST_F(NodeWindow, ReceivedMailNeverNestsBoxes) {
    local_vornd server;
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(write_data_file_for_server(dir, server.port()));
    ASSERT_TRUE(node_start(GetModuleHandleA(nullptr), SW_SHOWNORMAL));
    ASSERT_TRUE(tcp_connected);
    settle();
    boxes_take();
    vorn_trace = false;
    /* The server relays what J. Doe sends to J. Doe back to this node; the
       last is a reply this test waits for, so it tells when all came. */
    for (int i = 0; i < 2000; i++)
        vorn_send(("cmd=\"msg\" seq=\"" + std::to_string(i) +
                   "\" id=\"J. Doe\" dest=\"J. Doe\" title=\"junk\"\n").c_str());
    vorn_send("cmd=\"msg\" seq=\"7\" id=\"J. Doe\" dest=\"J. Doe\" reply=\"y\" title=\"verify_rply\"\n");
    wack *last = new_wack({nullptr, "J. Doe", {"last_rply", nullptr}});
    vorn_send(("cmd=\"msg\" seq=\"" + std::to_string(last->seq) +
               "\" id=\"J. Doe\" dest=\"J. Doe\" reply=\"y\" title=\"last_rply\"\n").c_str());
    /* Each box is answered at once here: the drain goes on meanwhile, and
       what it raises while one box waits goes to the log. */
    bool all = false;
    for (int i = 0; i < 60000 && !all; i++) {
        pump_messages();
        all = wack_wait(last, 0);
        if (!all) MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    EXPECT_TRUE(all);
    release_attrs(rm_wack_reply(last));
    pump_messages();
    auto seen = boxes_take();
    ASSERT_FALSE(seen.empty());
    EXPECT_LT(seen.size(), 100u) << "the boxes of 2,001 messages, one per drain at most";
    for (auto &b : seen) EXPECT_TRUE(b.text == "Bogus generic msg title" || b.text.rfind("wack seq 7 ", 0) == 0) << b.text;
    EXPECT_TRUE(IsWindow(nui.main));
    vorn_trace = true;

    SendMessageA(nui.main, WM_CLOSE, 0, 0);
    server.stop();
}

/* The main menu's Coin commands: New mints an own denomination's coins
   and refuses another's; Erase marks an own coin spent before it goes. */
TEST_F(NodeWindow, CoinMenuMintsAndErases) {
    start();
    ASSERT_NE(get_denom("J. Doe", "Gold", 1.0), nullptr);
    ASSERT_NE(get_denom("Eve", "Tin", 1.0), nullptr);
    box_answer_act(IDC_MP_OK, [](HWND d) {
        /* denominations are listed in list order: Gold, then Tin */
        SendDlgItemMessageA(d, IDC_MP_LIST, LB_SETCURSEL, 0, 0);
        SetDlgItemTextA(d, IDC_MP_VALUE, "2.5");
        SetDlgItemTextA(d, IDC_MP_REPEAT, "2");
    });
    SendMessageA(nui.main, WM_COMMAND, IDM_COIN_NEW, 0);
    ASSERT_EQ(list_count(coin_list), 2);
    EXPECT_STREQ(check_coin("Gold", "J. Doe", "1", "2.5"), nullptr);

    box_answer_act(IDC_MP_OK, [](HWND d) {
        SendDlgItemMessageA(d, IDC_MP_LIST, LB_SETCURSEL, 1, 0);
        SetDlgItemTextA(d, IDC_MP_VALUE, "1");
        SetDlgItemTextA(d, IDC_MP_REPEAT, "1");
    });
    box_answer_next(IDOK);
    SendMessageA(nui.main, WM_COMMAND, IDM_COIN_NEW, 0);
    EXPECT_EQ(errors_seen(), std::vector<std::string>{"Only Issuer of denomination can mint with it"});
    EXPECT_EQ(list_count(coin_list), 2);

    box_answer_act(IDC_CS_OK, [](HWND d) { SendDlgItemMessageA(d, IDC_CS_LIST, LB_SETSEL, TRUE, 0); });
    SendMessageA(nui.main, WM_COMMAND, IDM_COIN_ERASE, 0);
    EXPECT_EQ(list_count(coin_list), 1);
    EXPECT_STREQ(check_coin("Gold", "J. Doe", "0", "2.5"), "spent");
    EXPECT_STREQ(check_coin("Gold", "J. Doe", "1", "2.5"), nullptr);
    EXPECT_TRUE(errors_seen().empty());
}

/* Each main-menu command by its number opens what it names (answered
   Cancel here: nothing else happens), or traces, or does nothing. */
TEST_F(NodeWindow, EveryMainMenuCommandByNumber) {
    start();
    ASSERT_NE(get_denom("J. Doe", "Gold", 1.0), nullptr);
    make_coin("Gold", "J. Doe", 0, 1.0);
    std::ofstream(dir / "tesk_help.txt") << "Help.\r\n"; /* the help box finds its text */
    const struct {
        int id;
        const char *caption; /* the dialog that comes up, or null for none */
    } rows[] = {
        {IDM_SAVE, "Save As"},
        {IDM_LOAD, "Open"},
        {IDM_LOAD_NOSETTINGS, "Open"},
        {IDM_COIN_NEW, "Make Coins"},
        {IDM_COIN_STORE, "Select Locale"},
        {IDM_COIN_FETCH, "Select Locale"},
        {IDM_COIN_VERIFY, "Select Coins"},
        {IDM_COIN_ERASE, "Select Coins"},
        {IDM_COIN_REISSUE, "Select Coins"},
        {IDM_COIN_DESIGN, "Edit Coin Denominations"},
        {IDM_SELECT_SERVER, "Select Server Host"},
        {IDM_REP_SERVER, "Config as Reputation Server (NOT RUNNING)"},
        {IDM_ABOUT, ""},     /* the template has no caption */
        {IDM_HELP, "Help"},  /* a caption set as it opens */
        {IDM_SCRIPTS_TBD, nullptr},
        {IDM_COIN_SEND, nullptr},
        {IDM_COIN_RECEIVE, nullptr},
    };
    debug_capture_start();
    for (auto &r : rows) {
        SendMessageA(nui.main, WM_COMMAND, r.id, 0);
        std::vector<box_seen> seen = boxes_take();
        if (!r.caption) {
            EXPECT_TRUE(seen.empty()) << r.id;
            continue;
        }
        ASSERT_FALSE(seen.empty()) << r.id;
        EXPECT_EQ(seen[0].caption, r.caption) << r.id;
    }
    std::vector<std::string> traced = debug_take();
    auto said = [&](const char *what) {
        return std::any_of(traced.begin(), traced.end(),
                           [&](const std::string &l) { return l.find(what) != std::string::npos; });
    };
    EXPECT_TRUE(said("send_coin"));
    EXPECT_TRUE(said("receive_coin"));
    EXPECT_EQ(list_count(coin_list), 1);
}

static int menu_items_seen;
static std::vector<int> menu_greyed;

/* Sees the popup menu come up, counts its items and closes it. */
LRESULT CALLBACK close_menu(int code, WPARAM wparam, LPARAM lparam) {
    const CWPSTRUCT *m = reinterpret_cast<const CWPSTRUCT *>(lparam);
    if (code == HC_ACTION && m->message == WM_INITMENUPOPUP) {
        menu_items_seen = GetMenuItemCount(reinterpret_cast<HMENU>(m->wParam));
        menu_greyed = greyed_items(reinterpret_cast<HMENU>(m->wParam));
        EndMenu();
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

/* The right button's release opens the menu of the object's kind; items
   that would do nothing for the object are greyed. */
TEST_F(NodeWindow, RightButtonOpensTheObjectsMenu) {
    start();
    pthing *coin = make_coin("Gold", "Eve", 1, 1.0);
    HHOOK h = SetWindowsHookExA(WH_CALLWNDPROC, close_menu, nullptr, GetCurrentThreadId());
    pthing *home = find_locale("Home");
    ASSERT_NE(home, nullptr);
    struct {
        pthing *p;
        bool entered;
        int items;
        std::vector<int> greyed;
    } rows[] = {{home, false, 12, {IDM_L_TALK, IDM_L_LOCK}}, /* Talk acts only in the Presence window */
                {home, true, 12, {IDM_L_LOCK}},
                {jdoe(), false, 6, {}},
                {coin, false, 8, {IDM_C_SEND, IDM_C_RECEIVE}}};
    for (auto &r : rows) {
        ASSERT_NE(r.p, nullptr);
        if (r.entered && !(r.p->flags & PT_PRESENT)) open_presence(r.p);
        menu_items_seen = -1;
        menu_greyed.clear();
        SendMessageA(static_cast<HWND>(r.p->hwnd), WM_RBUTTONUP, 0, MAKELPARAM(5, 5));
        EXPECT_EQ(menu_items_seen, r.items);
        EXPECT_EQ(menu_greyed, r.greyed) << r.items;
    }
    UnhookWindowsHookEx(h);
}

/* The nym menu makes an own nym beside the clicked one and erases one;
   the current nym is never erased. */
TEST_F(NodeWindow, NymMenuMakesAndErasesNyms) {
    start();
    pthing *j = jdoe();
    box_answer_next(IDC_GS_OK, {{IDC_GS_EDIT, "Ann"}});
    SendMessageA(static_cast<HWND>(j->hwnd), WM_COMMAND, IDM_N_NEW, 0);
    pthing *ann = find_nym("Ann", PT_MINE);
    ASSERT_NE(ann, nullptr);
    EXPECT_EQ(ann->x, j->x - 15);
    EXPECT_EQ(ann->y, j->y - 15);
    box_answer_next(IDC_GS_OK, {{IDC_GS_EDIT, ""}});
    SendMessageA(static_cast<HWND>(j->hwnd), WM_COMMAND, IDM_N_NEW, 0);
    EXPECT_EQ(list_count(nym_list), 2); /* an empty name makes nothing */
    /* Beside a nym at (15, 15) the place would be (0, 0): none, so the new
       nym keeps its automatic place. */
    move_pthing(ann, 15, 15);
    box_answer_next(IDC_GS_OK, {{IDC_GS_EDIT, "Cy"}});
    SendMessageA(static_cast<HWND>(ann->hwnd), WM_COMMAND, IDM_N_NEW, 0);
    pthing *cy = find_nym("Cy", PT_MINE);
    ASSERT_NE(cy, nullptr);
    EXPECT_FALSE(cy->x == 0 && cy->y == 0);
    SendMessageA(static_cast<HWND>(cy->hwnd), WM_COMMAND, IDM_N_ERASE, 0);

    box_answer_next(IDOK);
    SendMessageA(static_cast<HWND>(j->hwnd), WM_COMMAND, IDM_N_ERASE, 0);
    SendMessageA(static_cast<HWND>(ann->hwnd), WM_COMMAND, IDM_N_ERASE, 0);
    EXPECT_EQ(find_nym("Ann", PT_MINE), nullptr);
    EXPECT_NE(jdoe(), nullptr);
    EXPECT_EQ(errors_seen(), std::vector<std::string>{"can't erase current id"});
}

/* ---- Received messages on the desktop --------------------------------------------- */

static void mail(std::string text) { mail_from_vorn(&text[0]); }

static std::string wacked(const char *fmt, int32_t seq) {
    char text[1024];
    snprintf(text, sizeof text, fmt, static_cast<int>(seq));
    return text;
}

static std::vector<std::string> names_in(Llist *present) {
    std::vector<std::string> out;
    llist_each(present, [&](void *d) { out.push_back(static_cast<nym_rec *>(d)->name); });
    return out;
}

/* A content list makes the locale, adds and drops presences and coins,
   and wakes the search; "loc_not_found" forgets a known locale; an answer
   without its request says so. */
TEST_F(NodeWindow, ContentListsMakeTheNodesViewEqualTheServers) {
    start();
    wack *w = new_wack({"locale_content_list", nullptr, {nullptr, nullptr}});
    snprintf(w->request.name, NAME_LEN, "Market");
    mail(wacked("cmd=\"locale_content_list\" seq=\"%d\" type=\"id\" id=\"Eve\" type=\"id\" id=\"J. Doe\" "
                "type=\"table\" legs=\"4\" type=\"coin\" denomination=\"Gold\" issuer=\"Eve\" serial=\"3\" "
                "amount=\"1.500000\"\n",
                w->seq));
    EXPECT_TRUE(wack_wait(w, 0));
    EXPECT_STREQ(w->request.error, "");
    pthing *market = find_locale("Market");
    ASSERT_NE(market, nullptr);
    locale_rec *m = static_cast<locale_rec *>(market->data);
    EXPECT_EQ(names_in(m->present), (std::vector<std::string>{"Eve", "J. Doe"}));
    pthing *me = find_presence("J. Doe", m);
    EXPECT_EQ(label_of(me, IDC_NYM_NAME), "[J. Doe]");
    EXPECT_EQ(me->flags, PT_IN_LOCALE | PT_MINE | PT_CURRENT);
    EXPECT_EQ(me->x, 5);
    EXPECT_EQ(find_presence("Eve", m)->flags, PT_IN_LOCALE | PT_OTHER);
    EXPECT_FALSE(IsWindowVisible(static_cast<HWND>(me->hwnd))); /* not entered */
    ASSERT_EQ(list_count(m->coins), 1);
    coin_rec *gold = static_cast<coin_rec *>(m->coins->first->data);
    EXPECT_EQ(gold->serial, 3);
    EXPECT_NE(find_denom("Gold", "Eve"), nullptr);

    /* Eve and the coin are gone on the server; another coin came. */
    mail(wacked("cmd=\"locale_content_list\" seq=\"%d\" type=\"id\" id=\"J. Doe\" type=\"coin\" "
                "denomination=\"Tin\" issuer=\"Eve\" serial=\"1\" amount=\"2.000000\"\n",
                w->seq));
    EXPECT_TRUE(wack_wait(w, 0));
    EXPECT_EQ(names_in(m->present), std::vector<std::string>{"J. Doe"});
    ASSERT_EQ(list_count(m->coins), 1);
    EXPECT_STREQ(static_cast<coin_rec *>(m->coins->first->data)->denom, "Tin");
    EXPECT_EQ(list_count(coin_list), 0); /* the dropped coin was erased, not left on the desktop */

    mail(wacked("cmd=\"locale_content_list\" seq=\"%d\" error=\"loc_not_found\"\n", w->seq));
    EXPECT_TRUE(wack_wait(w, 0));
    EXPECT_STREQ(w->request.error, "loc_not_found");
    EXPECT_EQ(find_locale("Market"), nullptr);
    int32_t gone = w->seq;
    rm_wack(w);
    EXPECT_TRUE(errors_seen().empty());

    mail(wacked("cmd=\"ack_enter_locale\" seq=\"%d\"\n", gone));
    mail("cmd=\"no_such_thing\" seq=\"1\"\n");
    mail("cmd=\"msg\" seq=\"1\" title=\"gossip\"\n");
    mail("not a message");
    EXPECT_EQ(errors_seen(), (std::vector<std::string>{wacked("wack seq %d not found, cmd ack_enter_locale\n", gone),
                                                       "mail_from_vorn: bad format", "Bogus generic msg title",
                                                       "mail_from_vorn: bad format"}));
}

/* A coin request that timed out and was answered later: the coin moves
   as the answer in time would have moved it, once. */
TEST_F(NodeWindow, LateCoinAnswersStillMoveTheCoin) {
    start();
    pthing *home = find_locale("Home");
    ASSERT_NE(home, nullptr);
    locale_rec *h = static_cast<locale_rec *>(home->data);
    pthing *coin = make_coin("Gold", "Eve", 3, 1.5);
    coin_to_locale(coin, home);
    coin_rec *c = static_cast<coin_rec *>(coin->data);

    keep_late_coin({9001, "remove_msg", "Home", "Gold", "Eve", 3, 1.5});
    mail("cmd=\"ack_removed_msg\" seq=\"9001\"\n");
    EXPECT_EQ(c->locale, nullptr);
    EXPECT_EQ(list_count(coin_list), 1);
    EXPECT_TRUE(errors_seen().empty());

    keep_late_coin({9002, "add_msg", "Home", "Gold", "Eve", 3, 1.5});
    mail("cmd=\"ack_added_msg\" seq=\"9002\"\n");
    EXPECT_EQ(c->locale, h);
    EXPECT_EQ(list_count(coin_list), 0);

    /* Refused late, or answered twice: nothing moves. */
    keep_late_coin({9003, "remove_msg", "Home", "Gold", "Eve", 3, 1.5});
    mail("cmd=\"ack_removed_msg\" seq=\"9003\" error=\"msg_not_found\"\n");
    EXPECT_EQ(c->locale, h);
    mail("cmd=\"ack_removed_msg\" seq=\"9001\"\n");
    EXPECT_EQ(c->locale, h);
    EXPECT_EQ(errors_seen(), std::vector<std::string>{"wack seq 9001 not found, cmd ack_removed_msg\n"});
}

static std::string edit_of(const nym_rec *n) { return window_text(static_cast<HWND>(n->talk_edit)); }

/* Notices about an entered locale: nyms come and go in its Presence
   window, coins are added once and removed, talk is shown as typed. */
TEST_F(NodeWindow, NoticesChangeTheEnteredLocale) {
    start();
    pthing *home = find_locale("Home");
    ASSERT_NE(home, nullptr);
    locale_rec *h = static_cast<locale_rec *>(home->data);
    open_presence(home);
    HWND presence = static_cast<HWND>(home->hwnd);
    char cls[32] = "";
    GetClassNameA(presence, cls, sizeof cls);
    EXPECT_STREQ(cls, "Presence");

    mail("cmd=\"id_entered_locale\" id=\"Eve\" locale=\"Home\"\n");
    mail("cmd=\"id_entered_locale\" id=\"Eve\" locale=\"Home\"\n");
    ASSERT_EQ(names_in(h->present), std::vector<std::string>{"Eve"});
    pthing *eve = find_presence("Eve", h);
    EXPECT_EQ(GetParent(static_cast<HWND>(eve->hwnd)), presence);
    EXPECT_TRUE(IsWindowVisible(static_cast<HWND>(eve->hwnd)));

    const char *coin = "id=\"Eve\" locale=\"Home\" type=\"coin\" denomination=\"Gold\" issuer=\"Eve\" serial=\"4\" "
                       "amount=\"1.000000\"\n";
    mail(std::string("cmd=\"id_added_msg\" ") + coin);
    mail(std::string("cmd=\"id_added_msg\" ") + coin);
    EXPECT_EQ(list_count(h->coins), 1);

    nym_rec *e = static_cast<nym_rec *>(eve->data);
    mail("cmd=\"heard_at_locale\" id=\"Eve\" locale=\"Home\" utterance=\"hi\"\n");
    ASSERT_NE(e->talk_hwnd, nullptr);
    char title[64] = "";
    GetWindowTextA(static_cast<HWND>(e->talk_hwnd), title, sizeof title);
    EXPECT_STREQ(title, "Eve    (Home)");
    EXPECT_TRUE(GetWindowLongA(static_cast<HWND>(e->talk_edit), GWL_STYLE) & ES_READONLY);
    EXPECT_EQ(edit_of(e), "hi");
    mail("cmd=\"heard_at_locale\" id=\"Eve\" locale=\"Home\" utterance=\"\b\"\n");
    EXPECT_EQ(edit_of(e), "h");
    mail("cmd=\"heard_at_locale\" id=\"Eve\" locale=\"Home\" utterance=\"\r\n\"\n");
    EXPECT_EQ(edit_of(e), "h\r\n");
    mail("cmd=\"heard_at_locale\" id=\"Eve\" locale=\"Home\" utterance=\"\b\"\n");
    EXPECT_EQ(edit_of(e), "h"); /* at the start of an empty line: the line break goes */

    mail(std::string("cmd=\"id_removed_msg\" ") + coin);
    EXPECT_EQ(list_count(h->coins), 0);
    EXPECT_EQ(list_count(coin_list), 0);
    HWND talk = static_cast<HWND>(e->talk_hwnd);
    mail("cmd=\"id_left_locale\" id=\"Eve\" locale=\"Home\"\n");
    EXPECT_TRUE(names_in(h->present).empty());
    EXPECT_FALSE(IsWindow(talk));

    /* Talk for a locale the node does not know is dropped. */
    mail("cmd=\"heard_at_locale\" id=\"Eve\" locale=\"Elsewhere\" utterance=\"hi\"\n");
    EXPECT_EQ(find_locale("Elsewhere"), nullptr);
    /* A notice about a locale the node did not show entered shows it so,
       unless the node is passing through it: its leave follows. */
    pass_begin("Attic");
    mail("cmd=\"id_entered_locale\" id=\"Bob\" locale=\"Attic\"\n");
    ASSERT_NE(find_locale("Attic"), nullptr);
    EXPECT_FALSE(find_locale("Attic")->flags & PT_PRESENT);
    pass_end("Attic");
    mail("cmd=\"id_entered_locale\" id=\"Bob\" locale=\"Attic\"\n");
    EXPECT_TRUE(find_locale("Attic")->flags & PT_PRESENT);
    EXPECT_TRUE(errors_seen().empty());
}

static RECT rect_of(const void *w) {
    RECT r = {};
    GetWindowRect(static_cast<HWND>(const_cast<void *>(w)), &r);
    return r;
}

static bool inside(const RECT &r, const RECT &area) {
    return r.left >= area.left && r.top >= area.top && r.right <= area.right && r.bottom <= area.bottom;
}

/* Moves the cursor; Wine reports the new place once the display has
   moved it, which is waited for (with a bound). */
static bool cursor_to(POINT at) {
    SetCursorPos(at.x, at.y);
    for (int i = 0; i < 5000; i++) {
        POINT now;
        GetCursorPos(&now);
        if (now.x == at.x && now.y == at.y) return true;
        pump_messages();
        Sleep(1);
    }
    return false;
}

/* Wherever the cursor is or the last visit left it, the Presence and talk
   windows open inside the work area; another's talk opens clear of the
   own one. */
TEST_F(NodeWindow, WindowsOpenOnTheScreenAndHeardTalkKeepsOffTheOwn) {
    start();
    pthing *home = find_locale("Home");
    ASSERT_NE(home, nullptr);
    locale_rec *h = static_cast<locale_rec *>(home->data);
    RECT work;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    struct {
        POINT cursor;
        int saved_x, saved_y;
    } cases[] = {{{5, 5}, 0, 0},
                 {{work.right - 3, work.bottom - 3}, 0, 0},
                 {{300, 300}, -200, 300},
                 {{300, 300}, work.right - 40, 20},
                 {{300, 300}, 20, work.bottom - 40}};
    for (const auto &c : cases) {
        ASSERT_TRUE(cursor_to(c.cursor));
        h->win_x = c.saved_x;
        h->win_y = c.saved_y;
        h->win_cx = h->win_cy = 300;
        open_presence(home);
        RECT r = rect_of(home->hwnd);
        EXPECT_TRUE(inside(r, work)) << "cursor " << c.cursor.x << "," << c.cursor.y << " saved " << c.saved_x << ","
                                     << c.saved_y << ": at " << r.left << "," << r.top << "," << r.right << ","
                                     << r.bottom;
        close_presence(home);
    }
    open_presence(home);
    nym_rec *me = add_presence(h, "J. Doe", true, 5, 5);
    ASSERT_NE(me, nullptr);
    mail("cmd=\"id_entered_locale\" id=\"Eve\" locale=\"Home\"\n");
    for (POINT at : {POINT{5, 5}, POINT{work.right - 3, work.bottom - 3}, POINT{600, 500}}) {
        ASSERT_TRUE(cursor_to(at));
        SendMessageA(static_cast<HWND>(home->hwnd), WM_COMMAND, IDM_L_TALK, 0);
        ASSERT_NE(me->talk_hwnd, nullptr);
        mail("cmd=\"heard_at_locale\" id=\"Eve\" locale=\"Home\" utterance=\"hi\"\n");
        nym_rec *eve = static_cast<nym_rec *>(find_presence("Eve", h)->data);
        ASSERT_NE(eve->talk_hwnd, nullptr);
        RECT mine = rect_of(me->talk_hwnd), hers = rect_of(eve->talk_hwnd), cut;
        EXPECT_TRUE(inside(mine, work)) << at.x << "," << at.y;
        EXPECT_TRUE(inside(hers, work)) << at.x << "," << at.y;
        EXPECT_FALSE(IntersectRect(&cut, &mine, &hers)) << at.x << "," << at.y;
        ui_talk_close(eve);
        SendMessageA(static_cast<HWND>(home->hwnd), WM_COMMAND, IDM_L_TALK, 0); /* the own one closes */
        EXPECT_EQ(me->talk_hwnd, nullptr);
    }
    EXPECT_TRUE(errors_seen().empty());
}

/* Talk received in one drain is gathered and put into the talk window
   together: nothing shows until the drain's end, and then the text is
   what one put per utterance shows, deletions included (those the
   gathered text decides alone, and those that reach into the window's
   text). */
TEST_F(NodeWindow, TalkOfOneDrainIsShownTogetherAsTyped) {
    start();
    pthing *home = find_locale("Home");
    ASSERT_NE(home, nullptr);
    open_presence(home);
    mail("cmd=\"id_entered_locale\" id=\"Eve\" locale=\"Home\"\n");
    mail("cmd=\"heard_at_locale\" id=\"Eve\" locale=\"Home\" utterance=\"ab\"\n");
    nym_rec *e = static_cast<nym_rec *>(find_presence("Eve", static_cast<locale_rec *>(home->data))->data);
    ASSERT_NE(e->talk_edit, nullptr);
    struct drain_case {
        std::vector<const char *> heard;
        const char *shown;
        bool gathered_only; /* nothing reaches into the window's text */
    };
    const drain_case cases[] = {
        {{"cd", "\r\n", "ef"}, "abcd\r\nef", true},
        {{"g", "\b", "\b", "\b"}, "abcd\r\n", false},       /* into the window's text */
        {{"\b", "x"}, "abcdx", false},                           /* the line break, from the window */
        {{"\r\n", "\b", "yz", "\b"}, "abcdxy", true},         /* gathered break, then a letter */
        {{"\r\n", "\r\n", "\b", "\b", "\b"}, "abcdx", false}, /* both breaks gathered, then the window's */
    };
    for (const drain_case &c : cases) {
        std::string before = edit_of(e);
        for (const char *u : c.heard) {
            std::string text = std::string("cmd=\"heard_at_locale\" id=\"Eve\" locale=\"Home\" utterance=\"") + u + "\"\n";
            mail_from_vorn_sliced(&text[0], 40);
        }
        if (c.gathered_only) {
            EXPECT_EQ(edit_of(e), before) << "shown before the drain's end";
        }
        ui_talk_flush();
        EXPECT_EQ(edit_of(e), c.shown) << c.heard[0];
    }
    EXPECT_TRUE(errors_seen().empty());
}

/* ---- The economy on the desktop ----------------------------------------------- */



TEST_F(NodeWindow, FirstStartMakesJDoeCurrent) {
    start();
    pthing *j = jdoe();
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(j->flags, PT_MINE | PT_CURRENT);
    EXPECT_EQ(current_nym, j->data);
    EXPECT_EQ(label_of(j, IDC_NYM_NAME), "[J. Doe]");
    EXPECT_EQ(list_count(nym_list), 1);
    SendMessageA(nui.main, WM_TIMER, TIMER_SAVE, 0); /* the 30-second save */
    data_file f;
    std::string bytes;
    ASSERT_TRUE(plat_read_file((dir / "tesk_data.vornc").string().c_str(), bytes));
    ASSERT_EQ(datafile_decode(bytes, &f), nullptr);
    ASSERT_EQ(f.nyms.size(), 1u);
    EXPECT_STREQ(f.settings.current, "J. Doe");
}

TEST_F(NodeWindow, ADataFileWithACurrentNymAndALocaleMakesNoDefaults) {
    start();
    pthing *ann = make_nym("Ann", "MYIDENTITY", 300, 200);
    ASSERT_NE(ann, nullptr);
    set_current_nym(ann);
    erase_nym(jdoe());
    erase_locale(find_locale("Home"));
    make_locale("Market", 400, 300);
    EXPECT_TRUE(errors_seen().empty());
    node_end(); /* saves at close */
    drop_quit_messages();

    start_with_file();
    EXPECT_EQ(find_nym("J. Doe", PT_MINE | PT_OTHER), nullptr);
    ASSERT_EQ(list_count(nym_list), 1);
    pthing *back = find_nym("Ann", PT_MINE);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->x, 300);
    EXPECT_EQ(back->y, 200);
    EXPECT_EQ(back->flags, PT_MINE | PT_CURRENT);
    char title[64];
    GetWindowTextA(nui.main, title, sizeof title);
    EXPECT_STREQ(title, "Vorn - Ann");
    ASSERT_EQ(list_count(locale_list), 1);
    EXPECT_EQ(find_locale("Market")->x, 400);
    EXPECT_EQ(find_locale("Home"), nullptr);

    /* Loading the same file again adds nothing. */
    load_data_file(nullptr, false);
    EXPECT_EQ(list_count(nym_list), 1);
    EXPECT_EQ(list_count(locale_list), 1);
    EXPECT_TRUE(errors_seen().empty());
}

/* The path a "kept unchanged as" box names. */
static std::string kept_path(const std::string &text) {
    const std::string mark = "kept unchanged as ";
    size_t at = text.find(mark);
    if (at == std::string::npos) return "";
    at += mark.size();
    return text.substr(at, text.find(';', at) - at);
}

static std::string bytes_of(const std::filesystem::path &p) {
    std::string b;
    plat_read_file(p.string().c_str(), b);
    return b;
}

/* A data file the node refuses is kept whole under a dated name before the
   30-second save can replace it, the user is told where, and a load that
   stops in the nyms makes none of them current. */
TEST_F(NodeWindow, ARefusedDataFileIsKeptWholeBeforeAnySave) {
    start();
    set_current_nym(make_nym("Ann", "MYIDENTITY", 300, 200));
    erase_nym(jdoe());
    erase_locale(find_locale("Home"));
    make_nym("Bob", "MYIDENTITY", 400, 200);
    make_locale("Market", 400, 300);
    node_end();
    drop_quit_messages();
    std::filesystem::path def = dir / "tesk_data.vornc";
    const std::string good = bytes_of(def);
    ASSERT_EQ(good.size(), 32u + 528 + 2 * 168 + 184);
    auto with32 = [&](size_t at, uint32_t v) {
        std::string b = good;
        memcpy(&b[at], &v, 4);
        return b;
    };
    std::string old_version = good;
    double half = 0.5;
    memcpy(&old_version[8], &half, 8);
    struct {
        std::string bytes;
        const char *error;
        std::vector<const char *> nyms; /* on the desktop after the start */
    } rows[] = {
        {with32(0, 0x12345678u), "bad data file header", {"J. Doe"}},
        {old_version, "data file version too old", {"J. Doe"}},
        {good.substr(0, 300), "can't read datafile settings", {"J. Doe"}},
        {good.substr(0, 560 + 168 + 50), "datafile read error", {"Ann", "J. Doe"}},
        {with32(16, 3), "datafile read error", {"Ann", "Bob", "J. Doe"}}, /* Market is not read as a nym */
    };
    for (auto &r : rows) {
        for (auto &e : std::filesystem::directory_iterator(dir)) std::filesystem::remove(e.path());
        ASSERT_TRUE(plat_write_file(def.string().c_str(), r.bytes.data(), r.bytes.size()));
        ASSERT_TRUE(node_start(GetModuleHandleA(nullptr), SW_SHOWNORMAL));
        settle();
        auto seen = boxes_take();
        ASSERT_EQ(seen.size(), 3u) << r.error;
        EXPECT_EQ(seen[0].text, r.error);
        EXPECT_EQ(seen[1].caption, "FYI");
        EXPECT_EQ(seen[1].text.rfind(def.string() + " could not be read whole. It is kept unchanged as ", 0), 0u)
            << seen[1].text;
        std::string kept = kept_path(seen[1].text);
        EXPECT_EQ(kept.rfind((dir / "tesk_data-unread-").string(), 0), 0u) << kept;
        EXPECT_EQ(bytes_of(kept), r.bytes) << r.error;

        std::vector<std::string> names;
        for (Llink *k = nym_list->first; k; k = k->next) names.push_back(static_cast<nym_rec *>(k->data)->name);
        EXPECT_EQ(names, std::vector<std::string>(r.nyms.begin(), r.nyms.end())) << r.error;
        EXPECT_STREQ(current_nym->name, "J. Doe") << r.error; /* never a nym of a half-read group */
        EXPECT_EQ(find_nym("Market", PT_MINE | PT_OTHER), nullptr);

        SendMessageA(nui.main, WM_TIMER, TIMER_SAVE, 0);
        data_file f;
        EXPECT_EQ(datafile_decode(bytes_of(def), &f), nullptr);
        EXPECT_EQ(bytes_of(kept), r.bytes) << "the kept copy outlives the save";
        EXPECT_TRUE(boxes_take().empty());
        node_end();
        drop_quit_messages();
    }
}

/* A data file that exists but cannot be opened for now is never saved
   over; the session goes to a file of its own until the original can be
   copied aside. */
TEST_F(NodeWindow, ADataFileThatCannotBeOpenedIsNeverSavedOver) {
    start();
    make_nym("Ann", "MYIDENTITY", 300, 200);
    node_end();
    drop_quit_messages();
    std::filesystem::path def = dir / "tesk_data.vornc";
    const std::string good = bytes_of(def);
    HANDLE held = CreateFileA(def.string().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(node_start(GetModuleHandleA(nullptr), SW_SHOWNORMAL));
    settle();
    auto seen = boxes_take();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].text, "Can't open data file " + def.string());
    EXPECT_EQ(seen[1].text.rfind(def.string() + " exists but could not be read. It is not saved over", 0), 0u)
        << seen[1].text;
    SendMessageA(nui.main, WM_TIMER, TIMER_SAVE, 0);
    EXPECT_TRUE(boxes_take().empty());
    std::vector<std::string> session;
    ASSERT_TRUE(plat_list_dir(dir.string().c_str(), "tesk_data-session-", ".vornc", session));
    ASSERT_EQ(session.size(), 1u);
    CloseHandle(held);
    EXPECT_EQ(bytes_of(def), good);

    /* Readable again: the next save keeps it aside first. */
    SendMessageA(nui.main, WM_TIMER, TIMER_SAVE, 0);
    seen = boxes_take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(bytes_of(kept_path(seen[0].text)), good);
    data_file f;
    ASSERT_EQ(datafile_decode(bytes_of(def), &f), nullptr);
    EXPECT_EQ(f.nyms.size(), 1u); /* this session's J. Doe */
}

/* Closed while minimised, the node keeps the rectangle it had when shown. */
TEST_F(NodeWindow, AMinimisedNodeSavesItsNormalRectangle) {
    start();
    MoveWindow(nui.main, 50, 60, 640, 480, TRUE);
    ShowWindow(nui.main, SW_MINIMIZE);
    pump_messages();
    ASSERT_TRUE(IsIconic(nui.main));
    SendMessageA(nui.main, WM_TIMER, TIMER_SAVE, 0);
    data_file f;
    ASSERT_EQ(datafile_decode(bytes_of(dir / "tesk_data.vornc"), &f), nullptr);
    EXPECT_EQ(f.settings.left, 50);
    EXPECT_EQ(f.settings.top, 60);
    EXPECT_EQ(f.settings.width, 640);
    EXPECT_EQ(f.settings.height, 480);
}

TEST_F(NodeWindow, LoadClampsTheWindowAndNoSettingsKeepsThem) {
    start();
    make_coin("Gold", "Eve", 3, 1.5);
    node_settings s = settings;
    s.left = -50;
    s.top = -50;
    s.width = 100;
    s.height = 50000;
    snprintf(s.host, NAME_LEN, "far.example");
    std::string other = (dir / "other.vornc").string();
    ASSERT_TRUE(datafile_write(other.c_str(), s));
    free_all_coins();
    snprintf(settings.host, NAME_LEN, "near.example");
    RECT before;
    GetWindowRect(nui.main, &before);
    load_data_file(other.c_str(), true);
    EXPECT_STREQ(settings.host, "near.example");
    RECT r;
    GetWindowRect(nui.main, &r);
    EXPECT_EQ(r.left, before.left);
    EXPECT_EQ(list_count(coin_list), 1); /* the records still come */
    load_data_file(other.c_str(), false);
    EXPECT_STREQ(settings.host, "far.example");
    EXPECT_EQ(settings.left, 20);
    EXPECT_EQ(settings.top, 20);
    EXPECT_EQ(settings.width, 200);
    EXPECT_EQ(settings.height, 10000);
    RECT work, shown;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    GetWindowRect(nui.main, &shown);
    EXPECT_TRUE(inside(shown, work)) << shown.left << "," << shown.top << "," << shown.right << "," << shown.bottom;
    EXPECT_EQ(list_count(coin_list), 1);
    EXPECT_TRUE(errors_seen().empty());
}

TEST_F(NodeWindow, SwitchingNymsMovesTheMarkersInEveryEnteredLocale) {
    start();
    locale_rec *ls[2];
    int at[2][2] = {{5, 5}, {30, 20}};
    HWND talk = CreateWindowA("Simplewin", "J. Doe    (L1)", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
    for (int i = 0; i < 2; i++) {
        pthing *lp = make_locale(i ? "L1" : "L0", 0, 0);
        ls[i] = static_cast<locale_rec *>(lp->data);
        open_presence(lp);
        nym_rec *m = new_nym_rec("J. Doe", "MYIDENTITY", nullptr);
        m->thing->flags |= PT_IN_LOCALE | PT_MINE | PT_CURRENT;
        m->locale = ls[i];
        if (i == 1) m->talk_hwnd = talk;
        list_put(ls[i]->present, m);
        m->thing->x = at[i][0];
        m->thing->y = at[i][1];
    }
    pthing *bob = make_nym("Bob", "MYIDENTITY", 0, 0);
    set_current_nym(bob);
    EXPECT_EQ(label_of(jdoe(), IDC_NYM_NAME), "J. Doe");
    EXPECT_EQ(jdoe()->flags, PT_MINE);
    EXPECT_EQ(label_of(bob, IDC_NYM_NAME), "[Bob]");
    for (int i = 0; i < 2; i++) {
        ASSERT_EQ(list_count(ls[i]->present), 1);
        nym_rec *m = static_cast<nym_rec *>(ls[i]->present->first->data);
        EXPECT_STREQ(m->name, "Bob");
        EXPECT_EQ(m->thing->flags, PT_IN_LOCALE | PT_MINE | PT_CURRENT);
        EXPECT_EQ(m->locale, ls[i]);
        EXPECT_EQ(m->thing->x, at[i][0]);
        EXPECT_EQ(m->thing->y, at[i][1]);
        EXPECT_EQ(label_of(m->thing, IDC_NYM_NAME), "[Bob]");
        EXPECT_EQ(GetParent(static_cast<HWND>(m->thing->hwnd)), ls[i]->thing->hwnd);
    }
    nym_rec *m1 = static_cast<nym_rec *>(ls[1]->present->first->data);
    EXPECT_EQ(m1->talk_hwnd, talk);
    char title[64];
    GetWindowTextA(talk, title, sizeof title);
    EXPECT_STREQ(title, "Bob    (L1)");
    EXPECT_EQ(list_count(nym_list), 2); /* markers never join the nym list */
    EXPECT_TRUE(errors_seen().empty());
}

TEST_F(NodeWindow, CoinWindowsWidenForLongTexts) {
    start();
    pthing *plain = make_coin("Gold", "Eve", 0, 1.0);
    pthing *wide = make_coin("Twelve chars", "Eve", 1, 1.0);
    RECT a, b;
    GetWindowRect(static_cast<HWND>(plain->hwnd), &a);
    GetWindowRect(static_cast<HWND>(wide->hwnd), &b);
    EXPECT_EQ((b.right - b.left) - (a.right - a.left), 24);
    EXPECT_EQ(b.bottom - b.top, a.bottom - a.top);
    EXPECT_EQ(wide->cx, b.right - b.left);
    HWND w = static_cast<HWND>(wide->hwnd);
    auto rect_of = [w](int id) {
        RECT r;
        GetWindowRect(GetDlgItem(w, id), &r);
        MapWindowPoints(nullptr, w, reinterpret_cast<POINT *>(&r), 2);
        return r;
    };
    RECT top = rect_of(IDC_COIN_DENOM), amount = rect_of(IDC_COIN_AMOUNT), pic = rect_of(IDC_COIN_BITMAP);
    EXPECT_EQ(top.right - top.left, 67);
    EXPECT_EQ(top.bottom - top.top, 12);
    EXPECT_EQ(amount.top, 50);
    EXPECT_EQ(amount.right - amount.left, 67);
    EXPECT_EQ(pic.left, 18);
    EXPECT_EQ(pic.top, 12);
    EXPECT_EQ(pic.right - pic.left, 36);
    EXPECT_EQ(label_of(wide, IDC_COIN_AMOUNT), "1.000");
    EXPECT_EQ(label_of(wide, IDC_COIN_DENOM), "Twelve chars");
}

TEST_F(NodeWindow, RefusalsChangeNothing) {
    start();
    pthing *home = find_locale("Home");
    ASSERT_NE(home, nullptr);
    locale_rec *hl = static_cast<locale_rec *>(home->data);
    pthing *coin = make_coin("Gold", "Eve", 0, 1.0);
    coin_to_locale(coin, home);
    nym_rec *presence = new_nym_rec("Eve", "IDENTITY", &hl->present);
    presence->thing->flags = PT_IN_LOCALE | PT_OTHER;
    presence->locale = hl;
    errors_seen();

    erase_nym(jdoe());
    erase_nym(presence->thing);
    make_nym("J. Doe", "MYIDENTITY", 0, 0);
    make_locale("Home", 10, 10);
    erase_coin(coin);
    close_presence(home);
    open_presence(home);
    open_presence(home);
    locale_add_coin(hl, static_cast<coin_rec *>(coin->data));
    pthing *loose = make_coin("Gold", "Eve", 1, 1.0);
    coin_to_desktop(loose);
    EXPECT_EQ(errors_seen(), (std::vector<std::string>{"can't erase current id", "id not in list",
                                                       "identity already exists", "name already exists",
                                                       "remove coin from locale first", "not present in locale",
                                                       "already present in locale", "coin already in this locale",
                                                       "coin not in locale"}));
    EXPECT_EQ(list_count(hl->coins), 1);
    coin_to_desktop(coin);
    erase_coin(coin);
    EXPECT_TRUE(errors_seen().empty());
    EXPECT_EQ(list_count(coin_list), 1);
}

TEST_F(NodeWindow, CoinsMoveBetweenLocalesAndForgetKeepsThemWhileUnconnected) {
    start();
    pthing *a = make_locale("A", 0, 0), *b = make_locale("B", 0, 0);
    pthing *c1 = make_coin("Gold", "Eve", 0, 1.0), *c2 = make_coin("Gold", "Eve", 1, 2.0);
    coin_to_locale(c1, a);
    coin_to_locale(c2, a);
    coin_to_locale(c1, b); /* out of A, through the desktop, into B */
    locale_rec *al = static_cast<locale_rec *>(a->data), *bl = static_cast<locale_rec *>(b->data);
    EXPECT_EQ(list_count(al->coins), 1);
    EXPECT_EQ(list_count(bl->coins), 1);
    EXPECT_EQ(list_count(coin_list), 0);
    EXPECT_EQ(static_cast<coin_rec *>(c1->data)->locale, bl);
    EXPECT_EQ(c1->flags, PT_IN_LOCALE);
    EXPECT_FALSE(IsWindowVisible(static_cast<HWND>(c1->hwnd)));

    ASSERT_FALSE(tcp_connected);
    forget_locale(a);
    EXPECT_EQ(find_locale("A"), nullptr);
    EXPECT_EQ(list_count(coin_list), 1);
    EXPECT_EQ(static_cast<coin_rec *>(c2->data)->locale, nullptr);
    EXPECT_EQ(c2->flags, 0u);
    EXPECT_TRUE(IsWindowVisible(static_cast<HWND>(c2->hwnd)));
    EXPECT_TRUE(errors_seen().empty());
}

TEST_F(NodeWindow, MintingPutsCoinsOnTheDesktopAndIntoTheLedger) {
    start();
    denom_rec *d = get_denom("J. Doe", "Gold", 1.0);
    ASSERT_NE(d, nullptr);
    mint_coins(d, 2.5, 3);
    EXPECT_EQ(list_count(coin_list), 3);
    coin_rec *last = static_cast<coin_rec *>(coin_list->last->data);
    EXPECT_EQ(last->serial, 2);
    EXPECT_EQ(d->serial, 3);
    EXPECT_EQ(label_of(last->thing, IDC_COIN_AMOUNT), "2.500");
    EXPECT_TRUE(is_issuer(last));
    std::string bytes;
    ASSERT_TRUE(plat_read_file((dir / "Gold_JDoe.mnt").string().c_str(), bytes));
    EXPECT_EQ(bytes.size(), 800u);
    EXPECT_STREQ(check_coin("Gold", "J. Doe", "2", "2.5"), nullptr);
    /* Erasing an own coin marks it spent first. */
    spend_coin(last);
    erase_coin(last->thing);
    EXPECT_STREQ(check_coin("Gold", "J. Doe", "2", "2.5"), "spent");
    EXPECT_TRUE(errors_seen().empty());
}

TEST(NodeFatal, ShowsTheBoxAndEndsTheNode) {
    EXPECT_EXIT(
        {
            boxes_start();
            box_answer_next(IDOK);
            fatal_error("spawn client receive thread failed");
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
