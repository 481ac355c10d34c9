/*
 * End to end under Wine: the real vornd.exe and tesknode.exe as processes
 * of their own, as a user runs them. The node starts from a data file that
 * names the server, connects, and on close saves its data file and ends
 * its session. Two nodes meet in a locale, talk, and pass coins: minted by
 * one, stored, fetched by the other, verified and reissued by the issuer.
 * The test drives the nodes' windows and dialogs from outside, with the
 * messages a user's clicks would send.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/net.h"
#include "node/economy/datafile.h"
#include "node/economy/mint.h"
#include "node/link/tcp.h"
#include "node/shell/desktop_win32.h"
#include "node/shell/node_ids.h"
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

/* A returning user's data file: this nym is current and the server is
   named. */
node_settings returning_user(const std::filesystem::path &dir, const char *nym, uint16_t port,
                             const char *locale = nullptr) {
    node_settings s = {};
    snprintf(s.current, NAME_LEN, "%s", nym);
    s.left = s.top = 30;
    s.width = 640;
    s.height = 480;
    snprintf(s.host, NAME_LEN, "127.0.0.1:%u", static_cast<unsigned>(port));
    std::string bytes = datafile_encode(s);
    bytes[16] = 1; /* one nym entry follows */
    std::string entry(DATA_NYM, '\0');
    memcpy(&entry[4], nym, strlen(nym));
    entry[164] = static_cast<char>(PT_MINE);
    bytes += entry;
    if (locale) { /* one locale it knew, at (300, 60) */
        bytes[20] = 1;
        std::string l(DATA_LOCALE, '\0');
        memcpy(&l[4], locale, strlen(locale));
        l[172] = 44;
        l[173] = 1;
        l[176] = 60;
        bytes += l;
    }
    std::ofstream(dir / "tesk_data.vornc", std::ios::binary) << bytes;
    return s;
}

TEST(EndToEnd, TheNodeConnectsAndSavesOnClose) {
    auto dir = fresh_test_dir("tesk-e2e");
    uint16_t port = free_port();
    node_settings s = returning_user(dir, "Ann", port);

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

/* ---- Two nodes meet ------------------------------------------------------------- */

std::string text_of(HWND w) {
    char buf[512] = "";
    DWORD_PTR got = 0;
    SendMessageTimeoutA(w, WM_GETTEXT, sizeof buf, reinterpret_cast<LPARAM>(buf), SMTO_BLOCK, 5000, &got);
    return buf;
}

/* A top-level window of process pid with this class and title. */
HWND window_of(DWORD pid, const char *cls, const char *title) {
    struct find {
        DWORD pid;
        const char *cls, *title;
        HWND found;
    } f = {pid, cls, title, nullptr};
    EnumWindows(
        [](HWND w, LPARAM lp) -> BOOL {
            find *f = reinterpret_cast<find *>(lp);
            DWORD owner = 0;
            GetWindowThreadProcessId(w, &owner);
            char c[64] = "", t[128] = "";
            GetClassNameA(w, c, sizeof c);
            GetWindowTextA(w, t, sizeof t);
            if (owner == f->pid && !strcmp(c, f->cls) && !strcmp(t, f->title)) f->found = w;
            return f->found == nullptr;
        },
        reinterpret_cast<LPARAM>(&f));
    return f.found;
}

/* The child window of parent whose control id shows text. */
HWND child_showing(HWND parent, int id, const std::string &text) {
    struct find {
        int id;
        const std::string *text;
        HWND found;
    } f = {id, &text, nullptr};
    EnumChildWindows(
        parent,
        [](HWND w, LPARAM lp) -> BOOL {
            find *f = reinterpret_cast<find *>(lp);
            HWND item = GetDlgItem(w, f->id);
            if (item && text_of(item) == *f->text) f->found = w;
            return f->found == nullptr;
        },
        reinterpret_cast<LPARAM>(&f));
    return f.found;
}

/* A dialog of process pid that holds control id, once it is up. */
HWND dialog_with(DWORD pid, int id) {
    struct find {
        DWORD pid;
        int id;
        HWND found;
    } f = {pid, id, nullptr};
    wait_for([&] {
        EnumWindows(
            [](HWND w, LPARAM lp) -> BOOL {
                find *f = reinterpret_cast<find *>(lp);
                DWORD owner = 0;
                GetWindowThreadProcessId(w, &owner);
                char c[16] = "";
                GetClassNameA(w, c, sizeof c);
                if (owner == f->pid && !strcmp(c, "#32770") && IsWindowVisible(w) && GetDlgItem(w, f->id))
                    f->found = w;
                return f->found == nullptr;
            },
            reinterpret_cast<LPARAM>(&f));
        return f.found != nullptr;
    });
    return f.found;
}

/* A list box's lines, asked across processes in UTF-16 (the form the
   system carries them in) and narrowed: the texts here are ASCII. */
std::vector<std::string> list_lines(HWND list) {
    std::vector<std::string> out;
    LRESULT n = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; i++) {
        wchar_t buf[256] = L"";
        if (SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0) >= 255) continue;
        SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
        std::string line;
        for (const wchar_t *c = buf; *c; c++) line += static_cast<char>(*c);
        out.push_back(line);
    }
    return out;
}

