/*
 * The node's dialogs under Wine, in-process: each opened by its function
 * from the real templates and answered through the hook, which reads what
 * the dialog shows, selects lines, fills fields and presses its buttons.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/platform.h"
#include "harness.h"
#include "node/economy/mint.h"
#include "node/economy/records.h"
#include "node/desktop/desktop.h"
#include "node/shell/dialogs_win32.h"
#include "node/shell/node_ids.h"
#include "tests/support/fixture.h"

namespace {

// The buffer starts empty, so a control without text reads as an empty string. It holds 4095
// characters and longer text comes back cut, which the comparison of the whole help text below
// depends on not happening.
std::string text(HWND dlg, int id) {
    char buf[4096] = "";
    GetDlgItemTextA(dlg, id, buf, sizeof buf);
    return buf;
}

std::string caption(HWND dlg) {
    char buf[256] = "";
    GetWindowTextA(dlg, buf, sizeof buf);
    return buf;
}

/* The lines of a list box, or of a combo box's list. */
std::vector<std::string> lines(HWND dlg, int id, bool combo = false) {
    // List boxes and combo boxes answer different messages for the same two questions, so the
    // caller has to say which kind the control is.
    UINT count = combo ? CB_GETCOUNT : LB_GETCOUNT, get = combo ? CB_GETLBTEXT : LB_GETTEXT;
    std::vector<std::string> out;
    // An error count is -1, which leaves the loop unentered and gives an empty vector, just as an
    // empty list does.
    int n = static_cast<int>(SendDlgItemMessageA(dlg, id, count, 0, 0));
    for (int i = 0; i < n; i++) {
        // The text message carries no buffer size, so an entry has to fit in 1023 characters and
        // its terminator.
        char buf[1024] = "";
        SendDlgItemMessageA(dlg, id, get, i, reinterpret_cast<LPARAM>(buf));
        out.push_back(buf);
    }
    return out;
}

/* Presses a button that leaves the dialog open, as a click does. */
void press(HWND dlg, int id) {
    // SendMessage returns once the dialog has handled the click, so the caller can read the new
    // state on its next line. If the click brings up a message box, the call returns only after
    // that box is closed; its answer must therefore be queued before the dialog is opened.
    SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
}

// Gives each test its own directory and owns the records the tests make. The lists hold only
// pointers, so a test may free a list, or take a record off it, and still compare against the
// record. The dialogs are modal: a test queues its answers first, then calls the function that
// opens the dialog, then takes the record of the boxes that showed.
class Dialogs : public ::testing::Test {
protected:
    window_test_place place;
    // A reference, not a copy, so it shows whatever place.enter() has set by the time it is read.
    std::filesystem::path &dir = place.dir;
    // These three vectors own the records in the order they were made. A test names a record by
    // that order, so coins[1] is the second coin made, whatever list it is on now.
    std::vector<locale_rec *> locales;
    std::vector<coin_rec *> coins;
    std::vector<nym_rec *> nyms;

    void SetUp() override {
        place.enter("node-dlg");
        // This has to follow enter(), since it copies the path as text and would not notice a
        // later change of dir.
        snprintf(node_data_dir, sizeof node_data_dir, "%s", dir.string().c_str());
    }
    void TearDown() override {
        // An answer nobody used means that a dialog or message box the test counted on never
        // opened, so it fails the test even when the other checks pass.
        EXPECT_EQ(boxes_pending(), 0u) << "answers left unused";
        free_all_denoms();
        // The lists go before the records they point to. Each global is set back to null, so the
        // next test starts without a list instead of with a freed one.
        for (Llist **l : {&nym_list, &locale_list, &coin_list})
            if (*l) {
                llist_free(*l);
                *l = nullptr;
            }
        for (auto *l : locales) delete l;
        for (auto *c : coins) delete c;
        for (auto *n : nyms) {
            // own_nym() allocates the thing separately, and its data field only points back at the
            // nym, so both are deleted here, the thing first while the nym can still be read.
            delete n->thing;
            delete n;
        }
        place.leave();
    }
    // The caller frees the returned list, while the records stay in locales until TearDown. The
    // vector keeps growing over several calls, so locales[0] is the first name of the first call
    // only.
    Llist *locale_names(std::initializer_list<const char *> names) {
        Llist *l = llist_create();
        for (const char *n : names) {
            locales.push_back(new locale_rec());
            snprintf(locales.back()->name, NAME_LEN, "%s", n);
            list_put(l, locales.back());
        }
        return l;
    }
    // The list is taken by reference because tests pass one that is still null: the first coin put
    // on it brings the list into being, and later coins are appended to it.
    coin_rec *coin(const char *denom, const char *issuer, int serial, double amount, Llist *&list) {
        coins.push_back(new coin_rec());
        coin_rec *c = coins.back();
        snprintf(c->denom, NAME_LEN, "%s", denom);
        snprintf(c->issuer, NAME_LEN, "%s", issuer);
        c->serial = serial;
        c->amount = amount;
        list_put(list, c);
        return c;
    }
    /* One of the user's own nyms, so its denominations get mint files. */
    void own_nym(const char *name) {
        nyms.push_back(new nym_rec());
        nym_rec *n = nyms.back();
        snprintf(n->name, NAME_LEN, "%s", name);
        n->thing = new pthing();
        n->thing->flags = PT_MINE;
        // Nym and thing point at each other, so either can be reached from the other.
        n->thing->data = n;
        list_put(nym_list, n);
    }
};

TEST_F(Dialogs, GetStringTrimsAndCancels) {
    std::string prompt, cap;
    // The action runs while the dialog is open, and the named button is pressed after it. Prompt
    // and caption have to be read in there, since the window is gone once get_string() returns.
    box_answer_act(IDC_GS_OK, [&](HWND d) {
        prompt = text(d, IDC_GS_PROMPT);
        cap = caption(d);
        SetDlgItemTextA(d, IDC_GS_EDIT, "  Market Square \t ");
    });
    char out[NAME_LEN] = "x";
    ASSERT_TRUE(get_string("NEW LOCALE NAME", out));
    EXPECT_STREQ(out, "Market Square");
    EXPECT_EQ(prompt, "NEW LOCALE NAME");
    EXPECT_EQ(cap, "");

    // A name of blanks alone is trimmed to nothing and still counts as OK. A caller therefore has
    // to tell an empty name from a cancelled dialog: the first returns true, the second false.
    box_answer_next(IDC_GS_OK, {{IDC_GS_EDIT, "    "}});
    ASSERT_TRUE(get_string("LOCALE NAME", out));
    EXPECT_STREQ(out, "");

    /* Longer than a name: cut to 127 characters. */
    box_answer_next(IDC_GS_OK, {{IDC_GS_EDIT, std::string(300, 'n')}});
    ASSERT_TRUE(get_string("LOCALE NAME", out));
    EXPECT_EQ(strlen(out), 127u);

    // The dialog's own Cancel button and the system's IDCANCEL, which Escape sends, are separate
    // ids, and both must give false even with a usable name in the field.
    box_answer_next(IDC_GS_CANCEL, {{IDC_GS_EDIT, "Home"}});
    EXPECT_FALSE(get_string("LOCALE NAME", out));
    box_answer_next(IDCANCEL);
    EXPECT_FALSE(get_string("LOCALE NAME", out));
    // Three OKs and two cancels make five. A sixth entry would mean that one of the calls had
    // shown a message box as well.
    EXPECT_EQ(boxes_take().size(), 5u);
}

