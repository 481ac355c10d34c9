/*
 * End to end under Wine: the real vornd.exe and tesknode.exe as processes
 * of their own, as a user runs them. The node starts from a data file that
 * names the server, connects, and on close saves its data file and ends
 * its session. Two nodes meet in a locale, talk, and pass coins: minted by
 * one, stored, fetched by the other, verified and reissued by the issuer.
 * Two fresh users pass a coin by hand; three nodes and vantry carry a
 * reputation report; a coin that lies in another locale on the server is
 * refused and stays with the node; a second node or vantry where one runs
 * is refused. The test drives the nodes' windows and dialogs from
 * outside, with the messages a user's clicks and drags would send.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/net.h"
#include "common/winfind_win32.h"
#include "node/economy/datafile.h"
#include "node/economy/mint.h"
#include "node/link/tcp.h"
#include "node/shell/desktop_win32.h"
#include "node/shell/node_ids.h"
#include "tests/support/fixture.h"
#include "tests/win/e2e_node.h"
#include "tests/win/flood.h"
#include "tests/win/procs.h"
#include "tests/vornd/vclient.h"
#include "vantry/vantry_ids.h"

namespace {

TEST(EndToEnd, TheNodeConnectsAndSavesOnClose) {
    auto dir = fresh_test_dir("tesk-e2e");
    uint16_t port = free_port();
    node_settings s = returning_user(dir, "Ann", port);

    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    std::string log_path = (dir / "vornd.log").string();
    HANDLE log = CreateFileA(log_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(log, INVALID_HANDLE_VALUE);
    process vornd, node;
    ASSERT_TRUE(vornd.start(windows_path(VORND_EXE), "--port " + std::to_string(port), dir.string(), log));
    ASSERT_TRUE(wait_for([&] { return read_text(dir / "vornd.log").find("listening") != std::string::npos; }));

    ASSERT_TRUE(node.start(windows_path(NODE_EXE), "", dir.string(), nullptr));
    HWND main = nullptr;
    ASSERT_TRUE(wait_for([&] {
        main = FindWindowA("TESK", "Vorn - Ann");
        return main != nullptr;
    })) << "the node's window did not come up titled for Ann";
    EXPECT_TRUE(wait_for([&] { return read_text(dir / "vornd.log").find("connected on port") != std::string::npos; }));

    PostMessageA(main, WM_CLOSE, 0, 0);
    ASSERT_TRUE(ended(node));
    DWORD code = 1;
    GetExitCodeProcess(node.pi.hProcess, &code);
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(wait_for([&] { return read_text(dir / "vornd.log").find(": ended") != std::string::npos; }));

    data_file f;
    ASSERT_EQ(datafile_decode(read_text(dir / "tesk_data.vornc"), &f), nullptr);
    EXPECT_STREQ(f.settings.current, "Ann");
    EXPECT_STREQ(f.settings.host, s.host);
    ASSERT_EQ(f.nyms.size(), 1u); /* no "J. Doe": Ann was current */
    EXPECT_STREQ(f.nyms[0].name, "Ann");

    TerminateProcess(vornd.pi.hProcess, 0);
    ended(vornd);
    CloseHandle(log);
    std::filesystem::remove_all(dir);
}

/* ---- Two nodes meet ------------------------------------------------------------- */

/* A window of process pid that holds control id, once it is up: a
   visible dialog box, or (any) a top-level window or one of its children
   (vantry's form). */
HWND window_holding(DWORD pid, int id, bool any) {
    HWND found = nullptr;
    wait_for([&] { return (found = winfind_holding(pid, id, any)) != nullptr; });
    return found;
}

HWND dialog_with(DWORD pid, int id) { return window_holding(pid, id, false); }

/* A list box's lines, asked across processes in UTF-16 (the form the
   system carries them in) and narrowed: the texts here are ASCII. */
std::vector<std::string> list_lines(HWND list) {
    std::vector<std::string> out;
    LRESULT n = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; i++) {
        wchar_t buf[256] = L"";
        if (SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0) >= 255) continue;
        SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
        std::string line;
        for (const wchar_t *c = buf; *c; c++) line += static_cast<char>(*c);
        out.push_back(line);
    }
    return out;
}

/* How many children of parent show text in control id (the visible
   ones alone: a coin put into a locale hides on the desktop). */
int count_showing(HWND parent, int id, const std::string &text, bool visible_only = false) {
    struct count {
        int id;
        const std::string *text;
        bool visible_only;
        int n;
    } c = {id, &text, visible_only, 0};
    EnumChildWindows(
        parent,
        [](HWND w, LPARAM lp) -> BOOL {
            count *c = reinterpret_cast<count *>(lp);
            HWND item = GetDlgItem(w, c->id);
            if (item && text_of(item) == *c->text && (!c->visible_only || IsWindowVisible(w))) c->n++;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&c));
    return c.n;
}

int count_visible(HWND parent, int id, const std::string &text) { return count_showing(parent, id, text, true); }

/* In process pid's chooser of control list: selects the lines that
   contain part (all when empty) and presses ok. */
bool choose(DWORD pid, int list, int ok, const std::string &part, bool many) {
    HWND d = dialog_with(pid, list);
    if (!d) return false;
    HWND l = GetDlgItem(d, list);
    std::vector<std::string> lines = list_lines(l);
    if (many) SendMessageA(l, LB_SETSEL, FALSE, -1); /* the chooser may come with a line chosen */
    bool chose = false;
    for (size_t i = 0; i < lines.size(); i++) {
        if (!part.empty() && lines[i].find(part) == std::string::npos) continue;
        if (many) SendMessageA(l, LB_SETSEL, TRUE, static_cast<LPARAM>(i));
        else SendMessageA(l, LB_SETCURSEL, i, 0);
        chose = true;
        if (!many || !part.empty()) break;
    }
    PostMessageA(d, WM_COMMAND, ok, 0);
    return chose;
}

/* A client of the server's own, in the place of a third node. */
net_sock third_node(uint16_t port) {
    tcp_init();
    net_sock s = tcp_connect_server("127.0.0.1", port, 0x4440);
    for (const char *text : {"cmd=\"enter_locale\" seq=\"0\" id=\"Cy\" locale=\"Home\"\n",
                             "cmd=\"add_msg\" seq=\"1\" id=\"Cy\" locale=\"Home\" type=\"coin\" "
                             "denomination=\"Gold\" issuer=\"Cy\" serial=\"1\" amount=\"1.000000\"\n"}) {
        msghdr h = {MT_ATTRS, static_cast<uint32_t>(strlen(text) + 1), 0, 0x4440, nullptr};
        tcp_send(s, &h, text);
    }
    return s;
}

/* Coin / New: count coins of Gold worth value each, onto the desktop. */
bool mint_gold(node_run &n, const char *value, const char *count) {
    PostMessageA(n.main, WM_COMMAND, IDM_COIN_NEW, 0);
    HWND mint = dialog_with(n.pid(), IDC_MP_LIST);
    if (!mint) return false;
    SendDlgItemMessageA(mint, IDC_MP_LIST, LB_SETCURSEL, 0, 0);
    SendDlgItemMessageA(mint, IDC_MP_VALUE, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(value));
    SendDlgItemMessageA(mint, IDC_MP_REPEAT, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(count));
    PostMessageA(mint, WM_COMMAND, IDC_MP_OK, 0);
    int want = atoi(count);
    return wait_for([&] { return count_showing(n.main, IDC_COIN_DENOM, "Gold") == want; });
}

/* Two nodes enter one locale and see each other there, with the coin the
   server lists; what one types shows in the other's talk window; when one
   quits, the other's Presence window drops its figure. Ann's node and Cy
   use the server at ann_port, Bea's the one at bea_port: the same server,
   or two processes of one. */
