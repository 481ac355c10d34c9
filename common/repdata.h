/*
 * rep_data, the statistics file vantry writes and the node reads to answer
 * reputation questions: one record a nym, REPDATA_RECORD bytes, little-endian
 * whatever the host. The one place its layout is named.
 */
#ifndef COMMON_REPDATA_H
#define COMMON_REPDATA_H

#include <cstddef>
#include <cstdint>

const size_t REPDATA_RECORD = 128;
const size_t REPDATA_NAME = 64; /* 63 characters and the zero */

/* Where each field lies in a record; 96 to 111 and 116 to 119 are
   reserved and written as zeros. */
enum repdata_at : size_t {
    REPDATA_AT_NAME = 0,
    REPDATA_AT_GOOD_RCVD = 64,
    REPDATA_AT_BAD_RCVD = 68,
    REPDATA_AT_GOOD_SENT = 72,
    REPDATA_AT_BAD_SENT = 76,
    REPDATA_AT_GOOD_VAL = 80,
    REPDATA_AT_BAD_VAL = 88,
    REPDATA_AT_REFCOUNT = 112,
    REPDATA_AT_BALANCE = 120,
};

struct repdata_rec {
    char name[REPDATA_NAME];
    int32_t good_rcvd, bad_rcvd, good_sent, bad_sent;
    double good_val, bad_val;
    int32_t refcount; /* references the nym's payments hold */
    double balance;
};

/* One record; a longer name is cut to REPDATA_NAME - 1 characters. */
void repdata_encode(const repdata_rec &r, unsigned char out[REPDATA_RECORD]);
/* One record's fields; false when its name field holds no zero byte (a
   record that names nobody). */
bool repdata_decode(const unsigned char in[REPDATA_RECORD], repdata_rec *out);
/* The first record of name in a file's bytes. Only whole records are
   read: a record cut at the end of the file is not there. */
bool repdata_find(const unsigned char *bytes, size_t size, const char *name, repdata_rec *out);

/* The first record of name in the file at path, read from its start
   only as far as that record (a question about an early nym never reads
   a large file whole). The bytes read go to *read when it is given. */
enum repdata_look { REPDATA_FOUND, REPDATA_NOT_FOUND, REPDATA_CANT_READ };
repdata_look repdata_lookup(const char *path, const char *name, repdata_rec *out, uint64_t *read = nullptr);

#endif
