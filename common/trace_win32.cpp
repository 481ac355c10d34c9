/*
 * The Windows half of tracing: lines go to OutputDebugStringA, the last
 * error is worded by the system, and trace_winmsg turns one window message
 * into one line.
 */
#include "trace_win32.h"

#include <cstdint>

// Turns system errors and window messages into single trace lines. trace_winmsg fetches the
// window's text, picks a formatter by message number and sends the finished line to trace_output.
// Small helpers word the numeric codes, and the line_ functions read what lParam points to or
// names. Those functions are not told the size of the line buffer: they take it to be
// TRACE_BUFSIZE bytes, so a caller must provide that much.
void trace_output(const char *line) { OutputDebugStringA(line); }

void trace_last_error(const char *text) {
    // Read before anything else, because a later system call may replace the thread's last error.
    DWORD err = GetLastError();
    char *sys = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
    // through the buffer argument, which is why the address of sys is passed under a cast. Inserts
    // are ignored because no arguments are supplied for them. On failure sys stays null and only
    // the caller's text and the colon are printed.
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, err, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                   reinterpret_cast<char *>(&sys), 0, nullptr);
    char buf[TRACE_BUFSIZE];
    trace_format(buf, sizeof buf, "%s: %s", text ? text : "", sys ? sys : "");
    // The text has been copied into buf, so the system's buffer can go back before the line is
    // written.
    if (sys) LocalFree(sys);
    trace_str(buf);
}

// Words the wParam of WM_SIZE: 0 to 4 are SIZE_RESTORED, SIZE_MINIMIZED, SIZE_MAXIMIZED,
// SIZE_MAXSHOW and SIZE_MAXHIDE.
static const char *size_reason(WPARAM w) {
    switch (w) {
    case 0: return "the window has been resized";
    case 1: return "the window has been minimized";
    case 2: return "the window has been maximized";
    case 3: return "some other window has been restored to its former size";
    case 4: return "some other window has been maximized";
    default: return "unknown";
    }
}

// Words the lParam of WM_SHOWWINDOW. Zero, which means that ShowWindow was called directly, has no
// case and comes out as "unknown".
static const char *show_reason(LPARAM l) {
    switch (l) {
    case 1: return "the window's owner window is being minimized";
    case 2: return "the window is being covered by another window that has been maximized";
    case 3: return "the window's owner window is being restored";
    case 4: return "a maximize window was restored or minimized";
    default: return "unknown";
    }
}

// Words the WMSZ_ edge codes of WM_SIZING. The result is never null, and line_rect depends on that
// to tell a sizing line from a moving one.
static const char *sizing_edge(WPARAM w) {
    switch (w) {
    case 1: return "left";
    case 2: return "right";
    case 3: return "top";
    case 4: return "top left";
    case 5: return "top right";
    case 6: return "bottom";
    case 7: return "bottom left";
    case 8: return "bottom right";
    default: return "unknown";
    }
}

// Takes the low 16 bits without sign extension; hi16 takes the next 16. A size packed as
// 0x01E00280 gives 640 here and 480 there.
static int lo16(uintptr_t v) { return static_cast<int>(v & 0xFFFF); }
static int hi16(uintptr_t v) { return static_cast<int>((v >> 16) & 0xFFFF); }
// Widens handles and parameters to the type %llX expects, whether pointers have 32 or 64 bits.
static unsigned long long hexval(uintptr_t v) { return static_cast<unsigned long long>(v); }

static void window_text(HWND hwnd, char *buf, int size) {
    buf[0] = '\0';
    // Zero means either an empty title or a failure; both leave an empty string, so callers can
    // print the buffer without a check.
    if (GetWindowTextA(hwnd, buf, size) <= 0) buf[0] = '\0';
}

/* The class of a creation record may be an atom rather than a name. */
static void class_text(LPCSTR cls, char *buf, size_t size) {
    // An atom travels as a pointer whose value fits in 16 bits and must not be followed as a
    // string. Atom 0xC01A is printed as #49178.
    if (!cls) trace_format(buf, size, "%s", "");
    else if (IS_INTRESOURCE(cls))
        trace_format(buf, size, "#%u", static_cast<unsigned>(reinterpret_cast<uintptr_t>(cls)));
    else trace_format(buf, size, "%s", cls);
}

static void line_create(char *line, const char *name, LPARAM lparam) {
    const CREATESTRUCTA *cs = reinterpret_cast<const CREATESTRUCTA *>(lparam);
    char parent[TRACE_BUFSIZE];
    char cls[TRACE_BUFSIZE];
    if (!cs) {
        trace_format(line, TRACE_BUFSIZE, "WM_CREATE: name  parent %s X 0 Y 0 WIDE 0 HI 0 class \n", name);
        return;
    }
    // A window created without a parent shows its own title in the parent field.
    if (cs->hwndParent) window_text(cs->hwndParent, parent, sizeof parent);
    else trace_format(parent, sizeof parent, "%s", name);
    class_text(cs->lpszClass, cls, sizeof cls);
    // The name too may be null or a small number in place of a pointer; either is printed as
    // empty.
    const char *wname = (cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) ? cs->lpszName : "";
    trace_format(line, TRACE_BUFSIZE,
                 "WM_CREATE: name %s parent %s X %d Y %d WIDE %d HI %d class %s\n",
                 wname, parent, cs->x, cs->y, cs->cx, cs->cy, cls);
}

