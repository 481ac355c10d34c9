/* The Windows-side test harness: debugger-output capture and box answers. */
#include "harness.h"

#include <cstring>
#include <deque>
#include <mutex>

#include "tests/support/fixture.h"

#ifndef DBG_PRINTEXCEPTION_C
#define DBG_PRINTEXCEPTION_C 0x40010006L
#endif

// The vectored handler runs on whichever thread raised the exception, so a worker's trace line can
// arrive while the test thread takes the list; both sides hold this lock.
static std::mutex dbg_lock;
static std::vector<std::string> dbg_lines;
static PVOID dbg_handler;

static LONG CALLBACK dbg_vectored(EXCEPTION_POINTERS *ep) {
    const EXCEPTION_RECORD *er = ep->ExceptionRecord;
    // Exceptions of other kinds pass on to the next handler, and the parameter count is checked
    // before the length and text pointer are read.
    if (er->ExceptionCode != static_cast<DWORD>(DBG_PRINTEXCEPTION_C) || er->NumberParameters < 2)
        return EXCEPTION_CONTINUE_SEARCH;
    size_t len = static_cast<size_t>(er->ExceptionInformation[0]);
    const char *text = reinterpret_cast<const char *>(er->ExceptionInformation[1]);
    // The length counts the closing null: "abc" arrives as 4 and is kept as 3 characters. A length
    // of 0 must not reach the subtraction, where it would wrap round.
    std::string s = text ? std::string(text, len ? len - 1 : 0) : std::string();
    {
        std::lock_guard<std::mutex> g(dbg_lock);
        dbg_lines.push_back(s);
    }
    return EXCEPTION_CONTINUE_EXECUTION;
}

void debug_capture_start() {
    // Registered once however often capture starts; a second handler is never added. The take that
    // follows drops lines left from before.
    if (!dbg_handler) dbg_handler = AddVectoredExceptionHandler(1, dbg_vectored);
    debug_take();
}

std::vector<std::string> debug_take() {
    std::lock_guard<std::mutex> g(dbg_lock);
    std::vector<std::string> out;
    out.swap(dbg_lines);
    return out;
}

// The hook runs on the thread that installed it, so the queue and log have no lock and belong to
// that thread alone. worker_box_answer touches neither.
static HHOOK box_hook;
static std::deque<box_answer> box_answers;
static std::vector<box_seen> box_log;

static std::string text_of(HWND h) {
    char buf[4096];
    int n = GetWindowTextA(h, buf, sizeof buf);
    return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

/* A message box keeps its text in the static control 0xFFFF and its icon
   in 0x14 (1088 under Wine); which buttons it has tells its type. */
static box_seen describe(HWND dlg) {
    box_seen s;
    s.caption = text_of(dlg);
    s.style = 0;
    HWND msg = GetDlgItem(dlg, 0xFFFF);
    if (msg) s.text = text_of(msg);
    bool yes = GetDlgItem(dlg, IDYES) != nullptr, no = GetDlgItem(dlg, IDNO) != nullptr;
    bool cancel = GetDlgItem(dlg, IDCANCEL) != nullptr;
    if (msg) {
        // The three-button test comes first, since a Yes/No/Cancel box would also pass the Yes/No
        // one.
        if (yes && no && cancel) s.style |= MB_YESNOCANCEL;
        else if (yes && no) s.style |= MB_YESNO;
        else if (cancel) s.style |= MB_OKCANCEL;
        /* The system icons are shared, so the handle names the icon. */
        HWND ic = GetDlgItem(dlg, 0x14) ? GetDlgItem(dlg, 0x14) : GetDlgItem(dlg, 1088); /* Windows, Wine */
        HICON icon = ic ? reinterpret_cast<HICON>(SendMessageA(ic, STM_GETICON, 0, 0)) : nullptr;
        const struct {
            LPCSTR id;
            UINT style;
        } icons[] = {{IDI_HAND, MB_ICONERROR}, {IDI_ASTERISK, MB_ICONINFORMATION},
                     {IDI_EXCLAMATION, MB_ICONWARNING}, {IDI_QUESTION, MB_ICONQUESTION}};
        for (auto &i : icons)
            if (icon && icon == LoadIconA(nullptr, i.id)) s.style |= i.style;
    }
    return s;
}

static LRESULT CALLBACK box_cbt(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HCBT_ACTIVATE) {
        HWND h = reinterpret_cast<HWND>(wparam);
        char cls[64] = "";
        GetClassNameA(h, cls, sizeof cls);
        /* A box or modal dialog has no owner or has disabled it; a
           modeless dialog (a program's form) leaves its owner enabled. */
        HWND owner = GetWindow(h, GW_OWNER);
        bool modal = !owner || !IsWindowEnabled(owner);
        if (strcmp(cls, "#32770") == 0 && modal && !GetPropA(h, "tesk_answered")) {
            // Marked before anything else runs: a dialog is activated again when, say, a box above
            // it closes, and without the mark it would use up a second answer.
            SetPropA(h, "tesk_answered", reinterpret_cast<HANDLE>(1));
            box_log.push_back(describe(h));
            box_answer a{IDCANCEL, {}, nullptr};
            if (!box_answers.empty()) {
                // Taken off the queue before `act` runs, so a box that `act` itself opens gets the
                // next answer and not this one again.
                a = box_answers.front();
                box_answers.pop_front();
            }
            for (auto &f : a.fields) SetDlgItemTextA(h, f.first, f.second.c_str());
            if (a.act) a.act(h);
            // Posted, not sent: the hook returns and activation completes before the dialog's own
            // loop handles the press.
            PostMessageA(h, WM_COMMAND, MAKEWPARAM(a.button, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(h, a.button)));
        }
    }
    return CallNextHookEx(box_hook, code, wparam, lparam);
}

