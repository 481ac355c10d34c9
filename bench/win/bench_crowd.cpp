/*
 * Entering a locale at the server's bounds with the windows made, under
 * Wine: Home holds 5,000 coins and 1,000 nyms (long names), the node
 * enters it, and the benchmark measures how long until the Presence window
 * shows every coin and every presence as a window of its own (limit 10 s),
 * and the longest time the main window took to answer a message meanwhile
 * (a probe thread asks every 20 ms; limit 1 s). Printed beside them: the
 * page faults and the peak working set of the run. Exits non-zero when a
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
#include "node/shell/shell_win32.h"
#include "node/work/desktop.h"
#include "node/work/ops.h"
#include "tests/win/node_fixture.h"
#include "tools/vornd/server.h"
#include "tools/vornd/vornd.h"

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
        });
    }
    void end() {
        stop = true;
        t.join();
    }
};

} // namespace

int main() {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / "bench-crowd";
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::current_path(dir);
    FILE *said = tmpfile();
    vornd_server *server = vornd_listen("127.0.0.1", 0, said);
    if (!server) return 2;
    vornd_keep(server, nullptr, crowded_home());
    std::thread serving(vornd_serve, server);
    if (!write_data_file_for_server(dir, vornd_port(server)) || !node_start(GetModuleHandleA(nullptr), SW_SHOWNORMAL))
        return 2;
    settle(); /* the start-up search (Home is not entered) */
    locale_rec *home = static_cast<locale_rec *>(find_locale("Home")->data);

    probe p;
    p.start(nui.main);
    auto t0 = std::chrono::steady_clock::now();
    op_request req = {};
    req.locale = home;
    start_op(enter_locale_op, req);
    while (!filled(home) && std::chrono::steady_clock::now() - t0 < std::chrono::minutes(20)) {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    p.end();
    bool ok_fill = filled(home);

    PROCESS_MEMORY_COUNTERS pmc = {};
    pmc.cb = sizeof pmc;
    GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc);
    printf("enter a Home of %d coins and %d nyms, windows made: %.1f s (limit 10 s)%s\n", COINS, NYMS, took,
           ok_fill ? "" : " NOT FILLED");
    printf("longest the window took to answer meanwhile: %ld ms (limit 1000 ms)\n", p.worst_ms.load());
    printf("given: %lu page faults, peak working set %.0f MB\n", static_cast<unsigned long>(pmc.PageFaultCount),
           pmc.PeakWorkingSetSize / 1048576.0);
    bool ok = ok_fill && took <= 10.0 && p.worst_ms <= 1000;

    settle();
    node_end();
    vornd_stop(server);
    serving.join();
    vornd_free(server);
    fclose(said);
    fs::current_path(dir.parent_path());
    fs::remove_all(dir);
    return ok ? 0 : 1;
}
