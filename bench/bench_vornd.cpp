/*
 * vornd's throughput, keeping its locales and coins in its database on the
 * disk: requests per second from 50 nodes, each sending requests as fast
 * as the answers come back, against a bare echo server that answers every
 * frame with one of the same size over the same loopback sockets, in the
 * same run; then the same 50 nodes beside 1,000 idle sessions held open:
 *   requests that change no locale (enter, list, leave) >= 1/3 of the
 *     echo's round trips per second
 *   half of them adds and removes of coins, each committed to the disk
 *     before its answer (commits grouped) >= 1/10 of the echo's
 *   with the idle sessions >= 0.8 of without (in alternating rounds)
 * Each session comes from a loopback address of its own, as nodes of as
 * many machines would. Exits non-zero when a ratio is missed.
 *
 * With libpq, the same changing mix also runs against one vornd on
 * PostgreSQL and two vornd on one PostgreSQL database (a throwaway
 * cluster on the disk beside the benchmark, PostgreSQL's own durable
 * settings), in the same run, with where the time went (commits, the
 * flushes of the write-ahead log, the processor time of vornd and its
 * nodes and of PostgreSQL, per 1,000 requests):
 *   PostgreSQL, one vornd >= 0.5 of SQLite, one vornd
 *   PostgreSQL, two vornd >= PostgreSQL, one vornd
 */
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "bench/ratio.h"
#include "common/net.h"
#include "node/proto/frameio.h"
#include "tools/vornd/server.h"
#include "tools/vornd/store.h"
#ifdef TESK_BENCH_PG
#include <libpq-fe.h>

#include <fstream>

#include "tools/vornd/pgstore.h"
#endif

