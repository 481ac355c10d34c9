/*
 * A locale at the server's bounds with the windows made, under Wine: Home
 * holds 5,000 coins and 999 nyms besides the user's (long names). The
 * node's start-up search sees it (every record made, as a window of its
 * own, hidden); then the node enters it and the Presence window shows
 * every record. Then, without any of the node's code, the bare windows
 * such a Presence window needs: made hidden from the node's own dialog
 * templates (untimed, as the start-up search makes them), then, timed,
 * reparented into a window of 300 by 300, moved to where the node put
 * each record and shown, in slices of 40 ms with the window's painting
 * between, as the node does; in a process and a Wine server of their
 * own (`bench_crowd bare`, which scripts/bench runs after `bench_crowd
 * node`), since a Wine server that has held the node's crowd does not
 * take a second one. The enter at most 1.25 times the bare windows' time. Throughout
 * the node's part, a probe thread asks the main window every 20 ms and
 * keeps the longest wait for its answer (limit 1 s). Printed beside them:
 * the peak working set. Exits non-zero when a limit is missed.
 */
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "node/economy/records.h"
#include "node/economy/pthing.h"
#include "node/mail/mail.h"
#include "node/shell/node_ids.h"
#include "node/shell/presence_win32.h"
#include "node/shell/shell_win32.h"
#include "node/desktop/desktop.h"
#include "node/ops/ops.h"
#include "tests/win/node_fixture.h"

namespace {

const int COINS = static_cast<int>(VORND_MAX_COINS), NYMS = static_cast<int>(VORND_MAX_PRESENT) - 1;

vornd_state crowded_home() {
    vornd_state st;
    vlocale &home = vornd_put_locale(st, "Home", "");
    for (int i = 0; i < NYMS; i++) {
        char name[96];
        snprintf(name, sizeof name, "A participant of the crowded Home, number %06d", i);
        home.present.push_back(name);
    }
    for (int i = 0; i < COINS; i++)
        vornd_put_coin(st, home, {"A denomination with a fairly long name", "An issuer somewhere else", i, 1.25});
    return st;
}

/* Every record of Home shown in its Presence window. */
bool filled(locale_rec *home) {
    if (!home->thing || !(home->thing->flags & PT_PRESENT)) return false;
    if (list_count(home->coins) < COINS || list_count(home->present) < NYMS) return false;
    HWND w = static_cast<HWND>(home->thing->hwnd);
    bool all = true;
    auto shown = [&](const pthing *t) {
        HWND h = static_cast<HWND>(t->hwnd);
        if (GetParent(h) != w || !IsWindowVisible(h)) all = false;
    };
    llist_each(home->coins, [&](void *d) { shown(static_cast<coin_rec *>(d)->thing); });
    llist_each(home->present, [&](void *d) { shown(static_cast<nym_rec *>(d)->thing); });
    return all;
}

struct probe {
    std::atomic<bool> stop{false};
    std::atomic<long> worst_ms{0};
    std::thread t;
    void start(HWND main) {
        t = std::thread([this, main] {
            while (!stop) {
                auto a = std::chrono::steady_clock::now();
                DWORD_PTR r;
                SendMessageTimeoutA(main, WM_NULL, 0, 0, SMTO_NORMAL, 60000, &r);
                long ms = static_cast<long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - a).count());
                if (ms > worst_ms) worst_ms = ms;
                Sleep(20);
            }
            ended = true;
        });
    }
    std::atomic<bool> ended{false};
    /* The probe's last question is answered before it ends: the window
       goes on taking messages until then. */
    void end() {
        stop = true;
        while (!ended) {
            MSG m;
            while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        }
        t.join();
    }
};

/* Runs the window until the node has nothing left to do: no operation,
   no content list being added, no Presence window being filled. */
