/* The frame header codec (see frame.h). */
#include "frame.h"

#include "common/lebytes.h"

void frame_encode(const msghdr *h, unsigned char out[FRAME_HEADER]) {
    le_put32(out, h->type);
    le_put32(out + 4, h->len);
    // The port goes most significant byte first, unlike the other fields: 52999 is 0xCF07, so byte
    // 8 is 0xCF and byte 9 is 0x07.
    out[8] = static_cast<unsigned char>(h->port >> 8);
    out[9] = static_cast<unsigned char>(h->port);
    out[10] = out[11] = 0;
    le_put32(out + 12, h->session);
    le_put32(out + 16, 0);
}

void frame_decode(const unsigned char in[FRAME_HEADER], msghdr *h) {
    h->type = le_get32(in);
    h->len = le_get32(in + 4);
    h->port = static_cast<uint16_t>(in[8] << 8 | in[9]);
    h->session = le_get32(in + 12);
    // Bytes 16 to 19 are ignored; a pointer is never taken from the wire.
    h->data = nullptr;
}
