/*
 * The Windows installer under Wine, as a user meets it: installed silently
 * (/S) into a folder of the test's own, it puts the programs there, the
 * Start-menu entries starting them in the user's Documents\Tesk (the
 * stand-in server in Documents\Tesk\Server) and an uninstaller registered
 * with the system, and it carries the node's version. The installed node
 * comes up with its window against the installed vornd and saves its data
 * file at close; the silent uninstall then removes every program file and
 * entry and leaves the data file and the user's own page pieces.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/platform.h"
#include "common/winfind_win32.h"
#include "node/economy/datafile.h"
#include "tests/support/fixture.h"
#include "tests/win/procs.h"

namespace {

namespace fs = std::filesystem;

const char UNINST_KEY[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tesk";
const char *const PROGRAMS[] = {"tesknode.exe", "vantry.exe", "vornd.exe", "tesk_newnode.exe", "tesk_help.txt",
                                "uninstall.exe"};
const char *const PIECES[] = {"rep_prefix.html", "rep_infix1.html", "rep_infix2.html", "rep_infix3.html",
                              "rep_postfix.html"};

/* The file version of an executable's version resource, "a.b.c.d". */
std::string file_version(const std::string &exe) {
    DWORD ignored = 0, size = GetFileVersionInfoSizeA(exe.c_str(), &ignored);
    if (!size) return "";
    std::vector<char> data(size);
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT n = 0;
    if (!GetFileVersionInfoA(exe.c_str(), 0, size, data.data()) ||
        !VerQueryValueA(data.data(), "\\", reinterpret_cast<void **>(&fixed), &n) || !fixed)
        return "";
    return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionMS)) +
           "." + std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionLS));
}

std::string reg_text(const char *key, const char *value) {
    char buf[1024] = "";
    DWORD size = sizeof buf;
    if (RegGetValueA(HKEY_CURRENT_USER, key, value, RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS) return "";
    return buf;
}

bool reg_key_exists(const char *key) {
    HKEY k;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
}

std::string shell_folder(int csidl) {
    char path[MAX_PATH] = "";
    SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

/* A shortcut's target and the folder it starts its program in. */
struct shortcut {
    std::string target, start_in;
};

bool read_shortcut(const std::string &lnk, shortcut *out) {
    IShellLinkA *link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void **>(&link))))
        return false;
    IPersistFile *file = nullptr;
    bool ok = false;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&file)))) {
        std::wstring wide(lnk.begin(), lnk.end());
        char target[MAX_PATH] = "", dir[MAX_PATH] = "";
        ok = SUCCEEDED(file->Load(wide.c_str(), STGM_READ)) &&
             SUCCEEDED(link->GetPath(target, MAX_PATH, nullptr, 0)) &&
             SUCCEEDED(link->GetWorkingDirectory(dir, MAX_PATH));
        out->target = target;
        out->start_in = dir;
        file->Release();
    }
    link->Release();
    return ok;
}

/* When a file was last written, to the system's 100 ns (the C runtime's
   file times keep whole seconds). */
uint64_t written_at(const fs::path &p) {
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (!GetFileAttributesExA(p.string().c_str(), GetFileExInfoStandard, &a)) return 0;
    return (static_cast<uint64_t>(a.ftLastWriteTime.dwHighDateTime) << 32) | a.ftLastWriteTime.dwLowDateTime;
}

bool same_path(const std::string &a, const std::string &b) {
    return lstrcmpiA(fs::path(a).lexically_normal().string().c_str(), fs::path(b).lexically_normal().string().c_str()) ==
           0;
}

/* The installer's process ends when it is done; the uninstaller copies
   itself away and returns at once, so its end is seen by what it removes. */
int run_installer(const std::string &args) {
    process setup;
    if (!setup.start(windows_path(TESK_SETUP), args, fs::current_path().string(), nullptr) || !ended(setup)) return -1;
    DWORD code = 1;
    GetExitCodeProcess(setup.pi.hProcess, &code);
    return static_cast<int>(code);
}

