/*
 * For the DPI tests: a window's controls checked for clipping (each inside
 * its parent, no text wider or taller than its control, measured with the
 * control's own font), the window kept as a BMP picture, and the program
 * run again at another screen scale (Wine's LogPixels) in a child process
 * that runs the named test cases, with the scale put back afterwards.
 */
#ifndef TESTS_WIN_LAYOUT_H
#define TESTS_WIN_LAYOUT_H

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

/* Lines as one text, for a failure's message. */
inline std::string joined(const std::vector<std::string> &lines) {
    std::string all;
    for (auto &l : lines) all += l + "\n";
    return all;
}

/* The scale a child runs at, 0 in the parent. */
inline int dpi_asked() {
    const char *v = getenv("TESK_DPI");
    return v ? atoi(v) : 0;
}

/* The screen's scale in this process, as a program sees it. */
inline int dpi_now() {
    HDC dc = GetDC(nullptr);
    int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    return dpi;
}

/* Whether a font family is installed. */
inline bool font_installed(const char *family) {
    LOGFONTA lf = {};
    lf.lfCharSet = DEFAULT_CHARSET;
    strncpy(lf.lfFaceName, family, LF_FACESIZE - 1);
    bool found = false;
    HDC dc = GetDC(nullptr);
    EnumFontFamiliesExA(
        dc, &lf, [](const LOGFONTA *, const TEXTMETRICA *, DWORD, LPARAM lp) -> int {
            *reinterpret_cast<bool *>(lp) = true;
            return 0;
        },
        reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, dc);
    return found;
}

inline std::string class_of(HWND w) {
    char c[64] = "";
    GetClassNameA(w, c, sizeof c);
    return c;
}

/* Text a control shows beside a box or a mark of its own. */
inline int mark_room(HWND w) {
    LONG style = GetWindowLongA(w, GWL_STYLE), kind = style & BS_TYPEMASK;
    if (class_of(w) != "Button") return 0;
    if (kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON ||
        kind == BS_3STATE || kind == BS_AUTO3STATE)
        return GetSystemMetrics(SM_CXMENUCHECK) + GetSystemMetrics(SM_CXEDGE) * 2;
    if (kind == BS_GROUPBOX) return GetSystemMetrics(SM_CXEDGE) * 4;
    return GetSystemMetrics(SM_CXEDGE) * 2;
}

/* Whether the control's text is measured: buttons and plain text labels;
   edits, lists and pictures scroll or draw what they hold. */
inline bool shows_fixed_text(HWND w) {
    std::string c = class_of(w);
    if (c == "Button") return true;
    if (c != "Static") return false;
    LONG type = GetWindowLongA(w, GWL_STYLE) & SS_TYPEMASK;
    return type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT || type == SS_LEFTNOWORDWRAP ||
           type == SS_SIMPLE;
}

/* What is clipped in window `top` and its children, one line each. */
inline std::vector<std::string> clipped_controls(HWND top) {
    std::vector<std::string> found;
    struct walk {
        HWND top;
        std::vector<std::string> *found;
    } w = {top, &found};
    EnumChildWindows(
        top,
        [](HWND c, LPARAM lp) -> BOOL {
            walk *w = reinterpret_cast<walk *>(lp);
            if (!IsWindowVisible(c)) return TRUE;
            HWND parent = GetParent(c);
            char text[512] = "";
            GetWindowTextA(c, text, sizeof text);
            std::string name = class_of(c) + " " + std::to_string(GetDlgCtrlID(c)) + " \"" + text + "\"";
            RECT pr, cr;
            GetClientRect(parent, &pr);
            MapWindowPoints(parent, nullptr, reinterpret_cast<POINT *>(&pr), 2);
            GetWindowRect(c, &cr);
            /* Desktop objects lie anywhere on the scrolled desktop; the
               controls inside each must fit it. */
            if (parent != w->top && (cr.left < pr.left || cr.top < pr.top || cr.right > pr.right || cr.bottom > pr.bottom))
                w->found->push_back(name + " lies outside its parent");
            if (!shows_fixed_text(c) || !text[0]) return TRUE;
            HDC dc = GetDC(c);
            HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(c, WM_GETFONT, 0, 0)));
            RECT room;
            GetClientRect(c, &room);
            room.right -= mark_room(c);
            RECT need = room;
            UINT wrap = strchr(text, '\n') || (class_of(c) == "Static" && (GetWindowLongA(c, GWL_STYLE) & SS_TYPEMASK) != SS_LEFTNOWORDWRAP && (GetWindowLongA(c, GWL_STYLE) & SS_TYPEMASK) != SS_SIMPLE)
                            ? DT_WORDBREAK
                            : DT_SINGLELINE;
            DrawTextA(dc, text, -1, &need, DT_CALCRECT | DT_EXPANDTABS | wrap);
            TEXTMETRICA tm;
            GetTextMetricsA(dc, &tm);
            SelectObject(dc, old);
            ReleaseDC(c, dc);
            /* A radio or check mark sized to its mark alone, its label a
               text of its own beside it (checked as any other), shows no
               text of its own. */
            if (mark_room(c) && room.right - room.left < tm.tmAveCharWidth) return TRUE;
            if (need.right - need.left > room.right - room.left || need.bottom - need.top > room.bottom - room.top)
                w->found->push_back(name + " needs " + std::to_string(need.right - need.left) + " x " +
                                    std::to_string(need.bottom - need.top) + ", has " +
                                    std::to_string(room.right - room.left) + " x " +
                                    std::to_string(room.bottom - room.top));
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&w));
    return found;
}