/* A box of this process on another thread (a worker's), not yet seen. */
static BOOL CALLBACK find_worker_box(HWND h, LPARAM lp) {
    DWORD pid = 0;
    DWORD tid = GetWindowThreadProcessId(h, &pid);
    char cls[64] = "";
    GetClassNameA(h, cls, sizeof cls);
    if (pid == GetCurrentProcessId() && tid != GetCurrentThreadId() && strcmp(cls, "#32770") == 0 &&
        IsWindowVisible(h) && !GetPropA(h, "tesk_answered")) {
        *reinterpret_cast<HWND *>(lp) = h;
        // Ends the enumeration at the first match, whose handle is left in the caller's variable.
        return FALSE;
    }
    return TRUE;
}

// Up to 10000 tries with a sleep of 1 ms after each, so at least about ten seconds. When it
// returns false, `seen` is left unwritten.
bool worker_box_answer(int button, box_seen *seen) {
    for (int i = 0; i < 10000; i++) {
        // A worker that sends a message to one of this thread's windows blocks until it is
        // handled, so messages are served between looks.
        pump_messages();
        HWND h = nullptr;
        EnumWindows(find_worker_box, reinterpret_cast<LPARAM>(&h));
        if (h) {
            // The box stays up until its thread handles the posted press; the mark keeps a
            // following call from taking it for a new one.
            SetPropA(h, "tesk_answered", reinterpret_cast<HANDLE>(1));
            *seen = describe(h);
            PostMessageA(h, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(h, button)));
            return true;
        }
        Sleep(1);
    }
    return false;
}

void boxes_start() {
    // A repeated start keeps the hook already installed but empties the queue and log, so answers
    // must be queued after it.
    if (!box_hook) box_hook = SetWindowsHookExA(WH_CBT, box_cbt, nullptr, GetCurrentThreadId());
    box_answers.clear();
    box_log.clear();
}

void boxes_stop() {
    // Only the hook goes: unused answers and the log remain for boxes_pending and boxes_take.
    if (box_hook) UnhookWindowsHookEx(box_hook);
    box_hook = nullptr;
}

void box_answer_next(int button, std::vector<std::pair<int, std::string>> fields) {
    box_answers.push_back(box_answer{button, std::move(fields), nullptr});
}

void box_answer_act(int button, std::function<void(HWND dlg)> act) {
    box_answers.push_back(box_answer{button, {}, std::move(act)});
}

std::vector<box_seen> boxes_take() {
    std::vector<box_seen> out;
    out.swap(box_log);
    return out;
}

size_t boxes_pending() { return box_answers.size(); }

void pump_messages() {
    MSG m;
    // Messages posted during dispatch are handled too before this returns. A WM_QUIT is removed
    // like the rest and does not end the loop.
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

void drop_quit_messages() {
    MSG m;
    // The filter admits WM_QUIT alone and leaves other messages queued. One left behind would end
    // the next GetMessage loop on this thread at once.
    while (PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {}
}

void window_test_place::enter(const std::string &prefix) {
    // Saved before the change, for leave() to return to. The working directory belongs to the
    // whole process, so two places cannot be entered at once.
    old_dir = std::filesystem::current_path();
    dir = fresh_test_dir(prefix);
    std::filesystem::current_path(dir);
    boxes_start();
}

void window_test_place::leave() {
    boxes_stop();
    // Goes back before the removal, because Windows does not delete a directory that is a
    // process's current one.
    std::filesystem::current_path(old_dir);
    std::filesystem::remove_all(dir);
}
