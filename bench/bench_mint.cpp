/*
 * Minting 10,000 coins of one denomination, each recorded in the mint file
 * before it counts as issued. The cost per coin must not grow with the
 * log: the last thousand coins may cost at most twice the first thousand,
 * mint-file writes included. Exits non-zero when the ratio is missed.
 */
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "node/economy/mint.h"
#include "node/economy/records.h"
#include "node/desktop/desktop.h"
#include "own_ledger.h"

int main() {
    auto dir = bench_data_dir("tesk-bench-mint");
    nym_rec me = {};
    bench_own_nym(me, "J. Doe");
    denom_list = llist_create();
    denom_rec *d = get_denom("J. Doe", "Gold", 1.0);

    const int COINS = 10000, BLOCK = 1000;
    double block_ms[COINS / BLOCK];
    for (int b = 0; b < COINS / BLOCK; b++) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < BLOCK; i++) {
            coin_rec c = {};
            snprintf(c.denom, NAME_LEN, "Gold");
            snprintf(c.issuer, NAME_LEN, "J. Doe");
            c.amount = 1.0;
            mint_issue_next(d, &c);
        }
        block_ms[b] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        printf("coins %5d-%5d  %8.1f ms  (%.3f ms a coin, log %d bytes)\n", b * BLOCK, (b + 1) * BLOCK - 1,
               block_ms[b], block_ms[b] / BLOCK, d->size);
    }
    double ratio = block_ms[COINS / BLOCK - 1] / block_ms[0];
    bool ok = ratio <= 2.0;
    printf("%-48s %6.2f  (limit 2.0)  %s\n", "last thousand coins / first thousand", ratio, ok ? "met" : "MISSED");
    free_all_denoms();
    std::filesystem::remove_all(dir);
    return ok ? 0 : 1;
}
