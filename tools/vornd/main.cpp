/* vornd: the stand-in Vorn server. */
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#ifndef _WIN32
#include <pthread.h>
#endif

#include "common/platform.h"
#include "node/proto/frame.h"
#include "pgstore.h"
#include "server.h"
#include "store.h"

// Turns the command line into one running vornd: the options choose where to listen and which
// store holds the locales and coins, an SQLite file or a shared PostgreSQL database. main opens
// the store before it listens, then ties it to the server and serves until vornd_serve returns.
// Outside Windows the stop signals are blocked before the store is opened, and one watcher thread
// turns them into vornd_stop. On the way out the watcher is joined first, then the server freed,
// and the stores closed last.
static int usage(FILE *f) {
    fprintf(f,
            "usage: vornd [--address ADDR] [--port PORT] [--private-ports LOW-HIGH]\n"
            "             [--db FILE | --db postgresql://...] [--lease SECONDS] [--connections N]\n"
            "  Serves the Vorn protocol for tesknode nodes: locales, coins lying in them,\n"
            "  notices to the nyms present, and messages relayed between nodes.\n"
            "  --address ADDR  the address to listen on (default 127.0.0.1, this machine only)\n"
            "  --port PORT     the well-known port (default %u)\n"
            "  --private-ports LOW-HIGH  the ports of the sessions (default: any free one)\n"
            "  --db FILE       the SQLite database that keeps locales and coins across restarts\n"
            "                  (default %s in the working directory; made when missing)\n"
            "  --db postgresql://USER@HOST:PORT/NAME  a PostgreSQL database (a libpq URI) that\n"
            "                  several vornd processes share, serving as one server%s\n"
            "  --lease SECONDS how long a process that stopped renewing its lease keeps its\n"
            "                  nyms on a shared database (default 10)\n"
            "  --connections N connections to a shared database for requests, each committing\n"
            "                  a batch of them at a time (default 2)\n",
            static_cast<unsigned>(VORN_PORT), VSTORE_DEFAULT, vpg_built() ? "" : " (not in this build)");
    // Help that was asked for counts as success; the same text on stderr means a bad command line,
    // status 2.
    return f == stdout ? 0 : 2;
}

/* A whole number in [low, high] from an option's value; false after saying why. */
static bool number_arg(const char *opt, const char *text, long low, long high, long *out) {
    char *end;
    *out = strtol(text, &end, 10);
    // The test of *text matters: strtol reads "" as 0 with *end at the terminator, which would
    // otherwise pass as port 0. "80x" fails because end stops at the x, and an overflowing number
    // is clamped by strtol and falls outside the range.
    if (*text && !*end && *out >= low && *out <= high) return true;
    fprintf(stderr, "vornd: bad %s %s\n", opt, text);
    return false;
}

/* "LOW-HIGH", two ports. */
static bool range_arg(const char *text, vornd_limits *lim) {
    long low, high;
    char *end;
    low = strtol(text, &end, 10);
    if (*end == '-') {
        high = strtol(end + 1, &end, 10);
        // "7000-7010" gives 7000 and 7010. "7000-" reads high as 0 and fails low <= high. lim is
        // written only once both ends have passed.
        if (!*end && low >= 1 && low <= high && high <= 65535) {
            lim->private_low = static_cast<int>(low);
            lim->private_high = static_cast<int>(high);
            return true;
        }
    }
    fprintf(stderr, "vornd: bad --private-ports %s (LOW-HIGH)\n", text);
    return false;
}

/* Opens the store and reads it back; null after saying why. */
static vstore *open_store(const char *db, vornd_state &st) {
    // Asked before the open, which makes a missing file: afterwards there would be no telling
    // whether there was a file to leave as it is.
    bool existed = plat_file_exists(db);
    std::string why;
    vstore *store = vstore_open(db, st, &why);
    if (!store) {
        fprintf(stderr, "vornd: not starting: %s%s\n", why.c_str(), existed ? "; the file is left as it is" : "");
        return nullptr;
    }
    size_t coins = 0;
    for (const auto &l : st.locales) coins += l.second.coins.size();
    printf("vornd keeps locales and coins in %s: locales: %zu, coins: %zu\n", db, st.locales.size(), coins);
    if (long gone = vstore_unnameable(store))
        printf("vornd took %ld coins out of %s: their serials are beyond what a node can name\n", gone, db);
    // Into a pipe or a file stdout is fully buffered, so without this the line could stay unseen
    // while the server runs.
    fflush(stdout);
    return store;
}

#ifndef _WIN32
/* SIGTERM and SIGINT, an operator's stop, end the serving the way a
   failure does: sessions closed, a shared database's nyms freed at once
   rather than at the lease's end, and the last line of the log said. They
   are blocked on every thread and waited for on one of their own, so
   nothing runs inside a signal handler. */