namespace {

const int CLIENTS = 50, ROUNDS = 2000, IDLE = 1000;

/* What each run was given, printed beside the ratios. */
std::map<std::string, rusage> given;
/* Where the databases go, and each durable run's commits and changes. */
std::filesystem::path db_dir;
std::map<std::string, std::pair<long, long>> commits;

/* The requests of a run: none that changes a locale, or every second one
   an add or a remove of a coin. */
enum mix { READS, ADD_REMOVE };
mix running = READS;

bool read_frame(net_sock s, msghdr *h, std::string *data) { return frameio_read(s, h, data) == FRAMEIO_OK; }

bool send_frame(net_sock s, uint32_t type, uint32_t id, const std::string &text) {
    return frameio_send(s, type, id, text);
}

/* Connected from `from` when given (a loopback address). */
net_sock connect_to(uint16_t port, const char *from = nullptr) {
    uint32_t addr;
    net_resolve("127.0.0.1", &addr);
    net_sock s = net_tcp();
    if ((!from || net_bind(s, from, 0)) && net_connect(s, addr, port)) return s;
    net_close(s);
    return NET_NONE;
}

/* A loopback address no other session of the run uses: vornd keeps only
   a few sessions open per address, and the benchmark's nodes and idle
   sessions are many. */
std::string next_address() {
    static std::atomic<unsigned> made{0};
    unsigned n = made++ % (250 * 250);
    return "127.2." + std::to_string(n / 250) + "." + std::to_string(n % 250 + 1);
}

/* A node's session with vornd: the handshake, then the welcome alert. */
net_sock vornd_session(uint16_t port, uint32_t id) {
    std::string from = next_address();
    net_sock first = connect_to(port, from.c_str());
    send_frame(first, MT_PRIVCON, id, "");
    msghdr h;
    std::string d;
    read_frame(first, &h, &d);
    net_close(first);
    net_sock s = connect_to(h.port, from.c_str());
    read_frame(s, &h, &d);
    return s;
}

/* Request k of node n: first its own locale is made and entered, then
   the mix. */
std::string request_text(int n, int k) {
    static const char *const reads[] = {"list_locale", "leave_locale", "enter_locale"};
    static const char *const changes[] = {"add_msg", "list_locale", "remove_msg", "list_locale"};
    const char *cmd = k == 0 ? "make_locale" : k == 1 ? "enter_locale" : running == READS ? reads[k % 3] : changes[k % 4];
    std::string text = std::string("cmd=\"") + cmd + "\" seq=\"" + std::to_string(k) + "\" id=\"N" + std::to_string(n) +
                       "\" locale=\"L" + std::to_string(n) + "\"";
    bool coin = !strcmp(cmd, "add_msg") || !strcmp(cmd, "remove_msg");
    if (coin) /* the coin added two requests before is the one removed */
        text += " type=\"coin\" denomination=\"Gold\" issuer=\"N" + std::to_string(n) + "\" serial=\"" +
                std::to_string(k - k % 4) + "\" amount=\"1.500000\"";
    return text + "\n" + std::string(1, '\0');
}

/* Requests each node sends in a run. */
int rounds = ROUNDS;

/* Requests as fast as the answers come back, on a connected socket. */
void request_loop(net_sock s, uint32_t id, int n) {
    msghdr h;
    std::string d;
    for (int k = 0; k < rounds; k++)
        if (!send_frame(s, MT_ATTRS, id, request_text(n, k)) || !read_frame(s, &h, &d)) break;
    net_close(s);
}

void vornd_client(uint16_t port, int n) {
    uint32_t id = static_cast<uint32_t>(n + 1) << 4;
    request_loop(vornd_session(port, id), id, n);
}

void run_clients(void (*fn)(uint16_t, int), uint16_t port) {
    std::vector<std::thread> t;
    for (int i = 0; i < CLIENTS; i++) t.emplace_back(fn, port, i);
    for (auto &x : t) x.join();
}

/* Minor and major page faults and context switches of a run. */
struct usage_mark {
    rusage at;
    usage_mark() { getrusage(RUSAGE_SELF, &at); }
    void keep(const std::string &name) const {
        rusage now;
        getrusage(RUSAGE_SELF, &now);
        rusage d = now;
        d.ru_minflt -= at.ru_minflt;
        d.ru_majflt -= at.ru_majflt;
        d.ru_nvcsw -= at.ru_nvcsw;
        d.ru_nivcsw -= at.ru_nivcsw;
        given[name] = d;
    }
};

/* vornd on a new database of its own, serving until durable_end. */
struct durable {
    FILE *quiet = fopen("/dev/null", "w");
    vstore *store = nullptr;
    vornd_server *server = nullptr;
    std::thread serving;
};

durable durable_start(const char *name) {
    durable d;
    auto db = db_dir / (std::string(name) + ".db");
    for (const char *end : {"", "-wal"}) std::filesystem::remove(db.string() + end);
    vornd_state st;
    std::string why;
    d.store = vstore_open(db.string().c_str(), st, &why);
    if (!d.store) {
        fprintf(stderr, "bench_vornd: %s\n", why.c_str());
        exit(2);
    }
    d.server = vornd_listen("127.0.0.1", 0, d.quiet);
    vornd_keep(d.server, d.store, std::move(st));
    d.serving = std::thread(vornd_serve, d.server);
    return d;
}

void durable_end(durable &d) {
    vornd_stop(d.server);
    d.serving.join();
    vornd_free(d.server);
    vstore_close(d.store);
    fclose(d.quiet);
}

/* vornd with `idle` sessions that never send held open beside the busy. */
void vornd_run(benchmark::State &state, int idle, const char *name, mix m) {
    running = m;
    durable d = durable_start(name);
    vornd_server *server = d.server;
    std::vector<net_sock> held;
    for (int i = 0; i < idle; i++) held.push_back(vornd_session(vornd_port(server), 0x100000u + (i << 4)));
    usage_mark mark;
    for (auto _ : state) run_clients(vornd_client, vornd_port(server));
    mark.keep(name);
    state.SetItemsProcessed(state.iterations() * CLIENTS * ROUNDS);
    if (m == ADD_REMOVE) /* the changes: an add or a remove in every second request */
        commits[name] = {vstore_commits(d.store), static_cast<long>(state.iterations()) * CLIENTS * (ROUNDS / 2)};
    for (net_sock s : held) net_close(s);
    durable_end(d);
}

void BM_vornd_requests(benchmark::State &state) { vornd_run(state, 0, "vornd", READS); }
void BM_vornd_add_remove(benchmark::State &state) { vornd_run(state, 0, "vornd add and remove", ADD_REMOVE); }
void BM_vornd_beside_idle(benchmark::State &state) { vornd_run(state, IDLE, "vornd beside idle", READS); }

/* The echo: each frame comes back at once, the same size as vornd's answer. */
void echo_client(uint16_t port, int n) { request_loop(connect_to(port), 16, n); }

void echo_serve(net_sock listener, std::atomic<bool> *stop) {
    std::vector<std::thread> conns;
    while (!*stop) {
        net_sock c = net_accept(listener);
        if (c == NET_NONE) break;
        conns.emplace_back([c] {
            msghdr h;
            std::string d;
            std::string answer = "cmd=\"ack_make_locale\" seq=\"1234\"\n";
            answer += '\0';
            while (read_frame(c, &h, &d) && send_frame(c, MT_ATTRS, h.session, answer)) {}
            net_close(c);
        });
    }
    for (auto &t : conns) t.join();
}

void BM_echo_round_trips(benchmark::State &state) {
    net_sock l = net_tcp();
    net_bind(l, "127.0.0.1", 0);
    net_listen(l);
    uint16_t port;
    net_bound_port(l, &port);
    std::atomic<bool> stop{false};
    std::thread serving(echo_serve, l, &stop);
    usage_mark mark;
    for (auto _ : state) run_clients(echo_client, port);
    mark.keep("echo");
    state.SetItemsProcessed(state.iterations() * CLIENTS * ROUNDS);
    stop = true;
    net_close(l);
    serving.join();
}

BENCHMARK(BM_echo_round_trips)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_vornd_requests)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_vornd_add_remove)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_vornd_beside_idle)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

