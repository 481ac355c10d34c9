/*
 * The operations as the user reaches them: the main menu's Coin commands
 * and the popup commands of locales and nyms, on the real node against
 * the stand-in server, every dialog answered through the hook.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <future>
#include <thread>

#include "harness.h"
#include "node_fixture.h"
#include "node/economy/datafile.h"
#include "node/economy/mint.h"
#include "node/economy/records.h"
#include "node/economy/settings.h"
#include "node/link/tcp.h"
#include "node/shell/desktop_win32.h"
#include "node/shell/drop_win32.h"
#include "node/reputation/pick.h"
#include "node/shell/node_ids.h"
#include "node/desktop/nodefile.h"
#include "node/desktop/objects.h"
#include "node/shell/objects_win32.h"
#include "node/mail/mail.h"
#include "node/ops/ops.h"
#include "node/shell/shell_win32.h"
#include "tests/support/fixture.h"
#include "tools/vornd/server.h"

namespace {

std::string item_text(HWND dlg, int id) {
    char buf[256] = "";
    GetDlgItemTextA(dlg, id, buf, sizeof buf);
    return buf;
}

std::vector<std::string> list_lines(HWND dlg, int id) {
    std::vector<std::string> out;
    int n = static_cast<int>(SendDlgItemMessageA(dlg, id, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; i++) {
        char buf[512] = "";
        SendDlgItemMessageA(dlg, id, LB_GETTEXT, i, reinterpret_cast<LPARAM>(buf));
        out.push_back(buf);
    }
    return out;
}

std::vector<coin_rec *> coins_of(Llist *l) {
    std::vector<coin_rec *> out;
    llist_each(l, [&](void *d) { out.push_back(static_cast<coin_rec *>(d)); });
    return out;
}

class NodeOpsWindow : public ::testing::Test {
protected:
    window_test_place place;
    std::filesystem::path &dir = place.dir;
    local_vornd server;

    /* A node whose data file names the server; "Home" is made at start. */
    void SetUp() override {
        place.enter("node-ops-win");
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(write_data_file_for_server(dir, server.port()));
        ASSERT_TRUE(node_start(GetModuleHandleA(nullptr), SW_SHOWNORMAL));
        ASSERT_TRUE(tcp_connected);
        settle();
        ASSERT_TRUE(boxes_take().empty());
        ASSERT_NE(find_locale("Home"), nullptr);
    }
    void TearDown() override {
        node_end();
        drop_quit_messages();
        server.stop();
        place.leave();
    }
    static locale_rec *home() { return static_cast<locale_rec *>(find_locale("Home")->data); }
    /* Coins of the own denomination Gold on the desktop. */
    static void mint(int count) {
        denom_rec *d = get_denom("J. Doe", "Gold", 1.0);
        ASSERT_NE(d, nullptr);
        mint_coins(d, 1.5, count);
    }
    static void menu(int id) { SendMessageA(nui.main, WM_COMMAND, id, 0); }
    static void mail_text(std::string text) { mail_from_vorn(&text[0]); }
    static void popup(pthing *p, int id) { SendMessageA(static_cast<HWND>(p->hwnd), WM_COMMAND, id, 0); }
    /* LOCALESELECT answered with its first locale, after its prompt is read. */
    static void choose_first_locale(std::string *prompt) {
        box_answer_act(IDC_LS_OK, [prompt](HWND d) {
            *prompt = item_text(d, IDC_LS_PROMPT);
            SendDlgItemMessageA(d, IDC_LS_LIST, LB_SETCURSEL, 0, 0);
        });
    }
    /* COINSELECT answered with every line. */
    static void choose_all_coins(std::string *prompt) {
        box_answer_act(IDC_CS_OK, [prompt](HWND d) {
            *prompt = item_text(d, IDC_CS_PROMPT);
            SendDlgItemMessageA(d, IDC_CS_LIST, LB_SETSEL, TRUE, -1);
        });
    }
};

/* Coin / Store and Fetch move the chosen coins into the chosen locale and
   back; Verify lists them "OK"; Reissue gives them new serials and spends
   the old ones in the mint. */
