/*
 * vornd's throughput: requests per second from 50 nodes, each sending
 * requests as fast as the answers come back, against a bare echo server
 * that answers every frame with one of the same size over the same
 * loopback sockets, in the same run; then the same 50 nodes beside 1,000
 * idle sessions held open:
 *   vornd requests per second >= 1/3 of the echo's round trips per second
 *   with the idle sessions >= 0.8 of without (in alternating rounds)
 * Exits non-zero when a ratio is missed.
 */
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "bench/ratio.h"
#include "common/net.h"
#include "node/proto/frameio.h"
#include "tools/vornd/server.h"

namespace {

const int CLIENTS = 50, ROUNDS = 2000, IDLE = 1000;

/* What each run was given, printed beside the ratios. */
std::map<std::string, rusage> given;

bool read_frame(net_sock s, msghdr *h, std::string *data) { return frameio_read(s, h, data) == FRAMEIO_OK; }

bool send_frame(net_sock s, uint32_t type, uint32_t id, const std::string &text) {
    return frameio_send(s, type, id, text);
}

net_sock connect_to(uint16_t port) {
    uint32_t addr;
    net_resolve("127.0.0.1", &addr);
    net_sock s = net_tcp();
    return net_connect(s, addr, port) ? s : NET_NONE;
}

/* A node's session with vornd: the handshake, then the welcome alert. */
net_sock vornd_session(uint16_t port, uint32_t id) {
    net_sock first = connect_to(port);
    send_frame(first, MT_PRIVCON, id, "");
    msghdr h;
    std::string d;
    read_frame(first, &h, &d);
    net_close(first);
    net_sock s = connect_to(h.port);
    read_frame(s, &h, &d);
    return s;
}

/* Requests as fast as the answers come back, on a connected socket. */
void request_loop(net_sock s, uint32_t id, int n) {
    msghdr h;
    std::string d;
    for (int k = 0; k < ROUNDS; k++) {
        std::string text = "cmd=\"make_locale\" seq=\"" + std::to_string(k) + "\" id=\"N" + std::to_string(n) +
                           "\" locale=\"L" + std::to_string(n) + "-" + std::to_string(k) + "\"\n";
        text += '\0';
        if (!send_frame(s, MT_ATTRS, id, text) || !read_frame(s, &h, &d)) break;
    }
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

/* vornd with `idle` sessions that never send held open beside the busy. */
void vornd_run(benchmark::State &state, int idle, const char *name) {
    FILE *quiet = fopen("/dev/null", "w");
    vornd_server *server = vornd_listen("127.0.0.1", 0, quiet);
    std::thread serving(vornd_serve, server);
    std::vector<net_sock> held;
    for (int i = 0; i < idle; i++) held.push_back(vornd_session(vornd_port(server), 0x100000u + (i << 4)));
    usage_mark mark;
    for (auto _ : state) run_clients(vornd_client, vornd_port(server));
    mark.keep(name);
    state.SetItemsProcessed(state.iterations() * CLIENTS * ROUNDS);
    for (net_sock s : held) net_close(s);
    vornd_stop(server);
    serving.join();
    vornd_free(server);
    fclose(quiet);
}

void BM_vornd_requests(benchmark::State &state) { vornd_run(state, 0, "vornd"); }
void BM_vornd_beside_idle(benchmark::State &state) { vornd_run(state, IDLE, "vornd beside idle"); }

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
BENCHMARK(BM_vornd_beside_idle)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

/* vornd alone and beside the idle sessions, in turns on one server, so a
   machine whose speed drifts weighs both sides alike: the time alone over
   the time beside them. */
double paired_idle_ratio(int rounds) {
    FILE *quiet = fopen("/dev/null", "w");
    vornd_server *server = vornd_listen("127.0.0.1", 0, quiet);
    std::thread serving(vornd_serve, server);
    uint16_t port = vornd_port(server);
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
    vornd_stop(server);
    serving.join();
    vornd_free(server);
    fclose(quiet);
    printf("paired, %d rounds: alone %.0f ms, beside %d idle sessions %.0f ms a round\n", rounds, alone * 1000 / rounds,
           IDLE, beside * 1000 / rounds);
    return alone / beside;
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
    benchmark::Initialize(&argc, argv);
    ratio_reporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    auto t = [&rep](const char *n) { return rep.ms[std::string(n) + "/iterations:3/real_time"]; };
    double echo = t("BM_echo_round_trips"), vornd = t("BM_vornd_requests"), idle = t("BM_vornd_beside_idle");
    printf("given: %d busy nodes, %d rounds each, handle limit %llu\n", CLIENTS, ROUNDS,
           static_cast<unsigned long long>(r.rlim_cur));
    for (const char *n : {"echo", "vornd", "vornd beside idle"}) {
        const rusage &u = given[n];
        printf("  %-20s page faults %ld minor, %ld major; context switches %ld voluntary, %ld forced\n", n,
               u.ru_minflt, u.ru_majflt, u.ru_nvcsw, u.ru_nivcsw);
    }
    bool ok = check("vornd requests / echo round trips per second", vornd > 0 ? echo / vornd : 0, 1.0 / 3);
    printf("%-48s %6.2f  (for reference)\n", "vornd beside 1,000 idle / echo", idle > 0 ? echo / idle : 0);
    printf("%-48s %6.2f  (separate runs, for reference)\n", "vornd beside 1,000 idle / vornd alone",
           idle > 0 ? vornd / idle : 0);
    ok &= check("vornd beside 1,000 idle / vornd alone, paired", paired_idle_ratio(4), 0.8);
    return ok ? 0 : 1;
}