static sigset_t stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

/* Before any thread starts: they all inherit the mask. */
static void block_stop_signals() {
    sigset_t set = stop_signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// The thread keeps the bare pointer, so s must outlive it, and the caller must join it through
// end_watch.
static std::thread watch_stop_signals(vornd_server *s) {
    return std::thread([s] {
        sigset_t set = stop_signals();
        int sig = 0;
        if (sigwait(&set, &sig) == 0) vornd_stop(s);
    });
}

/* Serving ended by itself: the watcher is woken and gone before the
   server is freed. */
static void end_watch(std::thread &watch) {
    // If a signal already ended the watcher, this has nothing to wake, but its handle stays valid
    // until the join. If it still waits, it calls vornd_stop once more, so s must still exist
    // here.
    pthread_kill(watch.native_handle(), SIGTERM);
    watch.join();
}
#endif

/* Opens the shared store; null after saying why. */
static vpg *open_shared(const char *uri, const vpg_settings &set) {
    std::string said, why;
    vpg *db = vpg_open(uri, set, &said, &why);
    if (!db) {
        // Without libpq no database was touched, so the ending about it is left out.
        fprintf(stderr, "vornd: not starting: %s%s\n", why.c_str(), vpg_built() ? "; the database is left as it is" : "");
        return nullptr;
    }
    printf("%s\n", said.c_str());
    fflush(stdout);
    return db;
}

int main(int argc, char **argv) {
    const char *address = "127.0.0.1", *db = VSTORE_DEFAULT;
    long port = VORN_PORT, number;
    vornd_limits limits;
    vpg_settings shared_set;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h")) return usage(stdout);
        // An option given last, without its value, matches none of these branches and ends in the
        // usage text.
        if (i + 1 < argc && !strcmp(argv[i], "--address")) {
            address = argv[++i];
        } else if (i + 1 < argc && !strcmp(argv[i], "--db")) {
            db = argv[++i];
        } else if (i + 1 < argc && !strcmp(argv[i], "--port")) {
            if (!number_arg("port", argv[++i], 0, 65535, &port)) return 2;
        } else if (i + 1 < argc && !strcmp(argv[i], "--private-ports")) {
            if (!range_arg(argv[++i], &limits)) return 2;
        } else if (i + 1 < argc && !strcmp(argv[i], "--lease")) {
            if (!number_arg("lease", argv[++i], 1, 3600, &number)) return 2;
            // At most 3600 * 1000 = 3,600,000, which fits an int. The lease is renewed every third
            // of it: 10 s becomes 10000 ms, renewed about every 3333 ms.
            shared_set.lease_ms = static_cast<int>(number * 1000);
        } else if (i + 1 < argc && !strcmp(argv[i], "--connections")) {
            if (!number_arg("connections", argv[++i], 1, 256, &number)) return 2;
            // Each of these gets a batcher thread. Three more connections are opened for
            // listening, the lease and the sweep, so 2 here means 5 in all.
            shared_set.pool = static_cast<int>(number);
        } else {
            return usage(stderr);
        }
    }
#ifndef _WIN32
    // Must come before the store is opened and any thread starts: a thread with these signals
    // unblocked could take one and end the process without the orderly close.
    block_stop_signals();
#endif
    bool shared = vpg_is_uri(db);
    vornd_state st;
    vstore *store = nullptr;
    vpg *pg = nullptr;
    // Past this line exactly one of store and pg is set, and the other stays null through every
    // close below.
    if (shared ? !(pg = open_shared(db, shared_set)) : !(store = open_store(db, st))) return 1;
    vornd_server *s = vornd_listen(address, static_cast<uint16_t>(port), stdout, limits);
    if (!s) {
        fprintf(stderr, "vornd: cannot listen on %s:%ld\n", address, port);
        vstore_close(store);
        // vpg_open has already entered this process in the database; closing deletes that row, so
        // the others need not wait for its lease to run out.
        vpg_close(pg);
        return 1;
    }
    std::string why;
    if (shared && !vornd_share(s, pg, &why)) {
        fprintf(stderr, "vornd: not starting: %s\n", why.c_str());
        vornd_free(s);
        vpg_close(pg);
        return 1;
    }
    // st was filled by open_store and is handed over here, so it must not be read afterwards. The
    // store itself is still closed by main.
    if (!shared) vornd_keep(s, store, std::move(st));
#ifndef _WIN32
    // Started only after the last early return: destroying a std::thread that was not joined ends
    // the program.
    std::thread watch = watch_stop_signals(s);
#endif
    bool kept = vornd_serve(s);
#ifndef _WIN32
    end_watch(watch);
#endif
    vornd_free(s);
    vstore_close(store);
    vpg_close(pg);
    return kept ? 0 : 1;
}
