/* The reconnect loop on a thread of its own; portable. */
#include "reconnect.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "node/seam.h"
#include "session.h"

namespace {

/* The loops running, and how often the node gave a session up: a loop
   stops once that count differs from the one it started with. Never
   destroyed: a loop in the middle of a try may outlive the program's
   statics at its end. */
struct loops {
    std::mutex lock;
    std::condition_variable changed;
    int running = 0;
    uint64_t cancels = 0;
};
loops &rc = *new loops;

/* Waits out the pause; false when the node gave the session up meanwhile. */
bool pause_for(int ms, uint64_t cancels) {
    std::unique_lock<std::mutex> g(rc.lock);
    return !rc.changed.wait_for(g, std::chrono::milliseconds(ms), [cancels] { return rc.cancels != cancels; });
}

void loop(uint64_t generation, uint64_t cancels) {
    for (int attempt = 0;; attempt++) {
        if (!pause_for(reconnect_pause_ms(attempt), cancels)) break;
        if (vorn_reopen(generation) != VORN_REOPEN_FAILED) break;
        log_appendf("reconnect: no session yet; next try in %.1f s\n", reconnect_pause_ms(attempt + 1) / 1000.0);
    }
    std::lock_guard<std::mutex> g(rc.lock);
    rc.running--;
    rc.changed.notify_all();
}

} // namespace

int reconnect_pause_ms(int attempt) {
    int ms = RECONNECT_FIRST_MS;
    for (int i = 0; i < attempt && ms < RECONNECT_MOST_MS; i++) ms *= 2;
    return ms < RECONNECT_MOST_MS ? ms : RECONNECT_MOST_MS;
}

void reconnect_begin(uint64_t generation) {
    uint64_t cancels;
    {
        std::lock_guard<std::mutex> g(rc.lock);
        cancels = rc.cancels;
        rc.running++;
    }
    try {
        std::thread(loop, generation, cancels).detach();
    } catch (...) {
        log_append("reconnect: no thread could be started; choose the server again to reconnect\n");
        std::lock_guard<std::mutex> g(rc.lock);
        rc.running--;
        rc.changed.notify_all();
    }
}

void reconnect_cancel() {
    std::lock_guard<std::mutex> g(rc.lock);
    rc.cancels++;
    rc.changed.notify_all();
}

void reconnect_join() {
    std::unique_lock<std::mutex> g(rc.lock);
    rc.changed.wait(g, [] { return rc.running == 0; });
}
