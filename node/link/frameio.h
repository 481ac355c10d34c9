/*
 * Whole frames over a blocking socket, for the programs that speak the
 * protocol without the node's session: the stand-in server, its load test
 * and benchmark, and the scripted peers of the link tests.
 */
#ifndef NODE_LINK_FRAMEIO_H
#define NODE_LINK_FRAMEIO_H

#include <string>

#include "common/net.h"
#include "frame.h"

enum frameio_result { FRAMEIO_OK, FRAMEIO_CLOSED, FRAMEIO_TOO_LONG };

/* Exactly n bytes; false when the connection ended or failed first. */
bool frameio_read_all(net_sock s, void *buf, size_t n);
/* One frame: its header in h and its data part (h->len bytes, not
   terminated) in data. A len beyond FRAME_MAX_LEN is not read. */
frameio_result frameio_read(net_sock s, msghdr *h, std::string *data);
/* The header and data bytes of one frame, for sending in one piece or in
   pieces of a test's choosing. */
std::string frameio_bytes(uint32_t type, uint32_t session, const std::string &data, uint16_t port = 0);
bool frameio_send_all(net_sock s, const std::string &bytes);
bool frameio_send(net_sock s, uint32_t type, uint32_t session, const std::string &data, uint16_t port = 0);

#endif
