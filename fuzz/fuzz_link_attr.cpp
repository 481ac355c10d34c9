/* Fuzz target: the attribute message parser, lookups and removal. */
#include <cstdint>
#include <cstring>
#include <string>

#include "node/proto/attr.h"

// Parses arbitrary text, looks up a few names, then calls free_attrs until the count is zero. Each
// call must shrink the list, or the loop would not end.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    Llist *l = parse_attrs(&text[0]);
    if (!l) return 0;
    attr_value(l, "cmd");
    attr_value(l, "");
    while (llist_cnt(l) > 0) {
        const char *v = attr_value(l, "id");
        if (v && strlen(v) >= ATTR_FIELD) __builtin_trap();
        free_attrs(l, 0);
    }
    release_attrs(l);
    return 0;
}
