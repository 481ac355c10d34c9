/* rep_data's records, field by field. */
#include "repdata.h"

#include <cstring>
#include <memory>

#include "lebytes.h"
#include "platform.h"

// Turns reputation records into fixed-size little-endian bytes and back, and searches for one by
// name. Encoding and decoding use the same field offsets, so a change to one must be made in the
// other. A lookup reads a file in chunks of whole records, hands each chunk to repdata_find, and
// that decodes the first match.
void repdata_encode(const repdata_rec &r, unsigned char out[REPDATA_RECORD]) {
    // Clears the padding after the name and the bytes that no field covers, so equal records give
    // equal bytes.
    memset(out, 0, REPDATA_RECORD);
    // At most REPDATA_NAME - 1 bytes are copied, so a longer name is cut and the field still ends
    // in a zero.
    memcpy(out + REPDATA_AT_NAME, r.name, strnlen(r.name, REPDATA_NAME - 1));
    le_put32(out + REPDATA_AT_GOOD_RCVD, static_cast<uint32_t>(r.good_rcvd));
    le_put32(out + REPDATA_AT_BAD_RCVD, static_cast<uint32_t>(r.bad_rcvd));
    le_put32(out + REPDATA_AT_GOOD_SENT, static_cast<uint32_t>(r.good_sent));
    le_put32(out + REPDATA_AT_BAD_SENT, static_cast<uint32_t>(r.bad_sent));
    le_put64(out + REPDATA_AT_GOOD_VAL, r.good_val);
    le_put64(out + REPDATA_AT_BAD_VAL, r.bad_val);
    le_put32(out + REPDATA_AT_REFCOUNT, static_cast<uint32_t>(r.refcount));
    le_put64(out + REPDATA_AT_BALANCE, r.balance);
}

// Requires a zero within the name field, without which strcmp in repdata_find would run on into
// the next fields. An empty name passes.
static bool names_someone(const unsigned char *in) { return memchr(in + REPDATA_AT_NAME, 0, REPDATA_NAME) != nullptr; }

// Leaves out untouched when the name has no end. The casts bring back the sign: 0xffffffff becomes
// -1.
bool repdata_decode(const unsigned char in[REPDATA_RECORD], repdata_rec *out) {
    if (!names_someone(in)) return false;
    memcpy(out->name, in + REPDATA_AT_NAME, REPDATA_NAME);
    out->good_rcvd = static_cast<int32_t>(le_get32(in + REPDATA_AT_GOOD_RCVD));
    out->bad_rcvd = static_cast<int32_t>(le_get32(in + REPDATA_AT_BAD_RCVD));
    out->good_sent = static_cast<int32_t>(le_get32(in + REPDATA_AT_GOOD_SENT));
    out->bad_sent = static_cast<int32_t>(le_get32(in + REPDATA_AT_BAD_SENT));
    out->good_val = le_get64(in + REPDATA_AT_GOOD_VAL);
    out->bad_val = le_get64(in + REPDATA_AT_BAD_VAL);
    out->refcount = static_cast<int32_t>(le_get32(in + REPDATA_AT_REFCOUNT));
    out->balance = le_get64(in + REPDATA_AT_BALANCE);
    return true;
}

bool repdata_find(const unsigned char *bytes, size_t size, const char *name, repdata_rec *out) {
    // Stops before a record that is cut short: two records and a half are searched as two.
    for (size_t at = 0; at + REPDATA_RECORD <= size; at += REPDATA_RECORD) {
        const unsigned char *r = bytes + at;
        if (names_someone(r) && strcmp(reinterpret_cast<const char *>(r + REPDATA_AT_NAME), name) == 0)
            return repdata_decode(r, out);
    }
    return false;
}

/* Records are read a few hundred at a time: few reads for a long search,
   little read past an early match. */
static const size_t LOOKUP_RECORDS = 512;

// A failed read gives REPDATA_CANT_READ even after earlier chunks were searched, so
// REPDATA_NOT_FOUND means that the file was read to its end. The read pointer may be null.
repdata_look repdata_lookup(const char *path, const char *name, repdata_rec *out, uint64_t *read) {
    if (read) *read = 0;
    plat_rfile *f = plat_read_open(path);
    if (!f) return REPDATA_CANT_READ;
    std::unique_ptr<unsigned char[]> chunk(new unsigned char[LOOKUP_RECORDS * REPDATA_RECORD]);
    // A whole number of records, so that none is split between two chunks.
    const size_t size = LOOKUP_RECORDS * REPDATA_RECORD;
    repdata_look result = REPDATA_NOT_FOUND;
    for (;;) {
        size_t got = 0;
        if (!plat_read_next(f, chunk.get(), size, &got)) {
            result = REPDATA_CANT_READ;
            break;
        }
        // Counts the whole chunk, including what lies behind a match.
        if (read) *read += got;
        /* A cut record can only be the file's last: a short read is its end. */
        if (repdata_find(chunk.get(), got, name, out)) {
            result = REPDATA_FOUND;
            break;
        }
        // A file of 1300 records comes as 512, 512 and 276; one of exactly 512 needs a second
        // read, which gets 0 bytes.
        if (got < size) break;
    }
    plat_read_close(f);
    return result;
}