TEST_F(Dialogs, SelectLocaleAndNym) {
    Llist *l = locale_names({"Home", "Market", "Bazaar"});
    std::vector<std::string> shown;
    std::string prompt;
    box_answer_act(IDC_LS_OK, [&](HWND d) {
        shown = lines(d, IDC_LS_LIST);
        prompt = text(d, IDC_LS_PROMPT);
    });
    EXPECT_EQ(select_locale("STORE COINS TO LOCALE", l), locales[0]); /* the first line is preselected */
    EXPECT_EQ(shown, (std::vector<std::string>{"Home", "Market", "Bazaar"}));
    EXPECT_EQ(prompt, "STORE COINS TO LOCALE");
    EXPECT_EQ(boxes_take()[0].caption, "Select Locale");

    box_answer_act(IDC_LS_OK, [](HWND d) { SendDlgItemMessageA(d, IDC_LS_LIST, LB_SETCURSEL, 2, 0); });
    EXPECT_EQ(select_locale("FETCH COINS FROM LOCALE", l), locales[2]);
    // Index -1 clears the selection. OK with no line selected gives null, the same result as
    // Cancel, so callers need only one check.
    box_answer_act(IDC_LS_OK, [](HWND d) { SendDlgItemMessageA(d, IDC_LS_LIST, LB_SETCURSEL, -1, 0); });
    EXPECT_EQ(select_locale("FETCH COINS FROM LOCALE", l), nullptr);
    box_answer_act(IDC_LS_CANCEL, [](HWND d) { SendDlgItemMessageA(d, IDC_LS_LIST, LB_SETCURSEL, 1, 0); });
    EXPECT_EQ(select_locale("FETCH COINS FROM LOCALE", l), nullptr);
    // With an empty list there is no first line to preselect, and OK has to return null instead of
    // reading a record that is not there.
    box_answer_next(IDC_LS_OK);
    Llist *empty = llist_create();
    EXPECT_EQ(select_locale("STORE COINS TO LOCALE", empty), nullptr);
    llist_free(empty);
    llist_free(l);

    own_nym("J. Doe");
    own_nym("Zed");
    box_answer_act(IDC_IS_OK, [&](HWND d) {
        shown = lines(d, IDC_IS_LIST);
        SendDlgItemMessageA(d, IDC_IS_LIST, LB_SETCURSEL, 1, 0);
    });
    // Drops the records of the locale dialogs above, so that entry 0 below belongs to the nym
    // dialog.
    boxes_take();
    EXPECT_EQ(select_nym("WHICH NYM", nym_list), nyms[1]);
    EXPECT_EQ(shown, (std::vector<std::string>{"J. Doe", "Zed"}));
    EXPECT_EQ(boxes_take()[0].caption, "Select Nym");
    box_answer_next(IDC_IS_CANCEL);
    EXPECT_EQ(select_nym("WHICH NYM", nym_list), nullptr);
}

TEST_F(Dialogs, SelectCoinsAppendsTheChosenInSourceOrder) {
    Llist *src = nullptr;
    coin("Gold", "J. Doe", 1, 1.5, src);
    coin("Silver", "Mallory", 2, 0.25, src);
    coin("Gold", "J. Doe", 3, 100, src);
    std::vector<std::string> shown;
    // The action only reads the lines and leaves the selection alone, so OK takes what the dialog
    // itself had selected.
    box_answer_act(IDC_CS_OK, [&](HWND d) { shown = lines(d, IDC_CS_LIST); });
    Llist *got = nullptr;
    select_coins("VERIFY COINS", src, got);
    EXPECT_EQ(shown, (std::vector<std::string>{"Gold\t1.500", "Silver\t0.250", "Gold\t100.000"}));
    ASSERT_EQ(list_count(got), 1); /* the preselected first line */
    EXPECT_EQ(got->first->data, coins[0]);
    EXPECT_EQ(boxes_take()[0].caption, "Select Coins");

    /* Chosen bottom-up, appended after what the list held. */
    box_answer_act(IDC_CS_OK, [](HWND d) {
        SendDlgItemMessageA(d, IDC_CS_LIST, LB_SETSEL, FALSE, 0);
        SendDlgItemMessageA(d, IDC_CS_LIST, LB_SETSEL, TRUE, 2);
        SendDlgItemMessageA(d, IDC_CS_LIST, LB_SETSEL, TRUE, 1);
    });
    select_coins("VERIFY COINS", src, got);
    ASSERT_EQ(list_count(got), 3);
    EXPECT_EQ(llist_nth(got, 1)->data, coins[1]);
    EXPECT_EQ(llist_nth(got, 2)->data, coins[2]);
    llist_free(got);
    got = nullptr;

    // For LB_SETSEL the index -1 means every line, so this clears the whole selection and the OK
    // chooses nothing. The Cancel case below uses the same index to select everything, and still
    // nothing may be taken.
    box_answer_act(IDC_CS_OK, [](HWND d) { SendDlgItemMessageA(d, IDC_CS_LIST, LB_SETSEL, FALSE, -1); });
    select_coins("ERASE COINS", src, got);
    EXPECT_EQ(list_count(got), 0);
    box_answer_act(IDC_CS_CANCEL, [](HWND d) { SendDlgItemMessageA(d, IDC_CS_LIST, LB_SETSEL, TRUE, -1); });
    select_coins("ERASE COINS", src, got);
    EXPECT_EQ(list_count(got), 0);
    // No coin was chosen in either call, so got may still be null here.
    if (got) llist_free(got);
    llist_free(src);
}

/* A notice takes a record off the list while the chooser is open: the
   chosen line is the record it showed, or nothing; a coin on its way to a
   locale is not offered. */
