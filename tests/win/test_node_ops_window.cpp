/*
 * The operations as the user reaches them: the main menu's Coin commands
 * and the popup commands of locales and nyms, on the real node against
 * the stand-in server, every dialog answered through the hook.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "harness.h"
#include "node_fixture.h"
#include "node/economy/datafile.h"
#include "node/economy/mint.h"
#include "node/economy/records.h"
#include "node/economy/settings.h"
#include "node/link/tcp.h"
#include "node/shell/desktop_win32.h"
#include "node/shell/node_ids.h"
#include "node/shell/objects_win32.h"
#include "node/shell/ops.h"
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
    std::filesystem::path old_dir, dir;
    FILE *said = nullptr;
    vornd_server *server = nullptr;
    std::thread serving;

    /* A node whose data file names the server; "Home" is made at start. */
    void SetUp() override {
        old_dir = std::filesystem::current_path();
        dir = fresh_test_dir("node-ops-win");
        std::filesystem::current_path(dir);
        boxes_start();
        said = tmpfile();
        server = vornd_listen("127.0.0.1", 0, said);
        ASSERT_NE(server, nullptr);
        serving = std::thread(vornd_serve, server);
        ASSERT_TRUE(write_data_file_for_server(dir, vornd_port(server)));
        ASSERT_TRUE(node_start(GetModuleHandleA(nullptr), SW_SHOWNORMAL));
        ASSERT_TRUE(tcp_connected);
        settle();
        ASSERT_TRUE(boxes_take().empty());
        ASSERT_NE(find_locale("Home"), nullptr);
    }
    void TearDown() override {
        node_end();
        MSG m;
        while (PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {}
        boxes_stop();
        if (server) {
            vornd_stop(server);
            serving.join();
            vornd_free(server);
        }
        if (said) fclose(said);
        std::filesystem::current_path(old_dir);
        std::filesystem::remove_all(dir);
    }
    static locale_rec *home() { return static_cast<locale_rec *>(find_locale("Home")->data); }
    /* Coins of the own denomination Gold on the desktop. */
    static void mint(int count) {
        denom_rec *d = get_denom("J. Doe", "Gold", 1.0);
        ASSERT_NE(d, nullptr);
        mint_coins(d, 1.5, count);
    }
    static void menu(int id) { SendMessageA(nui.main, WM_COMMAND, id, 0); }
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

} // namespace