TEST(Installer, InstallsRunsAndUninstallsKeepingTheData) {
    CoInitialize(nullptr);
    fs::path top = fresh_test_dir("tesk-setup");
    fs::path home = top / "Programs" / "Tesk", data = top / "data";
    fs::create_directories(data);
    const std::string docs = shell_folder(CSIDL_PERSONAL) + "\\Tesk", menu = shell_folder(CSIDL_PROGRAMS) + "\\Tesk";
    /* The user's own page pieces are never replaced, nor removed. */
    bool pieces_were_there = fs::exists(fs::path(docs) / PIECES[0]);

    ASSERT_EQ(run_installer("/S /D=" + windows_path(home.string())), 0);
    for (const char *f : PROGRAMS) EXPECT_TRUE(fs::exists(home / f)) << f;
    for (const char *f : PIECES) {
        EXPECT_TRUE(fs::exists(home / "web" / f)) << f;
        EXPECT_TRUE(fs::exists(fs::path(docs) / f)) << f; /* where vantry runs */
    }
    EXPECT_TRUE(fs::is_directory(fs::path(docs) / "Server"));

    /* The version is the node's, on the installer and in the system's list. */
    std::string version = file_version(windows_path(NODE_EXE));
    EXPECT_FALSE(version.empty());
    EXPECT_EQ(file_version(windows_path(TESK_SETUP)), version);
    EXPECT_EQ(file_version((home / "tesknode.exe").string()), version);
    EXPECT_EQ(reg_text(UNINST_KEY, "DisplayVersion"), version);
    EXPECT_EQ(reg_text(UNINST_KEY, "DisplayName"), "Tesk");
    EXPECT_TRUE(same_path(reg_text(UNINST_KEY, "InstallLocation"), home.string()));
    EXPECT_EQ(reg_text(UNINST_KEY, "UninstallString"), "\"" + windows_path((home / "uninstall.exe").string()) + "\"");

    struct entry {
        const char *name, *program;
        std::string start_in;
    } entries[] = {{"Tesk Node.lnk", "tesknode.exe", docs},
                   {"Vantry.lnk", "vantry.exe", docs},
                   {"Vorn Server (stand-in).lnk", "vornd.exe", docs + "\\Server"},
                   {"Uninstall Tesk.lnk", "uninstall.exe", home.string()}};
    for (const entry &e : entries) {
        shortcut s;
        ASSERT_TRUE(read_shortcut(menu + "\\" + e.name, &s)) << e.name;
        EXPECT_TRUE(same_path(s.target, (home / e.program).string())) << e.name << ": " << s.target;
        EXPECT_TRUE(same_path(s.start_in, e.start_in)) << e.name << ": " << s.start_in;
    }

    /* The installed programs run: the server, a new user's data, the node. */
    uint16_t port = free_port();
    process vornd, node;
    HANDLE log = nullptr;
    ASSERT_TRUE(start_vornd(vornd, data, port, "vornd.log", &log, (home / "vornd.exe").string()));
    std::string host = "127.0.0.1:" + std::to_string(port);
    ASSERT_EQ(run_to_end((home / "tesk_newnode.exe").string(), "\"" + windows_path(data.string()) + "\" Ann " + host,
                         data),
              0);
    uint64_t made = written_at(data / "tesk_data.vornc");
    ASSERT_TRUE(node.start((home / "tesknode.exe").string(), "", data.string(), nullptr));
    HWND main = nullptr;
    ASSERT_TRUE(wait_for([&] { return (main = window_of(node.pi.dwProcessId, "TESK", "Vorn - Ann")) != nullptr; }))
        << "the installed node's window did not come up";
    EXPECT_TRUE(IsWindowVisible(main));
    EXPECT_TRUE(wait_for([&] { return read_text(data / "vornd.log").find("connected on port") != std::string::npos; }));
    PostMessageA(main, WM_CLOSE, 0, 0);
    ASSERT_TRUE(ended(node));
    TerminateProcess(vornd.pi.hProcess, 0);
    ended(vornd);
    CloseHandle(log);
    data_file saved;
    ASSERT_EQ(datafile_decode(read_text(data / "tesk_data.vornc"), &saved), nullptr);
    EXPECT_STREQ(saved.settings.current, "Ann");
    EXPECT_GT(written_at(data / "tesk_data.vornc"), made) << "the node did not save at close";

    /* The silent uninstall: every program file and entry gone, the data
       kept, and a file the user left in the program folder keeps it. */
    ASSERT_TRUE(plat_write_file((home / "notes.txt").string().c_str(), "mine", 4));
    process uninstall;
    ASSERT_TRUE(uninstall.start((home / "uninstall.exe").string(), "/S", top.string(), nullptr));
    ASSERT_TRUE(wait_for([&] {
        for (const char *f : PROGRAMS)
            if (fs::exists(home / f)) return false;
        return !reg_key_exists(UNINST_KEY);
    })) << "the uninstaller left program files or its entry";
    EXPECT_FALSE(fs::exists(home / "web"));
    EXPECT_FALSE(fs::exists(menu));
    EXPECT_TRUE(fs::exists(home / "notes.txt"));
    EXPECT_TRUE(fs::exists(data / "tesk_data.vornc"));
    for (const char *f : PIECES) EXPECT_TRUE(fs::exists(fs::path(docs) / f)) << f;

    if (!pieces_were_there) { /* the prefix as the test found it */
        std::error_code ec;
        for (const char *f : PIECES) fs::remove(fs::path(docs) / f, ec);
        fs::remove(fs::path(docs) / "Server", ec);
        fs::remove(docs, ec);
    }
    fs::remove_all(top);
    CoUninitialize();
}