TEST_F(Dialogs, AChosenLineIsTheRecordItShowed) {
    Llist *src = nullptr;
    coin("Gold", "J. Doe", 1, 1, src);
    coin("Gold", "J. Doe", 2, 2, src);
    coin("Gold", "J. Doe", 3, 3, src);
    box_answer_act(IDC_CS_OK, [&](HWND d) {
        list_take(src, coins[0]);
        SendDlgItemMessageA(d, IDC_CS_LIST, LB_SETSEL, FALSE, -1);
        SendDlgItemMessageA(d, IDC_CS_LIST, LB_SETSEL, TRUE, 1); /* "2.000" */
    });
    Llist *got = nullptr;
    select_coins("FETCH COINS", src, got);
    ASSERT_EQ(list_count(got), 1);
    EXPECT_EQ(got->first->data, coins[1]);
    llist_free(got);
    got = nullptr;

    coins[1]->in_flight = true;
    std::vector<std::string> shown;
    box_answer_act(IDC_CS_OK, [&](HWND d) { shown = lines(d, IDC_CS_LIST); });
    select_coins("STORE COINS", src, got);
    EXPECT_EQ(shown, (std::vector<std::string>{"Gold\t3.000"}));
    ASSERT_EQ(list_count(got), 1);
    EXPECT_EQ(got->first->data, coins[2]);
    llist_free(got);
    llist_free(src);

    Llist *l = locale_names({"Home", "Attic", "Cellar"});
    box_answer_act(IDC_LS_OK, [&](HWND d) {
        list_take(l, locales[0]);
        SendDlgItemMessageA(d, IDC_LS_LIST, LB_SETCURSEL, 1, 0); /* "Attic" */
    });
    EXPECT_EQ(select_locale("STORE COINS TO LOCALE", l), locales[1]); /* never "Cellar" */
    box_answer_act(IDC_LS_OK, [&](HWND d) {
        list_take(l, locales[1]);
        SendDlgItemMessageA(d, IDC_LS_LIST, LB_SETCURSEL, 0, 0); /* "Attic" (Home left before), gone meanwhile */
    });
    EXPECT_EQ(select_locale("STORE COINS TO LOCALE", l), nullptr);
    llist_free(l);
    boxes_take();
}

TEST_F(Dialogs, MintParamsFromTheFields) {
    own_nym("J. Doe");
    // get_denom() puts the denomination on the global denom_list, which the dialog is then given.
    // One belongs to the user's own nym and one to a stranger, and both are offered.
    ASSERT_TRUE(get_denom("J. Doe", "Gold", 1.0));
    ASSERT_TRUE(get_denom("Mallory", "Silver", 1.0));
    std::vector<std::string> shown;
    std::string value, repeat;
    box_answer_act(IDC_MP_OK, [&](HWND d) {
        shown = lines(d, IDC_MP_LIST);
        value = text(d, IDC_MP_VALUE);
        repeat = text(d, IDC_MP_REPEAT);
    });
    mint_params p = {};
    ASSERT_TRUE(get_mint_params(denom_list, &p));
    EXPECT_EQ(shown, (std::vector<std::string>{"Gold\t(J. Doe)", "Silver\t(Mallory)"}));
    EXPECT_EQ(value, "1.00");
    EXPECT_EQ(repeat, "1");
    EXPECT_STREQ(p.name, "Gold");
    EXPECT_STREQ(p.issuer, "J. Doe");
    EXPECT_EQ(p.value, 1.0);
    EXPECT_EQ(p.repeat, 1);
    EXPECT_EQ(boxes_take()[0].caption, "Make Coins");

    box_answer_act(IDC_MP_OK, [](HWND d) {
        SendDlgItemMessageA(d, IDC_MP_LIST, LB_SETCURSEL, 1, 0);
        // Seven decimals go in and the value comes back rounded to six: 0.1234567 becomes
        // 0.123457. The exact comparison below holds because both are then the same double.
        SetDlgItemTextA(d, IDC_MP_VALUE, "0.1234567");
        SetDlgItemTextA(d, IDC_MP_REPEAT, "3");
    });
    ASSERT_TRUE(get_mint_params(denom_list, &p));
    EXPECT_STREQ(p.name, "Silver");
    EXPECT_STREQ(p.issuer, "Mallory");
    EXPECT_EQ(p.value, 0.123457);
    EXPECT_EQ(p.repeat, 3);

    /* A refused OK says why in a box, keeps the dialog and what was typed,
       with the focus on the field at fault; a good value then OKs the same
       dialog. */
    const char *bad_value = "The value must be a positive number.";
    // One refused OK: the line to select (-1 for none), the value to type, the control that should
    // get the focus, and the text of the box.
    struct refusal {
        int list_at;
        const char *value;
        int at_fault;
        const char *why;
    };
    for (const refusal &r : {refusal{0, "0", IDC_MP_VALUE, bad_value}, refusal{0, "abc", IDC_MP_VALUE, bad_value},
                             refusal{0, "-2", IDC_MP_VALUE, bad_value},
                             refusal{-1, "2", IDC_MP_LIST, "Choose the denomination of the coins."}}) {
        HWND focus = nullptr, fault = nullptr;
        std::string kept;
        boxes_take();
        box_answer_act(IDC_MP_OK, [&](HWND d) {
            SendDlgItemMessageA(d, IDC_MP_LIST, LB_SETCURSEL, r.list_at, 0);
            SetDlgItemTextA(d, IDC_MP_VALUE, r.value);
            // This OK is pressed inside the action, so the refusal happens while the action is
            // still running. The call returns when the queued IDOK has closed the box, and only
            // then can the focus and the kept text be read.
            SendMessageA(d, WM_COMMAND, MAKEWPARAM(IDC_MP_OK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(d, IDC_MP_OK)));
            focus = GetFocus();
            fault = GetDlgItem(d, r.at_fault);
            kept = text(d, IDC_MP_VALUE);
            // Both fields are mended in every round, whichever was at fault, so that the OK
            // pressed after the action is accepted and the call returns true with 2.5.
            SendDlgItemMessageA(d, IDC_MP_LIST, LB_SETCURSEL, 0, 0);
            SetDlgItemTextA(d, IDC_MP_VALUE, "2.5");
        });
        box_answer_next(IDOK);
        ASSERT_TRUE(get_mint_params(denom_list, &p)) << r.value;
        // The boxes are recorded in the order they came up: the dialog is entry 0 and the refusal
        // entry 1. Exactly two also shows that the mended OK was taken without another refusal.
        auto seen = boxes_take();
        ASSERT_EQ(seen.size(), 2u) << r.value;
        EXPECT_EQ(seen[1].caption, "Make Coins");
        EXPECT_EQ(seen[1].text, r.why) << r.value;
        EXPECT_EQ(focus, fault) << r.value;
        EXPECT_EQ(kept, r.value);
        EXPECT_EQ(p.value, 2.5);
    }
    // Cancel wins over a value that OK would have accepted.
    box_answer_next(IDC_MP_CANCEL, {{IDC_MP_VALUE, "5"}});
    EXPECT_FALSE(get_mint_params(denom_list, &p));
    /* With no denomination at all the box says where one is made. */
    Llist *none = llist_create();
    boxes_take();
    box_answer_act(IDC_MP_CANCEL, [](HWND d) {
        // OK is refused here for want of a denomination, and no field can mend that, so the dialog
        // is left by the Cancel that follows the action.
        SendMessageA(d, WM_COMMAND, MAKEWPARAM(IDC_MP_OK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(d, IDC_MP_OK)));
    });
    box_answer_next(IDOK);
    EXPECT_FALSE(get_mint_params(none, &p));
    auto seen = boxes_take();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].text, "There is no denomination to make coins of: use Coin / Design first.");
    llist_free(none);
}

