/*
 * vantry's windows under Wine, in-process: the real main window and
 * data-entry window are made by start-up and driven by the messages a
 * user's clicks and typing produce; boxes are answered through the hook.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/platform.h"
#include "harness.h"
#include "tests/support/fixture.h"
#include "vantry/shell/shell_win32.h"
#include "vantry/spool.h"
#include "vantry/vantry_ids.h"

namespace {

class VantryWindow : public ::testing::Test {
protected:
    window_test_place place;
    std::filesystem::path &dir = place.dir;

    void SetUp() override { place.enter("vantry-win"); }
    void TearDown() override {
        plat_fault_after(-1);
        vantry_end();
        drop_quit_messages();
        place.leave();
    }
    void start() { ASSERT_TRUE(vantry_start(GetModuleHandleA(nullptr))); }
    static void click(int id) { SendMessageA(vui.form, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
    static void type(int id, const char *text) { SetDlgItemTextA(vui.form, id, text); }
    static std::string text(int id) {
        char buf[256] = "";
        GetDlgItemTextA(vui.form, id, buf, sizeof buf);
        return buf;
    }
    static void put(const char *name, const std::string &s) { ASSERT_TRUE(plat_write_file(name, s.data(), s.size())); }
    static std::vector<std::string> box_texts() {
        std::vector<std::string> out;
        for (auto &b : boxes_take()) out.push_back(b.text);
        return out;
    }
    void add(const char *w, const char *s, const char *value, int currency_id = IDC_CUR_USD) {
        type(IDC_WITNESS, w);
        type(IDC_SUBJECT, s);
        type(IDC_OKVALUE, value);
        click(currency_id);
        click(IDC_ADD);
    }
};

const char *DB = "Reputation Report Database, V1.0\n"
                 "{ 1 0 0 5 6 2026\t\"Alice\"\t\"Bobby\"\t1.000000\tUSD\tOK }\n"
                 "{ 2 0 0 5 6 2026\t\"Bonnie\"\t\"Alice\"\t3.000000\tAu-gm\tNG }\n";

TEST_F(VantryWindow, StartsSilentlyWithoutADatabase) {
    start();
    EXPECT_TRUE(boxes_take().empty());
    EXPECT_FALSE(IsWindowVisible(vui.main));
    EXPECT_TRUE(IsWindowVisible(vui.form));
    EXPECT_EQ(text(IDC_WITNESS), "nobody");
    EXPECT_EQ(text(IDC_SUBJECT), "nobody");
    EXPECT_EQ(IsDlgButtonChecked(vui.form, IDC_CUR_USD), BST_CHECKED);
    EXPECT_EQ(text(IDC_OKVALUE), "0.00000000");
    EXPECT_EQ(text(IDC_NGVALUE), "");
    EXPECT_EQ(text(IDC_THIS), "THIS: 0");
    EXPECT_EQ(text(IDC_REPORTS), "REPORTS: 0");
    EXPECT_EQ(text(IDC_AVVALUE), "AV VALUE: 0.000");
    EXPECT_EQ(text(IDC_SPOOLING), "");
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(vui.form, IDC_REELS)));
    char title[64] = "";
    GetWindowTextA(vui.main, title, sizeof title);
    EXPECT_STREQ(title, "                    Vantry");
}

TEST_F(VantryWindow, StartsOnTheLastRecord) {
    put("Reputations.txt", DB);
    start();
    EXPECT_EQ(text(IDC_WITNESS), "Bonnie");
    EXPECT_EQ(text(IDC_NGVALUE), "3.00000000");
    EXPECT_EQ(text(IDC_OKVALUE), "");
    EXPECT_EQ(IsDlgButtonChecked(vui.form, IDC_CUR_AUGM), BST_CHECKED);
    EXPECT_EQ(text(IDC_THIS), "THIS: 2");
    EXPECT_EQ(text(IDC_NYMS), "NYMS: 4");
    EXPECT_EQ(text(IDC_TOTVALUE), "TOT VALUE: 3.002");
    EXPECT_EQ(text(IDC_AVVALUE), "AV VALUE: 1.501");
    EXPECT_EQ(text(IDC_BAL), "Bal: 0.025");
    EXPECT_EQ(text(IDC_DATETIME), "02:00:00   05/06/2026");
}

TEST_F(VantryWindow, AddChecksThenAppendsAndCounts) {
    start();
    add("Ann", "Ben", "0");
    EXPECT_EQ(box_texts(), std::vector<std::string>{"Transaction value required"});
    EXPECT_EQ(vdb.REPORTS, 0);
    add("", "Ben", "2");
    add("Ann", "", "2");
    EXPECT_EQ(box_texts(), (std::vector<std::string>{"Witness ID required", "Subject ID required"}));

    add("Ann", "Ben", "2", IDC_CUR_AGGM);
    EXPECT_TRUE(boxes_take().empty());
    EXPECT_EQ(vdb.REPORTS, 1);
    EXPECT_EQ(text(IDC_THIS), "THIS: 1");
    EXPECT_EQ(text(IDC_REPORTS), "REPORTS: 1");
    EXPECT_EQ(text(IDC_WITNESS_LABEL), "WITNESS:");
    EXPECT_EQ(text(IDC_SUBJECT_LABEL), "SUBJECT:");
    const stored_report *r = stored_at(vdb.reports->last);
    EXPECT_STREQ(r->witness_nym->name, "Ann");
    EXPECT_EQ(r->currency, 1);
    EXPECT_DOUBLE_EQ(r->value, 2.0);
    plat_time now;
    plat_now_local(&now);
    EXPECT_EQ(r->time.year, now.year);
    EXPECT_EQ(r->time.day, now.day);
    EXPECT_TRUE(vui.unsaved);
}

/* By keyboard alone: a value field entered, a value typed, Tab on to Add
   and Space. Tab passes through the NG field on the way from OK; only
   typing chooses the outcome, so what was typed is the record's. */
