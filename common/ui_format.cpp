/* Formatted forms of the user-interface seam; portable. */
#include <cstdarg>
#include <cstdio>

#include "ui.h"

namespace {
// Forms printf-style text in a fixed stack buffer and hands it to the plain error box, information
// box or log call; vsnprintf cuts longer text and still terminates it.
const size_t UI_TEXT = 2048;
}

void error_boxf(const char *fmt, ...) {
    char text[UI_TEXT];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    error_box(text);
}

void info_boxf(const char *fmt, ...) {
    char text[UI_TEXT];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    info_box(text);
}

int log_appendf(const char *fmt, ...) {
    char text[UI_TEXT];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    // The count is log_append's own, for the text after any cut.
    return log_append(text);
}