void two_nodes_meet(const std::filesystem::path &dir, uint16_t ann_port, uint16_t bea_port) {
    std::filesystem::create_directories(dir / "ann");
    std::filesystem::create_directories(dir / "bea");
    returning_user(dir / "ann", "Ann", ann_port);        /* knows no locale: makes "Home" */
    gold_issuer(dir / "ann");                             /* and issues "Gold" */
    returning_user(dir / "bea", "Bea", bea_port, "Home"); /* knew "Home" */

    node_run ann, bea;
    ASSERT_TRUE(ann.start(dir / "ann", "Ann"));
    HWND ann_home = ann.enter_home();
    ASSERT_NE(ann_home, nullptr) << "Ann's node did not enter Home";
    EXPECT_TRUE(wait_for([&] { return child_showing(ann_home, IDC_NYM_NAME, "[Ann]") != nullptr; }));

    net_sock cy = third_node(ann_port); /* Cy comes with a coin */
    ASSERT_NE(cy, NET_NONE);
    EXPECT_TRUE(wait_for([&] { return child_showing(ann_home, IDC_NYM_NAME, "Cy") != nullptr; }));
    EXPECT_TRUE(wait_for([&] { return child_showing(ann_home, IDC_COIN_DENOM, "Gold") != nullptr; }));

    ASSERT_TRUE(bea.start(dir / "bea", "Bea"));
    HWND bea_home = bea.enter_home();
    ASSERT_NE(bea_home, nullptr) << "Bea's node did not enter Home";
    EXPECT_TRUE(wait_for([&] { return child_showing(bea_home, IDC_NYM_NAME, "Ann") != nullptr; }));
    EXPECT_TRUE(wait_for([&] { return child_showing(bea_home, IDC_COIN_DENOM, "Gold") != nullptr; })) << "listed";
    EXPECT_TRUE(wait_for([&] { return child_showing(ann_home, IDC_NYM_NAME, "Bea") != nullptr; }));

    /* Ann talks; Bea's node shows it as it is typed. */
    SendMessageA(ann_home, WM_COMMAND, IDM_L_TALK, 0);
    HWND ann_talk = nullptr;
    ASSERT_TRUE(wait_for([&] { return (ann_talk = window_of(ann.pid(), "IDtalk", "Ann    (Home)")) != nullptr; }));
    HWND edit = FindWindowExA(ann_talk, nullptr, "Edit", nullptr);
    ASSERT_NE(edit, nullptr);
    for (WPARAM ch : {WPARAM('h'), WPARAM('i')}) SendMessageA(edit, WM_CHAR, ch, 0);
    HWND heard = nullptr;
    EXPECT_TRUE(wait_for([&] {
        heard = window_of(bea.pid(), "IDtalk", "Ann    (Home)");
        return heard && text_of(FindWindowExA(heard, nullptr, "Edit", nullptr)) == "hi";
    }));

    /* Ann mints three coins of her own denomination and stores them into
       Home; Bea sees them, fetches one, has it verified and reissued by
       Ann's node, whose ledger then shows the old serial spent. */
    EXPECT_TRUE(mint_gold(ann, "1.5", "3"));
    PostMessageA(ann.main, WM_COMMAND, IDM_COIN_STORE, 0);
    ASSERT_TRUE(choose(ann.pid(), IDC_LS_LIST, IDC_LS_OK, "Home", false));
    ASSERT_TRUE(choose(ann.pid(), IDC_CS_LIST, IDC_CS_OK, "", true));
    EXPECT_TRUE(wait_for([&] { return count_showing(bea_home, IDC_COIN_DENOM, "Gold") == 4; })) << "3 and Cy's";

    PostMessageA(bea.main, WM_COMMAND, IDM_COIN_FETCH, 0);
    ASSERT_TRUE(choose(bea.pid(), IDC_LS_LIST, IDC_LS_OK, "Home", false));
    ASSERT_TRUE(choose(bea.pid(), IDC_CS_LIST, IDC_CS_OK, "1.500", true));
    EXPECT_TRUE(wait_for([&] { return count_showing(bea.main, IDC_COIN_DENOM, "Gold") == 1; }));

    PostMessageA(bea.main, WM_COMMAND, IDM_COIN_VERIFY, 0);
    ASSERT_TRUE(choose(bea.pid(), IDC_CS_LIST, IDC_CS_OK, "", true));
    HWND verified = dialog_with(bea.pid(), IDC_VF_LIST);
    ASSERT_NE(verified, nullptr);
    std::vector<std::string> said = list_lines(GetDlgItem(verified, IDC_VF_LIST));
    EXPECT_TRUE(std::any_of(said.begin(), said.end(), [](const std::string &l) { return l.find("OK") != std::string::npos; }))
        << (said.empty() ? std::string("no lines") : said.back());
    PostMessageA(verified, WM_COMMAND, IDC_VF_OK, 0);

    PostMessageA(bea.main, WM_COMMAND, IDM_COIN_REISSUE, 0);
    ASSERT_TRUE(choose(bea.pid(), IDC_CS_LIST, IDC_CS_OK, "", true));
    HWND shown = dialog_with(bea.pid(), IDC_SC_LIST);
    ASSERT_NE(shown, nullptr);
    PostMessageA(shown, WM_COMMAND, IDC_SC_OK, 0);
    denom_rec *ledger = nullptr;
    EXPECT_TRUE(wait_for([&] {
        std::string why;
        denom_rec *d = mint_decode(read_text(dir / "ann" / "Gold_Ann.mnt"), "Gold_Ann.mnt", &why);
        if (d && d->serial == 4) ledger = d;
        else denom_free(d);
        return ledger != nullptr;
    })) << "no fourth serial issued";
    if (ledger) {
        int spent = 0;
        for (int i = 0; i < 3; i++) spent += !(ledger->logbuf[i].flags & 1);
        EXPECT_EQ(spent, 1);
        EXPECT_TRUE(ledger->logbuf[3].flags & 1);
        denom_free(ledger);
    }

    /* Bea quits: her figure leaves Ann's Presence window. */
    PostMessageA(bea.main, WM_CLOSE, 0, 0);
    ASSERT_TRUE(ended(bea.p));
    EXPECT_TRUE(wait_for([&] { return child_showing(ann_home, IDC_NYM_NAME, "Bea") == nullptr; }));

    PostMessageA(ann.main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(ended(ann.p));
    net_close(cy);
}

TEST(EndToEnd, TwoNodesMeetInALocale) {
    auto dir = fresh_test_dir("tesk-e2e-meet");
    uint16_t port = free_port();
    HANDLE log = nullptr;
    process vornd;
    ASSERT_TRUE(start_vornd(vornd, dir, port, "vornd.log", &log, VORND_EXE));
    two_nodes_meet(dir, port, port);
    TerminateProcess(vornd.pi.hProcess, 0);
    ended(vornd);
    CloseHandle(log);
    std::filesystem::remove_all(dir);
}

/* The same between two vornd processes on one PostgreSQL database, which
   test_e2e_shared starts (native programs), naming their ports in
   TESK_SHARED_PORTS: the nodes meet, talk, see each other's coins, and
   verify and reissue through the relay from one process to the other. */
TEST(AcrossProcesses, TwoNodesOnTwoVorndProcessesMeetAndTrade) {
    const char *ports = getenv("TESK_SHARED_PORTS");
    if (!ports || !strchr(ports, ',')) GTEST_SKIP() << "run by test_e2e_shared, which starts the two vornd processes";
    uint16_t first = static_cast<uint16_t>(atoi(ports)), second = static_cast<uint16_t>(atoi(strchr(ports, ',') + 1));
    ASSERT_NE(first, 0);
    ASSERT_NE(second, 0);
    auto dir = fresh_test_dir("tesk-e2e-shared");
    two_nodes_meet(dir, first, second);
    std::filesystem::remove_all(dir);
}

/* ---- A walk through by hand -------------------------------------------------------- */

POINT middle(HWND w) {
    RECT r;
    GetWindowRect(w, &r);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

/* A point of a window's client area on the screen. */
POINT client_point(HWND w, int x, int y) {
    POINT pt = {x, y};
    ClientToScreen(w, &pt);
    return pt;
}

/* What a hand does to another program's object: press the left button on
   it, move to the screen point, release (the messages carry client points
   of the window that holds the mouse, as the system sends them). */
void drag(HWND w, POINT to) {
    POINT grab = client_point(w, 5, 5);
    SendMessageA(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    SendMessageA(w, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(5 + to.x - grab.x, 5 + to.y - grab.y));
    POINT now = to;
    ScreenToClient(w, &now);
    SendMessageA(w, WM_LBUTTONUP, 0, MAKELPARAM(now.x, now.y));
}

/* An object the user sees on a desktop: a visible child of the window
   (a locale's icon holds the hidden objects of what lies in it). */
HWND on_desk(HWND main, int id, const std::string &text) {
    HWND found = nullptr;
    for (HWND w = GetWindow(main, GW_CHILD); w && !found; w = GetWindow(w, GW_HWNDNEXT)) {
        HWND item = GetDlgItem(w, id);
        if (item && IsWindowVisible(w) && text_of(item) == text) found = w;
    }
    return found;
}

/* A main-menu file command (Save, Load, Load - No Settings) given a file
   name in its chooser; false when the chooser did not come. */
bool file_command(node_run &n, int cmd, const char *file) {
    PostMessageA(n.main, WM_COMMAND, cmd, 0);
    HWND d = dialog_with(n.pid(), 0x47c /* the file name box */);
    if (!d) return false;
    SendDlgItemMessageA(d, 0x47c, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(file));
    PostMessageA(d, WM_COMMAND, IDOK, 0);
    return true;
}

/* Verify from a coin's menu: the lines of the list it shows (closed
   again), none when it did not come. */
std::vector<std::string> verify_by_menu(node_run &n, HWND coin) {
    PostMessageA(coin, WM_COMMAND, IDM_C_VERIFY, 0);
    HWND d = dialog_with(n.pid(), IDC_VF_LIST);
    if (!d) return {};
    std::vector<std::string> lines = list_lines(GetDlgItem(d, IDC_VF_LIST));
    PostMessageA(d, WM_COMMAND, IDC_VF_OK, 0);
    return lines;
}

/* Reissue from a coin's menu; false when its status list did not come. */
bool reissue_by_menu(node_run &n, HWND coin) {
    PostMessageA(coin, WM_COMMAND, IDM_C_REISSUE, 0);
    HWND d = dialog_with(n.pid(), IDC_SC_LIST);
    if (d) PostMessageA(d, WM_COMMAND, IDC_SC_OK, 0);
    return d != nullptr;
}

/* Ann's ledger once one of her first two coins was reissued: one of the
   two old serials spent, the third one issued. */
bool one_of_two_reissued(const std::filesystem::path &mint) {
    return wait_for([&] {
        std::string why;
        denom_rec *d = mint_decode(read_text(mint), "Gold_Ann.mnt", &why);
        bool reissued = d && d->serial == 3 && (d->logbuf[0].flags & 1) + (d->logbuf[1].flags & 1) == 1 &&
                        (d->logbuf[2].flags & 1);
        denom_free(d);
        return reissued;
    });
}

/* Two fresh users on one machine, each with a nym of its own: Ann designs
   a denomination and mints; both carry their nyms onto "Home" and see each
   other there; Ann carries a coin into it, Bob sees it and carries it out
   onto his desktop, has it verified and reissued from its popup, saves his
   desktop, erases the coin and loads it back. With TESK_SHOT set, the
   screen is kept there (a Windows path) while both are in "Home". */
TEST(EndToEnd, TwoUsersByHand) {
    auto dir = fresh_test_dir("tesk-e2e-hand");
    uint16_t port = free_port();
    std::string host = "127.0.0.1:" + std::to_string(port);
    for (const char *who : {"ann", "bob"}) {
        std::filesystem::create_directories(dir / who);
        std::string nym = who[0] == 'a' ? "Ann" : "Bob";
        ASSERT_EQ(run_to_end(NEWNODE_EXE, "\"" + windows_path((dir / who).string()) + "\" " + nym + " " + host, dir), 0);
    }
    EXPECT_NE(run_to_end(NEWNODE_EXE, "\"" + windows_path((dir / "ann").string()) + "\" Eve", dir), 0)
        << "an existing data file is kept";

    HANDLE log = nullptr;
    process vornd;
    ASSERT_TRUE(start_vornd(vornd, dir, port, "vornd.log", &log, VORND_EXE));

    node_run ann, bob;
    ASSERT_TRUE(ann.start(dir / "ann", "Ann"));
    HWND ann_icon = nullptr;
    ASSERT_TRUE(wait_for([&] { return (ann_icon = child_showing(ann.main, IDC_LOCALE_NAME, "Home")) != nullptr; }));
    ASSERT_TRUE(bob.start(dir / "bob", "Bob"));
    HWND bob_icon = nullptr; /* made by Ann first: Bob's start finds it */
    ASSERT_TRUE(wait_for([&] { return (bob_icon = child_showing(bob.main, IDC_LOCALE_NAME, "Home")) != nullptr; }));
    SetWindowPos(ann.main, nullptr, 0, 0, 630, 470, SWP_NOZORDER);
    SetWindowPos(bob.main, nullptr, 640, 0, 630, 470, SWP_NOZORDER);

    /* Ann's denomination and two coins of it. */
    PostMessageA(ann.main, WM_COMMAND, IDM_COIN_DESIGN, 0);
    HWND design = dialog_with(ann.pid(), IDC_DN_NAME);
    ASSERT_NE(design, nullptr);
    SendDlgItemMessageA(design, IDC_DN_NAME, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("Gold"));
    SendDlgItemMessageA(design, IDC_DN_ISSUER, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("Ann"));
    SendDlgItemMessageA(design, IDC_DN_RATE, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("1"));
    SendMessageA(design, WM_COMMAND, IDC_DN_NEW, 0);
    PostMessageA(design, WM_COMMAND, IDC_DN_DONE, 0);
    ASSERT_TRUE(wait_for([&] { return window_of(ann.pid(), "#32770", "Edit Coin Denominations") == nullptr; }));
    PostMessageA(ann.main, WM_COMMAND, IDM_COIN_NEW, 0);
    HWND mint = dialog_with(ann.pid(), IDC_MP_LIST);
    ASSERT_NE(mint, nullptr);
    SendDlgItemMessageA(mint, IDC_MP_LIST, LB_SETCURSEL, 0, 0);
    SendDlgItemMessageA(mint, IDC_MP_VALUE, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("2.5"));
    SendDlgItemMessageA(mint, IDC_MP_REPEAT, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("2"));
    PostMessageA(mint, WM_COMMAND, IDC_MP_OK, 0);
    ASSERT_TRUE(wait_for([&] { return count_showing(ann.main, IDC_COIN_DENOM, "Gold") == 2; }));

    /* Each carries the own nym onto the locale: both are in "Home". */
    HWND ann_nym = on_desk(ann.main, IDC_NYM_NAME, "[Ann]"); /* the current nym, in brackets */
    ASSERT_NE(ann_nym, nullptr);
    drag(ann_nym, middle(ann_icon));
    HWND ann_home = nullptr, bob_home = nullptr;
    ASSERT_TRUE(wait_for([&] { return (ann_home = window_of(ann.pid(), "Presence", "Home")) != nullptr; }));
    SetWindowPos(ann_home, nullptr, 60, 520, 360, 320, SWP_NOZORDER);
    HWND bob_nym = on_desk(bob.main, IDC_NYM_NAME, "[Bob]");
    ASSERT_NE(bob_nym, nullptr);
    drag(bob_nym, middle(bob_icon));
    ASSERT_TRUE(wait_for([&] { return (bob_home = window_of(bob.pid(), "Presence", "Home")) != nullptr; }));
    SetWindowPos(bob_home, nullptr, 700, 520, 360, 320, SWP_NOZORDER);
    EXPECT_TRUE(wait_for([&] { return child_showing(ann_home, IDC_NYM_NAME, "Bob") != nullptr; }));
    EXPECT_TRUE(wait_for([&] { return child_showing(bob_home, IDC_NYM_NAME, "Ann") != nullptr; }));

    /* Ann carries a coin into the Presence window: it is stored there. */
    RECT pr;
    GetClientRect(ann_home, &pr);
    drag(on_desk(ann.main, IDC_COIN_DENOM, "Gold"), client_point(ann_home, pr.right - 70, pr.bottom - 60));
    ASSERT_TRUE(wait_for([&] { return count_showing(bob_home, IDC_COIN_DENOM, "Gold") == 1; }))
        << "Bob does not see the coin";
    EXPECT_TRUE(wait_for([&] { return count_showing(ann_home, IDC_COIN_DENOM, "Gold") == 1; }));

    if (const char *shot = getenv("TESK_SHOT")) {
        /* Every window painted before this returns; each program idle
           again has shown what it painted. */
        RedrawWindow(nullptr, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        for (node_run *n : {&ann, &bob}) WaitForInputIdle(n->p.pi.hProcess, SAFETY_MS);
        EXPECT_TRUE(screenshot(shot));
    }

    /* Bob carries it out onto his desktop: fetched. */
    HWND coin_there = nullptr;
    EnumChildWindows(
        bob_home,
        [](HWND w, LPARAM lp) -> BOOL {
            HWND item = GetDlgItem(w, IDC_COIN_DENOM);
            if (item && text_of(item) == "Gold") *reinterpret_cast<HWND *>(lp) = w;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&coin_there));
    ASSERT_NE(coin_there, nullptr);
    drag(coin_there, client_point(bob.main, 300, 330));
    EXPECT_TRUE(wait_for([&] { return count_showing(bob_home, IDC_COIN_DENOM, "Gold") == 0; }));
    HWND bobs_coin = nullptr;
    ASSERT_TRUE(wait_for([&] { return (bobs_coin = on_desk(bob.main, IDC_COIN_DENOM, "Gold")) != nullptr; }));

    /* Verify and Reissue from the coin's own menu. */
    std::vector<std::string> said = verify_by_menu(bob, bobs_coin);
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[1].substr(0, 3), "OK\t");
    ASSERT_TRUE(reissue_by_menu(bob, bobs_coin));
    EXPECT_TRUE(one_of_two_reissued(dir / "ann" / "Gold_Ann.mnt")) << "the coin was not reissued by Ann's node";

    /* Bob saves his desktop, erases the coin and loads it back. */
    ASSERT_TRUE(file_command(bob, IDM_SAVE, "bob-desk.vornc"));
    ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(dir / "bob" / "bob-desk.vornc"); }));
    PostMessageA(bobs_coin, WM_COMMAND, IDM_C_ERASE, 0);
    ASSERT_TRUE(wait_for([&] { return on_desk(bob.main, IDC_COIN_DENOM, "Gold") == nullptr; }));
    ASSERT_TRUE(file_command(bob, IDM_LOAD_NOSETTINGS, "bob-desk.vornc"));
    EXPECT_TRUE(wait_for([&] { return on_desk(bob.main, IDC_COIN_DENOM, "Gold") != nullptr; }));

    for (node_run *n : {&ann, &bob}) {
        PostMessageA(n->main, WM_CLOSE, 0, 0);
        EXPECT_TRUE(ended(n->p));
    }
    TerminateProcess(vornd.pi.hProcess, 0);
    ended(vornd);
    CloseHandle(log);
    std::filesystem::remove_all(dir);
}

