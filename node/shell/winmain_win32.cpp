/* tesknode's program entry. */
#include "shell_win32.h"

// Runs the node's loop; node_end is called only after a successful start.
int WINAPI WinMain(HINSTANCE inst, HINSTANCE, LPSTR, int show) {
    if (!node_hold_data_dir()) return 1;
    if (!node_start(inst, show)) return 0;
    int code = node_loop();
    node_end();
    return code;
}
