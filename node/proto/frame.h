/*
 * The frame header of the Vorn server link: five little-endian 32-bit
 * fields (type, len, port, session, data), except that a privcon reply
 * carries its port in bytes 8 and 9 in network byte order.
 */
#ifndef NODE_PROTO_FRAME_H
#define NODE_PROTO_FRAME_H

#include <cstddef>
#include <cstdint>

const uint32_t MT_PRIVCON = 0, MT_ALERT = 1, MT_BYE = 2, MT_ATTRS = 3;
const size_t FRAME_HEADER = 20;
const uint16_t VORN_PORT = 52999;

/* The largest data part a receiver accepts. A locale's content list is the
   longest message: at 256 bytes a pair and thousands of coins and nyms it
   stays far below this; anything larger is refused, not allocated. */
const uint32_t FRAME_MAX_LEN = 16u << 20;

struct msghdr {
    uint32_t type;
    uint32_t len;
    uint16_t port;    /* privcon reply only: bytes 8 and 9, most significant first */
    uint32_t session;
    char *data;       /* len bytes once received; owned by the receiver */
};

/* The 20 header bytes of h; the reserved data field is written as zero. */
void frame_encode(const msghdr *h, unsigned char out[FRAME_HEADER]);
/* The fields of 20 received bytes; data is left null. */
void frame_decode(const unsigned char in[FRAME_HEADER], msghdr *h);

#endif
