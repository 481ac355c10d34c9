/*
 * The real node as a process of its own, for the tests and benchmarks that
 * run it (NODE_EXE names it): a returning user's data file, an issuer's
 * mint file, the node started and entering "Home", and what its windows
 * show, asked from outside.
 */
#ifndef TESTS_WIN_E2E_NODE_H
#define TESTS_WIN_E2E_NODE_H

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "node/economy/datafile.h"
#include "node/economy/mint.h"
#include "node/economy/pthing.h"
#include "node/shell/node_ids.h"
#include "tests/win/procs.h"

/* A returning user's data file: this nym is current and the server is
   named. */
inline node_settings returning_user(const std::filesystem::path &dir, const char *nym, uint16_t port,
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

/* Ann issues "Gold": her mint file, with no coin minted yet. */
inline void gold_issuer(const std::filesystem::path &dir) {
    denom_rec gold = {};
    snprintf(gold.name, NAME_LEN, "Gold");
    snprintf(gold.issuer, NAME_LEN, "Ann");
    snprintf(gold.file, NAME_LEN, "Gold_Ann.mnt");
    gold.exrate = 1.0;
    gold.size = COINLOG_CHUNK;
    std::ofstream(dir / "Gold_Ann.mnt", std::ios::binary) << mint_encode(&gold);
}

inline std::string text_of(HWND w) {
    char buf[512] = "";
    DWORD_PTR got = 0;
    SendMessageTimeoutA(w, WM_GETTEXT, sizeof buf, reinterpret_cast<LPARAM>(buf), SMTO_BLOCK, SAFETY_MS, &got);
    return buf;
}

/* The child window of parent whose control id shows text. */
inline HWND child_showing(HWND parent, int id, const std::string &text) {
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

struct node_run {
    process p;
    HWND main = nullptr;
    bool start(const std::filesystem::path &dir, const char *nym) {
        if (!p.start(windows_path(NODE_EXE), "", dir.string(), nullptr)) return false;
        std::string title = std::string("Vorn - ") + nym;
        /* its own window: two nodes may show one nym */
        return wait_for([&] { return (main = window_of(pid(), "TESK", title.c_str())) != nullptr; });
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

#endif
