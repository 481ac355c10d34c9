/* vornd: the stand-in Vorn server. */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "node/proto/frame.h"
#include "server.h"

static int usage(FILE *f) {
    fprintf(f,
            "usage: vornd [--address ADDR] [--port PORT]\n"
            "  Serves the Vorn protocol for tesknode nodes: locales, coins lying in them,\n"
            "  notices to the nyms present, and messages relayed between nodes.\n"
            "  --address ADDR  the address to listen on (default 127.0.0.1, this machine only)\n"
            "  --port PORT     the well-known port (default %u)\n",
            static_cast<unsigned>(VORN_PORT));
    return f == stdout ? 0 : 2;
}

int main(int argc, char **argv) {
    const char *address = "127.0.0.1";
    long port = VORN_PORT;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h")) return usage(stdout);
        if (i + 1 < argc && !strcmp(argv[i], "--address")) {
            address = argv[++i];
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
    vornd_server *s = vornd_listen(address, static_cast<uint16_t>(port), stdout);
    if (!s) {
        fprintf(stderr, "vornd: cannot listen on %s:%ld\n", address, port);
        return 1;
    }
    vornd_serve(s);
    vornd_free(s);
    return 0;
}
