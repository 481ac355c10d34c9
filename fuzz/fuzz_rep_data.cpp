/* Fuzz target: rep_data's reader, searching the file for the names its
   records hold, a name it may not hold, and a cut one. */
#include <cstdint>
#include <cstring>
#include <string>

#include "common/repdata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    repdata_rec r;
    for (size_t at = 0; at + REPDATA_RECORD <= size; at += REPDATA_RECORD) {
        if (!repdata_decode(data + at, &r)) continue;
        if (strnlen(r.name, REPDATA_NAME) == REPDATA_NAME) __builtin_trap();
        std::string name = r.name;
        if (!repdata_find(data, size, name.c_str(), &r) || name != r.name) __builtin_trap();
    }
    std::string tail(reinterpret_cast<const char *>(data + size - size % REPDATA_RECORD), size % REPDATA_RECORD);
    repdata_find(data, size, tail.c_str(), &r);
    repdata_find(data, size, "Ann", &r);
    return 0;
}
