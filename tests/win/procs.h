/*
 * For the tests that run the real programs as processes of their own: a
 * process started in a directory and ended with the test, bounded waits
 * for what another process brings about, its windows found by class and
 * title, vornd.exe come to listen, and the screen kept as a picture.
 */
#ifndef TESTS_WIN_PROCS_H
#define TESTS_WIN_PROCS_H

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/net.h"
#include "tests/support/fixture.h"
#include "tests/win/layout.h"

inline std::string windows_path(std::string p) {
    for (char &c : p)
        if (c == '/') c = '\\';
    return p;
}

/* A port nobody listens on right now. */
inline uint16_t free_port() {
    net_startup();
    net_sock s = net_tcp();
    uint16_t port = 0;
    net_bind(s, "127.0.0.1", 0);
    net_bound_port(s, &port);
    net_close(s);
    return port;
}

struct process {
    PROCESS_INFORMATION pi = {};
    bool start(const std::string &exe, const std::string &args, const std::string &dir, HANDLE out) {
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        if (out) {
            si.dwFlags = STARTF_USESTDHANDLES;
            si.hStdOutput = out;
            si.hStdError = out;
        }
        std::string cmd = "\"" + exe + "\" " + args;
        return CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, out != nullptr, 0, nullptr, dir.c_str(), &si, &pi);
    }
    ~process() {
        if (pi.hProcess) {
            TerminateProcess(pi.hProcess, 1);
            CloseHandle(pi.hProcess);
            CloseHandle(pi.hThread);
        }
    }
};

inline std::string read_text(const std::filesystem::path &p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

/* Every wait here is for the event it needs: a window, a file, a log
   line, a state, a process's end. Its bound is only a safety net against
   a run that would hang: a loaded machine (another build beside the
   tests) may take many times what a quiet one does. */
const int SAFETY_MS = 120000;

/* Waits for a condition another process brings about. */
template <typename F> inline bool wait_for(F done) { return wait_until(done, SAFETY_MS, 50); }

/* Waits for a process to end (closed, or terminated). */
inline bool ended(const process &p) { return WaitForSingleObject(p.pi.hProcess, SAFETY_MS) == WAIT_OBJECT_0; }

/* A top-level window of process pid with this class and title. */
inline HWND window_of(DWORD pid, const char *cls, const char *title) {
    struct find {
        DWORD pid;
        const char *cls, *title;
        HWND found;
    } f = {pid, cls, title, nullptr};
    EnumWindows(
        [](HWND w, LPARAM lp) -> BOOL {
            find *f = reinterpret_cast<find *>(lp);
            DWORD owner = 0;
            GetWindowThreadProcessId(w, &owner);
            char c[64] = "", t[128] = "";
            GetClassNameA(w, c, sizeof c);
            GetWindowTextA(w, t, sizeof t);
            if (owner == f->pid && !strcmp(c, f->cls) && !strcmp(t, f->title)) f->found = w;
            return f->found == nullptr;
        },
        reinterpret_cast<LPARAM>(&f));
    return f.found;
}

/* vornd.exe (exe) on port in dir, its output in log_name there; false unless
   it came to listen. */
inline bool start_vornd(process &vornd, const std::filesystem::path &dir, uint16_t port, const char *log_name,
                        HANDLE *log, const std::string &exe) {
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    *log = CreateFileA((dir / log_name).string().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    /* A failure says which step failed, for a run that cannot be repeated. */
    if (*log == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "start_vornd: cannot make %s (error %lu)\n", log_name, GetLastError());
        return false;
    }
    if (!vornd.start(windows_path(exe), "--port " + std::to_string(port), dir.string(), *log)) {
        fprintf(stderr, "start_vornd: cannot start %s (error %lu)\n", exe.c_str(), GetLastError());
        return false;
    }
    if (wait_for([&] { return read_text(dir / log_name).find("listening") != std::string::npos; })) return true;
    DWORD code = 0;
    GetExitCodeProcess(vornd.pi.hProcess, &code);
    fprintf(stderr, "start_vornd: not listening on port %u (exit code %lu, %lu while running)\n",
            static_cast<unsigned>(port), code, static_cast<unsigned long>(STILL_ACTIVE));
    return false;
}

/* Runs a program to its end; its exit code, or -1. */
inline int run_to_end(const std::string &exe, const std::string &args, const std::filesystem::path &dir) {
    process p;
    if (!p.start(windows_path(exe), args, dir.string(), nullptr)) return -1;
    if (!ended(p)) return -1;
    DWORD code = 1;
    GetExitCodeProcess(p.pi.hProcess, &code);
    return static_cast<int>(code);
}

/* The whole screen into a 24-bit BMP file (the README's picture). */
inline bool screenshot(const std::string &path) {
    RECT r = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return rect_shot(r, path);
}

#endif
