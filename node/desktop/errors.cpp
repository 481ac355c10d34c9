/* Error words, the fatal end and the text routines; portable. */
#include "errors.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "node/seam.h"

// Turns short error words into readable text and shows it, and holds two in-place string helpers.
// A reported error is looked up in this table, prefixed with the name it concerns, and passed to
// the error box; a fatal one is logged, shown, and ends the node.
static const char *const error_words[][2] = {
    {"exists", "coin or locale already exists"},
    {"loc_not_found", "locale not found"},
    {"msg_not_found", "coin not found"},
    {"coin_in_flight", "coin is still on its way to a locale"},
    {"ID_not_found", "Nym not found"},
    {"bad_id", "Nym already in use"},
    {"present", "already present at locale"},
    {"not_present", "not present at locale"},
    {"locale_not_empty", "locale is not empty"},
    {"no_resource", "no resources for attempted action"},
    {"no_auth", "not authorized for attempted action"},
    {"timeout", "operation timed out"},
    {"not_issuer", "not issuer"},
    {"unknown_denom", "unknown denomination"},
    {"tampered", "tampered"},
    {"unknown_serial", "unknown serial"},
    {"spent", "spent"},
    {"unknown", "failed for unknown reason"},
    {"request_refused", "request refused"},
    {"not_connect", "not connected"},
};

void op_error_text(const char *name, const char *word, char *buf, size_t size) {
    // The match is exact and case-sensitive: name "A" with word "bad_id" gives "A: Nym already in
    // use".
    for (auto &w : error_words) {
        if (strcmp(word, w[0]) == 0) {
            snprintf(buf, size, "%s: %s", name, w[1]);
            return;
        }
    }
    // A word missing from the table is shown as it came, so it is not lost.
    snprintf(buf, size, "%s: unrecognised error: %s", name, word);
}

void report_op_error(const char *name, const char *word) {
    char buf[1024];
    op_error_text(name, word, buf, sizeof buf);
    error_box(buf);
}

void fatal_error(const char *text) {
    // Logged before the box opens, so the text is in the log while the box waits.
    log_append("FATAL: ");
    log_append(text);
    error_box(text);
    node_exit(0);
}

char *strip_chars(char *text, const char *set) {
    if (!text || !set || !*set) return text;
    char *out = text;
    // out never gets ahead of in, so no character is overwritten before it is read: "1,234" with
    // set "," becomes "1234".
    for (const char *in = text; *in; in++)
        if (!strchr(set, *in)) *out++ = *in;
    *out = '\0';
    return text;
}

char *trim_blanks(char *text) {
    if (!text) return nullptr;
    const char *start = text;
    while (*start && isspace(static_cast<unsigned char>(*start))) start++;
    size_t n = strlen(start);
    while (n > 0 && isspace(static_cast<unsigned char>(start[n - 1]))) n--;
    // The ranges may overlap, hence memmove. For "  ab " start is 2 in and n is 2, so "ab" moves
    // to the front and text[2] ends it.
    memmove(text, start, n);
    text[n] = '\0';
    return text;
}
