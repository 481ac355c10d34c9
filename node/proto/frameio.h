/*
 * Whole frames over a socket: the one frame reader of the node's session,
 * the stand-in server, its load test and benchmark, and the scripted peers
 * of the link tests.
 */
#ifndef NODE_PROTO_FRAMEIO_H
#define NODE_PROTO_FRAMEIO_H

#include <string>

#include "common/net.h"
#include "frame.h"

enum frameio_result { FRAMEIO_OK, FRAMEIO_CLOSED, FRAMEIO_TOO_LONG, FRAMEIO_SILENT, FRAMEIO_FAILED, FRAMEIO_READ_PAST };

/* Where a read that did not end with a whole frame stopped. */
struct frameio_where {
    bool in_data;  /* after the header */
    size_t got;    /* bytes of the header, or of the data, that had come */
};

/* What a reader allows a peer that may be hostile. */
struct frameio_limits {
    uint32_t max_len; /* a longer frame is refused before its data is read */
    int first_ms;     /* for the frame to begin; -1: without limit */
    int stall_ms;     /* for each next piece once it has begun; -1: without limit */
    /* A frame longer than max_len but not than this is read past: its
       data read in small pieces and dropped, so the next frame can be
       read (FRAMEIO_READ_PAST). 0: refused, as any longer one is. */
    uint32_t read_past_len = 0;
};

/* Exactly n bytes; false when the connection ended or failed first.
   FRAMEIO_FAILED: the socket reported an error (a time-out of its own
   included); FRAMEIO_CLOSED: the peer closed. */
bool frameio_read_all(net_sock s, void *buf, size_t n);
/* One frame: its header in h and its data part (h->len bytes, not
   terminated) in data, which grows as the bytes arrive, so an announced
   length costs nothing until it is sent. FRAMEIO_SILENT: a wait of the
   limits ran out. */
frameio_result frameio_read_within(net_sock s, msghdr *h, std::string *data, const frameio_limits &lim,
                                   frameio_where *where = nullptr);
/* The same with a len up to FRAME_MAX_LEN and no time limits. */
frameio_result frameio_read(net_sock s, msghdr *h, std::string *data);
/* The header and data bytes of one frame, for sending in one piece or in
   pieces of a test's choosing. */
std::string frameio_bytes(uint32_t type, uint32_t session, const std::string &data, uint16_t port = 0);
bool frameio_send_all(net_sock s, const std::string &bytes);
bool frameio_send(net_sock s, uint32_t type, uint32_t session, const std::string &data, uint16_t port = 0);

#endif
