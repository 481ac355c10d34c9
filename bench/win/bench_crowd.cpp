/*
 * A locale at the server's bounds with the windows made, under Wine: Home
 * holds 5,000 coins and 999 nyms besides the user's (long names). First
 * the node's start-up search sees it (every record made, as a window of
 * its own, hidden); then the node enters it and the Presence window shows
 * every record (limit 10 s). Throughout, a probe thread asks the main
 * window every 20 ms and keeps the longest wait for its answer (limit
 * 1 s). Printed beside them: the peak working set. Exits non-zero when a
 * limit is missed.
 */
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "node/economy/records.h"
#include "node/economy/pthing.h"
#include "node/mail/mail.h"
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

} // namespace

int main() {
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
    bool ok_fill = filled(home);

    PROCESS_MEMORY_COUNTERS pmc = {};
    pmc.cb = sizeof pmc;
    GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc);
    printf("start-up search of a Home of %d coins and %d nyms (every window made): %.1f s; the window answered "
           "within %ld ms at worst (limit 1000 ms)\n",
           COINS, NYMS, seen, worst_seen);
    printf("enter it, the Presence window filled: %.1f s (limit 10 s)%s; the window answered within %ld ms at worst "
           "(limit 1000 ms)\n",
           took, ok_fill ? "" : " NOT FILLED", p.worst_ms.load());
    printf("given: peak working set %.0f MB (Wine reports no page faults: %lu)\n", pmc.PeakWorkingSetSize / 1048576.0,
           static_cast<unsigned long>(pmc.PageFaultCount));
    bool ok = ok_fill && took <= 10.0 && p.worst_ms <= 1000 && worst_seen <= 1000;

    node_end();
    server.stop();
    fs::current_path(dir.parent_path());
    fs::remove_all(dir);
    return ok ? 0 : 1;
}
