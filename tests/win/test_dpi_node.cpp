/*
 * The node at 96, 144 and 192 DPI (Wine's LogPixels): its main window with
 * the desktop objects of a first start and its reputation-server dialog,
 * each with no control outside its parent and no text wider or taller than
 * its control, kept as pictures in results/shots; the pick's total and the
 * log window's buttons whole at every size of the window. Each scale runs in a child
 * process of this program, since a process takes the scale at its start.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "harness.h"
#include "layout.h"
#include "node/shell/dialogs_win32.h"
#include "node/shell/drop_win32.h"
#include "node/shell/node_ids.h"
#include "node/shell/shell_win32.h"
#include "node/economy/records.h"
#include "node/desktop/objects.h"
#include "node_fixture.h"
#include "tests/support/fixture.h"

namespace {

TEST(Dpi, NodeAtEachScale) {
    if (dpi_asked()) GTEST_SKIP() << "a child";
    auto failed = run_at_scales("DpiChild.*", {96, 144, 192});
    EXPECT_TRUE(failed.empty()) << joined(failed);
}

TEST(DpiChild, MainWindowAndDialogFit) {
    if (!dpi_asked()) GTEST_SKIP() << "run by Dpi.NodeAtEachScale at each scale";
    ASSERT_EQ(dpi_now(), dpi_asked()) << "Wine did not take the scale";
    /* Wine draws the caption buttons with Marlett; without it they read
       "0 1 r" (scripts/lib.sh puts it into the prefix). */
    EXPECT_TRUE(font_installed("Marlett"));
    std::string at = std::to_string(dpi_asked());
    std::filesystem::create_directories(SHOTS_DIR);
    window_test_place place;
    place.enter("node-dpi");
    ASSERT_TRUE(node_start(GetModuleHandleA(nullptr), SW_SHOWNORMAL)); /* a first start: its boxes are closed */
    settle();
    boxes_take();
    SetWindowPos(nui.main, HWND_TOP, 0, 0, 480 * dpi_asked() / 96, 300 * dpi_asked() / 96, SWP_SHOWWINDOW);
    pump_messages();
    EXPECT_EQ(joined(clipped_controls(nui.main)), "");
    /* The objects' pictures follow the scale of their labels. */
    struct want {
        const char *name;
        pthing *p;
        int width, height;
    } pictures[] = {{"J. Doe", find_nym("J. Doe", PT_MINE), 48, 56}, {"Home", find_locale("Home"), 96, 52},
};
    for (const want &w : pictures) {
        ASSERT_NE(w.p, nullptr) << w.name;
        HWND picture = nullptr;
        for (HWND c = GetWindow(static_cast<HWND>(w.p->hwnd), GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
            if ((GetWindowLongA(c, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP) picture = c;
        ASSERT_NE(picture, nullptr) << w.name;
        BITMAP b = {};
        GetObjectA(reinterpret_cast<HBITMAP>(SendMessageA(picture, STM_GETIMAGE, IMAGE_BITMAP, 0)), sizeof b, &b);
        EXPECT_EQ(b.bmWidth, MulDiv(w.width, dpi_asked(), 96)) << w.name;
        EXPECT_EQ(b.bmHeight, MulDiv(w.height, dpi_asked(), 96)) << w.name;
    }
    EXPECT_TRUE(window_shot(nui.main, std::string(SHOTS_DIR) + "/node-" + at + ".bmp"));

    /* A coin window widened for a long name widens by as much at any scale. */
    pthing *plain = make_coin("Gold", "Eve", 1, 1.0), *wide = make_coin("Twelve chars", "Eve", 2, 1.0);
    RECT a, b;
    GetWindowRect(static_cast<HWND>(plain->hwnd), &a);
    GetWindowRect(static_cast<HWND>(wide->hwnd), &b);
    EXPECT_EQ((b.right - b.left) - (a.right - a.left), MulDiv(24, dpi_asked(), 96));

    char name[NAME_LEN] = "J. Doe", spool[NAME_LEN] = "";
    bool running = false;
    rep_config cfg = {name, spool, &running, 1};
    std::vector<std::string> clipped;
    box_answer_act(IDC_VA_CANCEL, [&](HWND d) {
        ShowWindow(d, SW_SHOW);
        UpdateWindow(d);
        clipped = clipped_controls(d);
        EXPECT_TRUE(window_shot(d, std::string(SHOTS_DIR) + "/node-dialog-" + at + ".bmp"));
    });
    config_rep_server(&cfg);
    EXPECT_EQ(joined(clipped), "");

    node_end();
    drop_quit_messages();
    place.leave();
}

/* The pick's total window holds its whole text; the log window's buttons
   stay whole below its pane, at the bottom edge, whatever its size. */
TEST(DpiChild, TotalAndLogButtonsFit) {
    if (!dpi_asked()) GTEST_SKIP() << "run by Dpi.NodeAtEachScale at each scale";
    window_test_place place;
    place.enter("node-dpi-total");
    ASSERT_TRUE(node_start(GetModuleHandleA(nullptr), SW_SHOWNORMAL));
    settle();
    boxes_take();
    ASSERT_EQ(SendMessageA(nui.main, MSG_SHOW_TOTAL, 0, 0), 1);
    HWND total = FindWindowA("Simplewin", "");
    ASSERT_NE(total, nullptr);
    RECT room;
    GetClientRect(total, &room);
    HDC dc = GetDC(total);
    SIZE need = {};
    GetTextExtentPoint32A(dc, "      0.00", 10, &need);
    ReleaseDC(total, dc);
    EXPECT_GE(room.right, need.cx);
    EXPECT_GE(room.bottom, need.cy);
    cancel_pick();

    open_log_window();
    HWND log = log_window();
    ASSERT_NE(log, nullptr);
    RECT opened;
    GetWindowRect(log, &opened);
    int cx = opened.right - opened.left, cy = opened.bottom - opened.top;
    for (SIZE s : {SIZE{cx, cy - 5}, SIZE{cx + 7, cy + 3}, SIZE{cx * 2, cy * 2}, SIZE{cx, cy / 2 + 60}}) {
        SetWindowPos(log, nullptr, 0, 0, s.cx, s.cy, SWP_NOMOVE | SWP_NOZORDER);
        RECT client, pane;
        GetClientRect(log, &client);
        MapWindowPoints(log, nullptr, reinterpret_cast<POINT *>(&client), 2);
        GetWindowRect(log_edit(), &pane);
        for (int id : {IDC_LOG_DUMP, IDC_LOG_TEST, IDC_LOG_CANCEL}) {
            RECT b;
            GetWindowRect(GetDlgItem(log, id), &b);
            std::string at = std::to_string(s.cx) + " x " + std::to_string(s.cy) + ", button " + std::to_string(id);
            EXPECT_GE(b.top, pane.bottom) << at;
            EXPECT_LE(b.bottom, client.bottom) << at;
            EXPECT_GE(b.bottom, client.bottom - MulDiv(10, dpi_asked(), 96)) << at;
        }
    }
    node_end();
    drop_quit_messages();
    place.leave();
}

} // namespace