TEST_F(NodeOpsWindow, CoinMenuStoresFetchesVerifiesAndReissues) {
    mint(2);
    std::vector<coin_rec *> minted = coins_of(coin_list);
    ASSERT_EQ(minted.size(), 2u);
    std::string where, which;

    choose_first_locale(&where);
    choose_all_coins(&which);
    menu(IDM_COIN_STORE);
    settle();
    EXPECT_EQ(where, "STORE COINS TO LOCALE");
    EXPECT_EQ(which, "STORE COINS");
    EXPECT_EQ(coins_of(home()->coins), minted);
    EXPECT_EQ(list_count(coin_list), 0);

    choose_first_locale(&where);
    choose_all_coins(&which);
    menu(IDM_COIN_FETCH);
    settle();
    EXPECT_EQ(where, "FETCH COINS FROM LOCALE");
    EXPECT_EQ(which, "FETCH COINS");
    EXPECT_EQ(coins_of(coin_list), minted);
    EXPECT_EQ(list_count(home()->coins), 0);

    std::vector<std::string> lines;
    std::string title;
    choose_all_coins(&which);
    box_answer_act(IDC_VF_OK, [&](HWND d) {
        title = item_text(d, IDC_VF_TITLE);
        lines = list_lines(d, IDC_VF_LIST);
    });
    menu(IDM_COIN_VERIFY);
    settle();
    EXPECT_EQ(which, "VERIFY COINS");
    EXPECT_EQ(title, "VERIFY COINS (desktop)");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].substr(0, 3), "OK\t");
    EXPECT_EQ(lines[2].substr(0, 3), "OK\t");

    choose_all_coins(&which);
    box_answer_act(IDC_SC_OK, [&](HWND d) {
        title = item_text(d, IDC_SC_TITLE);
        lines = list_lines(d, IDC_SC_LIST);
    });
    menu(IDM_COIN_REISSUE);
    settle();
    EXPECT_EQ(which, "REISSUE COINS");
    EXPECT_EQ(title, "REISSUED COIN STATUS (desktop)");
    EXPECT_EQ(lines.size(), 3u);
    EXPECT_EQ(minted[0]->serial, 2);
    EXPECT_EQ(minted[1]->serial, 3);
    EXPECT_STREQ(check_coin("Gold", "J. Doe", "0", "1.5"), "spent");
    EXPECT_STREQ(check_coin("Gold", "J. Doe", "3", "1.5"), nullptr);
    EXPECT_EQ(boxes_take().size(), 8u); /* the eight dialogs, no box */

    /* Nothing chosen: no operation. */
    box_answer_next(IDC_CS_CANCEL);
    menu(IDM_COIN_VERIFY);
    EXPECT_EQ(ops_running(), 0);
}

/* The locale popup: Store Coins, Empty (the node enters for the work and
   is not present afterwards), then Erase; the nym popup's Switch with no
   entered locale makes the nym current. */
TEST_F(NodeOpsWindow, LocaleAndNymPopups) {
    mint(2);
    pthing *h = find_locale("Home");
    std::string which;
    choose_all_coins(&which);
    popup(h, IDM_L_STORE);
    settle();
    EXPECT_EQ(list_count(home()->coins), 2);

    popup(h, IDM_L_EMPTY);
    settle();
    EXPECT_EQ(list_count(home()->coins), 0);
    EXPECT_EQ(list_count(coin_list), 2);
    EXPECT_FALSE(h->flags & PT_PRESENT);

    popup(h, IDM_L_ERASE);
    settle();
    EXPECT_EQ(find_locale("Home"), nullptr);
    EXPECT_EQ(list_count(coin_list), 2);

    pthing *bea = make_nym("Bea", "MYIDENTITY", 0, 0);
    ASSERT_NE(bea, nullptr);
    popup(bea, IDM_N_SWITCH);
    settle();
    EXPECT_EQ(current_nym, bea->data);
    char title[64] = "";
    GetWindowTextA(nui.main, title, sizeof title);
    EXPECT_STREQ(title, "Vorn - Bea");
    for (auto &b : boxes_take()) EXPECT_TRUE(b.text.empty()) << b.text;
}

/* ---- The coin's and the locale's popups ------------------------------------------- */

bool traced(const std::vector<std::string> &lines, const char *what) {
    for (const std::string &l : lines)
        if (l.find(what) != std::string::npos) return true;
    return false;
}

/* Each coin command by number on a real coin window: New mints one more
   for the issuer only; Store asks for the locale; Fetch acts only on a
   coin in a locale; Send and Receive only trace; Verify and Reissue work
   on this coin; Erase spends the issuer's own coin before it goes. */