/* ---- Reputation through a node playing the reputation server ------------------------ */

/* A message box of process pid whose text is text, once it is up. */
HWND box_saying(DWORD pid, const std::string &text) {
    HWND found = nullptr;
    wait_for([&] { return (found = winfind_saying(pid, text, true)) != nullptr; });
    return found;
}

/* Two nodes that start with one nym: the server refuses the second, and
   that node says so plainly, with what to do. */
TEST(EndToEnd, ANymHeldByAnotherNodeIsToldPlainly) {
    auto dir = fresh_test_dir("tesk-e2e-held");
    uint16_t port = free_port();
    std::string host = "127.0.0.1:" + std::to_string(port);
    for (const char *who : {"one", "two"}) {
        std::filesystem::create_directories(dir / who);
        ASSERT_EQ(run_to_end(NEWNODE_EXE, "\"" + windows_path((dir / who).string()) + "\" \"J. Doe\" " + host, dir), 0);
    }
    HANDLE log = nullptr;
    process vornd;
    ASSERT_TRUE(start_vornd(vornd, dir, port, "vornd.log", &log, VORND_EXE));
    node_run one, two;
    ASSERT_TRUE(one.start(dir / "one", "J. Doe"));
    ASSERT_TRUE(wait_for([&] { return child_showing(one.main, IDC_LOCALE_NAME, "Home") != nullptr; }));
    ASSERT_TRUE(two.start(dir / "two", "J. Doe"));
    HWND told = box_saying(two.pid(),
                           "Another node on this server is using the nym \"J. Doe\", so the server refuses it here.\n\n"
                           "To act with a nym of your own: click your nym with the right mouse button, choose \"New\" "
                           "and type a name, then click the new nym with the right mouse button and choose \"Switch\".");
    ASSERT_NE(told, nullptr) << "the second node did not say why the server refuses it";
    PostMessageA(told, WM_COMMAND, IDOK, 0);
    for (node_run *n : {&one, &two}) {
        PostMessageA(n->main, WM_CLOSE, 0, 0);
        EXPECT_TRUE(ended(n->p));
    }
    TerminateProcess(vornd.pi.hProcess, 0);
    ended(vornd);
    CloseHandle(log);
    std::filesystem::remove_all(dir);
}

