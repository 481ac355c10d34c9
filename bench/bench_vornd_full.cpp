/*
 * vornd at its server-wide bounds: a database holding VORND_MAX_LOCALES_ALL
 * locales and VORND_MAX_COINS_ALL coins, every name as long as a value
 * field allows (127 characters: locales, their makers, denominations,
 * issuers), so each coin costs the most it can. The real vornd program
 * starts on it; measured, against the limits the README states:
 *   seconds from its start until it listens (the database read back,
 *     SQLite's integrity check included)   <= START_LIMIT_S
 *   its resident memory then, and its peak <= MEMORY_LIMIT_MB
 * and printed beside them: the same rows read by a bare SELECT of both
 * tables, the bytes vornd read over the file's size (its passes over the
 * file), its page faults, and the huge pages it was given.
 * Exits non-zero when a limit is missed.
 */
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/vornd/store.h"
#include "tools/vornd/rules.h"

namespace {

/* What the README states (tools/vornd/README.md, "What one client may take"). */
const double START_LIMIT_S = 3.0, MEMORY_LIMIT_MB = 128.0;

using clock_type = std::chrono::steady_clock;

/* 127 characters, distinct for each n. */
std::string longest(char kind, size_t n) {
    std::string s = kind + std::to_string(n);
    return s + std::string(127 - s.size(), kind);
}

/* The database at the bounds, written as the server commits (in groups). */
bool fill(const std::string &db) {
    for (const char *end : {"", "-wal"}) std::filesystem::remove(db + end);
    vornd_state st;
    std::string why;
    vstore *s = vstore_open(db.c_str(), st, &why);
    if (!s) {
        fprintf(stderr, "bench_vornd_full: %s\n", why.c_str());
        return false;
    }
    std::vector<vchange> batch;
    auto commit = [&](bool last) {
        if (batch.size() < 10000 && !last) return true;
        bool ok = vstore_commit(s, batch, &why);
        if (!ok) fprintf(stderr, "bench_vornd_full: %s\n", why.c_str());
        batch.clear();
        return ok;
    };
    bool ok = true;
    for (size_t i = 0; ok && i < VORND_MAX_LOCALES_ALL; i++) {
        batch.push_back({VCH_MAKE, longest('L', i), {}, longest('N', i / VORND_MAX_MADE)});
        ok = commit(false);
    }
    for (size_t k = 0; ok && k < VORND_MAX_COINS_ALL; k++) {
        vcoin c = {longest('D', k), longest('I', k), static_cast<long>(1000000000 + k), 1e100};
        batch.push_back({VCH_ADD, longest('L', k / VORND_MAX_COINS), c, {}});
        ok = commit(false);
    }
    ok = ok && commit(true);
    vstore_close(s);
    return ok;
}

/* A number from one of the /proc files of process pid: the value after
   `key` in `file` (status, io, smaps_rollup); -1 when not there. */
long proc_value(int pid, const char *file, const char *key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    std::string line;
    size_t n = strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, n, key) == 0) return atol(line.c_str() + n);
    return -1;
}

/* Minor and major page faults of process pid (fields 10 and 12 of stat). */
void faults(int pid, long *minor, long *major) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream rest(all.substr(all.rfind(')') + 2));
    std::string f[10];
    for (std::string &x : f) rest >> x;
    *minor = atol(f[7].c_str());
    *major = atol(f[9].c_str());
}

struct started {
    double seconds = -1;
    long rss_kb = -1, peak_kb = -1, read_bytes = -1, huge_kb = -1, minor = -1, major = -1;
    std::string said;
};