TEST_F(VantryWindow, KeyboardEntryKeepsTheTypedValue) {
    put("Reputations.txt", DB); /* the last record is NG: its value shows in the NG field */
    start();
    const struct { int field; const char *value; int tabs; int outcome; } cases[] = {
        {IDC_OKVALUE, "7", 2, 1}, {IDC_NGVALUE, "4", 1, 0}};
    int reports = vdb.REPORTS;
    for (const auto &c : cases) {
        type(IDC_WITNESS, "Carl");
        type(IDC_SUBJECT, "Dora");
        HWND field = GetDlgItem(vui.form, c.field);
        SendMessageA(vui.form, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(field), TRUE);
        for (const char *k = c.value; *k; k++) SendMessageA(field, WM_CHAR, static_cast<WPARAM>(*k), 1);
        for (int t = 0; t < c.tabs; t++) SendMessageA(vui.form, WM_NEXTDLGCTL, 0, FALSE);
        HWND add_button = GetDlgItem(vui.form, IDC_ADD);
        ASSERT_EQ(GetFocus(), add_button) << c.value;
        SendMessageA(add_button, WM_KEYDOWN, VK_SPACE, 0);
        SendMessageA(add_button, WM_KEYUP, VK_SPACE, 0);
        EXPECT_TRUE(boxes_take().empty()) << c.value;
        ASSERT_EQ(vdb.REPORTS, ++reports) << c.value;
        const stored_report *r = stored_at(vdb.reports->last);
        EXPECT_DOUBLE_EQ(r->value, atof(c.value));
        EXPECT_EQ(r->outcome, c.outcome) << c.value;
    }
}

