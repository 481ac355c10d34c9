/*
 * tesk_newnode: makes the data directory of a new user, so that several
 * nodes can start on one machine each with a nym of its own (the server
 * refuses a nym that another node holds). Writes tesk_data.vornc with one
 * own nym, current, and the server to use; an existing data file is never
 * replaced.
 *
 *   tesk_newnode <directory> <nym> [<server host>]
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "common/platform.h"
#include "node/seam.h"
#include "node/economy/datafile.h"
#include "node/economy/pthing.h"
#include "node/economy/records.h"

/* What the data file's writer would show in a box goes to the console. */
void error_box(const char *text) { fprintf(stderr, "tesk_newnode: %s\n", text); }

int main(int argc, char **argv) {
    if (argc < 3 || argc > 4) {
        fprintf(stderr, "usage: tesk_newnode <directory> <nym> [<server host>]\n");
        return 2;
    }
    const char *dir = argv[1], *nym = argv[2], *host = argc > 3 ? argv[3] : "";
    if (!nym[0] || strlen(nym) >= NAME_LEN || strlen(host) >= NAME_LEN || strchr(nym, '"')) {
        fprintf(stderr, "tesk_newnode: a nym of 1 to %d characters without double quotes, please\n", NAME_LEN - 1);
        return 2;
    }
    std::string path = std::string(dir) + PLAT_SEP + "tesk_data.vornc";
    if (plat_file_exists(path.c_str())) {
        fprintf(stderr, "tesk_newnode: %s exists; it is kept as it is\n", path.c_str());
        return 1;
    }
    nym_rec n = {};
    name_copy(n.name, nym);
    pthing t = {PT_ID, nullptr, 0, 0, 0, 0, &n, PT_MINE};
    n.thing = &t;
    list_put(nym_list, &n);
    node_settings s = {};
    name_copy(s.current, nym);
    s.left = s.top = 40;
    s.width = 800;
    s.height = 600;
    name_copy(s.host, host);
    if (!datafile_write(path.c_str(), s)) return 1; /* the box has said why */
    printf("tesk_newnode: %s holds the nym \"%s\"\n", path.c_str(), nym);
    return 0;
}
