/*
 * End to end under Wine: the real vornd.exe and tesknode.exe as processes
 * of their own, as a user runs them. The node starts from a data file that
 * names the server, connects, and on close saves its data file and ends
 * its session.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/net.h"
#include "node/economy/datafile.h"
#include "node/shell/desktop_win32.h"
#include "tests/support/fixture.h"

namespace {

std::string windows_path(std::string p) {
    for (char &c : p)
        if (c == '/') c = '\\';
    return p;
}

/* A port nobody listens on right now. */
uint16_t free_port() {
    net_startup();
    net_sock s = net_tcp();
    uint16_t port = 0;
    net_bind(s, "127.0.0.1", 0);
    net_bound_port(s, &port);
    net_close(s);
    return port;
}

struct process {
    PROCESS_INFORMATION pi = {};
    bool start(const std::string &exe, const std::string &args, const std::string &dir, HANDLE out) {
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        if (out) {
            si.dwFlags = STARTF_USESTDHANDLES;
            si.hStdOutput = out;
            si.hStdError = out;
        }
        std::string cmd = "\"" + exe + "\" " + args;
        return CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, out != nullptr, 0, nullptr, dir.c_str(), &si, &pi);
    }
    ~process() {
        if (pi.hProcess) {
            TerminateProcess(pi.hProcess, 1);
            CloseHandle(pi.hProcess);
            CloseHandle(pi.hThread);
        }
    }
};

std::string read_text(const std::filesystem::path &p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

/* Waits for a condition another process brings about, with a bound. */
template <typename F> bool wait_for(F done) { return wait_until(done, 20000, 50); }

TEST(EndToEnd, TheNodeConnectsAndSavesOnClose) {
    auto dir = fresh_test_dir("tesk-e2e");
    uint16_t port = free_port();

    /* A returning user: Ann is current and the server is named. */
    node_settings s = {};
    snprintf(s.current, NAME_LEN, "Ann");
    s.left = s.top = 30;
    s.width = 640;
    s.height = 480;
    snprintf(s.host, NAME_LEN, "127.0.0.1:%u", static_cast<unsigned>(port));
    std::string bytes = datafile_encode(s);
    bytes[16] = 1; /* one nym entry follows */
    std::string entry(DATA_NYM, '\0');
    memcpy(&entry[4], "Ann", 3);
    entry[164] = static_cast<char>(PT_MINE);
    bytes += entry;
    std::ofstream(dir / "tesk_data.vornc", std::ios::binary) << bytes;

    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    std::string log_path = (dir / "vornd.log").string();
    HANDLE log = CreateFileA(log_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(log, INVALID_HANDLE_VALUE);
    process vornd, node;
    ASSERT_TRUE(vornd.start(windows_path(VORND_EXE), "--port " + std::to_string(port), dir.string(), log));
    ASSERT_TRUE(wait_for([&] { return read_text(dir / "vornd.log").find("listening") != std::string::npos; }));

    ASSERT_TRUE(node.start(windows_path(NODE_EXE), "", dir.string(), nullptr));
    HWND main = nullptr;
    ASSERT_TRUE(wait_for([&] {
        main = FindWindowA("TESK", "Vorn - Ann");
        return main != nullptr;
    })) << "the node's window did not come up titled for Ann";
    EXPECT_TRUE(wait_for([&] { return read_text(dir / "vornd.log").find("connected on port") != std::string::npos; }));

    PostMessageA(main, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(node.pi.hProcess, 20000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(node.pi.hProcess, &code);
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(wait_for([&] { return read_text(dir / "vornd.log").find(": ended") != std::string::npos; }));

    data_file f;
    ASSERT_EQ(datafile_decode(read_text(dir / "tesk_data.vornc"), &f), nullptr);
    EXPECT_STREQ(f.settings.current, "Ann");
    EXPECT_STREQ(f.settings.host, s.host);
    ASSERT_EQ(f.nyms.size(), 1u); /* no "J. Doe": Ann was current */
    EXPECT_STREQ(f.nyms[0].name, "Ann");

    TerminateProcess(vornd.pi.hProcess, 0);
    WaitForSingleObject(vornd.pi.hProcess, 5000);
    CloseHandle(log);
    std::filesystem::remove_all(dir);
}

} // namespace