TEST_F(VantryWindow, NgValueAndNegativeValues) {
    start();
    type(IDC_WITNESS, "Ann");
    type(IDC_SUBJECT, "Ben");
    type(IDC_NGVALUE, "4");
    EXPECT_EQ(text(IDC_OKVALUE), "");
    click(IDC_ADD);
    EXPECT_EQ(vdb.BAD, 1);
    type(IDC_NGVALUE, "-4");
    click(IDC_ADD);
    EXPECT_EQ(box_texts(), std::vector<std::string>{"Transaction value must be a positive number"});
    EXPECT_EQ(vdb.REPORTS, 1);
}

/* A typed value must be a finite number of gold grams within bounds, as
   one read from a file: "inf" and its kin would show as inf, be saved as
   "inf" and stop every later load at that line. */
TEST_F(VantryWindow, TypedValuesMustBeFinite) {
    start();
    const std::pair<const char *, int> refused[] = {
        {"inf", IDC_CUR_USD}, {"infinity", IDC_CUR_USD}, {"1e309", IDC_CUR_AUGM}, {"1e308", IDC_CUR_AUOZ}};
    for (const auto &r : refused) {
        add("Ann", "Ben", r.first, r.second);
        EXPECT_EQ(box_texts(), std::vector<std::string>{"bad value format"}) << r.first;
    }
    EXPECT_EQ(vdb.REPORTS, 0);
    add("Ann", "Ben", "2");
    EXPECT_EQ(vdb.REPORTS, 1);
    type(IDC_OKVALUE, "inf");
    click(IDC_UPDATE);
    EXPECT_EQ(box_texts(), std::vector<std::string>{"bad value format"});
    EXPECT_DOUBLE_EQ(stored_at(vdb.reports->last)->value, 2.0);
    EXPECT_EQ(text(IDC_TOTVALUE), "TOT VALUE: 0.005");
}

/* The witness field's selection. */
static std::pair<DWORD, DWORD> witness_selection() {
    DWORD from = 0, to = 0;
    SendDlgItemMessageA(vui.form, IDC_WITNESS, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    return {from, to};
}

/* The Backspace key held down or let go, as the thread sees it. */
static void backspace_down(bool down) {
    BYTE state[256] = {};
    GetKeyboardState(state);
    state[VK_BACK] = down ? 0x80 : 0;
    SetKeyboardState(state);
}

/* Keys as the field gets them from the keyboard. */
static void keys(const char *chars) {
    HWND edit = GetDlgItem(vui.form, IDC_WITNESS);
    for (const char *c = chars; *c; c++) {
        backspace_down(*c == '\b');
        SendMessageA(edit, WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(*c)), 0);
    }
    backspace_down(false);
}

TEST_F(VantryWindow, WitnessCompletion) {
    put("Reputations.txt", DB);
    start();
    type(IDC_WITNESS, "");
    type(IDC_WITNESS, "A");
    EXPECT_EQ(text(IDC_WITNESS), "Alice");
    EXPECT_EQ(witness_selection(), std::make_pair(DWORD(1), DWORD(5))); /* the completed tail, to be typed over */
    type(IDC_WITNESS, "");
    type(IDC_WITNESS, "B");
    type(IDC_WITNESS, "Bo");
    EXPECT_EQ(text(IDC_WITNESS), "Bo"); /* Bobby and Bonnie part below "Bo" */
    type(IDC_WITNESS, "Bob");
    EXPECT_EQ(text(IDC_WITNESS), "Bobby");
    backspace_down(true);
    type(IDC_WITNESS, "Bobb"); /* deleting: no completion */
    backspace_down(false);
    EXPECT_EQ(text(IDC_WITNESS), "Bobb");

    /* From the keyboard: typing on replaces the selected tail and
       completes again; Backspace takes the tail away and it stays away. */
    type(IDC_WITNESS, "");
    SendDlgItemMessageA(vui.form, IDC_WITNESS, EM_SETSEL, 0, 0);
    keys("A");
    EXPECT_EQ(text(IDC_WITNESS), "Alice");
    keys("l");
    EXPECT_EQ(text(IDC_WITNESS), "Alice");
    EXPECT_EQ(witness_selection(), std::make_pair(DWORD(2), DWORD(5)));
    keys("ice");
    EXPECT_EQ(text(IDC_WITNESS), "Alice");
    EXPECT_EQ(witness_selection(), std::make_pair(DWORD(5), DWORD(5)));
    type(IDC_WITNESS, "");
    keys("Bob\b");
    EXPECT_EQ(text(IDC_WITNESS), "Bob");
    SendDlgItemMessageA(vui.form, IDC_WITNESS, EM_SETSEL, 3, 3);
    keys("b");
    EXPECT_EQ(text(IDC_WITNESS), "Bobby");
    EXPECT_EQ(witness_selection(), std::make_pair(DWORD(4), DWORD(5)));
    keys("\b"); /* the tail taken away */
    EXPECT_EQ(text(IDC_WITNESS), "Bobb");
    SendDlgItemMessageA(vui.form, IDC_WITNESS, EM_SETSEL, 4, 4);
    keys("\b");
    EXPECT_EQ(text(IDC_WITNESS), "Bob"); /* one Backspace deletes one */
}