/* The installer never takes what is not its own: a folder holding files
   of its names that it did not put there is refused (silently: exit code
   3 and a line in %TEMP%\\tesk-setup.log) and nothing in it changes; its
   own folder it installs into again; the uninstaller removes only what its
   list names. */
TEST(Installer, NeverTakesWhatIsNotItsOwn) {
    fs::path top = fresh_test_dir("tesk-setup-own");
    fs::path theirs = top / "Theirs", mine = top / "Mine";
    fs::create_directories(theirs);
    const std::string docs = shell_folder(CSIDL_PERSONAL) + "\\Tesk";
    bool pieces_were_there = fs::exists(fs::path(docs) / PIECES[0]);
    ASSERT_TRUE(plat_write_file((theirs / "uninstall.exe").string().c_str(), "another program", 15));
    ASSERT_TRUE(plat_write_file((theirs / "tesk_help.txt").string().c_str(), "my notes", 8));
    char temp[MAX_PATH] = "";
    GetTempPathA(sizeof temp, temp);
    fs::path log = fs::path(temp) / "tesk-setup.log";
    std::error_code ec;
    fs::remove(log, ec);

    EXPECT_EQ(run_installer("/S /D=" + windows_path(theirs.string())), 3);
    EXPECT_EQ(read_text(theirs / "uninstall.exe"), "another program");
    EXPECT_EQ(read_text(theirs / "tesk_help.txt"), "my notes");
    EXPECT_FALSE(fs::exists(theirs / "tesknode.exe"));
    std::string said = read_text(log);
    EXPECT_NE(said.find("refused " + windows_path(theirs.string()) + ": it holds tesk_help.txt"), std::string::npos)
        << said;

    ASSERT_EQ(run_installer("/S /D=" + windows_path(mine.string())), 0);
    ASSERT_EQ(run_installer("/S /D=" + windows_path(mine.string())), 0) << "its own folder was refused";
    for (const char *f : PROGRAMS) EXPECT_TRUE(fs::exists(mine / f)) << f;

    /* The uninstaller goes by its list: a name the list lacks stays. */
    std::string list = read_text(mine / "tesk-installed.txt");
    size_t at = list.find("tesk_help.txt\r\n");
    ASSERT_NE(at, std::string::npos) << list;
    list.erase(at, strlen("tesk_help.txt\r\n"));
    ASSERT_TRUE(plat_write_file((mine / "tesk-installed.txt").string().c_str(), list.data(), list.size()));
    process uninstall;
    ASSERT_TRUE(uninstall.start((mine / "uninstall.exe").string(), "/S", top.string(), nullptr));
    ASSERT_TRUE(wait_for([&] {
        return !fs::exists(mine / "tesknode.exe") && !fs::exists(mine / "uninstall.exe") &&
               !fs::exists(mine / "tesk-installed.txt") && !reg_key_exists(UNINST_KEY);
    })) << "the uninstaller left its files or its entry";
    EXPECT_TRUE(fs::exists(mine / "tesk_help.txt"));
    EXPECT_FALSE(fs::exists(mine / "web"));

    if (!pieces_were_there) {
        for (const char *f : PIECES) fs::remove(fs::path(docs) / f, ec);
        fs::remove(fs::path(docs) / "Server", ec);
        fs::remove(docs, ec);
    }
    fs::remove(log, ec);
    fs::remove_all(top, ec);
}

