/*
 * The price of keeping every change on disk before it is shown: minting
 * 1,000 coins one at a time, then storing 1,000 into a locale and fetching
 * them back one by one through a stand-in server on loopback, with the
 * journal (each change flushed, each request recorded before it is sent)
 * and without it (the data file only at the periodic save). Each ratio,
 * with over without, may be at most 2. Prints the page faults of each run
 * beside it; exits non-zero when a ratio is missed.
 */
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "node/economy/mint.h"
#include "node/economy/pthing.h"
#include "node/link/requests.h"
#include "node/link/session.h"
#include "node/mail/mail.h"
#include "node/desktop/keep.h"
#include "node/desktop/late.h"
#include "node/desktop/objects.h"
#include "node/ops/ops.h"
#include "tests/support/node_fake.h"
#include "tools/vornd/server.h"
#include "tools/vornd/rules.h"
#include "tools/vornd/store.h"

namespace {

const int COINS = 1000;

long minor_faults() {
    rusage u = {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

/* The server, and a thread in the place of the window's inbox drain. */
struct economy {
    vornd_server *server = nullptr;
    std::thread serving, drain;
    std::atomic<bool> draining{true};

    FILE *log = nullptr;
    vstore *store = nullptr;

    /* The stand-in server as it is installed: its locales and coins in
       its database beside it, each change committed before it answers. */
    bool start(const std::filesystem::path &dir) {
        log = fopen("/dev/null", "w");
        server = vornd_listen("127.0.0.1", 0, log);
        if (!server) return false;
        vornd_state st;
        std::string why;
        store = vstore_open((dir / "vornd.db").string().c_str(), st, &why);
        if (!store) return false;
        vornd_keep(server, store, std::move(st));
        serving = std::thread(vornd_serve, server);
        drain = std::thread([this] {
            while (draining) {
                while (msghdr *m = inbox_take()) {
                    std::lock_guard<std::recursive_mutex> g(fake.ui);
                    mail_from_vorn(m->data);
                    inbox_free(m);
                    keep_if_touched();
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        std::string host = "127.0.0.1:" + std::to_string(vornd_port(server));
        return vorn_connect(host.c_str()) == VORN_CONNECTED;
    }
    void stop() {
        vorn_session_end();
        draining = false;
        drain.join();
        vornd_stop(server);
        serving.join();
        vornd_free(server);
        vstore_close(store);
        fclose(log);
    }
};

struct timings {
    double mint_ms, store_ms, fetch_ms;
    long mint_faults, move_faults;
};

/* One coin moved by op, as a drop starts it. */
void move_one(op_fn op, locale_rec *home, coin_rec *c) {
    op_request r = {};
    {
        std::lock_guard<std::recursive_mutex> g(fake.ui);
        r.locale = home;
        list_put(r.coins, c);
        seal_request(r);
    }
    op(&r);
}

std::vector<coin_rec *> coins_in(Llist *l) {
    std::vector<coin_rec *> out;
    llist_each(l, [&](void *d) { out.push_back(static_cast<coin_rec *>(d)); });
    return out;
}

bool run(bool journal, timings *t) {
    auto dir = std::filesystem::temp_directory_path() / (journal ? "tesk-bench-keep-on" : "tesk-bench-keep-off");
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    snprintf(node_data_dir, sizeof node_data_dir, "%s", dir.string().c_str());
    economy e;
    if (!e.start(dir)) return false;
    denom_rec *d = nullptr;
    locale_rec *home = nullptr;
    {
        std::lock_guard<std::recursive_mutex> g(fake.ui);
        fake_reset();
        set_current_nym(make_nym("Ann", "MYIDENTITY", 0, 0));
        keep_enable(journal);
        keep_start();
        d = get_denom("Ann", "Gold", 1.0);
    }
    char word[NAME_LEN];
    vorn_make_locale("Ann", "Home", word);
    vorn_enter_locale("Ann", "Home", word);
    {
        std::lock_guard<std::recursive_mutex> g(fake.ui);
        pthing *p = make_locale("Home", 0, 0);
        open_presence(p);
        home = static_cast<locale_rec *>(p->data);
    }

    /* Coin / New, one coin a command; the window keeps after each. */
    long f0 = minor_faults();
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < COINS; i++) {
        std::lock_guard<std::recursive_mutex> g(fake.ui);
        mint_coins(d, 1.0, 1);
        keep_if_touched();
    }
    t->mint_ms = ms_since(t0);
    t->mint_faults = minor_faults() - f0;

    f0 = minor_faults();
    t0 = std::chrono::steady_clock::now();
    for (coin_rec *c : coins_in(coin_list)) move_one(store_coins_op, home, c);
    t->store_ms = ms_since(t0);
    bool all_stored = list_count(home->coins) == COINS;
    t0 = std::chrono::steady_clock::now();
    for (coin_rec *c : coins_in(home->coins)) move_one(fetch_coins_op, home, c);
    t->fetch_ms = ms_since(t0);
    t->move_faults = minor_faults() - f0;
    bool all_back = list_count(coin_list) == COINS && flights_open() == 0;

    {
        std::lock_guard<std::recursive_mutex> g(fake.ui);
        keep_fold();
        keep_stop();
        fake_reset();
        free_all_denoms();
    }
    e.stop();
    std::filesystem::remove_all(dir);
    if (!all_stored || !all_back) fprintf(stderr, "the coins did not all move (stored %d)\n", all_stored);
    return all_stored && all_back;
}

bool report(const char *what, double with, double without, long faults_with, long faults_without) {
    double ratio = with / without;
    bool ok = ratio <= 2.0;
    printf("%-44s %8.1f ms / %8.1f ms = %5.2f  (limit 2.0)  %s   [page faults %ld / %ld; no huge pages asked]\n",
           what, with, without, ratio, ok ? "met" : "MISSED", faults_with, faults_without);
    return ok;
}

} // namespace

int main() {
    timings on = {}, off = {};
    /* Without first, so the journal's run pays for no cold start. */
    if (!run(false, &off) || !run(true, &on)) return 1;
    bool ok = report("mint 1,000 coins, journal / none", on.mint_ms, off.mint_ms, on.mint_faults, off.mint_faults);
    ok = report("store 1,000 coins, journal / none", on.store_ms, off.store_ms, on.move_faults, off.move_faults) && ok;
    ok = report("fetch 1,000 coins, journal / none", on.fetch_ms, off.fetch_ms, on.move_faults, off.move_faults) && ok;
    return ok ? 0 : 1;
}
