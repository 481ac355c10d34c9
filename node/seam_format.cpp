/* The formatted forms of the seam's texts; portable. */
#include <cstdarg>
#include <cstdio>

#include "seam.h"

namespace {

// Forms printf-style messages in a fixed buffer and hands them to the matching box or log
// function. vsnprintf cuts longer text at 2047 characters and terminates it; the struct lets the
// array be returned by value.
struct ui_text {
    char text[2048];
};

ui_text format(const char *fmt, va_list ap) {
    ui_text t;
    vsnprintf(t.text, sizeof t.text, fmt, ap);
    return t;
}

} // namespace

void error_boxf(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    ui_text t = format(fmt, ap);
    va_end(ap);
    error_box(t.text);
}

void info_boxf(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    ui_text t = format(fmt, ap);
    va_end(ap);
    info_box(t.text);
}

int log_appendf(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    ui_text t = format(fmt, ap);
    va_end(ap);
    return log_append(t.text);
}