/* How many children of parent show text in control id (the visible
   ones alone: a coin put into a locale hides on the desktop). */
int count_showing(HWND parent, int id, const std::string &text, bool visible_only = false) {
    struct count {
        int id;
        const std::string *text;
        bool visible_only;
        int n;
    } c = {id, &text, visible_only, 0};
    EnumChildWindows(
        parent,
        [](HWND w, LPARAM lp) -> BOOL {
            count *c = reinterpret_cast<count *>(lp);
            HWND item = GetDlgItem(w, c->id);
            if (item && text_of(item) == *c->text && (!c->visible_only || IsWindowVisible(w))) c->n++;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&c));
    return c.n;
}

int count_visible(HWND parent, int id, const std::string &text) { return count_showing(parent, id, text, true); }

/* In process pid's chooser of control list: selects the lines that
   contain part (all when empty) and presses ok. */
bool choose(DWORD pid, int list, int ok, const std::string &part, bool many) {
    HWND d = dialog_with(pid, list);
    if (!d) return false;
    HWND l = GetDlgItem(d, list);
    std::vector<std::string> lines = list_lines(l);
    if (many) SendMessageA(l, LB_SETSEL, FALSE, -1); /* the chooser may come with a line chosen */
    bool chose = false;
    for (size_t i = 0; i < lines.size(); i++) {
        if (!part.empty() && lines[i].find(part) == std::string::npos) continue;
        if (many) SendMessageA(l, LB_SETSEL, TRUE, static_cast<LPARAM>(i));
        else SendMessageA(l, LB_SETCURSEL, i, 0);
        chose = true;
        if (!many || !part.empty()) break;
    }
    PostMessageA(d, WM_COMMAND, ok, 0);
    return chose;
}

struct node_run {
    process p;
    HWND main = nullptr;
    bool start(const std::filesystem::path &dir, const char *nym) {
        if (!p.start(windows_path(NODE_EXE), "", dir.string(), nullptr)) return false;
        std::string title = std::string("Vorn - ") + nym;
        return wait_for([&] { return (main = FindWindowA("TESK", title.c_str())) != nullptr; });
    }
    DWORD pid() const { return p.pi.dwProcessId; }
    /* Enters "Home" through its icon; its Presence window. */
    HWND enter_home() {
        HWND icon = nullptr;
        if (!wait_for([&] { return (icon = child_showing(main, IDC_LOCALE_NAME, "Home")) != nullptr; })) return nullptr;
        SendMessageA(icon, WM_COMMAND, IDM_L_ENTER, 0);
        HWND presence = nullptr;
        wait_for([&] { return (presence = window_of(pid(), "Presence", "Home")) != nullptr; });
        return presence;
    }
};

