/*
 * Little-endian fields of the node's files (mint files, the node data
 * file), read and written byte by byte so the host's order never matters.
 * Name fields are 128 bytes: at most 127 characters are written, and a
 * name read back always ends, even when the file's did not.
 */
#ifndef NODE_ECONOMY_LEBYTES_H
#define NODE_ECONOMY_LEBYTES_H

#include <cstdint>
#include <cstring>
#include <string>

#include "records.h"

inline void le_put32(std::string &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = static_cast<char>(v >> (8 * i));
}

inline void le_put64(std::string &b, size_t at, double d) {
    uint64_t v;
    memcpy(&v, &d, 8);
    for (int i = 0; i < 8; i++) b[at + i] = static_cast<char>(v >> (8 * i));
}

inline void le_put_name(std::string &b, size_t at, const char *t) { memcpy(&b[at], t, strnlen(t, NAME_LEN - 1)); }

inline uint32_t le_get32(const std::string &b, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v |= static_cast<uint32_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
    return v;
}

inline double le_get64(const std::string &b, size_t at) {
    uint64_t v = 0;
    for (int i = 0; i < 8; i++) v |= static_cast<uint64_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
    double d;
    memcpy(&d, &v, 8);
    return d;
}

inline void le_get_name(const std::string &b, size_t at, char *out) {
    memcpy(out, &b[at], NAME_LEN - 1);
    out[NAME_LEN - 1] = '\0';
}

#endif