TEST_F(NodeOpsWindow, CoinPopupCommands) {
    mint(1);
    coin_rec *c = coins_of(coin_list)[0];
    popup(c->thing, IDM_C_NEW);
    ASSERT_EQ(list_count(coin_list), 2);
    coin_rec *second = coins_of(coin_list)[1];
    EXPECT_EQ(second->amount, 1.5);
    EXPECT_STREQ(check_coin("Gold", "J. Doe", "1", "1.5"), nullptr);
    pthing *other = make_coin("Tin", "Eve", 7, 2.0);
    box_answer_next(IDOK);
    popup(other, IDM_C_NEW);
    std::vector<box_seen> seen = boxes_take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "Not Issuer of denomination");
    EXPECT_EQ(list_count(coin_list), 3);

    popup(c->thing, IDM_C_FETCH); /* on the desktop: nothing */
    EXPECT_EQ(ops_running(), 0);

    std::string where;
    choose_first_locale(&where);
    popup(c->thing, IDM_C_STORE);
    settle();
    EXPECT_EQ(where, "STORE COIN TO LOCALE");
    EXPECT_EQ(coins_of(home()->coins), std::vector<coin_rec *>{c});
    popup(c->thing, IDM_C_FETCH);
    settle();
    EXPECT_EQ(c->locale, nullptr);
    EXPECT_EQ(list_count(home()->coins), 0);

    debug_capture_start();
    popup(c->thing, IDM_C_SEND);
    popup(c->thing, IDM_C_RECEIVE);
    std::vector<std::string> lines = debug_take();
    EXPECT_TRUE(traced(lines, "send_coin"));
    EXPECT_TRUE(traced(lines, "receive_coin"));

    std::string title;
    box_answer_act(IDC_VF_OK, [&](HWND d) { title = item_text(d, IDC_VF_TITLE); });
    popup(c->thing, IDM_C_VERIFY);
    settle();
    EXPECT_EQ(title, "VERIFY COINS (desktop)");
    box_answer_next(IDC_SC_OK);
    popup(second->thing, IDM_C_REISSUE);
    settle();
    EXPECT_EQ(second->serial, 2);
    EXPECT_STREQ(check_coin("Gold", "J. Doe", "1", "1.5"), "spent");

    popup(c->thing, IDM_C_ERASE);
    settle();
    EXPECT_STREQ(check_coin("Gold", "J. Doe", "0", "1.5"), "spent");
    EXPECT_EQ(coins_of(coin_list), (std::vector<coin_rec *>{second, static_cast<coin_rec *>(other->data)}));
    popup(other, IDM_C_ERASE); /* another's coin: no ledger here */
    settle();
    EXPECT_EQ(coins_of(coin_list), std::vector<coin_rec *>{second});
    for (auto &b : boxes_take()) EXPECT_TRUE(b.text.empty()) << b.text;
}

/* Erase from a coin's menu spends the user's own coin only once the server
   has given it out of its locale: a removal it refuses leaves the coin
   there, its serial valid. */
TEST_F(NodeOpsWindow, ACoinTheLocaleKeepsStaysValidAfterErase) {
    mint(1);
    coin_rec *c = coins_of(coin_list)[0];
    coin_to_locale(c->thing, find_locale("Home")); /* shown in Home; the server does not hold it */
    popup(c->thing, IDM_C_ERASE);
    box_seen seen;
    ASSERT_TRUE(worker_box_answer(IDOK, &seen));
    EXPECT_EQ(seen.text, "Remove coin: coin not found");
    settle();
    EXPECT_EQ(coins_of(home()->coins), std::vector<coin_rec *>{c});
    EXPECT_STREQ(check_coin("Gold", "J. Doe", "0", "1.5"), nullptr);
    std::vector<box_seen> said = boxes_take(); /* the worker's box only */
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].text, seen.text);
}

/* A coin learned from the network that names the user's nym as its issuer
   is another's coin until Design makes its denomination: no mint file,
   and New refuses it; after Design, New mints it. */
TEST_F(NodeOpsWindow, ACoinNamingTheUsersNymIsMintedOnlyAfterDesign) {
    pthing *junk = make_coin("Junk", "J. Doe", 3, 1.0);
    ASSERT_NE(junk, nullptr);
    EXPECT_FALSE(std::filesystem::exists(dir / "Junk_JDoe.mnt"));
    box_answer_next(IDOK);
    popup(junk, IDM_C_NEW);
    std::vector<box_seen> seen = boxes_take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "\"Junk\" of J. Doe has no mint file here: only Design makes a denomination of your own");
    EXPECT_EQ(list_count(coin_list), 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "Junk_JDoe.mnt"));

    ASSERT_NE(get_denom("J. Doe", "Junk", 1.0), nullptr);
    popup(junk, IDM_C_NEW);
    EXPECT_EQ(list_count(coin_list), 2);
    EXPECT_STREQ(check_coin("Junk", "J. Doe", "0", "1.000000"), nullptr);
    EXPECT_TRUE(boxes_take().empty());
}

/* Lock does nothing, nor Talk on an icon; Forget drops the locale at once;
   a new locale from a locale's menu lies 25 pixels right of and below it. */
