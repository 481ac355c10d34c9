/*
 * The stand-in server on a loopback port of its own, with a thread in the
 * place of the user-interface thread's inbox drain, handing each received
 * message to a table of handlers: for tests of requests that wait for
 * their answers.
 */
#ifndef TESTS_LINK_VORND_FIXTURE_H
#define TESTS_LINK_VORND_FIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "node/link/dispatch.h"
#include "node/link/reconnect.h"
#include "node/link/session.h"
#include "tests/support/fixture.h"
#include "tests/support/record.h"
#include "tools/vornd/server.h"
#include "tools/vornd/rules.h"

class VorndDrain : public ::testing::Test {
protected:
    vornd_server *server = nullptr;
    vornd_limits served_limits; /* what the server was started with */
    std::thread serving, drain;
    std::atomic<bool> draining{true};
    FILE *server_log = nullptr;
    /* Set before start: runs after each look at the inbox, as the window's
       timer tick does after its drain (under ui when given). */
    std::function<void()> tick;

    /* Starts the server with its limits and the drain over table; each
       message handled under ui when given (the test's own thread may use
       the records too). */
    void start(const mail_entry *table, const vornd_limits &limits = vornd_limits(),
               std::recursive_mutex *ui = nullptr) {
        start_with([table](char *text) { mail_dispatch(table, "cmd", text); }, limits, ui);
    }
    /* The same with every received text handed to handle. */
    void start_with(std::function<void(char *text)> handle, const vornd_limits &limits = vornd_limits(),
                    std::recursive_mutex *ui = nullptr) {
        record_clear_all();
        vorn_trace = true;
        server_log = tmpfile();
        served_limits = limits;
        serve_on(0);
        ASSERT_NE(server, nullptr);
        drain = std::thread([this, handle, ui] {
            while (draining) {
                while (msghdr *m = inbox_take()) {
                    std::unique_lock<std::recursive_mutex> g;
                    if (ui) g = std::unique_lock<std::recursive_mutex>(*ui);
                    handle(m->data);
                    inbox_free(m);
                }
                if (tick) {
                    std::unique_lock<std::recursive_mutex> g;
                    if (ui) g = std::unique_lock<std::recursive_mutex>(*ui);
                    tick();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    /* The server on port (0: any), from the state given (moved). */
    void serve_on(uint16_t port, vornd_state *seed = nullptr) {
        server = vornd_listen("127.0.0.1", port, server_log, served_limits);
        if (!server) return;
        if (seed) vornd_keep(server, nullptr, std::move(*seed));
        serving = std::thread(vornd_serve, server);
    }
    /* Stops the server (its sessions get a bye); the node's side goes on. */
    void stop_server() {
        if (!server) return;
        vornd_stop(server);
        serving.join();
        vornd_free(server);
        server = nullptr;
    }
    /* Ends the session, the drain and the server. */
    void stop() {
        vorn_session_end();
        reconnect_join();
        wait_until([] { return !mbox_valid(&vorn_recv_holder); });
        draining = false;
        if (drain.joinable()) drain.join();
        tick = nullptr;
        stop_server();
        if (server_log) fclose(server_log);
        server_log = nullptr;
    }
    void TearDown() override { stop(); }
    std::string host() const { return "127.0.0.1:" + std::to_string(vornd_port(server)); }
    /* A text with the value of its seq written "#" (the numbers are drawn
       at random), the value in *seq when asked (0: none). */
    static std::string no_seq(const std::string &text, int32_t *seq = nullptr) {
        const std::string key = "seq=\"";
        size_t at = text.find(key);
        size_t end = at == std::string::npos ? at : text.find('"', at + key.size());
        if (seq) *seq = end == std::string::npos ? 0 : std::atoi(text.c_str() + at + key.size());
        if (end == std::string::npos) return text;
        return text.substr(0, at + key.size()) + "#" + text.substr(end);
    }
    static std::vector<std::string> no_seq(const std::vector<std::string> &texts, std::vector<int32_t> *seqs = nullptr) {
        std::vector<std::string> out;
        for (const std::string &t : texts) {
            int32_t seq;
            out.push_back(no_seq(t, &seq));
            if (seqs) seqs->push_back(seq);
        }
        return out;
    }
    /* Whether the numbers are all positive and all different. */
    static bool distinct(std::vector<int32_t> seqs) {
        std::sort(seqs.begin(), seqs.end());
        return !seqs.empty() && seqs.front() > 0 && std::adjacent_find(seqs.begin(), seqs.end()) == seqs.end();
    }
    /* The texts sent since the last call. */
    static std::vector<std::string> sent() {
        std::vector<std::string> out, log = record_take(REC_LOG);
        for (size_t i = 0; i + 1 < log.size(); i++) {
            if (log[i] != "TO SERVER: ") continue;
            /* The receive thread's lines may come between the two pieces. */
            size_t j = i + 1;
            while (j + 1 < log.size() && (log[j].rfind("THBZZZZZT!", 0) == 0 || log[j] == "FROM SERVER: "))
                j += log[j] == "FROM SERVER: " ? 2 : 1;
            if (j < log.size()) out.push_back(log[j]);
        }
        return out;
    }
};

#endif
