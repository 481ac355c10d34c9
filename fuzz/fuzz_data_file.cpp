/* Fuzz target: the node data file reader. */
#include <cstdint>
#include <cstring>
#include <string>

#include "node/economy/datafile.h"

// Decodes arbitrary bytes as a data file and traps if a checked string reaches NAME_LEN. The
// checks also follow a failed decode, so the fields must be terminated even then.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string bytes(reinterpret_cast<const char *>(data), size);
    data_file f;
    datafile_decode(bytes, &f);
    for (auto *group : {&f.nyms, &f.locales, &f.coins})
        for (const data_entry &e : *group)
            if (strlen(e.name) >= NAME_LEN || strlen(e.issuer) >= NAME_LEN) __builtin_trap();
    if (strlen(f.settings.host) >= NAME_LEN || strlen(f.settings.spool_dir) >= NAME_LEN) __builtin_trap();
    return 0;
}
