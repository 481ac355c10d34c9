/*
 * For the mint benchmarks: a fresh data directory for the ledgers and an
 * own nym of the user, so its denominations get mint files.
 */
#ifndef BENCH_OWN_LEDGER_H
#define BENCH_OWN_LEDGER_H

#include <cstdio>
#include <filesystem>

#include "node/economy/records.h"
#include "node/desktop/desktop.h"

/* An empty directory in the temporary one, made the data directory. */
inline std::filesystem::path bench_data_dir(const char *name) {
    auto dir = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    snprintf(node_data_dir, sizeof node_data_dir, "%s", dir.string().c_str());
    return dir;
}

/* n becomes one of the user's own nyms, with its desktop object. */
inline void bench_own_nym(nym_rec &n, const char *name) {
    snprintf(n.name, NAME_LEN, "%s", name);
    n.thing = pthing_new(nullptr, PT_ID);
    n.thing->flags = PT_MINE;
    n.thing->data = &n;
    list_put(nym_list, &n);
}

#endif
