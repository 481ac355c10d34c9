/* rep_data's records, field by field. */
#include "repdata.h"

#include <cstring>

#include "lebytes.h"

void repdata_encode(const repdata_rec &r, unsigned char out[REPDATA_RECORD]) {
    memset(out, 0, REPDATA_RECORD);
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

static bool names_someone(const unsigned char *in) { return memchr(in + REPDATA_AT_NAME, 0, REPDATA_NAME) != nullptr; }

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
    for (size_t at = 0; at + REPDATA_RECORD <= size; at += REPDATA_RECORD) {
        const unsigned char *r = bytes + at;
        if (names_someone(r) && strcmp(reinterpret_cast<const char *>(r + REPDATA_AT_NAME), name) == 0)
            return repdata_decode(r, out);
    }
    return false;
}
