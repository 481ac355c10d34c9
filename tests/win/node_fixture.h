/*
 * For window tests of the node: runs the user-interface thread (the
 * workers' synchronous sends included) until every operation has ended,
 * and the data file of a returning J. Doe whose server is on this port.
 */
#ifndef TESTS_WIN_NODE_FIXTURE_H
#define TESTS_WIN_NODE_FIXTURE_H

#include <cstdio>
#include <filesystem>

#include <thread>

#include "harness.h"
#include "node/economy/datafile.h"
#include "node/ops/ops.h"
#include "tools/vornd/server.h"
#include "tools/vornd/rules.h"

/* vornd in this process on a port of its own (its log in a temporary
   file), from an empty state or the one given; stopped at the end. */
struct local_vornd {
    FILE *said = nullptr;
    vornd_server *server = nullptr;
    std::thread serving;

    /* On port (0: any one). */
    bool start(vornd_state *seed = nullptr, uint16_t port = 0) {
        if (!said) said = tmpfile();
        server = vornd_listen("127.0.0.1", port, said);
        if (!server) return false;
        if (seed) vornd_keep(server, nullptr, std::move(*seed));
        serving = std::thread(vornd_serve, server);
        return true;
    }
    uint16_t port() const { return vornd_port(server); }
    void stop() {
        if (server) {
            vornd_stop(server);
            serving.join();
            vornd_free(server);
            server = nullptr;
        }
        if (said) fclose(said);
        said = nullptr;
    }
    ~local_vornd() { stop(); }
};

inline void settle() {
    for (int i = 0; i < 5000 && ops_running() > 0; i++) {
        pump_messages();
        Sleep(1);
    }
    pump_messages();
}

/* The host as the server-selection dialog stores it: "host:port". */
inline bool write_data_file_for_server(const std::filesystem::path &dir, uint16_t port) {
    node_settings s = {};
    snprintf(s.current, NAME_LEN, "J. Doe");
    s.width = 800;
    s.height = 600;
    snprintf(s.host, NAME_LEN, "127.0.0.1:%u", static_cast<unsigned>(port));
    return datafile_write((dir / "tesk_data.vornc").string().c_str(), s);
}

#endif
