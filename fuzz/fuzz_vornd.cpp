/* Fuzz target: the stand-in server's handling of what nodes send. Each
   line is one request; its first byte picks one of three sessions, and a
   session sometimes ends between requests. */
#include <cstdint>
#include <string>

#include "tools/vornd/vornd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vornd_state st;
    std::string all(reinterpret_cast<const char *>(data), size);
    size_t pos = 0;
    while (pos < all.size()) {
        size_t end = all.find('\n', pos);
        if (end == std::string::npos) end = all.size();
        std::string line = all.substr(pos, end - pos);
        pos = end + 1;
        if (line.empty()) continue;
        int session = static_cast<unsigned char>(line[0]) % 4;
        std::vector<vout> out;
        if (session == 3) vornd_session_gone(st, line.size() % 3, out);
        else vornd_request(st, session, line.c_str() + 1, out);
        for (const vout &o : out)
            if (o.session < 0 || o.session > 2) __builtin_trap();
    }
    return 0;
}
