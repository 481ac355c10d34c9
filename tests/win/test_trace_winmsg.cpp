/*
 * trace_winmsg on real windows under Wine: lines are read back from the
 * debugger output, messages come from real window creation where the
 * system makes them and are sent by hand for the word tables.
 */
#include <gtest/gtest.h>

#include "common/trace_win32.h"
#include "harness.h"

namespace {

// Counts WM_GETTEXT messages that reach the window procedure. Reading the title of a window in the
// same process sends that message, so the count shows whether a trace call asked for the text.
int gettext_seen;
// Off by default so fixture windows are created untraced. TearDown clears it, which keeps one
// test's setting out of the next.
bool trace_create;

LRESULT CALLBACK traced_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_GETTEXT) gettext_seen++;
    // Tracing happens inside the real creation, while the CREATESTRUCT behind lParam is still
    // valid.
    if (m == WM_CREATE && trace_create) trace_winmsg(h, m, w, l);
    return DefWindowProcA(h, m, w, l);
}

const char *traced_class() {
    static bool done;
    // A class name can be registered only once per module, so later calls just return the name.
    if (!done) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = traced_proc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "TraceTest";
        RegisterClassA(&wc);
        done = true;
    }
    return "TraceTest";
}

// A parent turns the window into a visible child. The fixed position and size are the X, Y, WIDE
// and HI values expected in the WM_CREATE lines.
HWND make_window(const char *title, HWND parent = nullptr) {
    DWORD style = parent ? WS_CHILD | WS_VISIBLE : WS_OVERLAPPEDWINDOW;
    return CreateWindowExA(0, traced_class(), title, style, 10, 20, 300, 200, parent, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
}

std::string one_line() {
    auto lines = debug_take();
    // EXPECT is used because ASSERT cannot return from a function with a result. The empty case is
    // then handled separately, as back() on an empty vector is undefined.
    EXPECT_EQ(lines.size(), 1u);
    return lines.empty() ? std::string() : lines.back();
}

class WinMsg : public ::testing::Test {
protected:
    HWND w = nullptr;
    void SetUp() override {
        debug_capture_start();
        w = make_window("Main Win");
        ASSERT_NE(w, nullptr);
        // Drops anything logged during creation, so one_line counts only what the test itself
        // causes.
        debug_take();
    }
    void TearDown() override {
        trace_create = false;
        DestroyWindow(w);
    }
    // Calls the tracer directly instead of sending the message. Made-up parameters never reach
    // DefWindowProcA, and tracing WM_CLOSE or WM_DESTROY leaves the window alive.
    std::string trace(UINT m, WPARAM wp, LPARAM lp) {
        trace_winmsg(w, m, wp, lp);
        return one_line();
    }
};

TEST_F(WinMsg, CreateOfTopLevelNamesItselfAsParent) {
    trace_create = true;
    HWND t = make_window("Lonely Top");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(one_line(), "WM_CREATE: name Lonely Top parent Lonely Top X 10 Y 20 WIDE 300 HI 200 class TraceTest\n");
    make_window("Kid", t);
    EXPECT_EQ(one_line(), "WM_CREATE: name Kid parent Lonely Top X 10 Y 20 WIDE 300 HI 200 class TraceTest\n");
    // Destroying the parent also destroys the child "Kid".
    DestroyWindow(t);
}

// Fetching the title while tracing WM_GETTEXT would send another WM_GETTEXT, which would recurse
// in a window procedure that traces all its messages.
TEST_F(WinMsg, GetTextDoesNotAskTheWindow) {
    gettext_seen = 0;
    char buf[8];
    std::string line = trace(WM_GETTEXT, sizeof buf, reinterpret_cast<LPARAM>(buf));
    EXPECT_EQ(gettext_seen, 0);
    char want[200];
    // 13 is WM_GETTEXT in decimal, and 0x8 is the size of buf. Handles and pointers are widened
    // through uintptr_t to match %llX on both 32-bit and 64-bit builds.
    snprintf(want, sizeof want, "MISC window message 13: hWnd 0x%llX wParam 0x8 lParam 0x%llX\n",
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(w)),
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(buf)));
    EXPECT_EQ(line, want);
    /* Any other message does read the window's text. */
    trace(WM_PAINT, 0, 0);
    EXPECT_EQ(gettext_seen, 1);
}

TEST_F(WinMsg, SizeReasons) {
    // The index is the wParam: 0 to 4 are the defined size reasons, 5 to 7 lie past them.
    const char *reasons[] = {"the window has been resized", "the window has been minimized",
                             "the window has been maximized",
                             "some other window has been restored to its former size",
                             "some other window has been maximized", "unknown", "unknown", "unknown"};
    for (int i = 0; i < 8; i++) {
        std::string want = std::string("WM_SIZE: resize window Main Win to wide 640 high 480 because ") + reasons[i] + "\n";
        EXPECT_EQ(trace(WM_SIZE, i, MAKELPARAM(640, 480)), want) << i;
    }
    // 65535 fills the low word and would print as -1 if it were read as a signed 16-bit value.
    EXPECT_EQ(trace(WM_SIZE, 0, MAKELPARAM(65535, 1)),
              "WM_SIZE: resize window Main Win to wide 65535 high 1 because the window has been resized\n");
}

