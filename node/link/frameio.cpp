/* Whole frames over a blocking socket; portable. */
#include "frameio.h"

bool frameio_read_all(net_sock s, void *buf, size_t n) {
    size_t got = 0;
    while (got < n) {
        long r = net_recv(s, static_cast<char *>(buf) + got, n - got);
        if (r <= 0) return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

frameio_result frameio_read(net_sock s, msghdr *h, std::string *data) {
    unsigned char head[FRAME_HEADER];
    if (!frameio_read_all(s, head, sizeof head)) return FRAMEIO_CLOSED;
    frame_decode(head, h);
    if (h->len > FRAME_MAX_LEN) return FRAMEIO_TOO_LONG;
    data->assign(h->len, '\0');
    if (h->len > 0 && !frameio_read_all(s, &(*data)[0], h->len)) return FRAMEIO_CLOSED;
    return FRAMEIO_OK;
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