TEST_F(Dialogs, VerifyListsEachCoinAsItsIssuerAnswers) {
    Llist *l = nullptr;
    coin("Gold", "J. Doe", 7, 1.5, l);
    coin("Goldbarren", "Mallory", 12, 20, l);
    coin("Copper", "Zed", 3, 0.125, l);
    coin("Tin", "Zed", 4, 1, l);
    // One answer for each coin, in the order the coins were made. The empty string is the answer
    // for a good coin.
    const char *answers[] = {"", "spent", "tampered", "unknown_serial"};
    std::vector<int> asked;
    // Stands in for asking the issuers: it finds the coin's place in coins, notes it in asked, and
    // writes the matching answer.
    coin_verifier fake = [&](coin_rec *c, char *result) {
        int i = static_cast<int>(std::find(coins.begin(), coins.end(), c) - coins.begin());
        asked.push_back(i);
        snprintf(result, NAME_LEN, "%s", answers[i]);
    };
    std::vector<std::string> shown;
    std::string title;
    std::vector<int> asked_when_shown;
    box_answer_act(IDC_VF_OK, [&](HWND d) {
        shown = lines(d, IDC_VF_LIST);
        title = text(d, IDC_VF_TITLE);
        // Copied while the dialog is open. Comparing asked after show_verify() returns would not
        // tell whether a coin was verified before the dialog showed or only later.
        asked_when_shown = asked;
    });
    show_verify("VERIFY COINS (desktop)", l, fake);
    EXPECT_EQ(asked_when_shown, (std::vector<int>{0, 1, 2, 3})); /* all done before it shows */
    EXPECT_EQ(title, "VERIFY COINS (desktop)");
    EXPECT_EQ(boxes_take()[0].caption, "Verify Coins");
    EXPECT_EQ(shown, (std::vector<std::string>{" \tDENOMINATION\tVALUE\tSERIAL\tISSUER",
                                               "???\tTin\t\t1.000\t000004\tZed",
                                               "FAKE\tCopper\t\t0.125\t000003\tZed",
                                               "OK\tGold\t\t1.500\t000007\tJ. Doe",
                                               "SPENT\tGoldbarr\t\t20.000\t000012\tMallory"}));
    llist_free(l);
}

TEST_F(Dialogs, ShowCoinsTotalOnlyForOneDenomination) {
    Llist *l = nullptr;
    coin("Gold", "J. Doe", 2, 1.25, l);
    coin("Gold", "J. Doe", 1, 2.5, l);
    struct seen {
        std::vector<std::string> lines;
        std::string title, total;
    } s;
    // Shared by the three openings below. Each run overwrites s, so s has to be checked before the
    // next dialog opens.
    auto look = [&](HWND d) {
        s.lines = lines(d, IDC_SC_LIST);
        s.title = text(d, IDC_SC_TITLE);
        s.total = text(d, IDC_SC_TOTAL);
    };
    box_answer_act(IDC_SC_OK, look);
    show_coins("REISSUED COIN STATUS (desktop)", l);
    EXPECT_EQ(s.title, "REISSUED COIN STATUS (desktop)");
    // 1.25 + 2.5 = 3.75, shown with three decimals.
    EXPECT_EQ(s.total, "TOTAL: 3.750");
    EXPECT_EQ(s.lines, (std::vector<std::string>{" DENOMINATION\tVALUE\tSERIAL\tISSUER", "Gold\t\t1.250\t000002\tJ. Doe",
                                                 "Gold\t\t2.500\t000001\tJ. Doe"}));
    EXPECT_EQ(boxes_take()[0].caption, "Show Coins");

    coin("Silver", "J. Doe", 9, 1, l);
    box_answer_act(IDC_SC_OK, look);
    show_coins("T", l);
    // Gold and Silver amounts do not add up to anything meaningful, so with a second denomination
    // the total is left blank, not shown as zero.
    EXPECT_EQ(s.total, "");
    Llist *empty = llist_create();
    box_answer_act(IDCANCEL, look);
    show_coins("T", empty);
    // An empty list has no mixed denominations, so it does get a total, of zero, and the heading
    // is its one line.
    EXPECT_EQ(s.total, "TOTAL: 0.000");
    EXPECT_EQ(s.lines.size(), 1u);
    llist_free(empty);
    llist_free(l);
}

TEST_F(Dialogs, SelectHostOffersTheDefaultsAndTakesWhatIsTyped) {
    std::vector<std::string> shown;
    std::string edit;
    LRESULT sel = 0;
    box_answer_act(IDC_NS_OK, [&](HWND d) {
        shown = lines(d, IDC_NS_COMBO, true);
        edit = text(d, IDC_NS_COMBO);
        sel = SendDlgItemMessageA(d, IDC_NS_COMBO, CB_GETCURSEL, 0, 0);
    });
    char out[NAME_LEN] = "";
    ASSERT_TRUE(select_host("Select Server", "vorn.example:7000", dlg_default_hosts, DLG_DEFAULT_HOSTS, out));
    EXPECT_STREQ(out, "vorn.example:7000");
    EXPECT_EQ(edit, "vorn.example:7000");
    // The given host is not among the defaults, so it stands in the edit part with no list entry
    // selected. What counts is the text of the edit part, not the selection.
    EXPECT_EQ(sel, CB_ERR);
    EXPECT_EQ(shown, (std::vector<std::string>{"127.0.0.1", "127.0.0.1:52999", "localhost"}));
    EXPECT_EQ(boxes_take()[0].caption, "Select Server Host");

    box_answer_next(IDC_NS_OK, {{IDC_NS_COMBO, "localhost"}});
    ASSERT_TRUE(select_host("", "", dlg_default_hosts, DLG_DEFAULT_HOSTS, out));
    EXPECT_STREQ(out, "localhost");
    box_answer_next(IDC_NS_CANCEL, {{IDC_NS_COMBO, "other"}});
    EXPECT_FALSE(select_host("", "", dlg_default_hosts, DLG_DEFAULT_HOSTS, out));
    // Cancel leaves the caller's buffer alone: it still holds the host from the OK before, not
    // "other".
    EXPECT_STREQ(out, "localhost");
}