TEST_F(NodeOpsWindow, LocalePopupForgetLockTalkNew) {
    pthing *h = find_locale("Home");
    int x = h->x, y = h->y;
    popup(h, IDM_L_LOCK);
    popup(h, IDM_L_TALK);
    EXPECT_EQ(ops_running(), 0);
    EXPECT_TRUE(boxes_take().empty());

    box_answer_next(IDC_GS_OK, {{IDC_GS_EDIT, "Attic"}});
    popup(h, IDM_L_NEW);
    settle();
    pthing *attic = find_locale("Attic");
    ASSERT_NE(attic, nullptr);
    EXPECT_EQ(attic->x, x + 25);
    EXPECT_EQ(attic->y, y + 25);

    popup(attic, IDM_L_FORGET);
    EXPECT_EQ(find_locale("Attic"), nullptr);
    EXPECT_NE(find_locale("Home"), nullptr);
    for (auto &b : boxes_take()) EXPECT_TRUE(b.text.empty()) << b.text;
}

/* New from a Presence window: its place is on the screen, so the new
   locale is placed as any other, inside the desktop, and not beside the
   window's screen position. */
TEST_F(NodeOpsWindow, NewFromAPresenceWindowIsPlacedAutomatically) {
    pthing *h = find_locale("Home");
    popup(h, IDM_L_ENTER);
    settle();
    ASSERT_TRUE(h->flags & PT_PRESENT);
    SetWindowPos(static_cast<HWND>(h->hwnd), nullptr, 490, 362, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    settle();
    ASSERT_EQ(h->x, 490);
    box_answer_next(IDC_GS_OK, {{IDC_GS_EDIT, "Attic"}});
    popup(h, IDM_L_NEW);
    settle();
    pthing *attic = find_locale("Attic");
    ASSERT_NE(attic, nullptr);
    EXPECT_FALSE(attic->x == 515 && attic->y == 387) << attic->x << "," << attic->y;
    RECT client;
    GetClientRect(nui.main, &client);
    EXPECT_GE(attic->x, 0);
    EXPECT_GE(attic->y, 0);
    EXPECT_LE(attic->x + attic->cx, client.right);
    EXPECT_LE(attic->y + attic->cy, client.bottom);
    popup(h, IDM_L_LEAVE);
    settle();
}

/* Enter and Leave; Lookup brings back a locale the node forgot; Store
   Coins, Verify Coins and Fetch Coins work on the locale clicked. */
TEST_F(NodeOpsWindow, LocalePopupEnterLeaveLookupAndCoins) {
    pthing *h = find_locale("Home");
    popup(h, IDM_L_ENTER);
    settle();
    EXPECT_TRUE(h->flags & PT_PRESENT);
    popup(h, IDM_L_LEAVE);
    settle();
    EXPECT_FALSE(h->flags & PT_PRESENT);

    box_answer_next(IDC_GS_OK, {{IDC_GS_EDIT, "Attic"}});
    popup(h, IDM_L_NEW);
    settle();
    popup(find_locale("Attic"), IDM_L_FORGET);
    ASSERT_EQ(find_locale("Attic"), nullptr);
    std::string prompt;
    box_answer_act(IDC_GS_OK, [&](HWND d) {
        prompt = item_text(d, IDC_GS_PROMPT);
        SetDlgItemTextA(d, IDC_GS_EDIT, "Attic");
    });
    popup(h, IDM_L_LOOKUP);
    settle();
    EXPECT_EQ(prompt, "LOCALE NAME");
    EXPECT_NE(find_locale("Attic"), nullptr);

    mint(1);
    std::string which, title;
    choose_all_coins(&which);
    popup(h, IDM_L_STORE);
    settle();
    EXPECT_EQ(which, "STORE COINS");
    EXPECT_EQ(list_count(home()->coins), 1);
    choose_all_coins(&which); /* which of the locale's coins */
    box_answer_act(IDC_VF_OK, [&](HWND d) { title = item_text(d, IDC_VF_TITLE); });
    popup(h, IDM_L_VERIFY);
    settle();
    EXPECT_EQ(which, "VERIFY COINS");
    EXPECT_EQ(title, "VERIFY COINS (Home)");
    choose_all_coins(&which);
    popup(h, IDM_L_FETCH);
    settle();
    EXPECT_EQ(which, "FETCH COINS");
    EXPECT_EQ(list_count(coin_list), 1);
    for (auto &b : boxes_take()) EXPECT_TRUE(b.text.empty()) << b.text;
}

/* ---- Drag and drop with the mouse --------------------------------------------------- */


/* The middle of an object's window on the screen. */
POINT middle_of(const pthing *p) {
    RECT r;
    GetWindowRect(hwnd_of(p), &r);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

/* A point of the main window's client area (client coordinates) on the
   screen. */
POINT in_main(int x, int y) {
    POINT pt = {x, y};
    ClientToScreen(nui.main, &pt);
    return pt;
}

/* What a user's hand does: press on the object, move, release at the
   point (the messages carry client points of the window that has the
   mouse, as the system sends them). */
void carry(pthing *p, POINT to, bool wait = true) {
    HWND w = hwnd_of(p);
    POINT grab = {5, 5};
    ClientToScreen(w, &grab);
    SendMessageA(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    SendMessageA(w, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(5 + to.x - grab.x, 5 + to.y - grab.y));
    POINT now = to;
    ScreenToClient(w, &now);
    SendMessageA(w, WM_LBUTTONUP, 0, MAKELPARAM(now.x, now.y));
    if (wait) settle();
}

/* Where a window's top-left corner lies in a parent's client area. */
POINT corner_in(const pthing *p, HWND parent) {
    RECT r;
    GetWindowRect(hwnd_of(p), &r);
    POINT pt = {r.left, r.top};
    ScreenToClient(parent, &pt);
    return pt;
}

std::vector<std::string> log_lines_with(const char *what) {
    std::vector<std::string> out;
    int n = GetWindowTextLengthA(log_edit());
    std::string text(static_cast<size_t>(n) + 1, '\0');
    GetWindowTextA(log_edit(), &text[0], n + 1);
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) out.push_back(what);
    return out;
}

/* The desktop's rules by dragging real windows: moves on the main window,
   enter by dropping the current nym on a locale (another own nym only goes
   back), store onto an icon and into a Presence window, moves inside it,
   fetch out of it, compare, leave by carrying the own figure out, a copy
   of another's figure, back from outside every window, and the log line
   for a drop no rule covers. */
TEST_F(NodeOpsWindow, DropRulesWithTheMouse) {
    /* Places of their own, whatever the system chose: the main window at
       the left, the Presence window (once open) to its right. */
    SetWindowPos(nui.main, nullptr, 0, 0, 800, 600, SWP_NOZORDER);
    open_log_window();
    pthing *h = find_locale("Home");
    pthing *me = find_nym("J. Doe", PT_MINE);
    pthing *bea = make_nym("Bea", "MYIDENTITY", 0, 0);
    mint(2);
    std::vector<coin_rec *> coins = coins_of(coin_list);
    pthing *attic = make_locale("Attic", 0, 0);
    ASSERT_TRUE(h && me && bea && attic);

    /* Rule 2: a nym onto an empty place of the main window moves there. */
    POINT free_place = in_main(400, 300);
    ASSERT_EQ(pthing_at(nullptr, free_place.x, free_place.y), nullptr);
    carry(me, free_place);
    EXPECT_EQ(GetParent(hwnd_of(me)), nui.main);
    POINT c = corner_in(me, nui.main);
    EXPECT_EQ(me->x, c.x);
    EXPECT_EQ(me->y, c.y);
    EXPECT_NEAR(me->x, 395, 2);

    /* Rule 3: a coin onto a nym only moves. */
    carry(coins[0]->thing, middle_of(me));
    EXPECT_EQ(coins[0]->locale, nullptr);
    EXPECT_EQ(GetParent(hwnd_of(coins[0]->thing)), nui.main);

    /* Rule 2 again: the current nym's own figure counts as nothing. */
    carry(bea, middle_of(me));
    c = corner_in(bea, nui.main);
    EXPECT_EQ(bea->x, c.x);
    EXPECT_NE(bea->x, 0);
    EXPECT_TRUE(boxes_take().empty());

    /* Rule 19: a locale onto a locale: the log line, and it goes back. */
    int ax = attic->x, ay = attic->y;
    carry(attic, middle_of(h));
    EXPECT_EQ(log_lines_with("UNEXPECTED CONDITIONS").size(), 1u);
    EXPECT_EQ(attic->x, ax);
    EXPECT_EQ(attic->y, ay);
    EXPECT_EQ(GetParent(hwnd_of(attic)), nui.main);
    EXPECT_EQ(ops_running(), 0);

    /* Rule 17: outside every window, back. */
    RECT mr;
    GetWindowRect(nui.main, &mr);
    POINT outside = {mr.right + 20, mr.bottom + 20};
    carry(attic, outside);
    EXPECT_EQ(attic->x, ax);
    EXPECT_EQ(GetParent(hwnd_of(attic)), nui.main);

    /* Rule 1 with another own nym: back, no enter. */
    int bx = bea->x, by = bea->y;
    carry(bea, middle_of(h));
    EXPECT_EQ(bea->x, bx);
    EXPECT_EQ(bea->y, by);
    EXPECT_FALSE(h->flags & PT_PRESENT);

    /* Rule 10: a coin onto the locale's icon is stored, placed by the store. */
    carry(coins[1]->thing, middle_of(h));
    EXPECT_EQ(coins[1]->locale, home());
    EXPECT_FALSE(IsWindowVisible(hwnd_of(coins[1]->thing)));

    /* Rule 1: the current nym onto the icon enters; it goes back itself. */
    int mx = me->x, my = me->y;
    carry(me, middle_of(h));
    ASSERT_TRUE(h->flags & PT_PRESENT);
    EXPECT_EQ(me->x, mx);
    EXPECT_EQ(me->y, my);
    HWND presence = hwnd_of(h);
    MoveWindow(presence, 820, 100, 360, 320, TRUE);
    EXPECT_EQ(GetParent(hwnd_of(coins[1]->thing)), presence);

    /* Rule 7 at home: a coin moved inside its Presence window. */
    RECT pr;
    GetClientRect(presence, &pr);
    POINT inside = {pr.right - 40, pr.bottom - 40};
    ClientToScreen(presence, &inside);
    carry(coins[1]->thing, inside);
    EXPECT_EQ(coins[1]->locale, home());
    EXPECT_EQ(GetParent(hwnd_of(coins[1]->thing)), presence);
    c = corner_in(coins[1]->thing, presence);
    EXPECT_EQ(coins[1]->thing->x, c.x);
    EXPECT_NEAR(c.x, pr.right - 45, 2);

    /* Rule 12: out onto the main window fetches it to the drop position. */
    POINT free2 = in_main(60, 400);
    ASSERT_EQ(presence_at(free2.x, free2.y), nullptr);
    carry(coins[1]->thing, free2);
    EXPECT_EQ(coins[1]->locale, nullptr);
    EXPECT_EQ(GetParent(hwnd_of(coins[1]->thing)), nui.main);
    EXPECT_NEAR(coins[1]->thing->x, 55, 2);
    EXPECT_NEAR(coins[1]->thing->y, 395, 2);

    /* Rule 9: a desktop coin into the Presence window is stored where it
       was dropped. */
    POINT drop_in = {pr.right / 2, pr.bottom - 30};
    ClientToScreen(presence, &drop_in);
    carry(coins[0]->thing, drop_in);
    EXPECT_EQ(coins[0]->locale, home());
    EXPECT_EQ(GetParent(hwnd_of(coins[0]->thing)), presence);
    EXPECT_NEAR(coins[0]->thing->x, pr.right / 2 - 5, 2);

    /* Rule 13: a nym onto another compares them; rule 14 for another's
       figure: it stays, and a desktop copy appears. */
    mail_text("cmd=\"id_entered_locale\" id=\"Zed\" locale=\"Home\"\n");
    pthing *zed = find_presence("Zed", home());
    ASSERT_NE(zed, nullptr);
    carry(bea, middle_of(zed), false);
    box_seen said;
    ASSERT_TRUE(worker_box_answer(IDOK, &said));
    EXPECT_EQ(said.text, "Nyms are DIFFERENT");
    settle();
    carry(zed, free_place);
    EXPECT_EQ(GetParent(hwnd_of(zed)), presence);
    EXPECT_NE(find_nym("Zed", PT_OTHER), nullptr);

    /* Rule 14 for the own figure: out of the window leaves the locale. */
    pthing *figure = find_presence("J. Doe", home());
    ASSERT_NE(figure, nullptr);
    carry(figure, free_place);
    EXPECT_FALSE(h->flags & PT_PRESENT);
    EXPECT_TRUE(log_lines_with("UNEXPECTED CONDITIONS").size() == 1u);
    for (auto &b : boxes_take()) EXPECT_TRUE(b.text.empty()) << b.text;
}

/* A coin taken away while it is carried (another node fetched it, say):
   the drag ends without touching it, and the next one works. */
TEST_F(NodeOpsWindow, ACoinErasedWhileCarriedEndsTheDrag) {
    mint(2);
    std::vector<coin_rec *> coins = coins_of(coin_list);
    HWND w = hwnd_of(coins[0]->thing);
    SendMessageA(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    ASSERT_TRUE(dragging_now());
    erase_coin(coins[0]->thing);
    mint(1); /* a new object may take the erased one's memory */
    pthing *fresh = coins_of(coin_list).back()->thing;
    int x = fresh->x, y = fresh->y;
    SendMessageA(nui.main, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(300, 300));
    SendMessageA(hwnd_of(coins[1]->thing), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_FALSE(dragging_now());
    EXPECT_EQ(fresh->x, x);
    EXPECT_EQ(fresh->y, y);
    EXPECT_EQ(GetParent(hwnd_of(fresh)), nui.main);
    EXPECT_EQ(list_count(coin_list), 2);
    carry(coins[1]->thing, in_main(400, 300));
    EXPECT_NEAR(coins[1]->thing->x, 395, 2);
    EXPECT_EQ(GetParent(hwnd_of(coins[1]->thing)), nui.main);
}

/* ---- Coin picking -------------------------------------------------------------------- */

/* A report's worker waits in the pick while this thread runs it. */
struct picker {
    char nym[NAME_LEN] = "";
    Llist *coins = nullptr;
    std::future<pick_outcome> outcome;
    void start() {
        outcome = std::async(std::launch::async, [this] { return pick_coins(nym, &coins); });
    }
    bool ended() {
        for (int i = 0; i < 5000; i++) {
            pump_messages();
            if (outcome.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready) return true;
        }
        return false;
    }
};

bool wait_picking() {
    for (int i = 0; i < 5000 && !picking_now(); i++) {
        pump_messages();
        Sleep(1);
    }
    return picking_now();
}

void click(pthing *p) {
    SendMessageA(hwnd_of(p), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    SendMessageA(hwnd_of(p), WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
}

/* The leftmost column of the total window's client area that holds a
   white (text) pixel; -1 when none does. */
int first_white_column(HWND w) {
    RECT r;
    GetClientRect(w, &r);
    HDC dc = GetDC(w);
    int found = -1;
    for (int x = 0; x < r.right && found < 0; x++)
        for (int y = 0; y < r.bottom; y++)
            if (GetPixel(dc, x, y) == RGB(255, 255, 255)) {
                found = x;
                break;
            }
    ReleaseDC(w, dc);
    return found;
}

/* The total shows as "%10.2f" (right-aligned) from its first drawing, and
   a repaint draws it again, as after the window was covered. */
TEST_F(NodeOpsWindow, ThePicksTotalIsPaintedAndSurvivesARepaint) {
    mint(1);
    std::vector<coin_rec *> coins = coins_of(coin_list);
    picker pick;
    pick.start();
    ASSERT_TRUE(wait_picking());
    HWND total = FindWindowA("Simplewin", "");
    ASSERT_NE(total, nullptr);
    pump_messages();
    int opened = first_white_column(total);
    EXPECT_GT(opened, 10) << "the text starts at " << opened;

    click(coins[0]->thing);
    RedrawWindow(total, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    int repainted = first_white_column(total);
    EXPECT_GT(repainted, 10) << "the text starts at " << repainted;
    click(find_locale("Home"));
    ASSERT_TRUE(pick.ended());
}

/* Clicks on coins gather them (the same coin twice counts twice) with the
   total window following the cursor; a nym ends the pick with it; a
   locale or a talk window's right button cancels; a second report while a
   pick runs is refused and the first goes on. */
TEST_F(NodeOpsWindow, CoinPickingHandsTheCoinsToTheReport) {
    mint(2);
    std::vector<coin_rec *> coins = coins_of(coin_list);
    pthing *me = find_nym("J. Doe", PT_MINE);
    picker first;
    first.start();
    ASSERT_TRUE(wait_picking());
    HWND total = FindWindowA("Simplewin", "");
    ASSERT_NE(total, nullptr);
    EXPECT_EQ(GetWindow(total, GW_OWNER), nui.main);
    SendMessageA(hwnd_of(coins[0]->thing), WM_MOUSEMOVE, 0, MAKELPARAM(50, 60));
    POINT cur = {50, 60};
    ClientToScreen(hwnd_of(coins[0]->thing), &cur);
    RECT tr;
    GetWindowRect(total, &tr);
    EXPECT_EQ(tr.left, cur.x - 35);
    EXPECT_EQ(tr.bottom, cur.y - 10);

    char n2[NAME_LEN];
    Llist *c2 = nullptr;
    EXPECT_EQ(pick_coins(n2, &c2), PICK_BUSY);

    click(coins[0]->thing);
    click(coins[1]->thing);
    click(coins[0]->thing);
    EXPECT_TRUE(picking_now());
    EXPECT_FALSE(dragging_now()); /* a click while picking never carries */
    click(me);
    ASSERT_TRUE(first.ended());
    EXPECT_EQ(first.outcome.get(), PICK_CHOSEN);
    EXPECT_STREQ(first.nym, "J. Doe");
    std::vector<coin_rec *> picked;
    llist_each(first.coins, [&](void *d) { picked.push_back(coin_held(*static_cast<coin_ref *>(d))); });
    EXPECT_EQ(picked, (std::vector<coin_rec *>{coins[0], coins[1], coins[0]}));
    free_coin_refs(first.coins);
    EXPECT_FALSE(IsWindow(total));
    EXPECT_FALSE(picking_now());

    picker cancelled;
    cancelled.start();
    ASSERT_TRUE(wait_picking());
    click(coins[1]->thing);
    click(find_locale("Home"));
    ASSERT_TRUE(cancelled.ended());
    EXPECT_EQ(cancelled.outcome.get(), PICK_CANCELLED);
    EXPECT_STREQ(cancelled.nym, "");
    EXPECT_EQ(cancelled.coins, nullptr);

    /* A talk window's right button cancels too. */
    pthing *h = find_locale("Home");
    open_presence(h);
    mail_text("cmd=\"id_entered_locale\" id=\"Zed\" locale=\"Home\"\n");
    mail_text("cmd=\"heard_at_locale\" id=\"Zed\" locale=\"Home\" utterance=\"hi\"\n");
    nym_rec *zed = static_cast<nym_rec *>(find_presence("Zed", home())->data);
    ASSERT_NE(zed->talk_hwnd, nullptr);
    picker talked;
    talked.start();
    ASSERT_TRUE(wait_picking());
    SendMessageA(static_cast<HWND>(zed->talk_hwnd), WM_RBUTTONUP, 0, MAKELPARAM(3, 3));
    ASSERT_TRUE(talked.ended());
    EXPECT_EQ(talked.outcome.get(), PICK_CANCELLED);

    /* From the nym's menu: a second "Rep NG" while the first report is in
       its pick is refused with a box, and the first goes on. */
    popup(me, IDM_N_REPOK);
    ASSERT_TRUE(wait_picking());
    popup(me, IDM_N_REPNG);
    box_seen refused;
    ASSERT_TRUE(worker_box_answer(IDOK, &refused));
    EXPECT_EQ(refused.text, "A coin pick is running: click the nym to report on, or a locale to cancel it");
    EXPECT_TRUE(picking_now());
    click(find_locale("Home"));
    settle();
    EXPECT_FALSE(picking_now());
    EXPECT_EQ(ops_running(), 0);
    boxes_take();
}

/* ---- The main menu's file commands ---------------------------------------------- */

/* Load and Load - No Settings through the real file chooser: the records
   come either way; only Load takes the file's host and window. */
TEST_F(NodeOpsWindow, LoadThroughTheFileChooser) {
    node_settings s = settings;
    snprintf(s.host, NAME_LEN, "far.example");
    s.left = s.top = 77;
    make_coin("Tin", "Eve", 7, 2.0);
    ASSERT_TRUE(datafile_write((dir / "other.vornc").string().c_str(), s));
    free_all_coins();
    std::string host = settings.host;
    RECT before;
    GetWindowRect(nui.main, &before);

    auto choose = [&](int cmd) {
        box_answer_act(IDOK, [](HWND d) { SetDlgItemTextA(d, 0x47c, "other.vornc"); });
        menu(cmd);
        settle();
    };
    choose(IDM_LOAD_NOSETTINGS);
    EXPECT_EQ(std::string(settings.host), host);
    RECT after;
    GetWindowRect(nui.main, &after);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(list_count(coin_list), 1);

    free_all_coins();
    choose(IDM_LOAD);
    EXPECT_STREQ(settings.host, "far.example");
    GetWindowRect(nui.main, &after);
    EXPECT_EQ(after.left, 77);
    EXPECT_EQ(list_count(coin_list), 1);
    boxes_take();
}

} // namespace

namespace {

/* Children of w that are shown. */
int shown_children(HWND w) {
    int n = 0;
    for (HWND c = GetWindow(w, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) n += IsWindowVisible(c) ? 1 : 0;
    return n;
}

/* A crowded locale opens with its first 100 records shown at once and the
   rest shown by the inbox timer's ticks, between the window's own
   messages. */
TEST_F(NodeOpsWindow, ACrowdedPresenceWindowIsFilledInSlices) {
    pthing *h = find_locale("Home");
    for (int i = 0; i < 260; i++)
        coin_to_locale(make_coin("Lead", "Zed", i, 1.0), h);
    open_presence(h);
    HWND w = hwnd_of(h);
    EXPECT_EQ(shown_children(w), 100);
    for (int i = 0; i < 5000 && shown_children(w) < 260; i++) {
        pump_messages();
        Sleep(1);
    }
    EXPECT_EQ(shown_children(w), 260);
    EXPECT_EQ(list_count(home()->coins), 260);
}

} // namespace