/* Starts vornd on db and waits for it to listen; what it took. */
started start_vornd(const std::string &db) {
    started r;
    int out[2];
    if (pipe(out) != 0) return r;
    auto t0 = clock_type::now();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(out[0]);
        execl(VORND_EXE, VORND_EXE, "--port", "0", "--db", db.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(out[1]);
    char buf[512];
    ssize_t n;
    while (r.said.find("listening") == std::string::npos && (n = read(out[0], buf, sizeof buf)) > 0)
        r.said.append(buf, static_cast<size_t>(n));
    if (r.said.find("listening") != std::string::npos) {
        r.seconds = std::chrono::duration<double>(clock_type::now() - t0).count();
        r.rss_kb = proc_value(pid, "status", "VmRSS:");
        r.peak_kb = proc_value(pid, "status", "VmHWM:");
        r.read_bytes = proc_value(pid, "io", "rchar:");
        r.huge_kb = proc_value(pid, "smaps_rollup", "AnonHugePages:");
        faults(pid, &r.minor, &r.major);
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    close(out[0]);
    return r;
}

/* Every row of both tables through a bare SELECT: the least a read-back
   costs. Seconds. */
double bare_select(const std::string &db) {
    auto t0 = clock_type::now();
    sqlite3 *h = nullptr;
    sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr);
    long bytes = 0;
    for (const char *sql : {"SELECT name, maker FROM locale",
                            "SELECT locale, denomination, issuer, serial, amount FROM coin ORDER BY seq"}) {
        sqlite3_stmt *q = nullptr;
        sqlite3_prepare_v2(h, sql, -1, &q, nullptr);
        while (sqlite3_step(q) == SQLITE_ROW)
            for (int c = 0; c < sqlite3_column_count(q); c++) bytes += sqlite3_column_bytes(q, c);
        sqlite3_finalize(q);
    }
    sqlite3_close(h);
    return bytes > 0 ? std::chrono::duration<double>(clock_type::now() - t0).count() : -1;
}

std::string huge_pages_setting() {
    std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string s;
    std::getline(in, s);
    return s.empty() ? "unknown" : s;
}

bool check(const char *what, double value, double limit, const char *unit) {
    bool ok = value >= 0 && value <= limit;
    printf("%-44s %8.2f %s  (at most %.0f)  %s\n", what, value, unit, limit, ok ? "met" : "MISSED");
    return ok;
}

} // namespace

int main(int, char **argv) {
    auto dir = std::filesystem::absolute(argv[0]).parent_path() / "vornd-full";
    std::filesystem::create_directories(dir);
    std::string db = (dir / "full.db").string();
    if (!fill(db)) return 2;
    double file_mb = static_cast<double>(std::filesystem::file_size(db)) / (1 << 20);
    started r = start_vornd(db);
    if (r.seconds < 0) {
        fprintf(stderr, "bench_vornd_full: vornd did not come to listen: %s\n", r.said.c_str());
        return 1;
    }
    double bare = bare_select(db);
    printf("given: %zu locales, %zu coins, names of 127 characters; the database %.1f MB on %s\n",
           VORND_MAX_LOCALES_ALL, VORND_MAX_COINS_ALL, file_mb, dir.c_str());
    printf("  vornd said: %s", r.said.substr(0, r.said.find('\n') + 1).c_str());
    printf("  huge pages: %s; vornd's anonymous memory on huge pages %ld kB\n", huge_pages_setting().c_str(),
           r.huge_kb);
    printf("  vornd's page faults until it listened: %ld minor, %ld major\n", r.minor, r.major);
    printf("  bytes vornd read / the file's size: %.2f (SQLite's integrity check, then one pass over each table)\n",
           r.read_bytes >= 0 ? static_cast<double>(r.read_bytes) / (file_mb * (1 << 20)) : -1.0);
    printf("  a bare SELECT of every row: %.2f s (for reference)\n", bare);
    bool ok = check("seconds until vornd listens", r.seconds, START_LIMIT_S, "s ");
    ok &= check("vornd's resident memory then", r.rss_kb / 1024.0, MEMORY_LIMIT_MB, "MB");
    ok &= check("vornd's peak resident memory", r.peak_kb / 1024.0, MEMORY_LIMIT_MB, "MB");
    std::filesystem::remove_all(dir);
    return ok ? 0 : 1;
}
