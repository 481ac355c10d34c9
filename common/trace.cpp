/*
 * The trace family: format one line on the stack, hand it to trace_output.
 * The buffer size is fixed per program at build time.
 */
#include "trace.h"

#include <cstdarg>
#include <cstdio>

#ifndef TRACE_BUFSIZE
#error "each program builds the trace functions with its own TRACE_BUFSIZE"
#endif

// Each helper builds its line in a stack buffer through trace_format and passes it to
// trace_output, with null strings printed as empty ones. Only trace_format deals with length and
// failure, so the helpers ignore its result and still hold a terminated string.
const size_t trace_bufsize = TRACE_BUFSIZE;

size_t trace_format(char *buf, size_t size, const char *fmt, ...) {
    if (size == 0) return 0;
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, size, fmt, ap);
    va_end(ap);
    if (n < 0) {
        buf[0] = '\0';
        return 0;
    }
    // vsnprintf returns the length the whole text needed, without the zero, so a result equal to
    // size already means a cut.
    if (static_cast<size_t>(n) < size) return static_cast<size_t>(n);
    /* Cut: keep the line a line. */
    size_t len = size - 1;
    // With size 8 and a ten-character text, seven characters are kept, the seventh is replaced by
    // the newline, and 7 is returned.
    if (len > 0) buf[len - 1] = '\n';
    return len;
}

void trace_str(const char *text) {
    char buf[TRACE_BUFSIZE];
    trace_format(buf, sizeof buf, "%s\n", text ? text : "");
    trace_output(buf);
}

void trace_str_int(const char *text, int n) {
    char buf[TRACE_BUFSIZE];
    trace_format(buf, sizeof buf, "%s %d\n", text ? text : "", n);
    trace_output(buf);
}

void trace_str_int_int(const char *text, int a, int b) {
    char buf[TRACE_BUFSIZE];
    trace_format(buf, sizeof buf, "%s %d %d\n", text ? text : "", a, b);
    trace_output(buf);
}

void trace_str_str(const char *a, const char *b) {
    char buf[TRACE_BUFSIZE];
    trace_format(buf, sizeof buf, "%s %s\n", a ? a : "", b ? b : "");
    trace_output(buf);
}

void trace_str_str_str(const char *a, const char *b, const char *c) {
    char buf[TRACE_BUFSIZE];
    trace_format(buf, sizeof buf, "%s %s %s\n", a ? a : "", b ? b : "", c ? c : "");
    trace_output(buf);
}