/* The reputation-server settings: the server's name and a spool
   directory; start the role when asked. */
void set_rep_server(node_run &n, const char *name, const std::filesystem::path &spool, bool start) {
    PostMessageA(n.main, WM_COMMAND, IDM_REP_SERVER, 0);
    HWND d = dialog_with(n.pid(), IDC_VA_NAME);
    ASSERT_NE(d, nullptr);
    SendDlgItemMessageA(d, IDC_VA_NAME, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name));
    SendDlgItemMessageA(d, IDC_VA_SPOOL, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(windows_path(spool.string()).c_str()));
    if (start) SendMessageA(d, WM_COMMAND, IDC_VA_START, 0);
    PostMessageA(d, WM_COMMAND, IDC_VA_OK, 0);
    ASSERT_TRUE(wait_for([&] { return !IsWindow(d); }));
}

/* Ann issues, Bob holds one of her coins, has it verified and reissued,
   and a copy of the old serial is refused "spent"; Bob reports on Ann
   through Cy's node, which plays the reputation server; vantry in Cy's
   directory takes the report file in and saves; Bob's Check Rep of Ann
   shows the figures of vantry's rep_data. */
TEST(EndToEnd, ReputationThroughANodePlayingTheServer) {
    auto dir = fresh_test_dir("tesk-e2e-rep");
    uint16_t port = free_port();
    std::string host = "127.0.0.1:" + std::to_string(port);
    const char *who[] = {"Ann", "Bob", "Cy"};
    for (const char *nym : who) {
        std::filesystem::create_directories(dir / nym);
        ASSERT_EQ(run_to_end(NEWNODE_EXE, "\"" + windows_path((dir / nym).string()) + "\" " + nym + " " + host, dir), 0);
    }
    gold_issuer(dir / "Ann");
    for (auto &piece : std::filesystem::directory_iterator(std::filesystem::path(TESK_SOURCE_DIR) / "vantry" / "web"))
        if (piece.path().extension() == ".html") std::filesystem::copy_file(piece.path(), dir / "Cy" / piece.path().filename());

    HANDLE log = nullptr;
    process vornd, vantry;
    ASSERT_TRUE(start_vornd(vornd, dir, port, "vornd.log", &log, VORND_EXE));
    node_run ann, bob, cy;
    ASSERT_TRUE(ann.start(dir / "Ann", "Ann"));
    ASSERT_TRUE(wait_for([&] { return child_showing(ann.main, IDC_LOCALE_NAME, "Home") != nullptr; }));
    ASSERT_TRUE(bob.start(dir / "Bob", "Bob"));
    ASSERT_TRUE(cy.start(dir / "Cy", "Cy"));
    ASSERT_TRUE(vantry.start(windows_path(VANTRY_EXE), "", (dir / "Cy").string(), nullptr));

    /* Ann mints two coins and stores them into Home; Bob fetches one. */
    ASSERT_TRUE(mint_gold(ann, "1.5", "2"));
    PostMessageA(ann.main, WM_COMMAND, IDM_COIN_STORE, 0);
    ASSERT_TRUE(choose(ann.pid(), IDC_LS_LIST, IDC_LS_OK, "Home", false));
    ASSERT_TRUE(choose(ann.pid(), IDC_CS_LIST, IDC_CS_OK, "", true));
    ASSERT_TRUE(wait_for([&] { return on_desk(ann.main, IDC_COIN_DENOM, "Gold") == nullptr; }));
    HWND bob_icon = nullptr;
    ASSERT_TRUE(wait_for([&] { return (bob_icon = on_desk(bob.main, IDC_LOCALE_NAME, "Home")) != nullptr; }));
    PostMessageA(bob_icon, WM_COMMAND, IDM_L_FETCH, 0);
    ASSERT_TRUE(choose(bob.pid(), IDC_CS_LIST, IDC_CS_OK, "1.500", false));
    HWND coin = nullptr;
    ASSERT_TRUE(wait_for([&] { return (coin = on_desk(bob.main, IDC_COIN_DENOM, "Gold")) != nullptr; }));

    /* Verified OK; saved as it is; reissued (Ann's ledger: a third serial,
       the old one spent); the saved copy of the old serial is refused. */
    std::vector<std::string> said = verify_by_menu(bob, coin);
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[1].substr(0, 3), "OK\t");
    ASSERT_TRUE(file_command(bob, IDM_SAVE, "before.vornc"));
    ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(dir / "Bob" / "before.vornc"); }));
    ASSERT_TRUE(reissue_by_menu(bob, coin));
    EXPECT_TRUE(one_of_two_reissued(dir / "Ann" / "Gold_Ann.mnt"));
    ASSERT_TRUE(file_command(bob, IDM_LOAD_NOSETTINGS, "before.vornc"));
    ASSERT_TRUE(wait_for([&] { return count_showing(bob.main, IDC_COIN_DENOM, "Gold") == 2; }));
    HWND old_coin = nullptr; /* the copy loaded back lies on top */
    ASSERT_TRUE(wait_for([&] { return (old_coin = on_desk(bob.main, IDC_COIN_DENOM, "Gold")) != nullptr; }));
    PostMessageA(old_coin, WM_COMMAND, IDM_C_REISSUE, 0);
    HWND refused = box_saying(bob.pid(), "issuer: spent");
    ASSERT_NE(refused, nullptr) << "the old serial was not refused";
    PostMessageA(refused, WM_COMMAND, IDOK, 0);
    HWND after = dialog_with(bob.pid(), IDC_SC_LIST); /* the status list follows the refusal */
    ASSERT_NE(after, nullptr);
    PostMessageA(after, WM_COMMAND, IDC_SC_OK, 0);
    ASSERT_TRUE(wait_for([&] { return !IsWindow(after); }));

    /* Cy plays the reputation server, spooling into vantry's directory;
       Bob names Cy as his. */
    set_rep_server(cy, "Cy", dir / "Cy", true);
    set_rep_server(bob, "Cy", dir / "Bob", false);
    HWND form = window_holding(vantry.pi.dwProcessId, IDC_SPOOLER, true);
    ASSERT_NE(form, nullptr);
    PostMessageA(form, WM_COMMAND, IDC_SPOOLER, 0);
    HWND spooler = dialog_with(vantry.pi.dwProcessId, IDC_INTERVAL);
    ASSERT_NE(spooler, nullptr);
    SendDlgItemMessageA(spooler, IDC_SPOOLDIR, WM_SETTEXT, 0,
                        reinterpret_cast<LPARAM>(windows_path((dir / "Cy").string()).c_str()));
    SendDlgItemMessageA(spooler, IDC_INTERVAL, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("6"));
    PostMessageA(spooler, WM_COMMAND, IDC_ONOFF, 0);
    ASSERT_TRUE(wait_for([&] { return !IsWindow(spooler); })) << "vantry does not spool";

    /* Bob: Rep OK from his own nym's menu, one coin picked, then Ann (her
       figure in Home, where both are). */
    ASSERT_NE(ann.enter_home(), nullptr);
    HWND bob_home = bob.enter_home();
    ASSERT_NE(bob_home, nullptr);
    HWND ann_there = nullptr;
    ASSERT_TRUE(wait_for([&] { return (ann_there = child_showing(bob_home, IDC_NYM_NAME, "Ann")) != nullptr; }));
    PostMessageA(on_desk(bob.main, IDC_NYM_NAME, "[Bob]"), WM_COMMAND, IDM_N_REPOK, 0);
    ASSERT_TRUE(wait_for([&] { return window_of(bob.pid(), "Simplewin", "") != nullptr; })) << "no pick";
    SendMessageA(coin, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    SendMessageA(coin, WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
    SendMessageA(ann_there, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    SendMessageA(ann_there, WM_LBUTTONUP, 0, MAKELPARAM(3, 3));

    /* vantry takes the report file in at its next poll, which saves the
       database and rep_data before it deletes the file: the database on
       disk and the emptied spool tell when it has. */
    auto spooled = [&] {
        for (auto &e : std::filesystem::directory_iterator(dir / "Cy"))
            if (e.path().filename().string().rfind("report_", 0) == 0) return true;
        return false;
    };
    ASSERT_TRUE(wait_until(
        [&] {
            return read_text(dir / "Cy" / "Reputations.txt").find("\"Bob\"\t\"Ann\"\t1.5") != std::string::npos &&
                   !spooled();
        },
        SAFETY_MS, 200))
        << "vantry did not take the report in";
    EXPECT_TRUE(std::filesystem::exists(dir / "Cy" / "rep_data"));

    /* Bob checks Ann: the figures from Cy's rep_data. */
    PostMessageA(ann_there, WM_COMMAND, IDM_N_CHECKREP, 0);
    HWND rep = dialog_with(bob.pid(), IDC_SR_VALUES);
    ASSERT_NE(rep, nullptr);
    EXPECT_EQ(text_of(GetDlgItem(rep, IDC_SR_SUBJECT)), "Ann");
    EXPECT_EQ(text_of(GetDlgItem(rep, IDC_SR_VALUES)), "1\t0\t0\t0\t1.50\t0.00");
    EXPECT_EQ(text_of(GetDlgItem(rep, IDC_SR_SERVER)), "Cy");
    PostMessageA(rep, WM_COMMAND, IDC_SR_OK, 0);

    for (node_run *n : {&ann, &bob, &cy}) {
        PostMessageA(n->main, WM_CLOSE, 0, 0);
        EXPECT_TRUE(ended(n->p));
    }
    TerminateProcess(vantry.pi.hProcess, 0);
    ended(vantry);
    TerminateProcess(vornd.pi.hProcess, 0);
    ended(vornd);
    CloseHandle(log);
    std::filesystem::remove_all(dir);
}

/* Ann, who issues Gold and knows no locale (her node makes "Home"), and
   Bea, who knew "Home", each in a directory of her own under dir. */
void issuer_and_holder(const std::filesystem::path &dir, uint16_t port) {
    std::filesystem::create_directories(dir / "ann");
    std::filesystem::create_directories(dir / "bea");
    returning_user(dir / "ann", "Ann", port);
    gold_issuer(dir / "ann");
    returning_user(dir / "bea", "Bea", port, "Home");
}

/* A peer present in Home talks at the most vornd lets one session cause
   to another (100 lines of 127 characters a second) for 20 s, while
   another has Ann verify a coin again and again: Ann's node keeps up. It
   keeps its session and its nym (a newcomer cannot take "Ann"), answers
   every verify from Ann, none later than five times the 2 s the
   benchmark holds it to, and has handled the whole flood (the talker's
   leave, which comes last) within the flood's own length after it ends;
   a node that handles less than half the rate fails both. */
TEST(EndToEnd, ATalkFloodLeavesTheNodeItsSessionAndItsAnswers) {
    auto dir = fresh_test_dir("tesk-e2e-flood");
    uint16_t port = free_port();
    HANDLE log = nullptr;
    process vornd;
    ASSERT_TRUE(start_vornd(vornd, dir, port, "vornd.log", &log, VORND_EXE));
    returning_user(dir, "Ann", port);
    gold_issuer(dir);
    node_run ann;
    ASSERT_TRUE(ann.start(dir, "Ann"));
    HWND home = ann.enter_home();
    ASSERT_NE(home, nullptr);

    verify_asker cy;
    cy.nym = "Cy";
    cy.issuer = "Ann";
    cy.denom = "Gold";
    flood_talker zed;
    zed.nym = "Zed";
    zed.locale = "Home";
    zed.per_second = 100;
    ASSERT_TRUE(flood_start(zed, port, "127.0.0.3", 0x5001));
    ASSERT_TRUE(wait_for([&] { return child_showing(home, IDC_NYM_NAME, "Zed") != nullptr; }));
    ASSERT_TRUE(verify_start(cy, port, 0x4001));
    flood_go(zed);
    Sleep(20000); /* the flood's length */
    zed.stop = true;
    zed.writer.join();
    auto ended_at = flood_clock::now();
    EXPECT_TRUE(wait_until([&] { return child_showing(home, IDC_NYM_NAME, "Zed") == nullptr; }, 20000, 50))
        << "the flood was not handled within its own length after it ended";
    long handled_after = flood_ms_since(ended_at);
    verify_stop(cy);
    flood_stop(zed);

    EXPECT_FALSE(zed.lost);
    EXPECT_GE(zed.sent, 1900);
    EXPECT_EQ(read_text(dir / "vornd.log").find("dropped"), std::string::npos) << "Ann's session was dropped";
    EXPECT_GE(cy.answered, 10);
    EXPECT_LE(cy.worst_ms, 10000) << cy.answered << " verifies answered; the flood handled " << handled_after
                                  << " ms after it ended";
    EXPECT_NE(cy.last_reply.find("id=\"Ann\""), std::string::npos) << cy.last_reply;
    EXPECT_NE(cy.last_reply.find("title=\"verify_rply\""), std::string::npos) << cy.last_reply;
    vclient taker;
    taker.id = 0x4002;
    ASSERT_TRUE(vclient_connect(taker, port, 10000));
    std::string took = vclient_ask(taker, "enter_locale", "id=\"Ann\" locale=\"Home\"", 10000);
    EXPECT_NE(took.find("bad_id"), std::string::npos) << "Ann's nym was free: " << took;
    vclient_close(taker);
    EXPECT_TRUE(IsWindow(ann.main));

    PostMessageA(ann.main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(ended(ann.p));
    TerminateProcess(vornd.pi.hProcess, 0);
    ended(vornd);
    CloseHandle(log);
    std::filesystem::remove_all(dir);
}

/* The visible coins of a denomination in a Presence window. */
static int coins_showing(HWND presence, const std::string &denom) {
    struct count {
        const std::string *denom;
        int n;
    } c = {&denom, 0};
    EnumChildWindows(
        presence,
        [](HWND w, LPARAM lp) -> BOOL {
            count *c = reinterpret_cast<count *>(lp);
            HWND item = GetDlgItem(w, IDC_COIN_DENOM);
            if (item && IsWindowVisible(w) && text_of(item) == *c->denom) c->n++;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&c));
    return c.n;
}

/* Two peers add and take out a coin each at the bound while a third, at
   the end, adds one and stays: when the node has heard it all, its
   Presence window shows exactly the one coin Home holds, though the last
   notice is followed by no other message. */
TEST(EndToEnd, ACoinFloodEndsWithThePresenceWindowAsTheLocaleIs) {
    auto dir = fresh_test_dir("tesk-e2e-coin-flood");
    uint16_t port = free_port();
    HANDLE log = nullptr;
    process vornd;
    ASSERT_TRUE(start_vornd(vornd, dir, port, "vornd.log", &log, VORND_EXE));
    returning_user(dir, "Ann", port);
    node_run ann;
    ASSERT_TRUE(ann.start(dir, "Ann"));
    HWND home = ann.enter_home();
    ASSERT_NE(home, nullptr);

    flood_talker zs[2];
    for (int i = 0; i < 2; i++) {
        zs[i].nym = "Zed" + std::to_string(i);
        zs[i].locale = "Home";
        zs[i].kind = FLOOD_COINS;
        ASSERT_TRUE(flood_start(zs[i], port, "127.0.0." + std::to_string(3 + i), 0x5001 + static_cast<uint32_t>(i)));
    }
    ASSERT_TRUE(wait_for([&] {
        return child_showing(home, IDC_NYM_NAME, "Zed0") != nullptr && child_showing(home, IDC_NYM_NAME, "Zed1");
    }));
    for (flood_talker &z : zs) flood_go(z);
    Sleep(3000); /* the flood's length */
    for (flood_talker &z : zs) {
        z.stop = true;
        z.writer.join(); /* each coin taken out again, then the leave */
    }
    vclient kim;
    kim.from = "127.0.0.5";
    kim.id = 0x5003;
    ASSERT_TRUE(vclient_connect(kim, port, 10000));
    EXPECT_EQ(vclient_ask(kim, "enter_locale", "id=\"Kim\" locale=\"Home\"", 10000).find("error"), std::string::npos);
    std::string added = vclient_ask(kim, "add_msg",
                                    "id=\"Kim\" locale=\"Home\" type=\"coin\" denomination=\"Lead\" issuer=\"Kim\" "
                                    "serial=\"7\" amount=\"1.000000\"",
                                    10000);
    EXPECT_EQ(added.find("error"), std::string::npos) << added;
    EXPECT_TRUE(wait_for([&] {
        return !child_showing(home, IDC_NYM_NAME, "Zed0") && !child_showing(home, IDC_NYM_NAME, "Zed1") &&
               coins_showing(home, "Lead") > 0;
    }));
    EXPECT_EQ(coins_showing(home, "Lead"), 1);
    for (flood_talker &z : zs) {
        EXPECT_GT(z.sent, 0);
        flood_stop(z);
    }
    vclient_close(kim);

    PostMessageA(ann.main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(ended(ann.p));
    TerminateProcess(vornd.pi.hProcess, 0);
    ended(vornd);
    CloseHandle(log);
    std::filesystem::remove_all(dir);
}

/* What a node stored lives on the server alone: Ann stores coins into
   Home and quits; vornd is killed and started again on its database; Bea,
   coming later, finds them in Home and fetches them. */
TEST(EndToEnd, StoredCoinsOutliveARestartOfTheServer) {
    auto dir = fresh_test_dir("tesk-e2e-restart");
    uint16_t port = free_port();
    issuer_and_holder(dir, port);

    HANDLE log = nullptr, log2 = nullptr;
    process vornd, again;
    ASSERT_TRUE(start_vornd(vornd, dir, port, "vornd.log", &log, VORND_EXE)); /* its database: vornd.db in dir */
    node_run ann, bea;
    ASSERT_TRUE(ann.start(dir / "ann", "Ann"));
    /* "Home" is made once the server agrees: the store chooses it */
    ASSERT_TRUE(wait_for([&] { return child_showing(ann.main, IDC_LOCALE_NAME, "Home") != nullptr; }));
    ASSERT_TRUE(mint_gold(ann, "2.25", "3"));
    PostMessageA(ann.main, WM_COMMAND, IDM_COIN_STORE, 0);
    ASSERT_TRUE(choose(ann.pid(), IDC_LS_LIST, IDC_LS_OK, "Home", false));
    ASSERT_TRUE(choose(ann.pid(), IDC_CS_LIST, IDC_CS_OK, "", true));
    EXPECT_TRUE(wait_for([&] { return count_visible(ann.main, IDC_COIN_DENOM, "Gold") == 0; })) << "stored";
    PostMessageA(ann.main, WM_CLOSE, 0, 0);
    ASSERT_TRUE(ended(ann.p));

    TerminateProcess(vornd.pi.hProcess, 1); /* no chance to close anything */
    ASSERT_TRUE(ended(vornd));
    ASSERT_TRUE(start_vornd(again, dir, port, "vornd2.log", &log2, VORND_EXE)) << read_text(dir / "vornd2.log");
    EXPECT_NE(read_text(dir / "vornd2.log").find("locales: 1, coins: 3"), std::string::npos)
        << read_text(dir / "vornd2.log");

    ASSERT_TRUE(bea.start(dir / "bea", "Bea"));
    PostMessageA(bea.main, WM_COMMAND, IDM_COIN_FETCH, 0);
    ASSERT_TRUE(choose(bea.pid(), IDC_LS_LIST, IDC_LS_OK, "Home", false));
    ASSERT_TRUE(choose(bea.pid(), IDC_CS_LIST, IDC_CS_OK, "", true));
    EXPECT_TRUE(wait_for([&] { return count_visible(bea.main, IDC_COIN_DENOM, "Gold") == 3; }));

    PostMessageA(bea.main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(ended(bea.p));
    TerminateProcess(again.pi.hProcess, 0);
    ended(again);
    CloseHandle(log);
    CloseHandle(log2);
    std::filesystem::remove_all(dir);
}

/* The node killed (no close, no save) right after each change it showed:
   a mint, a store, a fetch and a reissue. Started again, it shows each
   coin where it was, and the reissued one carries its new serial. */
TEST(EndToEnd, ANodeKilledRightAfterAChangeShowsItAgainWhenStarted) {
    auto dir = fresh_test_dir("tesk-e2e-killed");
    uint16_t port = free_port();
    issuer_and_holder(dir, port);
    HANDLE log = nullptr;
    process vornd;
    ASSERT_TRUE(start_vornd(vornd, dir, port, "vornd.log", &log, VORND_EXE));
    auto kill = [](node_run &n) {
        TerminateProcess(n.p.pi.hProcess, 1);
        ASSERT_TRUE(ended(n.p));
    };

    node_run ann;
    ASSERT_TRUE(ann.start(dir / "ann", "Ann"));
    ASSERT_TRUE(wait_for([&] { return child_showing(ann.main, IDC_LOCALE_NAME, "Home") != nullptr; }));
    ASSERT_TRUE(mint_gold(ann, "1.5", "2"));
    kill(ann);
    node_run ann2;
    ASSERT_TRUE(ann2.start(dir / "ann", "Ann"));
    EXPECT_TRUE(wait_for([&] { return count_visible(ann2.main, IDC_COIN_DENOM, "Gold") == 2; })) << "minted";

    PostMessageA(ann2.main, WM_COMMAND, IDM_COIN_STORE, 0);
    ASSERT_TRUE(choose(ann2.pid(), IDC_LS_LIST, IDC_LS_OK, "Home", false));
    ASSERT_TRUE(choose(ann2.pid(), IDC_CS_LIST, IDC_CS_OK, "1.500", false));
    ASSERT_TRUE(wait_for([&] { return count_visible(ann2.main, IDC_COIN_DENOM, "Gold") == 1; }));
    kill(ann2);
    node_run ann3;
    ASSERT_TRUE(ann3.start(dir / "ann", "Ann"));
    EXPECT_TRUE(wait_for([&] { return count_visible(ann3.main, IDC_COIN_DENOM, "Gold") == 1; })) << "stored";

    node_run bea;
    ASSERT_TRUE(bea.start(dir / "bea", "Bea"));
    PostMessageA(bea.main, WM_COMMAND, IDM_COIN_FETCH, 0);
    ASSERT_TRUE(choose(bea.pid(), IDC_LS_LIST, IDC_LS_OK, "Home", false));
    ASSERT_TRUE(choose(bea.pid(), IDC_CS_LIST, IDC_CS_OK, "", true));
    ASSERT_TRUE(wait_for([&] { return count_visible(bea.main, IDC_COIN_DENOM, "Gold") == 1; }));
    kill(bea);
    node_run bea2;
    ASSERT_TRUE(bea2.start(dir / "bea", "Bea"));
    EXPECT_TRUE(wait_for([&] { return count_visible(bea2.main, IDC_COIN_DENOM, "Gold") == 1; })) << "fetched";

    ASSERT_NE(ann3.enter_home(), nullptr) << "the issuer present, its nym its node's on the server";
    PostMessageA(bea2.main, WM_COMMAND, IDM_COIN_REISSUE, 0);
    ASSERT_TRUE(choose(bea2.pid(), IDC_CS_LIST, IDC_CS_OK, "", true));
    HWND shown = dialog_with(bea2.pid(), IDC_SC_LIST);
    ASSERT_NE(shown, nullptr) << "no reissue status";
    EXPECT_TRUE(wait_for([&] {
        std::string why;
        denom_rec *d = mint_decode(read_text(dir / "ann" / "Gold_Ann.mnt"), "Gold_Ann.mnt", &why);
        bool third = d && d->serial == 3; /* serials 0 and 1 minted, 2 the reissue's */
        denom_free(d);
        return third;
    })) << "Ann's node issued no third serial";
    kill(bea2);
    node_run bea3;
    ASSERT_TRUE(bea3.start(dir / "bea", "Bea"));
    EXPECT_TRUE(wait_for([&] { return count_visible(bea3.main, IDC_COIN_DENOM, "Gold") == 1; })) << "reissued";
    PostMessageA(bea3.main, WM_CLOSE, 0, 0);
    ASSERT_TRUE(ended(bea3.p));
    data_file f;
    ASSERT_EQ(datafile_decode(read_text(dir / "bea" / "tesk_data.vornc"), &f), nullptr);
    ASSERT_EQ(f.coins.size(), 1u);
    EXPECT_EQ(f.coins[0].serial, 2) << "the reissue's new serial";

    PostMessageA(ann3.main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(ended(ann3.p));
    TerminateProcess(vornd.pi.hProcess, 0);
    ended(vornd);
    CloseHandle(log);
    std::filesystem::remove_all(dir);
}

/* A locale holds one record of a coin: another client has put a copy of
   Ann's coin into "Home" first, so the server refuses her store into Home
   with "exists"; her node says so, the coin stays on her desktop, and
   Home holds the copy alone. */
TEST(EndToEnd, ACoinLyingInTheLocaleAlreadyStaysWhereTheNodeHadIt) {
    auto dir = fresh_test_dir("tesk-e2e-one-record");
    std::filesystem::create_directories(dir / "ann");
    uint16_t port = free_port();
    returning_user(dir / "ann", "Ann", port); /* makes "Home" */
    gold_issuer(dir / "ann");
    HANDLE log = nullptr;
    process vornd;
    ASSERT_TRUE(start_vornd(vornd, dir, port, "vornd.log", &log, VORND_EXE));
    node_run ann;
    ASSERT_TRUE(ann.start(dir / "ann", "Ann"));
    ASSERT_TRUE(wait_for([&] { return child_showing(ann.main, IDC_LOCALE_NAME, "Home") != nullptr; }));
    ASSERT_TRUE(mint_gold(ann, "1.5", "1")); /* the first serial: 0 */

    vclient cy;
    cy.id = 0x4450;
    const int MS = 10000;
    ASSERT_TRUE(vclient_connect(cy, port, MS));
    const std::string home = "id=\"Cy\" locale=\"Home\"";
    ASSERT_EQ(vclient_ask(cy, "enter_locale", home, MS), "cmd=\"ack_enter_locale\" seq=\"1\"\n");
    ASSERT_EQ(vclient_ask(cy, "add_msg",
                          home + " type=\"coin\" denomination=\"Gold\" issuer=\"Ann\" serial=\"0\" amount=\"1.500000\"", MS),
              "cmd=\"ack_added_msg\" seq=\"2\"\n");

    PostMessageA(ann.main, WM_COMMAND, IDM_COIN_STORE, 0);
    ASSERT_TRUE(choose(ann.pid(), IDC_LS_LIST, IDC_LS_OK, "Home", false));
    ASSERT_TRUE(choose(ann.pid(), IDC_CS_LIST, IDC_CS_OK, "", true));
    HWND refused = box_saying(ann.pid(), "Add coin: coin or locale already exists");
    ASSERT_NE(refused, nullptr) << "Ann's node did not say the store was refused";
    PostMessageA(refused, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(wait_for([&] { return count_visible(ann.main, IDC_COIN_DENOM, "Gold") == 1; })) << "not on the desktop";
    std::string list = vclient_ask(cy, "list_locale", home, MS);
    EXPECT_EQ(list.rfind("cmd=\"locale_content_list\" seq=\"3\"", 0), 0u) << list;
    size_t first = list.find("type=\"coin\"");
    EXPECT_NE(first, std::string::npos) << list;
    EXPECT_EQ(list.find("type=\"coin\"", first + 1), std::string::npos) << "two records of one coin: " << list;

    PostMessageA(ann.main, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(ann.p.pi.hProcess, 20000), WAIT_OBJECT_0);
    vclient_close(cy);
    TerminateProcess(vornd.pi.hProcess, 0);
    WaitForSingleObject(vornd.pi.hProcess, 5000);
    CloseHandle(log);
    std::filesystem::remove_all(dir);
}

/* ---- One program per directory ---------------------------------------------------- */

/* Every file of dir with its bytes. */
std::map<std::string, std::string> files_of(const std::filesystem::path &dir) {
    std::map<std::string, std::string> files;
    for (auto &e : std::filesystem::directory_iterator(dir)) files[e.path().filename().string()] = read_text(e.path());
    return files;
}

/* The names of the files made, changed or gone since before. */
std::string changed_since(const std::map<std::string, std::string> &before, const std::filesystem::path &dir) {
    std::map<std::string, std::string> now = files_of(dir);
    std::string changed;
    for (auto &f : now)
        if (!before.count(f.first) || before.at(f.first) != f.second) changed += " " + f.first;
    for (auto &f : before)
        if (!now.count(f.first)) changed += " " + f.first;
    return changed;
}

/* The exit code of a program that showed the box saying text, once it
   was answered; -1 when no such box came or the program did not end. */
int refused_with(process &p, const std::string &text) {
    HWND box = box_saying(p.pi.dwProcessId, text);
    if (!box) return -1;
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    if (!ended(p)) return -1;
    DWORD code = 0;
    GetExitCodeProcess(p.pi.hProcess, &code);
    return static_cast<int>(code);
}

/* A node and vantry run in Ann's directory: a second node and a second
   vantry started there are each refused, say so plainly and end with no
   file changed, and the first two go on; a node in another directory
   cannot load Ann's data file; once the first two were killed, a node
   and a vantry start there again. */
TEST(EndToEnd, OneNodeAndOneVantryPerDirectory) {
    auto dir = fresh_test_dir("tesk-e2e-onedir");
    uint16_t port = free_port();
    std::filesystem::path ann_dir = dir / "ann";
    std::filesystem::create_directories(ann_dir);
    std::filesystem::create_directories(dir / "bea");
    returning_user(ann_dir, "Ann", port);
    returning_user(dir / "bea", "Bea", port);
    for (auto &piece : std::filesystem::directory_iterator(std::filesystem::path(TESK_SOURCE_DIR) / "vantry" / "web"))
        if (piece.path().extension() == ".html")
            std::filesystem::copy_file(piece.path(), ann_dir / piece.path().filename());
    HANDLE log = nullptr;
    process vornd;
    ASSERT_TRUE(start_vornd(vornd, dir, port, "vornd.log", &log, VORND_EXE));

    node_run ann;
    ASSERT_TRUE(ann.start(ann_dir, "Ann"));
    ASSERT_TRUE(wait_for([&] { return child_showing(ann.main, IDC_LOCALE_NAME, "Home") != nullptr; }));
    process vantry;
    ASSERT_TRUE(vantry.start(windows_path(VANTRY_EXE), "", ann_dir.string(), nullptr));
    HWND form = window_holding(vantry.pi.dwProcessId, IDC_SPOOLER, true);
    ASSERT_NE(form, nullptr);
    /* vantry saves nothing while its Save As dialog is open: the files
       stay as they are unless the second programs change them. */
    PostMessageA(form, WM_COMMAND, IDC_SAVEAS, 0);
    HWND save_as = dialog_with(vantry.pi.dwProcessId, 0x47c);
    ASSERT_NE(save_as, nullptr);
    auto before = files_of(ann_dir);

    std::string where = ann_dir.string();
    process node2, vantry2;
    ASSERT_TRUE(node2.start(windows_path(NODE_EXE), "", where, nullptr));
    EXPECT_EQ(refused_with(node2, "The directory " + where +
                                      " is in use by another node. Only one node can run in a data directory at a "
                                      "time, so this one ends without changing anything there."),
              1);
    ASSERT_TRUE(vantry2.start(windows_path(VANTRY_EXE), "", where, nullptr));
    EXPECT_EQ(refused_with(vantry2, "The directory " + where +
                                        " is in use by another vantry. Only one vantry can run in a directory at a "
                                        "time, so this one ends without changing anything there."),
              1);
    EXPECT_EQ(changed_since(before, ann_dir), "") << "a refused program changed these files";
    EXPECT_EQ(WaitForSingleObject(ann.p.pi.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(text_of(ann.main), "Vorn - Ann");
    PostMessageA(save_as, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(wait_for([&] { return !IsWindow(save_as); }));
    EXPECT_EQ(WaitForSingleObject(vantry.pi.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    /* Bea's node, in a directory of its own, cannot load Ann's file. */
    node_run bea;
    ASSERT_TRUE(bea.start(dir / "bea", "Bea"));
    std::string anns_file = (ann_dir / "tesk_data.vornc").string();
    ASSERT_TRUE(file_command(bea, IDM_LOAD, anns_file.c_str()));
    HWND told = box_saying(bea.pid(), anns_file + " lies in " + where +
                                          ", a directory in use by another node. It is not loaded while that "
                                          "node runs.");
    ASSERT_NE(told, nullptr) << "Bea's node did not refuse Ann's data file";
    PostMessageA(told, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(child_showing(bea.main, IDC_NYM_NAME, "Ann"), nullptr);

    /* Killed, the first two leave the directory free. */
    for (process *p : {&ann.p, &vantry}) {
        TerminateProcess(p->pi.hProcess, 1);
        ASSERT_TRUE(ended(*p));
    }
    node_run again;
    EXPECT_TRUE(again.start(ann_dir, "Ann")) << "no node starts after the first was killed";
    process vantry_again;
    ASSERT_TRUE(vantry_again.start(windows_path(VANTRY_EXE), "", where, nullptr));
    EXPECT_NE(window_holding(vantry_again.pi.dwProcessId, IDC_SPOOLER, true), nullptr)
        << "no vantry starts after the first was killed";

    for (process *p : {&again.p, &vantry_again, &bea.p, &vornd}) {
        TerminateProcess(p->pi.hProcess, 0);
        ended(*p);
    }
    CloseHandle(log);
    std::filesystem::remove_all(dir);
}

} // namespace