/* vornd alone and beside the idle sessions, in turns on one server, so a
   machine whose speed drifts weighs both sides alike: the time alone over
   the time beside them. */
double paired_idle_ratio(int rounds) {
    running = READS;
    durable d = durable_start("paired");
    uint16_t port = vornd_port(d.server);
    double alone = 0, beside = 0;
    for (int r = 0; r < rounds; r++) {
        auto t0 = std::chrono::steady_clock::now();
        run_clients(vornd_client, port);
        auto t1 = std::chrono::steady_clock::now();
        std::vector<net_sock> held;
        for (int i = 0; i < IDLE; i++) held.push_back(vornd_session(port, 0x100000u + (i << 4)));
        auto t2 = std::chrono::steady_clock::now();
        run_clients(vornd_client, port);
        auto t3 = std::chrono::steady_clock::now();
        for (net_sock h : held) net_close(h);
        alone += std::chrono::duration<double>(t1 - t0).count();
        beside += std::chrono::duration<double>(t3 - t2).count();
    }
    durable_end(d);
    printf("paired, %d rounds: alone %.0f ms, beside %d idle sessions %.0f ms a round\n", rounds, alone * 1000 / rounds,
           IDLE, beside * 1000 / rounds);
    return alone / beside;
}

bool check(const char *what, double ratio, double least);

#ifdef TESK_BENCH_PG
/* ---- The same changes on PostgreSQL: one process, and two ------------------------ */

/* Fewer rounds than SQLite's, yet a run of seconds: runs of a second and
   a half varied by a fifth from one to the next. */
const int PG_ROUNDS = 600;
std::filesystem::path pg_dir;
std::string pg_uri;
std::vector<uint16_t> pg_ports;

/* Where a run's time went. */
struct pg_figures {
    long long commits = 0, wal_syncs = 0;
    double vornd_cpu = 0, pg_cpu = 0, wall = 0;
    long requests = 0;
};
std::map<std::string, pg_figures> pg_runs;