static void line_activate(char *line, const char *name, WPARAM w, LPARAM l) {
    char other[TRACE_BUFSIZE];
    HWND h = reinterpret_cast<HWND>(l);
    // lParam names the other window in the change and may be null, in which case this window's own
    // title is used.
    if (h) window_text(h, other, sizeof other);
    else trace_format(other, sizeof other, "%s", name);
    // The low word tells how the activation came about (0 WA_INACTIVE, 1 WA_ACTIVE, 2
    // WA_CLICKACTIVE), so for these values just one of the three phrases is filled. The high word
    // is nonzero for a minimized window.
    int how = lo16(w);
    trace_format(line, TRACE_BUFSIZE, "WM_ACTIVATE: %s window %s %s %s%s\n",
                 hi16(w) ? "minimized" : "maximized", other,
                 how == 2 ? "activated by mouse" : "",
                 how == 1 ? "activated by nonmouse event" : "",
                 how == 0 ? "deactivated" : "");
}

static void line_winpos(char *line, const char *label, const char *when, const char *name, LPARAM l) {
    const WINDOWPOS *wp = reinterpret_cast<const WINDOWPOS *>(l);
    if (!wp) {
        trace_format(line, TRACE_BUFSIZE, "%s: window %s\n", label, name);
        return;
    }
    // hwndInsertAfter can hold a special value such as HWND_TOPMOST instead of a real window, so
    // it is printed as a number and not looked up.
    trace_format(line, TRACE_BUFSIZE,
                 "%s: window %s %s changing position to: after 0x%llX X %d Y %d CX %d CY %d flags 0x%X\n",
                 label, name, when,
                 hexval(reinterpret_cast<uintptr_t>(wp->hwndInsertAfter)), wp->x, wp->y, wp->cx,
                 wp->cy, wp->flags);
}

// A non-null edge selects the WM_SIZING wording and leaves fmt_label unused; a null edge selects
// the general one. A null rectangle is printed as zeros.
static void line_rect(char *line, const char *fmt_label, const char *name, const char *edge, LPARAM l) {
    const RECT *r = reinterpret_cast<const RECT *>(l);
    RECT zero = {0, 0, 0, 0};
    if (!r) r = &zero;
    if (edge)
        trace_format(line, TRACE_BUFSIZE,
                     "WM_SIZING: window %s is being resized from the %s to  TOP %d LEFT %d BOTTOM %d RIGHT %d\n",
                     name, edge, static_cast<int>(r->top), static_cast<int>(r->left),
                     static_cast<int>(r->bottom), static_cast<int>(r->right));
    else
        trace_format(line, TRACE_BUFSIZE, "%s: window %s TOP %d LEFT %d, BOTTOM %d RIGHT %d\n", fmt_label,
                     name, static_cast<int>(r->top), static_cast<int>(r->left),
                     static_cast<int>(r->bottom), static_cast<int>(r->right));
}

// Each case, the default included, must fill line, because it is sent after the switch without a
// check. The title buffer is as large as the line buffer, so a long title can push out the fields
// after it; trace_format then still ends the line with a newline.
void trace_winmsg(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    char name[TRACE_BUFSIZE];
    char line[TRACE_BUFSIZE];
    /* Fetching the text would send WM_GETTEXT again. */
    if (msg == WM_GETTEXT) trace_format(name, sizeof name, "%s", "Unknown");
    else window_text(hwnd, name, sizeof name);

    uintptr_t l = static_cast<uintptr_t>(lparam);
    switch (msg) {
    case WM_CREATE: line_create(line, name, lparam); break;
    case WM_DESTROY: trace_format(line, sizeof line, "WM_DESTROY: window %s\n", name); break;
    case WM_MOVE: trace_format(line, sizeof line, "WM_MOVE: window %s X %d Y %d\n", name, lo16(l), hi16(l)); break;
    case WM_SIZE:
        trace_format(line, sizeof line, "WM_SIZE: resize window %s to wide %d high %d because %s\n", name,
                     lo16(l), hi16(l), size_reason(wparam));
        break;
    case WM_ACTIVATE: line_activate(line, name, wparam, lparam); break;
    case WM_PAINT: trace_format(line, sizeof line, "WM_PAINT: window %s\n", name); break;
    case WM_CLOSE: trace_format(line, sizeof line, "WM_CLOSE: window %s\n", name); break;
    case WM_QUERYOPEN: trace_format(line, sizeof line, "WM_QUERYOPEN: window %s\n", name); break;
    case WM_SHOWWINDOW:
        trace_format(line, sizeof line, "WM_SHOWWINDOW: %s window %s because %s\n", wparam ? "showing" : "hiding",
                     name, show_reason(lparam));
        break;
    case WM_WINDOWPOSCHANGING: line_winpos(line, "WM_WINDOWPOSCHANGING", "before", name, lparam); break;
    case WM_WINDOWPOSCHANGED: line_winpos(line, "WM_WINDOWPOSCHANGED", "after", name, lparam); break;
    case WM_SIZING: line_rect(line, "WM_SIZING", name, sizing_edge(wparam), lparam); break;
    case WM_MOVING: line_rect(line, "WM_MOVING", name, nullptr, lparam); break;
    default:
        trace_format(line, sizeof line, "MISC window message %u: hWnd 0x%llX wParam 0x%llX lParam 0x%llX\n", msg,
                     hexval(reinterpret_cast<uintptr_t>(hwnd)), hexval(static_cast<uintptr_t>(wparam)), hexval(l));
        break;
    }
    trace_output(line);
}
