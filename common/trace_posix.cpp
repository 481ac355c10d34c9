/* trace_last_error for the native build: the C library's text for errno. */
#include "trace.h"

#include <cerrno>
#include <cstring>

void trace_last_error(const char *text) {
    int err = errno;
    char buf[TRACE_BUFSIZE];
    trace_format(buf, sizeof buf, "%s: %s", text ? text : "", strerror(err));
    trace_str(buf);
}