std::string pg_value(const std::string &db, const char *sql) {
    std::string uri = pg_uri.substr(0, pg_uri.rfind('/') + 1) + db;
    PGconn *c = PQconnectdb(uri.c_str());
    PQsetNoticeProcessor(c, [](void *, const char *) {}, nullptr);
    PGresult *r = PQexec(c, sql);
    std::string v = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) ? PQgetvalue(r, 0, 0) : "";
    PQclear(r);
    PQfinish(c);
    return v;
}

/* Processor seconds of this process (vornd and its nodes). */
double self_cpu() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

/* Processor seconds of the PostgreSQL server: the postmaster and its children. */
double postgres_cpu() {
    long pm = 0;
    std::ifstream(pg_dir / "data" / "postmaster.pid") >> pm;
    double ticks = 0;
    for (const auto &e : std::filesystem::directory_iterator("/proc")) {
        std::ifstream f(e.path() / "stat");
        std::string line;
        if (!std::getline(f, line)) continue;
        size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        std::string state;
        long ppid = 0, skip;
        unsigned long long ut = 0, st = 0;
        rest >> state >> ppid;
        for (int i = 0; i < 9; i++) rest >> skip;
        rest >> ut >> st;
        long pid = atol(e.path().filename().c_str());
        if (pid == pm || ppid == pm) ticks += static_cast<double>(ut + st);
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void pg_client(uint16_t, int n) { vornd_client(pg_ports[static_cast<size_t>(n) % pg_ports.size()], n); }

/* The changing mix against `processes` vornd on one fresh database. */
void pg_run(benchmark::State &state, int processes, const char *name) {
    running = ADD_REMOVE;
    rounds = PG_ROUNDS;
    pg_value("postgres", "DROP DATABASE IF EXISTS bench");
    pg_value("postgres", "CREATE DATABASE bench");
    std::string uri = pg_uri.substr(0, pg_uri.rfind('/') + 1) + "bench";
    FILE *quiet = fopen("/dev/null", "w");
    std::vector<vpg *> dbs;
    std::vector<vornd_server *> servers;
    std::vector<std::thread> serving;
    pg_ports.clear();
    for (int i = 0; i < processes; i++) {
        std::string said, why;
        vpg *db = vpg_open(uri.c_str(), vpg_settings(), &said, &why);
        vornd_server *s = db ? vornd_listen("127.0.0.1", 0, quiet) : nullptr;
        if (!s || !vornd_share(s, db, &why)) {
            fprintf(stderr, "bench_vornd: %s\n", why.c_str());
            exit(2);
        }
        dbs.push_back(db);
        servers.push_back(s);
        pg_ports.push_back(vornd_port(s));
        serving.emplace_back(vornd_serve, s);
    }
    const char *commits = "SELECT xact_commit FROM pg_stat_database WHERE datname = 'bench'";
    const char *syncs = "SELECT wal_sync FROM pg_stat_wal";
    pg_figures f;
    long long c0 = atoll(pg_value("postgres", commits).c_str()), w0 = atoll(pg_value("postgres", syncs).c_str());
    double v0 = self_cpu(), p0 = postgres_cpu();
    auto t0 = std::chrono::steady_clock::now();
    usage_mark mark;
    for (auto _ : state) run_clients(pg_client, 0);
    mark.keep(name);
    f.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    f.vornd_cpu = self_cpu() - v0;
    f.pg_cpu = postgres_cpu() - p0;
    /* The statistics reach the views a moment after the transactions. */
    pg_value("postgres", "SELECT pg_stat_force_next_flush()");
    f.commits = atoll(pg_value("postgres", commits).c_str()) - c0;
    f.wal_syncs = atoll(pg_value("postgres", syncs).c_str()) - w0;
    f.requests = static_cast<long>(state.iterations()) * CLIENTS * PG_ROUNDS;
    state.SetItemsProcessed(f.requests);
    pg_runs[name] = f;
    for (vornd_server *s : servers) vornd_stop(s);
    for (auto &t : serving) t.join();
    for (vornd_server *s : servers) vornd_free(s);
    for (vpg *db : dbs) vpg_close(db);
    fclose(quiet);
    rounds = ROUNDS;
}

void BM_vornd_pg_one(benchmark::State &state) { pg_run(state, 1, "postgresql, one vornd"); }
void BM_vornd_pg_two(benchmark::State &state) { pg_run(state, 2, "postgresql, two vornd"); }

/* The cluster, on the disk beside the benchmark; false when there is no
   PostgreSQL server to run. */
bool pg_cluster_start() {
    /* A directory of this run's own: the cluster of a run just ended is
       removed by its watcher once that run's process is gone, which may
       be while this one starts. */
    pg_dir = db_dir / ("pg-" + std::to_string(getpid()));
    std::string cmd = "PGCLUSTER_OWNER=" + std::to_string(getpid()) + " " + PGCLUSTER_SH + " start " + pg_dir.string() +
                      " durable";
    FILE *p = popen(cmd.c_str(), "r");
    char line[512] = "";
    if (p && fgets(line, sizeof line, p)) pg_uri = line;
    int status = p ? pclose(p) : -1;
    while (!pg_uri.empty() && pg_uri.back() == '\n') pg_uri.pop_back();
    if (status != 0) pg_uri.clear();
    return !pg_uri.empty();
}

void pg_cluster_stop() {
    std::string cmd = std::string(PGCLUSTER_SH) + " stop " + pg_dir.string();
    if (system(cmd.c_str()) != 0) fprintf(stderr, "bench_vornd: the cluster in %s was not stopped\n", pg_dir.c_str());
}

/* The PostgreSQL runs beside the SQLite one: requests per second, and
   where the time went. */
bool pg_report(double sqlite_ms) {
    double sqlite_rate = sqlite_ms > 0 ? CLIENTS * ROUNDS / (sqlite_ms / 1000) : 0;
    printf("half adds and removes, %d nodes: SQLite one vornd %.0f requests/s\n", CLIENTS, sqlite_rate);
    double one = 0;
    for (const char *n : {"postgresql, one vornd", "postgresql, two vornd"}) {
        const pg_figures &f = pg_runs[n];
        double rate = f.wall > 0 ? f.requests / f.wall : 0;
        if (!one) one = rate;
        printf("  %-22s %.0f requests/s in %.1f s: %lld commits, %lld flushes of the log (%.1f commits a flush);"
               " processor: vornd and nodes %.1f s, PostgreSQL %.1f s\n",
               n, rate, f.wall, f.commits, f.wal_syncs,
               f.wal_syncs ? static_cast<double>(f.commits) / f.wal_syncs : 0.0, f.vornd_cpu, f.pg_cpu);
        const rusage &u = given[n];
        printf("  %-22s page faults %ld minor, %ld major\n", "", u.ru_minflt, u.ru_majflt);
    }
    const pg_figures &p1 = pg_runs["postgresql, one vornd"], &p2 = pg_runs["postgresql, two vornd"];
    double r1 = p1.wall > 0 ? p1.requests / p1.wall : 0, r2 = p2.wall > 0 ? p2.requests / p2.wall : 0;
    for (const pg_figures *f : {&p1, &p2})
        printf("  processor per 1,000 requests: vornd and nodes %.2f s, PostgreSQL %.2f s (%s)\n",
               f->requests ? f->vornd_cpu * 1000 / f->requests : 0, f->requests ? f->pg_cpu * 1000 / f->requests : 0,
               f == &p1 ? "one vornd" : "two vornd");
    bool ok = check("postgresql one vornd / sqlite one vornd", sqlite_rate ? r1 / sqlite_rate : 0, 0.5);
    ok &= check("postgresql two vornd / postgresql one vornd", r1 ? r2 / r1 : 0, 1.0);
    return ok;
}
#endif

/* The file system the databases are on: what a commit's flush costs. */
std::string file_system(const std::filesystem::path &p) {
    struct statfs f;
    if (statfs(p.c_str(), &f) != 0) return "unknown";
    static const std::map<long, const char *> names = {{0xEF53, "ext4"},      {0x01021994, "tmpfs"},
                                                       {0x58465342, "xfs"},   {0x9123683E, "btrfs"},
                                                       {0x794C7630, "overlay"}};
    auto n = names.find(static_cast<long>(f.f_type));
    char hex[32];
    snprintf(hex, sizeof hex, "0x%lX", static_cast<unsigned long>(f.f_type));
    return n != names.end() ? n->second : hex;
}

bool check(const char *what, double ratio, double least) {
    bool ok = ratio >= least;
    printf("%-48s %6.2f  (at least %.2f)  %s\n", what, ratio, least, ok ? "met" : "MISSED");
    return ok;
}

} // namespace

int main(int argc, char **argv) {
    net_startup();
    /* Two ends of every idle session live in this process. */
    rlimit r;
    getrlimit(RLIMIT_NOFILE, &r);
    r.rlim_cur = r.rlim_max;
    setrlimit(RLIMIT_NOFILE, &r);
    /* On the disk the program runs from, never a memory file system
       where a flush costs nothing. */
    db_dir = std::filesystem::absolute(argv[0]).parent_path() / "vornd-db";
    std::filesystem::create_directories(db_dir);
    benchmark::Initialize(&argc, argv);
#ifdef TESK_BENCH_PG
    bool pg = pg_cluster_start();
    if (pg) {
        BENCHMARK(BM_vornd_pg_one)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
        BENCHMARK(BM_vornd_pg_two)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
    } else {
        printf("no PostgreSQL server to run: the runs on PostgreSQL are left out\n");
    }
#endif
    ratio_reporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    auto t = [&rep](const char *n) { return rep.ms[std::string(n) + "/iterations:3/real_time"]; };
    double echo = t("BM_echo_round_trips"), vornd = t("BM_vornd_requests"), idle = t("BM_vornd_beside_idle"),
           changing = t("BM_vornd_add_remove");
    printf("given: %d busy nodes, %d rounds each, handle limit %llu; databases in %s (%s), synchronous FULL\n",
           CLIENTS, ROUNDS, static_cast<unsigned long long>(r.rlim_cur), db_dir.c_str(), file_system(db_dir).c_str());
    for (const auto &c : commits)
        printf("  %-20s %ld changes in %ld commits, %.1f a commit\n", c.first.c_str(), c.second.second,
               c.second.first, c.second.first > 0 ? static_cast<double>(c.second.second) / c.second.first : 0.0);
    for (const char *n : {"echo", "vornd", "vornd add and remove", "vornd beside idle"}) {
        const rusage &u = given[n];
        printf("  %-20s page faults %ld minor, %ld major; context switches %ld voluntary, %ld forced\n", n,
               u.ru_minflt, u.ru_majflt, u.ru_nvcsw, u.ru_nivcsw);
    }
    bool ok = check("vornd requests / echo round trips per second", vornd > 0 ? echo / vornd : 0, 1.0 / 3);
    ok &= check("vornd, half adds and removes / echo", changing > 0 ? echo / changing : 0, 1.0 / 10);
    printf("%-48s %6.2f  (for reference)\n", "vornd beside 1,000 idle / echo", idle > 0 ? echo / idle : 0);
    printf("%-48s %6.2f  (separate runs, for reference)\n", "vornd beside 1,000 idle / vornd alone",
           idle > 0 ? vornd / idle : 0);
    ok &= check("vornd beside 1,000 idle / vornd alone, paired", paired_idle_ratio(4), 0.8);
#ifdef TESK_BENCH_PG
    if (pg) {
        ok &= pg_report(changing);
        pg_cluster_stop();
    }
#endif
    std::filesystem::remove_all(db_dir);
    return ok ? 0 : 1;
}
