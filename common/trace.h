/*
 * Trace output: one formatted line to the debugger output. Each program
 * builds this with its own line size (TRACE_BUFSIZE: 1024 in the node,
 * 512 in vantry); a line that would not fit is cut and still ends in a
 * newline, so a viewer keeps line boundaries.
 */
#ifndef COMMON_TRACE_H
#define COMMON_TRACE_H

#include <cstddef>

void trace_str(const char *text);
void trace_str_int(const char *text, int n);
void trace_str_int_int(const char *text, int a, int b);
void trace_str_str(const char *a, const char *b);
void trace_str_str_str(const char *a, const char *b, const char *c);
void trace_last_error(const char *text);

/* Formats into buf like snprintf; when the result is cut, the last kept
   character becomes a newline. Returns the length stored. */
size_t trace_format(char *buf, size_t size, const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

/* Hands one finished line to the platform: OutputDebugStringA on Windows,
   the test sink natively. */
void trace_output(const char *line);

/* The line size this program was built with. */
extern const size_t trace_bufsize;

#endif
