/*
 * How the node tells the user what went wrong: the error-word texts, the
 * fatal end, and two small text routines used across the node.
 */
#ifndef NODE_DESKTOP_ERRORS_H
#define NODE_DESKTOP_ERRORS_H

#include <cstddef>

/* "name: " and the readable text of a server error word, in buf. */
void op_error_text(const char *name, const char *word, char *buf, size_t size);
void report_op_error(const char *name, const char *word);

/* Logs, shows the box, ends the node; never returns. */
[[noreturn]] void fatal_error(const char *text);

/* In place: drop every character found in set; trim white space. */
char *strip_chars(char *text, const char *set);
char *trim_blanks(char *text);

/* The state dump into the log. */
void dump_state();

#endif
