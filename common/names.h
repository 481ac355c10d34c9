/*
 * The length of every name the programs exchange, and the bounded copy
 * into a field of that length. Header only; used on every floor.
 */
#ifndef COMMON_NAMES_H
#define COMMON_NAMES_H

#include <cstring>

const int NAME_LEN = 128; /* every name: 127 characters and the zero */

/* A name or an error word into a field of NAME_LEN bytes, cut to fit;
   null is the empty name. */
inline void name_copy(char *dst, const char *src) {
    size_t n = src ? strnlen(src, NAME_LEN - 1) : 0;
    if (n) memmove(dst, src, n);
    dst[n] = '\0';
}

#endif