TEST_F(Dialogs, AboutShowsTheVersionResource) {
    std::string line;
    box_answer_act(IDC_AB_OK, [&](HWND d) { line = text(d, IDC_AB_VERSION); });
    show_about();
    // The whole line is spelt out, so a change of the version shown has to be made here too.
    EXPECT_EQ(line, "VORN - Version 1.00");
    EXPECT_EQ(boxes_take()[0].caption, "");
}

TEST_F(Dialogs, HelpFromTheStartDirectoryElseBesideTheProgram) {
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, sizeof exe);
    std::filesystem::path beside = std::filesystem::path(exe).parent_path() / "tesk_help.txt";
    // A copy left beside the test program by an earlier run would be found, and the missing-file
    // case would not happen.
    std::filesystem::remove(beside);
    // Starts as something other than empty, so that the check for an empty text shows that the
    // dialog was really read.
    std::string shown = "x";
    auto look = [&](HWND d) { shown = text(d, IDC_HB_TEXT); };

    box_answer_next(IDOK); /* the error box comes first, while the dialog fills */
    box_answer_act(IDC_HB_OK, look);
    show_help();
    auto seen = boxes_take();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].caption, "Bummer...");
    EXPECT_EQ(seen[0].text, "can't open help file");
    EXPECT_EQ(seen[1].caption, "Help");
    EXPECT_EQ(shown, "");

    /* The text shipped with the node, installed beside the program. */
    std::string shipped;
    ASSERT_TRUE(plat_read_file(TESK_SOURCE_DIR "/node/resources/tesk_help.txt", shipped));
    ASSERT_TRUE(plat_write_file(beside.string().c_str(), shipped.data(), shipped.size()));
    /* It opens at its top with nothing selected. */
    DWORD sel_from = 1, sel_to = 1;
    LRESULT first_line = -1;
    box_answer_act(IDC_HB_OK, [&](HWND d) {
        look(d);
        HWND edit = GetDlgItem(d, IDC_HB_TEXT);
        SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&sel_from), reinterpret_cast<LPARAM>(&sel_to));
        first_line = SendMessageA(edit, EM_GETFIRSTVISIBLELINE, 0, 0);
    });
    show_help();
    EXPECT_EQ(boxes_take()[0].caption, "Help");
    EXPECT_EQ(sel_from, 0u);
    EXPECT_EQ(sel_to, 0u);
    EXPECT_EQ(first_line, 0);
    std::string want;
    for (char c : shipped) {
        // An edit control breaks lines at CR LF only. A lone LF gets a CR put before it and an
        // existing CR LF stays as it is, so a file with either kind of line end gives the same
        // expected text.
        if (c == '\n' && (want.empty() || want.back() != '\r')) want += '\r';
        want += c;
    }
    EXPECT_EQ(shown, want);
    EXPECT_NE(shown.find("TESK - a node of the Vorn coin economy\r\n"), std::string::npos);

    /* One in the start directory comes first. */
    ASSERT_TRUE(plat_write_file("tesk_help.txt", "local\nhelp", 10));
    box_answer_act(IDCANCEL, look);
    show_help();
    EXPECT_EQ(shown, "local\r\nhelp");
    // The program's directory is outside the test's own, so the copy has to be removed here or it
    // would stay for later runs.
    std::filesystem::remove(beside);
    boxes_take();
}

/* Where each tab-separated column of a label starts, in screen pixels,
   as the label draws it. */
static std::vector<int> label_columns(HWND label) {
    char text[256] = "";
    GetWindowTextA(label, text, sizeof text);
    // Only the first line of the label is measured. Without a line break find() gives npos, and
    // substr() then takes the whole text.
    std::string first = std::string(text).substr(0, std::string(text).find('\n'));
    RECT r;
    GetWindowRect(label, &r);
    HDC dc = GetDC(label);
    // Text is measured in whatever font the device context has selected, so the label's own font
    // has to go in first or the widths would be those of the default font.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(label, WM_GETFONT, 0, 0)));
    std::vector<int> at = {r.left};
    // For each tab the text up to and including it is measured with an x behind it, and the width
    // of the x is taken off again. For "A\tB" that measures "A\tx", and the rest is where B
    // starts. The added character makes sure that the space up to the tab stop is counted.
    for (size_t tab = first.find('\t'); tab != std::string::npos; tab = first.find('\t', tab + 1)) {
        RECT need = {0, 0, 1000, 100};
        std::string upto = first.substr(0, tab + 1) + "x"; /* the next column's first character */
        DrawTextA(dc, upto.c_str(), -1, &need, DT_CALCRECT | DT_EXPANDTABS | DT_SINGLELINE);
        SIZE x;
        GetTextExtentPoint32A(dc, "x", 1, &x);
        at.push_back(r.left + need.right - x.cx);
    }
    // The label's font has to be out of the device context before the context is given back.
    SelectObject(dc, old);
    ReleaseDC(label, dc);
    return at;
}

/* Where each tab-separated value of an edit control starts, in screen
   pixels. */
static std::vector<int> edit_columns(HWND edit) {
    char text[256] = "";
    GetWindowTextA(edit, text, sizeof text);
    std::vector<int> at;
    for (size_t i = 0; text[i]; i++) {
        // Skips characters that do not start a value; the first character and those right after a
        // tab do. In "3\t4" these are characters 0 and 2. A tab at the very end would add no
        // column, since the loop stops at the terminator.
        if (i > 0 && text[i - 1] != '\t') continue;
        LRESULT p = SendMessageA(edit, EM_POSFROMCHAR, i, 0);
        // The position comes packed as two 16-bit halves. The casts keep the sign, since a
        // character scrolled out of view has negative coordinates.
        POINT pt = {static_cast<short>(LOWORD(p)), static_cast<short>(HIWORD(p))};
        // Client coordinates count from inside the edit control. As screen coordinates they can be
        // compared with those of label_columns().
        ClientToScreen(edit, &pt);
        at.push_back(pt.x);
    }
    return at;
}