/* The name a record shows is what the next keystroke is measured
   against: one Backspace deletes one character and nothing completes it
   back. */
TEST_F(VantryWindow, BackspaceInAShownName) {
    put("Reputations.txt", DB);
    start();
    EXPECT_EQ(text(IDC_WITNESS), "Bonnie");
    type(IDC_WITNESS, "Bonni");
    EXPECT_EQ(text(IDC_WITNESS), "Bonni");
    click(IDC_PREV_TIME);
    EXPECT_EQ(text(IDC_WITNESS), "Alice");
    type(IDC_WITNESS, "Alic");
    EXPECT_EQ(text(IDC_WITNESS), "Alic");
    type(IDC_WITNESS, "Ali");
    EXPECT_EQ(text(IDC_WITNESS), "Ali");
}

TEST_F(VantryWindow, DeleteTheOnlyRecord) {
    start();
    add("Ann", "Ben", "2");
    click(IDC_DELETE);
    EXPECT_EQ(vdb.REPORTS, 0);
    EXPECT_EQ(text(IDC_WITNESS), "nobody");
    EXPECT_EQ(text(IDC_SUBJECT), "nobody");
    EXPECT_EQ(text(IDC_THIS), "THIS: 0");
    for (int id : {IDC_CUR_AGGM, IDC_CUR_AGOZ, IDC_CUR_AUGM, IDC_CUR_AUOZ, IDC_CUR_USD, IDC_CUR_EURO})
        EXPECT_EQ(IsDlgButtonChecked(vui.form, id), BST_UNCHECKED);
    EXPECT_EQ(vui.current, nullptr);
    /* A form with no currency is not added. */
    type(IDC_WITNESS, "Ann");
    type(IDC_SUBJECT, "Ben");
    type(IDC_OKVALUE, "1");
    click(IDC_ADD);
    EXPECT_EQ(box_texts(), std::vector<std::string>{"Choose the currency of the transaction"});
    EXPECT_EQ(vdb.REPORTS, 0);
}

TEST_F(VantryWindow, BrowsingAndUpdate) {
    put("Reputations.txt", DB);
    start();
    click(IDC_PREV_TIME);
    EXPECT_EQ(text(IDC_WITNESS), "Alice");
    EXPECT_EQ(text(IDC_THIS), "THIS: 1");
    type(IDC_WITNESS, "typed");
    click(IDC_PREV_TIME); /* on the first record: nothing but the labels */
    EXPECT_EQ(text(IDC_WITNESS), "typed");
    EXPECT_EQ(text(IDC_THIS), "THIS: 1");
    click(IDC_NEXT_TIME);
    EXPECT_EQ(text(IDC_WITNESS), "Bonnie");
    click(IDC_PREV_SUBJECT); /* no earlier record about Alice */
    EXPECT_EQ(text(IDC_THIS), "THIS: 2");
    type(IDC_WITNESS, "Alice");
    click(IDC_PREV_WITNESS);
    EXPECT_EQ(text(IDC_SUBJECT), "Bobby");
    EXPECT_EQ(text(IDC_THIS), "THIS: 1");

    type(IDC_SUBJECT, "Carol");
    click(IDC_UPDATE);
    const stored_report *r = stored_at(vdb.reports->first);
    EXPECT_STREQ(r->subject_nym->name, "Carol");
    EXPECT_EQ(vdb.REPORTS, 2);
    EXPECT_EQ(text(IDC_NYMS), "NYMS: 4"); /* Bobby went, Carol came */
    EXPECT_TRUE(vui.unsaved);
}

