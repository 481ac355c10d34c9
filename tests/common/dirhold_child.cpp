/*
 * A process of its own for the directory-hold tests: takes the hold of
 * <dir> under <name>, says on its output how it went ("taken", "in use",
 * "failed") and keeps it until its input ends or it is killed.
 *
 *   dirhold_child <dir> <name>
 */
#include <unistd.h>

#include <cstdio>

#include "common/platform.h"

int main(int argc, char **argv) {
    if (argc != 3) return 2;
    plat_dirhold *hold = nullptr;
    plat_hold got = plat_hold_dir(argv[1], argv[2], &hold);
    puts(got == PLAT_HOLD_TAKEN ? "taken" : got == PLAT_HOLD_IN_USE ? "in use" : "failed");
    fflush(stdout);
    char c;
    while (read(0, &c, 1) > 0) {}
    plat_release_dir(hold);
    return 0;
}
