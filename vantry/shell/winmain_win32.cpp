/* vantry's program entry. */
#include "shell_win32.h"

int WINAPI WinMain(HINSTANCE inst, HINSTANCE, LPSTR, int) {
    if (!vantry_hold_dir()) return 1;
    if (!vantry_start(inst)) return 0;
    int code = vantry_loop();
    // Frees the records without saving: whatever is not on disk by now is lost.
    vdb_shutdown();
    return code;
}
