/*
 * A node that keeps up, under Wine: a real tesknode.exe (the issuer "Ann",
 * present in "Home") on vornd's server run in this process, keeping its
 * state in memory (so the server's commits to disk are not what is
 * measured), flooded by scripted sessions present
 * in Home, each at the rate vornd lets one session cause to another (100
 * messages a second): one talker of 127-character lines, then several at
 * once (what several senders add up to), then one adding and removing a
 * coin. Meanwhile another session has Ann verify a coin, one request at a
 * time, and a probe asks the node's main window every 20 ms. Each phase
 * prints the messages per second the node handled (all it was sent, up to
 * the talkers' leave, which it hears of last) against the bound, the
 * longest wait of a verify (limit 2 s) and of the window, and whether the
 * node kept its session. Exits non-zero when a limit is missed.
 */
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/win/e2e_node.h"
#include "tests/win/flood.h"
#include "tests/win/node_fixture.h"
#include "tests/win/procs.h"

namespace {

const double BOUND = 100;      /* messages a second one session may cause to another */
const long VERIFY_LIMIT_MS = 2000;
const int PHASE_S = 10;

struct phase {
    const char *what;
    flood_kind kind;
    int talkers;
};

/* Waits for cond at most ms; whether it came. */
template <typename F> bool wait_long(F cond, int ms) { return wait_until(cond, ms, 20); }

/* What the server has logged so far. */
std::string said(local_vornd &v) {
    fflush(v.said);
    long at = ftell(v.said);
    std::string text(static_cast<size_t>(at > 0 ? at : 0), '\0');
    rewind(v.said);
    text.resize(fread(&text[0], 1, text.size(), v.said));
    fseek(v.said, 0, SEEK_END);
    return text;
}

bool any_showing(HWND presence, const std::vector<std::unique_ptr<flood_talker>> &ts) {
    for (auto &t : ts)
        if (child_showing(presence, IDC_NYM_NAME, t->nym)) return true;
    return false;
}

bool all_showing(HWND presence, const std::vector<std::unique_ptr<flood_talker>> &ts) {
    for (auto &t : ts)
        if (!child_showing(presence, IDC_NYM_NAME, t->nym)) return false;
    return true;
}

/* One phase; false when a limit was missed. */
bool run_phase(const phase &ph, int number, local_vornd &server, HWND presence, verify_asker &v, window_probe &p) {
    uint16_t port = server.port();
    std::vector<std::unique_ptr<flood_talker>> ts;
    for (int i = 0; i < ph.talkers; i++) {
        ts.emplace_back(new flood_talker);
        flood_talker &t = *ts.back();
        t.nym = "Zed" + std::to_string(number) + "-" + std::to_string(i);
        t.locale = "Home";
        t.kind = ph.kind;
        t.per_second = BOUND;
    }
    /* Each enters, and the node shows them all, before any sends. */
    for (size_t i = 0; i < ts.size(); i++)
        if (!flood_start(*ts[i], port, "127.0.1." + std::to_string(i + 1), 0x5000 + static_cast<uint32_t>(i))) {
            printf("%s: talker %zu could not enter Home\n", ph.what, i);
            return false;
        }
    if (!wait_long([&] { return all_showing(presence, ts); }, SAFETY_MS)) return false;
    auto t0 = flood_clock::now();
    for (auto &t : ts) flood_go(*t);
    v.worst_ms = 0;
    p.worst_ms = 0;
    long answered0 = v.answered;
    Sleep(PHASE_S * 1000); /* the flood's length, not a wait for an event */
    for (auto &t : ts) {
        t->stop = true;
        if (t->writer.joinable()) t->writer.join();
    }
    double sending = flood_ms_since(t0) / 1000.0;
    bool caught_up = wait_long([&] { return !any_showing(presence, ts); }, 600000);
    double took = flood_ms_since(t0) / 1000.0;
    long sent = 0;
    bool lost = false;
    for (auto &t : ts) {
        sent += t->sent;
        lost = lost || t->lost;
        flood_stop(*t);
    }
    bool dropped = said(server).find("dropped") != std::string::npos;
    /* Handled over the time up to the last one's handling, which a node
       that keeps up does just after the sending ends: 5% is allowed for
       that tail. */
    double handled = sent / took, offered = sent / sending;
    double want = 0.95 * (offered > BOUND ? BOUND : offered);
    long verify = v.worst_ms, window = p.worst_ms;
    bool ok = caught_up && !dropped && handled >= want && verify <= VERIFY_LIMIT_MS;
    printf("%s: %ld messages sent in %.1f s (%.0f a second offered), all handled in %.1f s%s: %.0f a second "
           "(limit %.0f: the bound, or what was offered when less) %s; longest verify wait %ld ms (limit %ld ms, "
           "%ld answered) %s; window answered within %ld ms at worst; the node's session %s\n",
           ph.what, sent, sending, offered, took, caught_up ? "" : " NOT CAUGHT UP", handled, want,
           handled >= want ? "met" : "MISSED", verify, VERIFY_LIMIT_MS, v.answered - answered0,
           verify <= VERIFY_LIMIT_MS ? "met" : "MISSED", window, dropped ? "DROPPED by vornd" : "kept");
    if (lost) printf("  (vornd ended a talker's session)\n");
    fflush(stdout);
    return ok;
}

} // namespace

/* With arguments, only the phases they number (1 to 4) run. */
int main(int argc, char **argv) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / "bench-flood";
    fs::remove_all(dir);
    fs::create_directories(dir);
    local_vornd server;
    if (!server.start()) return 2;
    uint16_t port = server.port();
    returning_user(dir, "Ann", port);
    gold_issuer(dir);
    node_run ann;
    if (!ann.start(dir, "Ann")) return 2;
    HWND presence = ann.enter_home();
    if (!presence) return 2;

    verify_asker v;
    v.nym = "Cy";
    v.issuer = "Ann";
    v.denom = "Gold";
    if (!verify_start(v, port, 0x4001)) return 2;
    window_probe p;
    probe_start(p, ann.main);

    const phase phases[] = {
        {"talk from one session at the bound", FLOOD_TALK, 1},
        {"talk from six sessions at the bound each", FLOOD_TALK, 6},
        {"coin notices from one session at the bound", FLOOD_COINS, 1},
        {"coin notices from six sessions at the bound each", FLOOD_COINS, 6},
    };
    bool ok = true;
    int n = 0;
    for (const phase &ph : phases) {
        bool chosen = argc < 2;
        for (int i = 1; i < argc; i++) chosen = chosen || atoi(argv[i]) == n + 1;
        if (chosen) ok = run_phase(ph, n + 1, server, presence, v, p) && ok;
        n++;
    }
    printf("given: a node under Wine on a shared machine; one verify at a time, 200 ms apart\n");

    probe_stop(p);
    verify_stop(v);
    PostMessageA(ann.main, WM_CLOSE, 0, 0);
    ended(ann.p);
    server.stop();
    fs::remove_all(dir);
    return ok ? 0 : 1;
}
