/*
 * tesk_ready: makes a freshly started local economy ready to use, for
 * scripts/run. A node's reputation-server role and vantry's spooling are
 * kept for the run only, so each run has them switched on again; this does
 * it the way a user does, through the programs' own dialogs, and then
 * places the windows so that none hides another.
 *
 *   tesk_ready <server nym> <other nym> <spool directory>
 *   tesk_ready --stop <nym>...
 *
 * The second form ends the run as a user would, so nothing is lost: vantry
 * saves and closes, each node named closes (it saves at close).
 */
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/winfind_win32.h"

#include "node/shell/node_ids.h"
#include "vantry/vantry_ids.h"

namespace {

/* Programs under Wine on a loaded machine may take long to come up; the
   bound only keeps a run that went wrong from hanging. */
const DWORD WAIT_MS = 120000;

template <typename F> bool wait_for(F done) {
    for (DWORD waited = 0; waited < WAIT_MS; waited += 100) {
        if (done()) return true;
        Sleep(100);
    }
    return done();
}

/* A visible top-level dialog of process pid (any process when 0) holding
   the control id. */
HWND dialog_holding(DWORD pid, int id) { return winfind_holding(pid, id, false); }

DWORD process_of(HWND w) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    return pid;
}

std::string text_of(HWND w) {
    char buf[256] = "";
    GetWindowTextA(w, buf, sizeof buf);
    return buf;
}

bool say(bool ok, const char *done, const char *failed) {
    printf("tesk_ready: %s\n", ok ? done : failed);
    fflush(stdout);
    return ok;
}

/* Settings / Reputation Server in a node: name, spool directory, and
   Start when start is set; then OK. */
bool set_rep_server(HWND node, const char *name, const char *spool, bool start) {
    PostMessageA(node, WM_COMMAND, IDM_REP_SERVER, 0);
    HWND d = nullptr;
    if (!wait_for([&] { return (d = dialog_holding(process_of(node), IDC_VA_NAME)) != nullptr; })) return false;
    SetDlgItemTextA(d, IDC_VA_NAME, name);
    SetDlgItemTextA(d, IDC_VA_SPOOL, spool);
    if (start && text_of(GetDlgItem(d, IDC_VA_START)) == "Start") SendMessageA(d, WM_COMMAND, IDC_VA_START, 0);
    bool running = text_of(GetDlgItem(d, IDC_VA_START)) == "Stop";
    PostMessageA(d, WM_COMMAND, IDC_VA_OK, 0);
    return wait_for([&] { return !IsWindow(d); }) && running == start;
}

/* vantry's Spooler: the directory, every six seconds (it takes more than
   five), On. */
bool start_spooling(HWND form, const char *spool) {
    PostMessageA(form, WM_COMMAND, IDC_SPOOLER, 0);
    HWND d = nullptr;
    if (!wait_for([&] { return (d = dialog_holding(process_of(form), IDC_INTERVAL)) != nullptr; })) return false;
    SetDlgItemTextA(d, IDC_SPOOLDIR, spool);
    SetDlgItemTextA(d, IDC_INTERVAL, "6");
    PostMessageA(d, WM_COMMAND, IDC_ONOFF, 0);
    return wait_for([&] { return !IsWindow(d) && text_of(GetDlgItem(form, IDC_SPOOLING)) == "SPOOLING"; });
}

/* vantry's window on the right of the work area at its own size, the two
   nodes one above the other in the room left of it. */
bool place(HWND server, HWND other, HWND vantry) {
    RECT work, v;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    GetWindowRect(vantry, &v);
    int vw = v.right - v.left, vh = v.bottom - v.top;
    int left = work.right - work.left - vw, half = (work.bottom - work.top) / 2;
    SetWindowPos(vantry, HWND_TOP, work.right - vw, work.top, vw, vh, SWP_SHOWWINDOW);
    SetWindowPos(server, HWND_TOP, work.left, work.top, left, half, SWP_SHOWWINDOW);
    SetWindowPos(other, HWND_TOP, work.left, work.top + half, left, half, SWP_SHOWWINDOW);
    HWND all[3] = {server, other, vantry};
    RECT r[3], both;
    for (int i = 0; i < 3; i++) GetWindowRect(all[i], &r[i]);
    for (int i = 0; i < 3; i++) {
        printf("tesk_ready: \"%s\" at (%ld, %ld), %ld x %ld\n", text_of(all[i]).c_str(), r[i].left, r[i].top,
               r[i].right - r[i].left, r[i].bottom - r[i].top);
        for (int j = i + 1; j < 3; j++)
            if (IntersectRect(&both, &r[i], &r[j])) return false;
    }
    return true;
}

/* Closes a window and waits until it is gone. */
bool close_window(HWND w) {
    PostMessageA(w, WM_CLOSE, 0, 0);
    return wait_for([&] { return !IsWindow(w); });
}

int stop(int count, char **nyms) {
    bool ok = true;
    if (HWND vantry = dialog_holding(0, IDC_SPOOLER)) {
        SendMessageA(vantry, WM_COMMAND, IDC_SAVE, 0);
        ok = say(close_window(vantry), "vantry saved and closed", "vantry did not close") && ok;
    }
    for (int i = 0; i < count; i++) {
        std::string title = std::string("Vorn - ") + nyms[i];
        if (HWND node = FindWindowA("TESK", title.c_str()))
            ok = say(close_window(node), ("closed " + title).c_str(), (title + " did not close").c_str()) && ok;
    }
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    if (argc >= 2 && !strcmp(argv[1], "--stop")) return stop(argc - 2, argv + 2);
    if (argc != 4) {
        fprintf(stderr, "usage: tesk_ready <server nym> <other nym> <spool directory>\n"
                        "       tesk_ready --stop <nym>...\n");
        return 2;
    }
    const char *server_nym = argv[1], *other_nym = argv[2], *spool = argv[3];
    std::string server_title = std::string("Vorn - ") + server_nym, other_title = std::string("Vorn - ") + other_nym;
    HWND server = nullptr, other = nullptr, vantry = nullptr;
    bool up = wait_for([&] {
        server = FindWindowA("TESK", server_title.c_str());
        other = FindWindowA("TESK", other_title.c_str());
        vantry = dialog_holding(0, IDC_SPOOLER);
        return server && other && vantry;
    });
    if (!say(up, "both nodes and vantry are up", "the nodes' or vantry's window did not come up")) return 1;
    bool ok = say(set_rep_server(server, server_nym, spool, true), "the reputation server's role runs",
                  "the reputation server's role could not be started");
    ok = say(set_rep_server(other, server_nym, spool, false), "the other node names the reputation server",
             "the other node's reputation server could not be set") && ok;
    ok = say(start_spooling(vantry, spool), "vantry spools every 6 seconds", "vantry's spooling could not be started") &&
         ok;
    ok = say(place(server, other, vantry), "no window hides another", "the windows overlap: the screen is too small") &&
         ok;
    return ok ? 0 : 1;
}