/* A client of the server's own, in the place of a third node. */
net_sock third_node(uint16_t port) {
    tcp_init();
    net_sock s = tcp_connect_server("127.0.0.1", port, 0x4440);
    for (const char *text : {"cmd=\"enter_locale\" seq=\"0\" id=\"Cy\" locale=\"Home\"\n",
                             "cmd=\"add_msg\" seq=\"1\" id=\"Cy\" locale=\"Home\" type=\"coin\" "
                             "denomination=\"Gold\" issuer=\"Cy\" serial=\"1\" amount=\"1.000000\"\n"}) {
        msghdr h = {MT_ATTRS, static_cast<uint32_t>(strlen(text) + 1), 0, 0x4440, nullptr};
        tcp_send(s, &h, text);
    }
    return s;
}

/* Ann issues "Gold": her mint file, with no coin minted yet. */
void gold_issuer(const std::filesystem::path &dir) {
    denom_rec gold = {};
    snprintf(gold.name, NAME_LEN, "Gold");
    snprintf(gold.issuer, NAME_LEN, "Ann");
    snprintf(gold.file, NAME_LEN, "Gold_Ann.mnt");
    gold.exrate = 1.0;
    gold.size = COINLOG_CHUNK;
    std::ofstream(dir / "Gold_Ann.mnt", std::ios::binary) << mint_encode(&gold);
}

/* Coin / New: count coins of Gold worth value each, onto the desktop. */
bool mint_gold(node_run &n, const char *value, const char *count) {
    PostMessageA(n.main, WM_COMMAND, IDM_COIN_NEW, 0);
    HWND mint = dialog_with(n.pid(), IDC_MP_LIST);
    if (!mint) return false;
    SendDlgItemMessageA(mint, IDC_MP_LIST, LB_SETCURSEL, 0, 0);
    SendDlgItemMessageA(mint, IDC_MP_VALUE, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(value));
    SendDlgItemMessageA(mint, IDC_MP_REPEAT, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(count));
    PostMessageA(mint, WM_COMMAND, IDC_MP_OK, 0);
    int want = atoi(count);
    return wait_for([&] { return count_showing(n.main, IDC_COIN_DENOM, "Gold") == want; });
}

/* vornd.exe on port in dir, its output in log_name there; false unless
   it came to listen. */