TEST_F(VantryWindow, ReloadGoesBackToTheFile) {
    put("Reputations.txt", DB);
    start();
    add("Ann", "Ben", "2");
    EXPECT_EQ(vdb.REPORTS, 3);
    click(IDC_RELOAD);
    EXPECT_EQ(vdb.REPORTS, 2);
    EXPECT_EQ(text(IDC_WITNESS), "Bonnie");
    EXPECT_EQ(text(IDC_REPORTS), "REPORTS: 2");
    EXPECT_TRUE(boxes_take().empty());
}

/* The common file dialogs come up for real and get a name typed in. */
TEST_F(VantryWindow, MergeAndSaveAs) {
    put("Reputations.txt", DB);
    put("more.txt", "Reputation Report Database, V1.0\n{ 3 0 0 5 6 2026 \"Cy\" \"Di\" 2 EURO OK }\n");
    start();
    std::string more = (dir / "more.txt").string();
    box_answer_next(IDOK, {{1148, more}, {1152, more}});
    click(IDC_MERGE);
    EXPECT_EQ(boxes_take().size(), 1u);
    EXPECT_EQ(vdb.REPORTS, 3);
    EXPECT_EQ(text(IDC_WITNESS), "Cy");
    EXPECT_TRUE(vui.unsaved);
    EXPECT_FALSE(vui.file_dialog);
    EXPECT_EQ(std::filesystem::current_path(), dir);

    std::string other = (dir / "other.txt").string();
    box_answer_next(IDOK, {{1148, other}, {1152, other}});
    click(IDC_SAVEAS);
    EXPECT_EQ(boxes_take().size(), 1u);
    EXPECT_TRUE(plat_file_exists("other.txt"));
    EXPECT_TRUE(plat_file_exists("rep_data"));
    EXPECT_FALSE(plat_file_exists("Reputations.html"));
    EXPECT_FALSE(vui.unsaved);

    /* A cancelled Save As says why on the debugger output. */
    debug_capture_start();
    box_answer_next(IDCANCEL);
    click(IDC_SAVEAS);
    auto lines = debug_take();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().compare(0, 13, "save dialog: "), 0);
}

TEST_F(VantryWindow, ExitAsksAfterAnAutomaticSave) {
    for (const char *n : {"rep_prefix.html", "rep_infix1.html", "rep_infix2.html", "rep_infix3.html", "rep_postfix.html"})
        put(n, "x");
    start();
    add("Ann", "Ben", "2");
    SendMessageA(vui.main, WM_TIMER, TIMER_SAVE, 0);
    EXPECT_TRUE(plat_file_exists("Reputations.txt"));
    EXPECT_TRUE(plat_file_exists("rep_data"));
    EXPECT_TRUE(plat_file_exists("Reputations.html"));
    EXPECT_EQ(text(IDC_SAVE), "Save");
    EXPECT_TRUE(boxes_take().empty());

    box_answer_next(IDCANCEL);
    click(IDC_EXIT);
    auto seen = boxes_take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "Save before exiting?");
    EXPECT_EQ(seen[0].caption, "");
    EXPECT_EQ(seen[0].style & MB_TYPEMASK, static_cast<UINT>(MB_YESNOCANCEL));
    /* Cancel: everything as it was. */
    EXPECT_TRUE(IsWindow(vui.form));
    EXPECT_EQ(vdb.REPORTS, 1);
    EXPECT_TRUE(vui.unsaved);

    box_answer_next(IDNO);
    click(IDC_EXIT);
    EXPECT_EQ(vui.form, nullptr);
    MSG m;
    EXPECT_TRUE(PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
}