TEST_F(Dialogs, ShowRepPutsTheFiguresInTheLabelsOrder) {
    std::string subject, values, server;
    std::vector<int> headers, columns;
    box_answer_act(IDC_SR_OK, [&](HWND d) {
        subject = text(d, IDC_SR_SUBJECT);
        values = text(d, IDC_SR_VALUES);
        server = text(d, IDC_SR_SERVER);
        HWND edit = GetDlgItem(d, IDC_SR_VALUES);
        // The heading label is reached as the window just before the edit control in the dialog's
        // order, so a control put between the two would be measured instead.
        headers = label_columns(GetWindow(edit, GW_HWNDPREV));
        columns = edit_columns(edit);
    });
    // The figures 1 to 4 are all different, so the expected text shows where each one went: the
    // second pair of the record is shown before the first.
    rep_figures f = {"Mallory", "1", "2", "3", "4", "5.00", "6.00", "Rep Server"};
    show_rep(f);
    EXPECT_EQ(subject, "Mallory");
    EXPECT_EQ(values, "3\t4\t1\t2\t5.00\t6.00"); /* received, sent, values */
    /* Each value stands under its header. */
    ASSERT_EQ(headers.size(), 6u);
    ASSERT_EQ(columns.size(), 6u);
    for (size_t i = 0; i < 6; i++) {
        // The distances between columns are compared first, which leaves out any shift of the
        // whole row; the absolute positions follow, with a pixel more allowed.
        EXPECT_NEAR(columns[i] - columns[0], headers[i] - headers[0], 2) << "column " << i;
        EXPECT_NEAR(columns[i], headers[i], 3) << "column " << i; /* the edit's border apart */
    }
    EXPECT_EQ(server, "Rep Server");
    EXPECT_EQ(boxes_take()[0].caption, "Reputation Check");
}

TEST_F(Dialogs, RepServerChecksStartStopAndOk) {
    char name[NAME_LEN] = "Rep Server", spool[NAME_LEN] = "";
    bool running = false;
    // The config points at the test's own variables, so whatever the dialog stores shows up in
    // name, spool and running.
    rep_config cfg = {name, spool, &running, 5};
    std::string missing = (dir / "no" / "such").string(), good = dir.string();
    std::vector<std::string> labels;
    std::string cap_before, cap_after;
    box_answer_act(IDC_VA_CANCEL, [&](HWND d) {
        cap_before = caption(d);
        SetDlgItemTextA(d, IDC_VA_SPOOL, missing.c_str());
        // Three presses in one opening: a directory that is missing is refused and the label stays
        // "Start"; a good one starts the role; the last one stops it although the name is empty,
        // and complains about the name besides. That makes two message boxes, the reason for the
        // two IDOK answers below.
        press(d, IDC_VA_START);   /* refused: the box, still "Start" */
        labels.push_back(text(d, IDC_VA_START));
        SetDlgItemTextA(d, IDC_VA_SPOOL, good.c_str());
        press(d, IDC_VA_START);
        labels.push_back(text(d, IDC_VA_START));
        SetDlgItemTextA(d, IDC_VA_NAME, "");
        press(d, IDC_VA_START);   /* "Stop" stops even with no name */
        labels.push_back(text(d, IDC_VA_START));
        cap_after = caption(d);
    });
    box_answer_next(IDOK);
    box_answer_next(IDOK);
    config_rep_server(&cfg);
    EXPECT_EQ(labels, (std::vector<std::string>{"Start", "Stop", "Start"}));
    EXPECT_EQ(cap_before, "Config as Reputation Server (NOT RUNNING)");
    EXPECT_EQ(cap_after, cap_before);
    EXPECT_FALSE(running);
    EXPECT_STREQ(spool, good.c_str()); /* Cancel keeps what the presses stored */
    // The name was emptied in the dialog, but an empty name is not stored, so the old one stays.
    EXPECT_STREQ(name, "Rep Server");
    auto seen = boxes_take();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].text, REP_CANT_SPOOL);
    EXPECT_EQ(seen[2].text, REP_NO_NAME);

    /* Running: the caption says so; OK with no name stays open. */
    running = true;
    std::string shown_name, shown_spool, label;
    box_answer_act(IDC_VA_OK, [&](HWND d) {
        cap_before = caption(d);
        shown_name = text(d, IDC_VA_NAME);
        shown_spool = text(d, IDC_VA_SPOOL);
        label = text(d, IDC_VA_START);
        SetDlgItemTextA(d, IDC_VA_NAME, "");
        press(d, IDC_VA_OK);      /* refused: the dialog stays for the next OK */
        SetDlgItemTextA(d, IDC_VA_NAME, "New Server");
    });
    box_answer_next(IDOK);
    config_rep_server(&cfg);
    EXPECT_EQ(cap_before, "Config as Reputation Server (RUNNING)");
    EXPECT_EQ(shown_name, "Rep Server");
    EXPECT_EQ(shown_spool, good);
    EXPECT_EQ(label, "Stop");
    EXPECT_STREQ(name, "New Server");
    EXPECT_TRUE(running);
    seen = boxes_take();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].text, REP_NO_NAME);
    // Checking the spool directory must leave it as it was, and good is the test's own directory,
    // so a forgotten test file would be seen here.
    EXPECT_TRUE(std::filesystem::is_empty(dir)); /* no test file left behind */
}

/* A refused "OK" or "Start" keeps the dialog and what was typed, says
   which field it refused and puts the focus there; the spool directory is
   checked on "Start" and on "OK" while the role runs, never for a node
   that only names its reputation server. */
