/* Fuzz target: the mint file reader, then the checks over what it read. */
#include <cstdint>
#include <cstring>
#include <string>

#include "node/economy/mint.h"

// Decodes arbitrary bytes as a mint file and, if that succeeds, checks its strings, its serial and
// its encoded size.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string bytes(reinterpret_cast<const char *>(data), size), why;
    denom_rec *d = mint_decode(bytes, "F.mnt", &why);
    if (!d) return 0;
    if (strlen(d->name) >= NAME_LEN || strlen(d->issuer) >= NAME_LEN) __builtin_trap();
    // Bounds serial by the entries that fit in size before the loop below indexes logbuf with it.
    if (d->serial < 0 || d->serial > d->size / COINLOG_ENTRY) __builtin_trap();
    // Volatile keeps the compiler from dropping the reads.
    volatile double sum = 0;
    for (int i = 0; i < d->serial; i++) sum = sum + d->logbuf[i].amount;
    if (mint_encode(d).size() != MINT_HEADER + static_cast<size_t>(d->size)) __builtin_trap();
    denom_free(d);
    return 0;
}