TEST_F(VantryWindow, SaveClearsTheQuestion) {
    start();
    add("Ann", "Ben", "2");
    click(IDC_SAVE);
    EXPECT_EQ(box_texts(), std::vector<std::string>{"can't open prefix html"});
    EXPECT_FALSE(vui.unsaved);
    click(IDC_EXIT);
    EXPECT_TRUE(boxes_take().empty());
    EXPECT_EQ(vui.form, nullptr);
}

/* A save that fails keeps the unsaved flag, and Exit answered Yes asks
   again instead of ending with the reports unwritten. */
TEST_F(VantryWindow, FailedSaveKeepsTheQuestion) {
    start();
    add("Ann", "Ben", "2");
    plat_fault_after(0);
    click(IDC_SAVE);
    EXPECT_EQ(box_texts(), (std::vector<std::string>{"Can't open Reputations.txt for output", "can't open prefix html"}));
    EXPECT_TRUE(vui.unsaved);

    plat_fault_after(0);
    box_answer_next(IDYES);
    box_answer_next(IDOK);
    box_answer_next(IDCANCEL);
    click(IDC_EXIT);
    EXPECT_EQ(box_texts(), (std::vector<std::string>{"Save before exiting?", "Can't open Reputations.txt for output",
                                                     "Save before exiting?"}));
    EXPECT_TRUE(IsWindow(vui.form));
    EXPECT_FALSE(plat_file_exists("Reputations.txt"));

    /* Yes with a save that works ends the program with the file written. */
    box_answer_next(IDYES);
    click(IDC_EXIT);
    EXPECT_EQ(box_texts(), std::vector<std::string>{"Save before exiting?"});
    EXPECT_EQ(vui.form, nullptr);
    EXPECT_TRUE(plat_file_exists("Reputations.txt"));
}

/* A database file that exists but cannot be opened (another program holds
   it) is a database not read: the operator is told, and no save replaces
   it until it reads. */
TEST_F(VantryWindow, DatabaseThatCannotBeOpened) {
    put("Reputations.txt", DB);
    HANDLE lock = CreateFileA("Reputations.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    start();
    CloseHandle(lock);
    auto seen = box_texts();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].find("Reputations.txt exists but could not be opened"), std::string::npos) << seen[0];
    EXPECT_EQ(vdb.REPORTS, 0);

    add("Ann", "Ben", "2");
    SendMessageA(vui.main, WM_TIMER, TIMER_SAVE, 0);
    click(IDC_SAVE);
    seen = box_texts();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0], "Reputations.txt was not read whole; it is not overwritten. Save under another name.");
    std::string now;
    ASSERT_TRUE(plat_read_file("Reputations.txt", now));
    EXPECT_EQ(now, DB);
    EXPECT_TRUE(vui.unsaved); /* the refused save did not count */

    /* Once it can be read, Reload takes it in and saving is allowed again. */
    click(IDC_RELOAD);
    EXPECT_TRUE(boxes_take().empty());
    EXPECT_EQ(vdb.REPORTS, 2);
    SendMessageA(vui.main, WM_TIMER, TIMER_SAVE, 0);
    EXPECT_EQ(box_texts(), std::vector<std::string>{"can't open prefix html"});
}

