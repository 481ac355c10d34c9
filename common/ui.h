/*
 * The seam between the portable core and whoever shows things to the user.
 * Declared once here; the Windows programs implement these with message
 * boxes and the log window, the native test support records what was said
 * so a test can check the exact text.
 */
#ifndef COMMON_UI_H
#define COMMON_UI_H

/* The node: "Bummer..." error box and "FYI" information box, both modal
   and owned by the main window; callable from any thread. */
void error_box(const char *text);
void info_box(const char *text);

/* The node's log pane; returns the characters counted for this piece. */
int log_append(const char *text);

/* The same texts formed with printf rules (at most 2047 characters), for
   messages that name a file, a nym or a number (ui_format.cpp). */
#if defined(__GNUC__)
#define UI_PRINTF __attribute__((format(printf, 1, 2)))
#else
#define UI_PRINTF
#endif
void error_boxf(const char *fmt, ...) UI_PRINTF;
void info_boxf(const char *fmt, ...) UI_PRINTF;
int log_appendf(const char *fmt, ...) UI_PRINTF;

/* The node's end after a fatal error: the Windows program leaves at once
   (its files are always whole on disk); the native tests throw instead. */
[[noreturn]] void node_exit(int code);

/* vantry: a message box owned by its hidden main window, no caption text. */
void vantry_msg(const char *text);

/* vantry: what the core's counting tells the data-entry window, which
   alone writes its controls (nothing shows while it does not exist): a
   report's witness or subject that was not counted before, and the
   balance of the witness just counted. */
void vantry_new_witness();
void vantry_new_subject();
void vantry_balance(double bal);

#endif
