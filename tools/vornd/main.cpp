/* vornd: the stand-in Vorn server. */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "common/platform.h"
#include "node/proto/frame.h"
#include "server.h"
#include "store.h"

static int usage(FILE *f) {
    fprintf(f,
            "usage: vornd [--address ADDR] [--port PORT] [--db FILE]\n"
            "  Serves the Vorn protocol for tesknode nodes: locales, coins lying in them,\n"
            "  notices to the nyms present, and messages relayed between nodes.\n"
            "  --address ADDR  the address to listen on (default 127.0.0.1, this machine only)\n"
            "  --port PORT     the well-known port (default %u)\n"
            "  --db FILE       the database that keeps locales and coins across restarts\n"
            "                  (default %s in the working directory; made when missing)\n",
            static_cast<unsigned>(VORN_PORT), VSTORE_DEFAULT);
    return f == stdout ? 0 : 2;
}

/* Opens the store and reads it back; null after saying why. */
static vstore *open_store(const char *db, vornd_state &st) {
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
    fflush(stdout);
    return store;
}

int main(int argc, char **argv) {
    const char *address = "127.0.0.1", *db = VSTORE_DEFAULT;
    long port = VORN_PORT;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h")) return usage(stdout);
        if (i + 1 < argc && !strcmp(argv[i], "--address")) {
            address = argv[++i];
        } else if (i + 1 < argc && !strcmp(argv[i], "--db")) {
            db = argv[++i];
        } else if (i + 1 < argc && !strcmp(argv[i], "--port")) {
            char *end;
            port = strtol(argv[++i], &end, 10);
            if (*end || port < 0 || port > 65535) {
                fprintf(stderr, "vornd: bad port %s\n", argv[i]);
                return 2;
            }
        } else {
            return usage(stderr);
        }
    }
    vornd_state st;
    vstore *store = open_store(db, st);
    if (!store) return 1;
    vornd_server *s = vornd_listen(address, static_cast<uint16_t>(port), stdout);
    if (!s) {
        fprintf(stderr, "vornd: cannot listen on %s:%ld\n", address, port);
        vstore_close(store);
        return 1;
    }
    vornd_keep(s, store, std::move(st));
    bool kept = vornd_serve(s);
    vornd_free(s);
    vstore_close(store);
    return kept ? 0 : 1;
}