TEST_F(VantryWindow, Spooling) {
    std::filesystem::create_directory("spool");
    std::string spool_dir = (dir / "spool").string();
    start();
    box_answer_next(IDC_ONOFF, {{IDC_SPOOLDIR, spool_dir}, {IDC_INTERVAL, "5"}});
    box_answer_next(IDOK);
    click(IDC_SPOOLER);
    auto seen = boxes_take();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].caption, "Config Input Report Spooling");
    EXPECT_EQ(seen[1].text, "Bad seconds");
    EXPECT_FALSE(spool.on);
    EXPECT_EQ(text(IDC_SPOOLING), "");

    box_answer_next(IDC_ONOFF, {{IDC_INTERVAL, "6"}});
    click(IDC_SPOOLER);
    EXPECT_EQ(boxes_take().size(), 1u);
    EXPECT_TRUE(spool.on);
    EXPECT_EQ(spool.interval, 6);
    EXPECT_EQ(spool.dir, spool_dir);
    EXPECT_EQ(text(IDC_SPOOLING), "SPOOLING");

    /* The poll saves what it took in (and publishes the page, whose
       pieces are missing here) before the file goes; the status lines
       show it, and what is being typed stays. */
    put("spool/report_1.txt", "Reputation Report Database, V1.0\n{ 1 2 3 4 5 2026 \"w\" \"s\" 1.5 Au-gm OK }\n");
    type(IDC_WITNESS, "typing");
    SendMessageA(vui.main, WM_TIMER, TIMER_POLL, 0);
    EXPECT_EQ(vdb.REPORTS, 1);
    EXPECT_FALSE(plat_file_exists("spool/report_1.txt"));
    std::string saved;
    ASSERT_TRUE(plat_read_file(DB_FILE, saved));
    EXPECT_NE(saved.find("\"w\"\t\"s\"\t1.500000\tAu-gm\tOK }"), std::string::npos) << saved;
    EXPECT_TRUE(plat_file_exists(STATS_FILE));
    EXPECT_EQ(box_texts(), std::vector<std::string>{"can't open prefix html"});
    EXPECT_EQ(text(IDC_REPORTS), "REPORTS: 1");
    EXPECT_EQ(text(IDC_NYMS), "NYMS: 3");
    EXPECT_EQ(text(IDC_WITNESS), "typing");
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(vui.form, IDC_REELS)));
    SendMessageA(vui.main, WM_TIMER, TIMER_REELS, 0);
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(vui.form, IDC_REELS)));

    /* Cancel, by its button or by Escape, changes nothing: the flag and
       the poll's timer stay (KillTimer finds it, and it is set again). */
    for (int cancel : {IDC_SPOOLCANCEL, IDCANCEL}) {
        box_answer_next(cancel);
        click(IDC_SPOOLER);
        EXPECT_TRUE(spool.on);
        EXPECT_EQ(text(IDC_SPOOLING), "SPOOLING");
        EXPECT_TRUE(KillTimer(vui.main, TIMER_POLL)) << "the poll stopped on Cancel " << cancel;
        SetTimer(vui.main, TIMER_POLL, static_cast<UINT>(spool.interval) * 1000u, nullptr);
    }
    /* The Spooler opens over vantry, wherever vantry is. */
    for (POINT at : {POINT{500, 400}, POINT{20, 30}}) {
        SetWindowPos(vui.form, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        RECT main, spooler = {};
        GetWindowRect(vui.form, &main);
        box_answer_act(IDC_SPOOLCANCEL, [&](HWND d) { GetWindowRect(d, &spooler); });
        click(IDC_SPOOLER);
        POINT middle = {(spooler.left + spooler.right) / 2, (spooler.top + spooler.bottom) / 2};
        EXPECT_TRUE(PtInRect(&main, middle)) << "at " << spooler.left << "," << spooler.top;
    }
    box_answer_next(IDC_ONOFF);
    click(IDC_SPOOLER);
    EXPECT_FALSE(spool.on);
    EXPECT_EQ(text(IDC_SPOOLING), "");
    EXPECT_FALSE(KillTimer(vui.main, TIMER_POLL));
}

} // namespace