TEST_F(Dialogs, RepServerRefusalsNameAndFocusTheirField) {
    char name[NAME_LEN] = "Rep Server", spool[NAME_LEN] = "old";
    bool running = false;
    rep_config cfg = {name, spool, &running, 5};
    std::string missing = (dir / "no" / "such").string(), good = dir.string();
    // One refusal: whether the role runs at the start, the button pressed, what is typed, the
    // first box expected, the field that gets the focus, and how many boxes come up in all.
    struct refusal {
        bool role_runs;
        int button;
        const char *name;
        std::string spool;
        const char *box;
        int at_fault;
        size_t boxes;
    };
    const refusal rows[] = {
        {true, IDC_VA_OK, "Rep Server", "", REP_NO_SPOOL, IDC_VA_SPOOL, 1},
        {false, IDC_VA_START, "Rep Server", "", REP_NO_SPOOL, IDC_VA_SPOOL, 1},
        {true, IDC_VA_OK, "Rep Server", missing, REP_CANT_SPOOL, IDC_VA_SPOOL, 1},
        {false, IDC_VA_START, "Rep Server", missing, REP_CANT_SPOOL, IDC_VA_SPOOL, 1},
        {false, IDC_VA_OK, "", good, REP_NO_NAME, IDC_VA_NAME, 1},
        {false, IDC_VA_START, "", "", REP_NO_NAME, IDC_VA_NAME, 2}, /* both boxes; the first field gets the focus */
    };
    for (const refusal &r : rows) {
        HWND focus = nullptr, fault = nullptr;
        std::string kept_name, kept_spool, label;
        box_answer_act(IDC_VA_CANCEL, [&](HWND d) {
            SetDlgItemTextA(d, IDC_VA_NAME, r.name);
            SetDlgItemTextA(d, IDC_VA_SPOOL, r.spool.c_str());
            press(d, r.button);
            focus = GetFocus();
            fault = GetDlgItem(d, r.at_fault);
            kept_name = text(d, IDC_VA_NAME);
            kept_spool = text(d, IDC_VA_SPOOL);
            label = text(d, IDC_VA_START);
        });
        // One answer for each box the press brings up. They stand behind the dialog's own answer
        // in the queue because the dialog opens first.
        for (size_t b = 0; b < r.boxes; b++) box_answer_next(IDOK);
        // Both are set again for each row, since an earlier row may have stored a directory, and
        // the check for "old" needs a known start.
        snprintf(spool, NAME_LEN, "old");
        running = r.role_runs;
        config_rep_server(&cfg);
        EXPECT_EQ(focus, fault) << r.box;
        EXPECT_EQ(kept_name, r.name);
        EXPECT_EQ(kept_spool, r.spool);
        EXPECT_EQ(label, r.role_runs ? "Stop" : "Start");
        EXPECT_EQ(running, r.role_runs);
        // The row with the good directory is refused for its name only, so nothing is claimed
        // there about whether the directory was stored.
        if (r.spool != good) {
            EXPECT_STREQ(spool, "old") << r.box; /* a refused directory is not stored */
        }
        auto seen = boxes_take();
        // The dialog itself and its refusals. Only the text of the first box is checked, so in the
        // row with two boxes this count is what shows that the second one came.
        ASSERT_EQ(seen.size(), 1 + r.boxes) << r.box;
        EXPECT_EQ(seen[1].caption, "Bummer...");
        EXPECT_EQ(seen[1].text, r.box);
    }
    /* Mended, the same dialog takes the OK. */
    running = true;
    box_answer_act(IDC_VA_CANCEL, [&](HWND d) {
        SetDlgItemTextA(d, IDC_VA_SPOOL, "");
        // The empty directory is refused here because the role runs; the same press after the good
        // path stores it. One refusal and the dialog make the two boxes counted below.
        press(d, IDC_VA_OK);
        SetDlgItemTextA(d, IDC_VA_SPOOL, good.c_str());
        press(d, IDC_VA_OK);
    });
    box_answer_next(IDOK);
    config_rep_server(&cfg);
    EXPECT_STREQ(spool, good.c_str());
    EXPECT_EQ(boxes_take().size(), 2u);
    EXPECT_TRUE(running);

    /* A node that only names its reputation server: OK asks for no
       directory, whatever the field holds. */
    running = false;
    // Both an empty and a missing directory, each of which is refused in the rows above when the
    // role runs or is being started.
    for (const std::string &typed : {std::string(), missing}) {
        box_answer_act(IDC_VA_CANCEL, [&](HWND d) {
            SetDlgItemTextA(d, IDC_VA_NAME, "Named Server");
            SetDlgItemTextA(d, IDC_VA_SPOOL, typed.c_str());
            press(d, IDC_VA_OK);
        });
        config_rep_server(&cfg);
        EXPECT_EQ(boxes_take().size(), 1u) << typed; /* the dialog alone, no refusal */
        EXPECT_STREQ(name, "Named Server");
        EXPECT_FALSE(running);
    }
}

