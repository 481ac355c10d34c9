/*
 * Little-endian fields of the programs' binary formats (mint files, the
 * node data file, frame headers, rep_data), read and written byte by byte
 * so the host's order never matters. Name fields: at most field - 1
 * characters are written, and a name read back always ends, even when the
 * file's did not.
 */
#ifndef COMMON_LEBYTES_H
#define COMMON_LEBYTES_H

#include <cstdint>
#include <cstring>
#include <string>

const size_t LE_NAME = 128; /* the name field of the node's files */

inline void le_put32(unsigned char *p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

inline uint32_t le_get32(const unsigned char *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void le_put64(unsigned char *p, double d) {
    uint64_t v;
    memcpy(&v, &d, 8);
    for (int i = 0; i < 8; i++) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

inline double le_get64(const unsigned char *p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; i++) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    double d;
    memcpy(&d, &v, 8);
    return d;
}

/* The same at an offset of a file's bytes. */
inline unsigned char *le_at(std::string &b, size_t at) { return reinterpret_cast<unsigned char *>(&b[at]); }
inline const unsigned char *le_at(const std::string &b, size_t at) {
    return reinterpret_cast<const unsigned char *>(b.data() + at);
}
inline void le_put32(std::string &b, size_t at, uint32_t v) { le_put32(le_at(b, at), v); }
inline uint32_t le_get32(const std::string &b, size_t at) { return le_get32(le_at(b, at)); }
inline void le_put64(std::string &b, size_t at, double d) { le_put64(le_at(b, at), d); }
inline double le_get64(const std::string &b, size_t at) { return le_get64(le_at(b, at)); }

inline void le_put_name(std::string &b, size_t at, const char *t, size_t field = LE_NAME) {
    memcpy(&b[at], t, strnlen(t, field - 1));
}

inline void le_get_name(const std::string &b, size_t at, char *out, size_t field = LE_NAME) {
    memcpy(out, &b[at], field - 1);
    out[field - 1] = '\0';
}

#endif