/* The text of the message box of process pid whose text holds `words`,
   and the box; null when none shows. */
HWND box_saying(DWORD pid, const char *words, std::string *text) { return winfind_saying(pid, words, false, text); }

/* The installer's own window (a dialog with its Install button). */
HWND setup_window(DWORD pid) {
    HWND found = nullptr;
    wait_for([&] {
        HWND b = nullptr;
        for (HWND w = GetTopWindow(nullptr); w && !b; w = GetWindow(w, GW_HWNDNEXT)) {
            DWORD owner = 0;
            GetWindowThreadProcessId(w, &owner);
            char c[64] = "";
            GetClassNameA(w, c, sizeof c);
            HWND install = owner == pid && !strcmp(c, "#32770") ? GetDlgItem(w, IDOK) : nullptr;
            if (install && IsWindowVisible(install) && IsWindowEnabled(install)) b = w;
        }
        return (found = b) != nullptr;
    });
    return found;
}

/* By mouse: the folder page says why it refuses a folder holding files of
   the installer's names that it did not put there, and stays, so another
   folder can be chosen; nothing is written. */
TEST(Installer, TheFolderPageRefusesAFolderThatIsNotItsOwn) {
    fs::path top = fresh_test_dir("tesk-setup-page"), theirs = top / "Theirs";
    fs::create_directories(theirs);
    ASSERT_TRUE(plat_write_file((theirs / "tesk_help.txt").string().c_str(), "my notes", 8));
    process setup;
    ASSERT_TRUE(setup.start(windows_path(TESK_SETUP), "/D=" + windows_path(theirs.string()), top.string(), nullptr));
    for (int attempt = 0; attempt < 2; attempt++) {
        HWND page = setup_window(setup.pi.dwProcessId);
        ASSERT_NE(page, nullptr) << "the folder page did not come up";
        PostMessageA(GetDlgItem(page, IDOK), BM_CLICK, 0, 0);
        std::string said;
        HWND box = nullptr;
        ASSERT_TRUE(wait_for([&] { return (box = box_saying(setup.pi.dwProcessId, "already holds", &said)) != nullptr; }))
            << "no word on the refused folder";
        EXPECT_NE(said.find(windows_path(theirs.string()) + " already holds tesk_help.txt, which this installer did not "
                                                            "put there"),
                  std::string::npos)
            << said;
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        ASSERT_TRUE(wait_for([&] { return !IsWindow(box); }));
    }
    HWND page = setup_window(setup.pi.dwProcessId);
    ASSERT_NE(page, nullptr);
    PostMessageA(GetDlgItem(page, IDCANCEL), BM_CLICK, 0, 0);
    ASSERT_TRUE(ended(setup));
    EXPECT_EQ(read_text(theirs / "tesk_help.txt"), "my notes");
    EXPECT_FALSE(fs::exists(theirs / "tesknode.exe"));
    EXPECT_FALSE(fs::exists(theirs / "tesk-installed.txt"));
    std::error_code ec;
    fs::remove_all(top, ec);
}

} // namespace
