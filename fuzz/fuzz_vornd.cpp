/* Fuzz target: what nodes send the stand-in server. The input is a stream
   of frames (a 20-byte header and its data) from one of three sessions;
   the first byte of each frame's data picks the session, 3 ends one. */
#include <cstdint>
#include <cstring>
#include <string>

#include "node/proto/frame.h"
#include "tools/vornd/rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vornd_state st;
    size_t pos = 0;
    while (size - pos >= FRAME_HEADER) {
        msghdr h;
        frame_decode(data + pos, &h);
        pos += FRAME_HEADER;
        size_t n = h.len <= size - pos ? h.len : size - pos;
        std::string body(reinterpret_cast<const char *>(data + pos), n);
        pos += n;
        int session = body.empty() ? 0 : static_cast<unsigned char>(body[0]) % 4;
        std::vector<vout> out;
        if (session == 3) {
            vornd_session_gone(st, static_cast<int>(n % 3), out);
        } else {
            std::string text = body.empty() ? body : body.substr(1);
            vornd_frame(st, session, 16, h, text, out);
        }
        for (const vout &o : out)
            if (o.session < 0 || o.session > 2 || strlen(o.text.c_str()) != o.text.size()) __builtin_trap();
    }
    return 0;
}
