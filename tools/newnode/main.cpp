/*
 * tesk_newnode: makes the data directory of a new user, so that several
 * nodes can start on one machine each with a nym of its own (the server
 * refuses a nym that another node holds). Writes tesk_data.vornc with one
 * own nym, current, and the server to use; an existing data file is never
 * replaced, and a directory that a running node holds is left alone: it
 * holds the directory itself while it writes, as a node does.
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

/* Writes the data file into a directory held meanwhile; 0 when made. */
static int make_data_file(const char *dir, const char *nym, const char *host) {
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
    /* Held as a node holds it, so that no node starts there meanwhile. */
    plat_dirhold *hold = nullptr;
    switch (plat_hold_dir(dir, NODE_DIR_LOCK, &hold)) {
    case PLAT_HOLD_TAKEN: break;
    case PLAT_HOLD_IN_USE:
        fprintf(stderr, "tesk_newnode: the directory %s is in use by another node; it is left as it is\n", dir);
        return 1;
    default: fprintf(stderr, "tesk_newnode: no file can be made in %s (is it a directory?)\n", dir); return 1;
    }
    int made = make_data_file(dir, nym, host);
    plat_release_dir(hold);
    return made;
}