double run_until_idle() {
    auto t0 = std::chrono::steady_clock::now();
    while (ops_running() > 0 || mail_busy() || presence_filling()) {
        if (std::chrono::steady_clock::now() - t0 > std::chrono::minutes(30)) break;
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

/* ---- The bare windows ------------------------------------------------------------ */

INT_PTR CALLBACK bare_dlg_proc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

/* A record's window as the node makes it: from its template, a child of
   main, hidden before anything paints it, its name set. */
HWND bare_record(HINSTANCE inst, const char *tmpl, HWND main, const char *name) {
    HWND w = CreateDialogParamA(inst, tmpl, main, bare_dlg_proc, 0);
    if (!w) return nullptr;
    LONG style = GetWindowLongA(w, GWL_STYLE);
    if (style & WS_POPUP) {
        SetWindowLongA(w, GWL_STYLE, (style & ~WS_POPUP) | WS_CHILD);
        SetParent(w, main);
    }
    ShowWindow(w, SW_HIDE);
    bool coin = tmpl[0] == 'C';
    SetDlgItemTextA(w, coin ? IDC_COIN_DENOM : IDC_NYM_NAME, name);
    if (coin) SetDlgItemTextA(w, IDC_COIN_AMOUNT, "1.250");
    size_t n = strlen(name);
    if (coin && n > 8) { /* as wide as the node makes a coin of a long name (at 96 DPI) */
        int e = static_cast<int>(n) - 8;
        RECT r;
        GetWindowRect(w, &r);
        SetWindowPos(w, nullptr, 0, 0, r.right - r.left + 6 * e, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
        SetWindowPos(GetDlgItem(w, IDC_COIN_DENOM), nullptr, 0, 0, 5 * e + 47, 12, SWP_NOZORDER);
        SetWindowPos(GetDlgItem(w, IDC_COIN_AMOUNT), nullptr, 0, 50, 5 * e + 47, 12, SWP_NOZORDER);
    }
    return w;
}

void pump() {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

/* Where the node put each record in its Presence window: coins, then
   nyms, one "x y" a line. */
bool write_places(locale_rec *home, const std::string &path) {
    FILE *f = fopen(path.c_str(), "w");
    if (!f) return false;
    auto put = [f](const pthing *t) { fprintf(f, "%d %d\n", static_cast<int>(t->x), static_cast<int>(t->y)); };
    llist_each(home->coins, [&](void *d) { put(static_cast<coin_rec *>(d)->thing); });
    llist_each(home->present, [&](void *d) { put(static_cast<nym_rec *>(d)->thing); });
    return fclose(f) == 0;
}

/* The seconds the bare windows of the crowd take to be reparented into a
   window of 300 by 300, moved to where the node put its records and
   shown, 40 ms at a time with the window's messages (its painting)
   between, as the node fills a Presence window. */
double bare_windows(HINSTANCE inst, const char *places) {
    std::vector<POINT> at;
    if (FILE *f = fopen(places, "r")) {
        int x, y;
        while (fscanf(f, "%d %d", &x, &y) == 2) at.push_back({x, y});
        fclose(f);
    }
    if (at.size() < static_cast<size_t>(COINS + NYMS)) return 0;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = inst;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = "BareWindow";
    RegisterClassA(&wc);
    DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_VISIBLE;
    HWND main = CreateWindowA("BareWindow", "bare main", style, 0, 0, 640, 480, nullptr, nullptr, inst, nullptr);
    std::vector<HWND> records;
    for (int i = 0; i < COINS; i++) records.push_back(bare_record(inst, "COIN", main, "A denomination with a fairly long name"));
    for (int i = 0; i < NYMS; i++) {
        char name[96];
        snprintf(name, sizeof name, "A participant of the crowded Home, number %06d", i);
        records.push_back(bare_record(inst, "IDENTITY", main, name));
    }
    pump();
    auto t0 = std::chrono::steady_clock::now();
    HWND presence = CreateWindowA("BareWindow", "bare Home", style, 300, 100, 300, 300, main, nullptr, inst, nullptr);
    size_t next = 0;
    while (next < records.size()) {
        DWORD until = GetTickCount() + 40;
        for (; next < records.size() && static_cast<LONG>(until - GetTickCount()) > 0; next++) {
            SetParent(records[next], presence);
            SetWindowPos(records[next], HWND_TOP, at[next].x, at[next].y, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
        }
        pump();
    }
    UpdateWindow(presence);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    DestroyWindow(presence);
    DestroyWindow(main);
    pump();
    return took;
}

} // namespace

/* The node's part: the start-up search and the enter, the records'
   places written to `places` and its figures to `places`.enter
   ("<seconds> <peak MB> <page faults> <ok>") for the bare part. */
int node_part(const std::string &places) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / "bench-crowd";
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::current_path(dir);
    local_vornd server;
    vornd_state home_state = crowded_home();
    if (!server.start(&home_state) || !write_data_file_for_server(dir, server.port())) return 2;

    /* The start-up search sees the crowded Home first: every record made. */
    auto t0 = std::chrono::steady_clock::now();
    if (!node_start(GetModuleHandleA(nullptr), SW_SHOWNORMAL)) return 2;
    probe p;
    p.start(nui.main);
    run_until_idle();
    double seen = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    long worst_seen = p.worst_ms.exchange(0);
    locale_rec *home = static_cast<locale_rec *>(find_locale("Home")->data);

    op_request req = {};
    req.locale = home;
    start_op(enter_locale_op, req);
    double took = run_until_idle();
    p.end();
    bool ok_fill = filled(home) && write_places(home, places);

    PROCESS_MEMORY_COUNTERS pmc = {};
    pmc.cb = sizeof pmc;
    GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc);
    printf("start-up search of a Home of %d coins and %d nyms (every window made): %.1f s; the window answered "
           "within %ld ms at worst (limit 1000 ms)\n",
           COINS, NYMS, seen, worst_seen);
    printf("the window answered within %ld ms at worst while the Presence window filled (limit 1000 ms)\n",
           p.worst_ms.load());
    bool ok = ok_fill && p.worst_ms <= 1000 && worst_seen <= 1000;
    printf("enter it, the Presence window filled: %.1f s%s\n", took, ok_fill ? "" : " NOT FILLED");
    if (FILE *f = fopen((places + ".enter").c_str(), "w")) {
        fprintf(f, "%.3f %.0f %lu %d\n", took, pmc.PeakWorkingSetSize / 1048576.0,
                static_cast<unsigned long>(pmc.PageFaultCount), ok ? 1 : 0);
        fclose(f);
    }
    node_end();
    server.stop();
    fs::current_path(dir.parent_path());
    fs::remove_all(dir);
    return 0;
}

/* The bare windows of the crowd, and the node's enter over them (the
   node's part ran first and left its figures beside the places). */
int bare_part(const std::string &places) {
    double took = 0, peak = 0;
    unsigned long faults = 0;
    int node_ok = 0;
    FILE *f = fopen((places + ".enter").c_str(), "r");
    bool read = f && fscanf(f, "%lf %lf %lu %d", &took, &peak, &faults, &node_ok) == 4;
    if (f) fclose(f);
    if (!read) {
        printf("the node's part left no figures beside %s\n", places.c_str());
        return 2;
    }
    double bare = bare_windows(GetModuleHandleA(nullptr), places.c_str());
    std::filesystem::remove(places);
    std::filesystem::remove(places + ".enter");
    printf("the bare windows of %d records reparented, moved where the node put them, shown and painted in a window "
           "of 300 by 300: %.1f s\n",
           COINS + NYMS, bare);
    double ratio = bare > 0 ? took / bare : 0;
    printf("enter it, the Presence window filled: %.1f s%s, against %.1f s for the bare windows: %.2f (limit 1.25) "
           "%s (given: the node's peak working set %.0f MB, no page faults reported by Wine: %lu; each part in a "
           "process and a Wine server of its own)\n",
           took, node_ok ? "" : " NOT FILLED or the window held", bare, ratio, ratio <= 1.25 ? "met" : "MISSED", peak,
           faults);
    return node_ok && bare > 0 && ratio <= 1.25 ? 0 : 1;
}

/* Two parts, each in a process and a Wine server of its own (scripts/bench
   runs them one after the other): a Wine server that has held the node's
   crowd does not take a second crowd of 6,000 windows. */
int main(int argc, char **argv) {
    if (argc > 2 && !strcmp(argv[1], "node")) return node_part(argv[2]);
    if (argc > 2 && !strcmp(argv[1], "bare")) return bare_part(argv[2]);
    printf("usage: bench_crowd node PLACES, then bench_crowd bare PLACES (scripts/bench runs both)\n");
    return 2;
}
