/*
 * vornd's throughput: requests per second from 8 nodes, each sending
 * requests as fast as the answers come back, against a bare echo server
 * that answers every frame with one of the same size over the same
 * loopback sockets, in the same run:
 *   vornd requests per second >= 1/3 of the echo's round trips per second
 * Exits non-zero when the ratio is missed.
 */
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/ratio.h"
#include "common/net.h"
#include "node/link/frameio.h"
#include "tools/vornd/server.h"

namespace {

const int CLIENTS = 8, ROUNDS = 5000;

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

void BM_vornd_requests(benchmark::State &state) {
    FILE *quiet = fopen("/dev/null", "w");
    vornd_server *server = vornd_listen("127.0.0.1", 0, quiet);
    std::thread serving(vornd_serve, server);
    for (auto _ : state) run_clients(vornd_client, vornd_port(server));
    state.SetItemsProcessed(state.iterations() * CLIENTS * ROUNDS);
    vornd_stop(server);
    serving.join();
    vornd_free(server);
    fclose(quiet);
}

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
    for (auto _ : state) run_clients(echo_client, port);
    state.SetItemsProcessed(state.iterations() * CLIENTS * ROUNDS);
    stop = true;
    net_close(l);
    serving.join();
}

BENCHMARK(BM_echo_round_trips)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_vornd_requests)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();


} // namespace

int main(int argc, char **argv) {
    net_startup();
    benchmark::Initialize(&argc, argv);
    ratio_reporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    double echo = rep.ms["BM_echo_round_trips/iterations:3/real_time"];
    double vornd = rep.ms["BM_vornd_requests/iterations:3/real_time"];
    double share = vornd > 0 ? echo / vornd : 0;
    bool ok = share >= 1.0 / 3;
    printf("%-48s %6.2f  (at least 0.33)  %s\n", "vornd requests / echo round trips per second", share,
           ok ? "met" : "MISSED");
    return ok ? 0 : 1;
}