bool start_vornd(process &vornd, const std::filesystem::path &dir, uint16_t port, const char *log_name,
                 HANDLE *log) {
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    *log = CreateFileA((dir / log_name).string().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (*log == INVALID_HANDLE_VALUE) return false;
    return vornd.start(windows_path(VORND_EXE), "--port " + std::to_string(port), dir.string(), *log) &&
           wait_for([&] { return read_text(dir / log_name).find("listening") != std::string::npos; });
}

/* Two nodes enter one locale and see each other there, with the coin the
   server lists; what one types shows in the other's talk window; when one
   quits, the other's Presence window drops its figure. */
TEST(EndToEnd, TwoNodesMeetInALocale) {
    auto dir = fresh_test_dir("tesk-e2e-meet");
    std::filesystem::create_directories(dir / "ann");
    std::filesystem::create_directories(dir / "bea");
    uint16_t port = free_port();
    returning_user(dir / "ann", "Ann", port);        /* knows no locale: makes "Home" */
    gold_issuer(dir / "ann");                         /* and issues "Gold" */
    returning_user(dir / "bea", "Bea", port, "Home"); /* knew "Home" */

    HANDLE log = nullptr;
    process vornd;
    ASSERT_TRUE(start_vornd(vornd, dir, port, "vornd.log", &log));

    node_run ann, bea;
    ASSERT_TRUE(ann.start(dir / "ann", "Ann"));
    HWND ann_home = ann.enter_home();
    ASSERT_NE(ann_home, nullptr) << "Ann's node did not enter Home";
    EXPECT_TRUE(wait_for([&] { return child_showing(ann_home, IDC_NYM_NAME, "[Ann]") != nullptr; }));

    net_sock cy = third_node(port); /* Cy comes with a coin */
    ASSERT_NE(cy, NET_NONE);
    EXPECT_TRUE(wait_for([&] { return child_showing(ann_home, IDC_NYM_NAME, "Cy") != nullptr; }));
    EXPECT_TRUE(wait_for([&] { return child_showing(ann_home, IDC_COIN_DENOM, "Gold") != nullptr; }));

    ASSERT_TRUE(bea.start(dir / "bea", "Bea"));
    HWND bea_home = bea.enter_home();
    ASSERT_NE(bea_home, nullptr) << "Bea's node did not enter Home";
    EXPECT_TRUE(wait_for([&] { return child_showing(bea_home, IDC_NYM_NAME, "Ann") != nullptr; }));
    EXPECT_TRUE(wait_for([&] { return child_showing(bea_home, IDC_COIN_DENOM, "Gold") != nullptr; })) << "listed";
    EXPECT_TRUE(wait_for([&] { return child_showing(ann_home, IDC_NYM_NAME, "Bea") != nullptr; }));

    /* Ann talks; Bea's node shows it as it is typed. */
    SendMessageA(ann_home, WM_COMMAND, IDM_L_TALK, 0);
    HWND ann_talk = nullptr;
    ASSERT_TRUE(wait_for([&] { return (ann_talk = window_of(ann.pid(), "IDtalk", "Ann    (Home)")) != nullptr; }));
    HWND edit = FindWindowExA(ann_talk, nullptr, "Edit", nullptr);
    ASSERT_NE(edit, nullptr);
    for (WPARAM ch : {WPARAM('h'), WPARAM('i')}) SendMessageA(edit, WM_CHAR, ch, 0);
    HWND heard = nullptr;
    EXPECT_TRUE(wait_for([&] {
        heard = window_of(bea.pid(), "IDtalk", "Ann    (Home)");
        return heard && text_of(FindWindowExA(heard, nullptr, "Edit", nullptr)) == "hi";
    }));

    /* Ann mints three coins of her own denomination and stores them into
       Home; Bea sees them, fetches one, has it verified and reissued by
       Ann's node, whose ledger then shows the old serial spent. */
    EXPECT_TRUE(mint_gold(ann, "1.5", "3"));
    PostMessageA(ann.main, WM_COMMAND, IDM_COIN_STORE, 0);
    ASSERT_TRUE(choose(ann.pid(), IDC_LS_LIST, IDC_LS_OK, "Home", false));
    ASSERT_TRUE(choose(ann.pid(), IDC_CS_LIST, IDC_CS_OK, "", true));
    EXPECT_TRUE(wait_for([&] { return count_showing(bea_home, IDC_COIN_DENOM, "Gold") == 4; })) << "3 and Cy's";

    PostMessageA(bea.main, WM_COMMAND, IDM_COIN_FETCH, 0);
    ASSERT_TRUE(choose(bea.pid(), IDC_LS_LIST, IDC_LS_OK, "Home", false));
    ASSERT_TRUE(choose(bea.pid(), IDC_CS_LIST, IDC_CS_OK, "1.500", true));
    EXPECT_TRUE(wait_for([&] { return count_showing(bea.main, IDC_COIN_DENOM, "Gold") == 1; }));

    PostMessageA(bea.main, WM_COMMAND, IDM_COIN_VERIFY, 0);
    ASSERT_TRUE(choose(bea.pid(), IDC_CS_LIST, IDC_CS_OK, "", true));
    HWND verified = dialog_with(bea.pid(), IDC_VF_LIST);
    ASSERT_NE(verified, nullptr);
    std::vector<std::string> said = list_lines(GetDlgItem(verified, IDC_VF_LIST));
    EXPECT_TRUE(std::any_of(said.begin(), said.end(), [](const std::string &l) { return l.find("OK") != std::string::npos; }))
        << (said.empty() ? std::string("no lines") : said.back());
    PostMessageA(verified, WM_COMMAND, IDC_VF_OK, 0);

    PostMessageA(bea.main, WM_COMMAND, IDM_COIN_REISSUE, 0);
    ASSERT_TRUE(choose(bea.pid(), IDC_CS_LIST, IDC_CS_OK, "", true));
    HWND shown = dialog_with(bea.pid(), IDC_SC_LIST);
    ASSERT_NE(shown, nullptr);
    PostMessageA(shown, WM_COMMAND, IDC_SC_OK, 0);
    denom_rec *ledger = nullptr;
    EXPECT_TRUE(wait_for([&] {
        std::string why;
        denom_rec *d = mint_decode(read_text(dir / "ann" / "Gold_Ann.mnt"), "Gold_Ann.mnt", &why);
        if (d && d->serial == 4) ledger = d;
        else denom_free(d);
        return ledger != nullptr;
    })) << "no fourth serial issued";
    if (ledger) {
        int spent = 0;
        for (int i = 0; i < 3; i++) spent += !(ledger->logbuf[i].flags & 1);
        EXPECT_EQ(spent, 1);
        EXPECT_TRUE(ledger->logbuf[3].flags & 1);
        denom_free(ledger);
    }

    /* Bea quits: her figure leaves Ann's Presence window. */
    PostMessageA(bea.main, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(bea.p.pi.hProcess, 20000), WAIT_OBJECT_0);
    EXPECT_TRUE(wait_for([&] { return child_showing(ann_home, IDC_NYM_NAME, "Bea") == nullptr; }));

    PostMessageA(ann.main, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(ann.p.pi.hProcess, 20000), WAIT_OBJECT_0);
    net_close(cy);
    TerminateProcess(vornd.pi.hProcess, 0);
    WaitForSingleObject(vornd.pi.hProcess, 5000);
    CloseHandle(log);
    std::filesystem::remove_all(dir);
}

/* What a node stored lives on the server alone: Ann stores coins into
   Home and quits; vornd is killed and started again on its database; Bea,
   coming later, finds them in Home and fetches them. */
TEST(EndToEnd, StoredCoinsOutliveARestartOfTheServer) {
    auto dir = fresh_test_dir("tesk-e2e-restart");
    std::filesystem::create_directories(dir / "ann");
    std::filesystem::create_directories(dir / "bea");
    uint16_t port = free_port();
    returning_user(dir / "ann", "Ann", port); /* makes "Home" */
    gold_issuer(dir / "ann");
    returning_user(dir / "bea", "Bea", port, "Home");

    HANDLE log = nullptr, log2 = nullptr;
    process vornd, again;
    ASSERT_TRUE(start_vornd(vornd, dir, port, "vornd.log", &log)); /* its database: vornd.db in dir */
    node_run ann, bea;
    ASSERT_TRUE(ann.start(dir / "ann", "Ann"));
    ASSERT_TRUE(mint_gold(ann, "2.25", "3"));
    PostMessageA(ann.main, WM_COMMAND, IDM_COIN_STORE, 0);
    ASSERT_TRUE(choose(ann.pid(), IDC_LS_LIST, IDC_LS_OK, "Home", false));
    ASSERT_TRUE(choose(ann.pid(), IDC_CS_LIST, IDC_CS_OK, "", true));
    EXPECT_TRUE(wait_for([&] { return count_visible(ann.main, IDC_COIN_DENOM, "Gold") == 0; })) << "stored";
    PostMessageA(ann.main, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(ann.p.pi.hProcess, 20000), WAIT_OBJECT_0);

    TerminateProcess(vornd.pi.hProcess, 1); /* no chance to close anything */
    ASSERT_EQ(WaitForSingleObject(vornd.pi.hProcess, 5000), WAIT_OBJECT_0);
    ASSERT_TRUE(start_vornd(again, dir, port, "vornd2.log", &log2)) << read_text(dir / "vornd2.log");
    EXPECT_NE(read_text(dir / "vornd2.log").find("locales: 1, coins: 3"), std::string::npos)
        << read_text(dir / "vornd2.log");

    ASSERT_TRUE(bea.start(dir / "bea", "Bea"));
    PostMessageA(bea.main, WM_COMMAND, IDM_COIN_FETCH, 0);
    ASSERT_TRUE(choose(bea.pid(), IDC_LS_LIST, IDC_LS_OK, "Home", false));
    ASSERT_TRUE(choose(bea.pid(), IDC_CS_LIST, IDC_CS_OK, "", true));
    EXPECT_TRUE(wait_for([&] { return count_visible(bea.main, IDC_COIN_DENOM, "Gold") == 3; }));

    PostMessageA(bea.main, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(bea.p.pi.hProcess, 20000), WAIT_OBJECT_0);
    TerminateProcess(again.pi.hProcess, 0);
    WaitForSingleObject(again.pi.hProcess, 5000);
    CloseHandle(log);
    CloseHandle(log2);
    std::filesystem::remove_all(dir);
}

} // namespace
