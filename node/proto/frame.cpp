/* The frame header codec (see frame.h). */
#include "frame.h"

static void put32(unsigned char *p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

static uint32_t get32(const unsigned char *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void frame_encode(const msghdr *h, unsigned char out[FRAME_HEADER]) {
    put32(out, h->type);
    put32(out + 4, h->len);
    out[8] = static_cast<unsigned char>(h->port >> 8);
    out[9] = static_cast<unsigned char>(h->port);
    out[10] = out[11] = 0;
    put32(out + 12, h->session);
    put32(out + 16, 0);
}

void frame_decode(const unsigned char in[FRAME_HEADER], msghdr *h) {
    h->type = get32(in);
    h->len = get32(in + 4);
    h->port = static_cast<uint16_t>(in[8] << 8 | in[9]);
    h->session = get32(in + 12);
    h->data = nullptr;
}
