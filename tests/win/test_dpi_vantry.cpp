/*
 * vantry's window at 96 and 144 DPI (Wine's LogPixels): no control outside
 * its parent, no text wider or taller than its control, kept as pictures
 * in results/shots. Each scale runs in a child process of this program.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "harness.h"
#include "layout.h"
#include "tests/support/fixture.h"
#include "vantry/shell/shell_win32.h"
#include "vantry/vantry_ids.h"

namespace {

TEST(Dpi, VantryAtEachScale) {
    if (dpi_asked()) GTEST_SKIP() << "a child";
    auto failed = run_at_scales("DpiChild.*", {96, 144});
    EXPECT_TRUE(failed.empty()) << joined(failed);
}

TEST(DpiChild, FormFits) {
    if (!dpi_asked()) GTEST_SKIP() << "run by Dpi.VantryAtEachScale at each scale";
    ASSERT_EQ(dpi_now(), dpi_asked()) << "Wine did not take the scale";
    std::filesystem::create_directories(SHOTS_DIR);
    window_test_place place;
    place.enter("vantry-dpi");
    ASSERT_TRUE(vantry_start(GetModuleHandleA(nullptr)));
    boxes_take();
    SetWindowPos(vui.form, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    pump_messages();
    /* The clock field at a fixed time, so the picture changes only when
       the window does. */
    SetDlgItemTextA(vui.form, IDC_DATETIME, "12:00:00   01/01/2027");
    EXPECT_EQ(joined(clipped_controls(vui.form)), "");
    EXPECT_TRUE(window_shot(vui.form, std::string(SHOTS_DIR) + "/vantry-" + std::to_string(dpi_asked()) + ".bmp"));
    vantry_end();
    drop_quit_messages();
    place.leave();
}

} // namespace