/* The bottom-up 24-bit pixels of a DIB section as a BMP file. */
inline bool bmp_write(const std::string &path, const BITMAPINFOHEADER &h, const void *bits) {
    size_t row = (static_cast<size_t>(h.biWidth) * 3 + 3) & ~static_cast<size_t>(3);
    BITMAPFILEHEADER fh = {};
    fh.bfType = 0x4d42;
    fh.bfOffBits = sizeof fh + sizeof h;
    fh.bfSize = static_cast<DWORD>(fh.bfOffBits + row * h.biHeight);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(&fh), sizeof fh);
    out.write(reinterpret_cast<const char *>(&h), sizeof h);
    out.write(static_cast<const char *>(bits), static_cast<std::streamsize>(row * h.biHeight));
    return out.good();
}

/* A picture of width x height drawn by `draw` into a 24-bit BMP file. */
inline bool dib_shot(int width, int height, const std::string &path, const std::function<void(HDC)> &draw) {
    HDC screen = GetDC(nullptr), mem = CreateCompatibleDC(screen);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    void *bits = nullptr;
    HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, bmp);
    draw(mem);
    GdiFlush();
    bool ok = bmp_write(path, bi.bmiHeader, bits);
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    return ok;
}

/* A rectangle of the screen. */
inline bool rect_shot(const RECT &r, const std::string &path) {
    return dib_shot(r.right - r.left, r.bottom - r.top, path, [&](HDC mem) {
        HDC screen = GetDC(nullptr);
        BitBlt(mem, 0, 0, r.right - r.left, r.bottom - r.top, screen, r.left, r.top, SRCCOPY);
        ReleaseDC(nullptr, screen);
    });
}

/* A window as the screen shows it, painted first. Windows are painted
   into surfaces that reach the screen when the thread next waits for
   messages, so a wait that returns at once comes before the copy. */
inline bool window_shot(HWND w, const std::string &path) {
    RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT);
    GdiFlush();
    RECT r;
    GetWindowRect(w, &r);
    return rect_shot(r, path);
}

/* Where Wine keeps the screen's scale: the user's setting and the
   machine's font configuration. */
struct dpi_key {
    HKEY root;
    const char *path;
};
const dpi_key DPI_KEYS[] = {{HKEY_CURRENT_USER, "Control Panel\\Desktop"},
                            {HKEY_CURRENT_CONFIG, "Software\\Fonts"}};

inline void dpi_set(int dpi) {
    for (const dpi_key &k : DPI_KEYS) {
        DWORD v = static_cast<DWORD>(dpi);
        RegSetKeyValueA(k.root, k.path, "LogPixels", REG_DWORD, &v, sizeof v);
    }
}

/* Runs this program's cases matching filter in a child at each scale;
   the scale is put back to 96 however a child ends. The failures, one
   line each. */
inline std::vector<std::string> run_at_scales(const char *filter, std::initializer_list<int> scales) {
    std::vector<std::string> failed;
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    for (int dpi : scales) {
        dpi_set(dpi);
        SetEnvironmentVariableA("TESK_DPI", std::to_string(dpi).c_str());
        std::string cmd = "\"" + std::string(self) + "\" --gtest_filter=" + filter;
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        DWORD code = 1;
        if (CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            WaitForSingleObject(pi.hProcess, INFINITE);
            GetExitCodeProcess(pi.hProcess, &code);
            CloseHandle(pi.hProcess);
            CloseHandle(pi.hThread);
        }
        SetEnvironmentVariableA("TESK_DPI", nullptr);
        if (code != 0) failed.push_back("at " + std::to_string(dpi) + " DPI the cases " + filter + " failed");
    }
    dpi_set(96);
    return failed;
}

#endif
