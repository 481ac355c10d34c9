/* Whole frames over a socket; portable. */
#include "frameio.h"

#include <algorithm>

namespace {

/* Reads arrive in pieces of at most this, so memory follows the data. */
const size_t PIECE = 64u << 10;

/* Some bytes into buf: the count, or what ended the read. */
long read_some(net_sock s, char *buf, size_t n, int ms, frameio_result *end) {
    long r = net_recv_within(s, buf, n, ms);
    if (r > 0) return r;
    *end = r == NET_TIMED_OUT ? FRAMEIO_SILENT : r == 0 ? FRAMEIO_CLOSED : FRAMEIO_FAILED;
    // Zero stands for every kind of ending; the caller finds which one in *end, which is left
    // alone when bytes came.
    return 0;
}

/* Exactly n bytes, the first within `first` ms and each next piece within
   `stall` ms; *got says how many came. */
frameio_result read_exactly(net_sock s, char *buf, size_t n, int first, int stall, size_t *got) {
    frameio_result end = FRAMEIO_OK;
    for (*got = 0; *got < n;) {
        // The wait applies to each read, not to the whole. If 5 of 20 header bytes come, the other
        // 15 are awaited with the stall limit, which starts again after every piece.
        long r = read_some(s, buf + *got, n - *got, *got == 0 ? first : stall, &end);
        if (r == 0) return end;
        *got += static_cast<size_t>(r);
    }
    return FRAMEIO_OK;
}

/* Reads n bytes and drops them, never holding more than a piece. */
frameio_result skip_exactly(net_sock s, size_t n, int stall, size_t *got) {
    char piece[16384];
    frameio_result end = FRAMEIO_OK;
    for (*got = 0; *got < n;) {
        long r = read_some(s, piece, std::min(n - *got, sizeof piece), stall, &end);
        if (r == 0) return end;
        *got += static_cast<size_t>(r);
    }
    return FRAMEIO_OK;
}

} // namespace

bool frameio_read_all(net_sock s, void *buf, size_t n) {
    size_t got;
    return read_exactly(s, static_cast<char *>(buf), n, -1, -1, &got) == FRAMEIO_OK;
}

frameio_result frameio_read_within(net_sock s, msghdr *h, std::string *data, const frameio_limits &lim,
                                   frameio_where *where) {
    // The caller may pass no `where`; the local one then stands in, so the code below can write to
    // it without a check.
    frameio_where at = {false, 0};
    if (!where) where = &at;
    *where = at;
    unsigned char head[FRAME_HEADER];
    frameio_result r =
        read_exactly(s, reinterpret_cast<char *>(head), sizeof head, lim.first_ms, lim.stall_ms, &where->got);
    if (r != FRAMEIO_OK) return r;
    frame_decode(head, h);
    // A frame too long to keep but within read_past_len is read and dropped, so the next read
    // starts at a header. With limits of 100 and 1000, a length of 500 is skipped this way, and
    // 1001 is refused below with its data still unread in the socket.
    if (h->len > lim.max_len && h->len <= lim.read_past_len) {
        where->in_data = true;
        r = skip_exactly(s, h->len, lim.stall_ms, &where->got);
        return r == FRAMEIO_OK ? FRAMEIO_READ_PAST : r;
    }
    if (h->len > lim.max_len) return FRAMEIO_TOO_LONG;
    where->in_data = true;
    data->clear();
    while (data->size() < h->len) {
        // The buffer grows with what has come, not with the length the header claims. For 100000
        // bytes the first read asks for 65536; if 1000 arrive, the string is trimmed to 1000 and
        // the next asks for 65536 more.
        size_t got = data->size(), want = std::min<size_t>(h->len - got, PIECE);
        data->resize(got + want);
        frameio_result end = FRAMEIO_OK;
        long n = read_some(s, &(*data)[got], want, lim.stall_ms, &end);
        // Trimming comes before the test for an ending, so data holds just the bytes received even
        // when the frame breaks off.
        data->resize(got + static_cast<size_t>(n));
        where->got = data->size();
        if (n == 0) return end;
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
    // The header contains zero bytes, so its length is given explicitly; a string built from the
    // pointer alone would stop at the first zero.
    return std::string(reinterpret_cast<char *>(head), FRAME_HEADER) + data;
}

bool frameio_send_all(net_sock s, const std::string &bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
        // One send may take only part of the bytes, so the loop goes on from the offset reached.
        // After a false return some bytes may already be out, leaving the peer in the middle of a
        // frame.
        long n = net_send(s, bytes.data() + off, bytes.size() - off);
        if (n <= 0) return false;
        off += static_cast<size_t>(n);
    }
    return true;
}

bool frameio_send(net_sock s, uint32_t type, uint32_t session, const std::string &data, uint16_t port) {
    return frameio_send_all(s, frameio_bytes(type, session, data, port));
}