TEST_F(WinMsg, ActivateWords) {
    HWND other = make_window("Other One");
    EXPECT_EQ(trace(WM_ACTIVATE, 1, 0), "WM_ACTIVATE: maximized window Main Win  activated by nonmouse event\n");
    EXPECT_EQ(trace(WM_ACTIVATE, 2, 0), "WM_ACTIVATE: maximized window Main Win activated by mouse \n");
    // The low word 0 means deactivated and the nonzero high word means minimized. Here the line
    // names the window passed in lParam, not the one receiving the message.
    EXPECT_EQ(trace(WM_ACTIVATE, MAKEWPARAM(0, 1), reinterpret_cast<LPARAM>(other)),
              "WM_ACTIVATE: minimized window Other One  deactivated\n");
    EXPECT_EQ(trace(WM_ACTIVATE, 3, 0), "WM_ACTIVATE: maximized window Main Win  \n");
    DestroyWindow(other);
}

TEST_F(WinMsg, SizingEdgesAndRectangles) {
    const char *edges[] = {"unknown", "left", "right", "top", "top left", "top right",
                           "bottom", "bottom left", "bottom right", "unknown"};
    // Four different values expose any swapped field, since the line prints top before left and
    // bottom before right.
    RECT r = {1, 2, 3, 4}; /* left top right bottom */
    for (int i = 0; i < 10; i++) {
        std::string want = std::string("WM_SIZING: window Main Win is being resized from the ") + edges[i] +
                           " to  TOP 2 LEFT 1 BOTTOM 4 RIGHT 3\n";
        EXPECT_EQ(trace(WM_SIZING, i, reinterpret_cast<LPARAM>(&r)), want) << i;
    }
    EXPECT_EQ(trace(WM_MOVING, 0, reinterpret_cast<LPARAM>(&r)), "WM_MOVING: window Main Win TOP 2 LEFT 1, BOTTOM 4 RIGHT 3\n");
}

TEST_F(WinMsg, PlainLines) {
    EXPECT_EQ(trace(WM_DESTROY, 0, 0), "WM_DESTROY: window Main Win\n");
    EXPECT_EQ(trace(WM_MOVE, 0, MAKELPARAM(5, 7)), "WM_MOVE: window Main Win X 5 Y 7\n");
    EXPECT_EQ(trace(WM_PAINT, 0, 0), "WM_PAINT: window Main Win\n");
    EXPECT_EQ(trace(WM_CLOSE, 0, 0), "WM_CLOSE: window Main Win\n");
    EXPECT_EQ(trace(WM_QUERYOPEN, 0, 0), "WM_QUERYOPEN: window Main Win\n");
    EXPECT_EQ(trace(WM_SHOWWINDOW, 1, 3), "WM_SHOWWINDOW: showing window Main Win because the window's owner window is being restored\n");
    EXPECT_EQ(trace(WM_SHOWWINDOW, 0, 9), "WM_SHOWWINDOW: hiding window Main Win because unknown\n");
    WINDOWPOS wp = {};
    // An invented handle is enough because only its numeric value is expected in the output.
    wp.hwndInsertAfter = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1A));
    wp.x = 3; wp.y = 4; wp.cx = 50; wp.cy = 60; wp.flags = 0x14;
    EXPECT_EQ(trace(WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp)),
              "WM_WINDOWPOSCHANGING: window Main Win before changing position to: after 0x1A X 3 Y 4 CX 50 CY 60 flags 0x14\n");
    EXPECT_EQ(trace(WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp)),
              "WM_WINDOWPOSCHANGED: window Main Win after changing position to: after 0x1A X 3 Y 4 CX 50 CY 60 flags 0x14\n");
}

/* A title longer than the line buffer makes a cut line, never an overflow. */
TEST_F(WinMsg, LongTitleIsCut) {
    std::string title(3000, 'T');
    SetWindowTextA(w, title.c_str());
    std::string line = trace(WM_PAINT, 0, 0);
    // One byte of the buffer goes to the terminating null, and the cut line must still end in a
    // newline.
    EXPECT_EQ(line.size(), trace_bufsize - 1);
    EXPECT_EQ(line.back(), '\n');
    // 25 characters cover the 17 of "WM_PAINT: window " plus eight of the title.
    EXPECT_EQ(line.compare(0, 25, "WM_PAINT: window TTTTTTTT"), 0);
}

TEST(TraceFamily, GoesToDebuggerOutput) {
    debug_capture_start();
    trace_str_int("grow", 24);
    // Set immediately before the trace, since other API calls in between could overwrite the
    // thread's last error.
    SetLastError(ERROR_FILE_NOT_FOUND);
    trace_last_error("save dialog");
    auto lines = debug_take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "grow 24\n");
    EXPECT_EQ(lines[1].compare(0, 13, "save dialog: "), 0);
    // The system's message text varies with language, so only its presence is checked: 13 prefix
    // characters and the newline make 14, hence more than 15 means at least two characters of
    // text.
    EXPECT_GT(lines[1].size(), 15u);
    EXPECT_EQ(lines[1].back(), '\n');
}

/* The box answerer itself: the real MessageBox comes up, is seen and answered. */
TEST(Harness, AnswersAMessageBox) {
    boxes_start();
    // The answer must be queued first, because MessageBoxA blocks until the box is closed.
    box_answer_next(IDNO);
    int r = MessageBoxA(nullptr, "Save before exiting?", "", MB_YESNOCANCEL | MB_ICONWARNING);
    EXPECT_EQ(r, IDNO);
    auto seen = boxes_take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "Save before exiting?");
    // The mask removes the icon bits, leaving just the button set to compare.
    EXPECT_EQ(seen[0].style & MB_TYPEMASK, static_cast<UINT>(MB_YESNOCANCEL));
    boxes_stop();
}

} // namespace