TEST_F(Dialogs, DenominationsNewChangeDelete) {
    own_nym("J. Doe");
    ASSERT_TRUE(get_denom("J. Doe", "Gold", 1.0));
    ASSERT_TRUE(get_denom("Mallory", "Silver", 2.5));
    // What the dialog shows at one moment. The action takes seven of these between its presses,
    // and they are checked after the dialog has closed.
    struct view {
        std::vector<std::string> entries;
        LRESULT sel;
        std::string name, issuer, serial, rate;
    };
    auto look = [](HWND d) {
        return view{lines(d, IDC_DN_COMBO, true), SendDlgItemMessageA(d, IDC_DN_COMBO, CB_GETCURSEL, 0, 0),
                    text(d, IDC_DN_NAME), text(d, IDC_DN_ISSUER), text(d, IDC_DN_SERIAL), text(d, IDC_DN_RATE)};
    };
    auto fill = [](HWND d, const char *name, const char *issuer, const char *rate) {
        SetDlgItemTextA(d, IDC_DN_NAME, name);
        SetDlgItemTextA(d, IDC_DN_ISSUER, issuer);
        SetDlgItemTextA(d, IDC_DN_RATE, rate);
    };
    std::vector<view> v;
    box_answer_act(IDC_DN_DONE, [&](HWND d) {
        v.push_back(look(d));
        fill(d, "Gild", "J. Doe", "1.5");
        // Change renames the selected entry in its place: Gold at index 0 becomes Gild at index 0,
        // and the number of entries stays at two.
        press(d, IDC_DN_CHANGE);
        v.push_back(look(d));
        fill(d, "Copper", "Zed", "0.01");
        press(d, IDC_DN_NEW);
        v.push_back(look(d));
        fill(d, "Silver", "Mallory", "9");
        press(d, IDC_DN_NEW);   /* exists: only selected */
        v.push_back(look(d));
        press(d, IDC_DN_DELETE); /* Silver goes, Gild is selected */
        v.push_back(look(d));
        // Setting the selection by message does not notify the dialog, as a user's choice would,
        // so CBN_SELCHANGE is sent by hand. Without it the fields would go on showing Gild.
        SendDlgItemMessageA(d, IDC_DN_COMBO, CB_SETCURSEL, 1, 0);
        SendMessageA(d, WM_COMMAND, MAKEWPARAM(IDC_DN_COMBO, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(GetDlgItem(d, IDC_DN_COMBO)));
        v.push_back(look(d));
        // Two presses for the two entries left: the first deletes Copper, the second Gild, which
        // shows that the selection moved to what remained.
        press(d, IDC_DN_DELETE);
        press(d, IDC_DN_DELETE);
        v.push_back(look(d));
    });
    edit_denominations();
    EXPECT_EQ(boxes_take()[0].caption, "Edit Coin Denominations");
    ASSERT_EQ(v.size(), 7u);
    EXPECT_EQ(v[0].entries, (std::vector<std::string>{" Gold    (J. Doe)", " Silver    (Mallory)"}));
    EXPECT_EQ(v[0].sel, 0);
    // The fields are joined with bars so that one comparison covers all four and a value in the
    // wrong field is noticed.
    EXPECT_EQ(v[0].name + "|" + v[0].issuer + "|" + v[0].serial + "|" + v[0].rate, "Gold|J. Doe|0|1.000000");
    EXPECT_EQ(v[1].entries, (std::vector<std::string>{" Gild    (J. Doe)", " Silver    (Mallory)"}));
    EXPECT_EQ(v[1].sel, 0);
    EXPECT_EQ(v[2].entries.size(), 3u);
    EXPECT_EQ(v[2].entries[2], " Copper    (Zed)");
    EXPECT_EQ(v[2].sel, 2);
    EXPECT_EQ(v[3].entries.size(), 3u);
    EXPECT_EQ(v[3].sel, 1);
    EXPECT_EQ(v[3].rate, "2.500000"); /* the one that exists, not the typed rate */
    EXPECT_EQ(v[4].entries, (std::vector<std::string>{" Gild    (J. Doe)", " Copper    (Zed)"}));
    EXPECT_EQ(v[4].sel, 0);
    EXPECT_EQ(v[4].name, "Gild");
    EXPECT_EQ(v[5].name + "|" + v[5].issuer + "|" + v[5].rate, "Copper|Zed|0.010000");
    EXPECT_TRUE(v[6].entries.empty());
    // With nothing left to select, all four fields have to be cleared, or they would show a
    // denomination that is gone.
    EXPECT_EQ(v[6].name + v[6].issuer + v[6].serial + v[6].rate, "");
    EXPECT_EQ(list_count(denom_list), 0);
}

/* A rate that is not a finite number above 0 is refused with its box:
   New makes nothing, Change changes nothing. */
TEST_F(Dialogs, DenominationsRefuseARateThatIsNotAPositiveNumber) {
    own_nym("J. Doe");
    ASSERT_TRUE(get_denom("J. Doe", "Gold", 1.0));
    box_answer_act(IDC_DN_DONE, [&](HWND d) {
        SetDlgItemTextA(d, IDC_DN_NAME, "Lead");
        SetDlgItemTextA(d, IDC_DN_ISSUER, "J. Doe");
        SetDlgItemTextA(d, IDC_DN_RATE, "-1");
        press(d, IDC_DN_NEW);
        SetDlgItemTextA(d, IDC_DN_NAME, "Gild");
        // "nan" can be read as a floating-point value, so a check that the text is a number is not
        // enough. It also compares false with everything, so the rule has to ask for a finite
        // value above 0.
        SetDlgItemTextA(d, IDC_DN_RATE, "nan");
        press(d, IDC_DN_CHANGE);
    });
    box_answer_next(IDOK);
    box_answer_next(IDOK);
    edit_denominations();
    auto seen = boxes_take();
    ASSERT_EQ(seen.size(), 3u);
    for (int i : {1, 2}) {
        EXPECT_EQ(seen[i].caption, "Bummer...");
        EXPECT_EQ(seen[i].text, DLG_BAD_RATE);
    }
    EXPECT_EQ(list_count(denom_list), 1);
    // Finding it under its old name shows that the refused Change did not rename it either, though
    // the new name in the field was fine.
    denom_rec *gold = find_denom("Gold", "J. Doe");
    ASSERT_NE(gold, nullptr);
    EXPECT_EQ(gold->exrate, 1.0);
    // J. Doe is one of the user's own nyms, so a denomination made for him would have left a mint
    // file. The file name is built without the dot and the blank of the issuer's name.
    EXPECT_FALSE(std::filesystem::exists(dir / "Lead_JDoe.mnt"));
}

/* The system Save dialog names a file; the directory it lies in is the
   spool directory. The current directory is the start one afterwards. */
TEST_F(Dialogs, SpoolDirectoryFromTheSaveDialog) {
    char here[MAX_PATH];
    GetCurrentDirectoryA(sizeof here, here);
    // The directory has to exist before the dialog opens, since the path typed below lies in it.
    std::filesystem::create_directories(dir / "spool");
    std::string proposed;
    box_answer_act(IDOK, [&](HWND d) {
        proposed = caption(d);
        // The last part of the path is only a file name to satisfy the dialog. It is never
        // created, and choose_spool_dir() drops it: "...\\spool\\Just the directory" gives
        // "...\\spool".
        SetDlgItemTextA(d, 0x47c /* the file name box */, (std::string(here) + "\\spool\\Just the directory").c_str());
    });
    char got[NAME_LEN] = "";
    ASSERT_TRUE(choose_spool_dir(got));
    EXPECT_EQ(std::string(got), std::string(here) + "\\spool");
    EXPECT_EQ(proposed, "Vantry Spool Directory");
    char now[MAX_PATH];
    GetCurrentDirectoryA(sizeof now, now);
    // A system file dialog can move the process to the directory chosen in it, and relative names
    // used later would then lead elsewhere.
    EXPECT_STREQ(now, here);
    box_answer_next(IDCANCEL);
    EXPECT_FALSE(choose_spool_dir(got));
    boxes_take();
}

/* Save proposes the data file's name; the node's records go where the
   user says; Cancel writes nothing. */
TEST_F(Dialogs, SaveFileAsWritesTheChosenPath) {
    std::string proposed;
    box_answer_act(IDOK, [&](HWND d) {
        proposed = text(d, 0x47c);
        // A bare name without a directory, which has to end up in the test's directory.
        SetDlgItemTextA(d, 0x47c, "copy.vornc");
    });
    save_file_as();
    EXPECT_EQ(proposed, "tesk_data.vornc");
    EXPECT_TRUE(std::filesystem::exists(dir / "copy.vornc"));
    box_answer_next(IDCANCEL);
    save_file_as();
    // Checked after both calls: the first must not have written under the proposed name besides
    // the chosen one, and the cancelled one must not have written at all.
    EXPECT_FALSE(std::filesystem::exists(dir / "tesk_data.vornc"));
    boxes_take();
}

} // namespace
