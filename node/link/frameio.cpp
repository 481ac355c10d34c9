/* Whole frames over a socket; portable. */
#include "frameio.h"

#include <algorithm>

namespace {

/* Reads arrive in pieces of at most this, so memory follows the data. */
const size_t PIECE = 64u << 10;

/* Some bytes into buf: the count, 0 when the peer closed or failed, -1
   when nothing came within ms. */
long read_some(net_sock s, char *buf, size_t n, int ms) {
    long r = net_recv_within(s, buf, n, ms);
    if (r == NET_TIMED_OUT) return -1;
    return r > 0 ? r : 0;
}

/* Exactly n bytes, the first within `first` ms and each next piece within
   `stall` ms. */
frameio_result read_exactly(net_sock s, char *buf, size_t n, int first, int stall) {
    for (size_t got = 0; got < n;) {
        long r = read_some(s, buf + got, n - got, got == 0 ? first : stall);
        if (r < 0) return FRAMEIO_SILENT;
        if (r == 0) return FRAMEIO_CLOSED;
        got += static_cast<size_t>(r);
    }
    return FRAMEIO_OK;
}

} // namespace

bool frameio_read_all(net_sock s, void *buf, size_t n) {
    return read_exactly(s, static_cast<char *>(buf), n, -1, -1) == FRAMEIO_OK;
}

frameio_result frameio_read_within(net_sock s, msghdr *h, std::string *data, const frameio_limits &lim) {
    unsigned char head[FRAME_HEADER];
    frameio_result r = read_exactly(s, reinterpret_cast<char *>(head), sizeof head, lim.first_ms, lim.stall_ms);
    if (r != FRAMEIO_OK) return r;
    frame_decode(head, h);
    if (h->len > lim.max_len) return FRAMEIO_TOO_LONG;
    data->clear();
    while (data->size() < h->len) {
        size_t got = data->size(), want = std::min<size_t>(h->len - got, PIECE);
        data->resize(got + want);
        long n = read_some(s, &(*data)[got], want, lim.stall_ms);
        data->resize(got + (n > 0 ? static_cast<size_t>(n) : 0));
        if (n < 0) return FRAMEIO_SILENT;
        if (n == 0) return FRAMEIO_CLOSED;
    }
    return FRAMEIO_OK;
}

frameio_result frameio_read(net_sock s, msghdr *h, std::string *data) {
    return frameio_read_within(s, h, data, {FRAME_MAX_LEN, -1, -1});
}

std::string frameio_bytes(uint32_t type, uint32_t session, const std::string &data, uint16_t port) {
    msghdr h = {type, static_cast<uint32_t>(data.size()), port, session, nullptr};
    unsigned char head[FRAME_HEADER];
    frame_encode(&h, head);
    return std::string(reinterpret_cast<char *>(head), FRAME_HEADER) + data;
}

bool frameio_send_all(net_sock s, const std::string &bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
        long n = net_send(s, bytes.data() + off, bytes.size() - off);
        if (n <= 0) return false;
        off += static_cast<size_t>(n);
    }
    return true;
}

bool frameio_send(net_sock s, uint32_t type, uint32_t session, const std::string &data, uint16_t port) {
    return frameio_send_all(s, frameio_bytes(type, session, data, port));
}
