/*
 * What the node's dialogs show and check that needs no window: the lines
 * of their lists, the verify status, the total of a coin list, the mint
 * parameters read from their texts, the reputation-server settings'
 * checks, the version number in the version resource and the help text.
 * Portable, so the texts are tested natively to the character.
 */
#ifndef NODE_DESKTOP_DIALOGS_H
#define NODE_DESKTOP_DIALOGS_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "node/economy/records.h"

/* The server host names offered when choosing a server: the stand-in on
   this machine by name, by address, and on its port. */
const int DLG_DEFAULT_HOSTS = 3;
extern const char *const dlg_default_hosts[DLG_DEFAULT_HOSTS];

extern const char DLG_VERIFY_HEADER[];
extern const char DLG_SHOW_HEADER[];

/* One coin in a chooser: denomination and amount. */
void dlg_coin_line(const coin_rec *c, char *buf, size_t size);
/* One denomination to mint: name and issuer in brackets. */
void dlg_denom_line(const denom_rec *d, char *buf, size_t size);
/* One denomination in the editor's combo box, new or changed alike. A
   combo box draws a tab or another control character as a box, so each
   shows as a blank. */
void dlg_denom_entry(const denom_rec *d, char *buf, size_t size);

/* "OK", "FAKE", "SPENT" or "???" for the issuer's error word. */
const char *dlg_verify_status(const char *word);
void dlg_verify_line(const char *status, const coin_rec *c, char *buf, size_t size);
void dlg_show_line(const coin_rec *c, char *buf, size_t size);
/* "TOTAL: %.3f" when every coin is of one denomination (or there is
   none), else empty. */
void dlg_total_text(const Llist *coins, char *buf, size_t size);

/* What the mint dialog gives. */
struct mint_params {
    char name[NAME_LEN];
    char issuer[NAME_LEN];
    double value;
    int repeat;
};

/* The amount a coin can carry: amounts travel with six decimals and the
   issuer compares them exactly, so more are rounded away. */
double dlg_amount_as_sent(double value);
/* The denomination at index of denoms with the value and repeat texts;
   false when there is no such denomination or the value is not a
   positive amount. */
bool mint_params_read(const Llist *denoms, int index, const char *value_text, const char *repeat_text,
                      mint_params *out);

/* The exchange rate typed under "GOLD GMS" (the leading number of the
   text): only a finite number above 0 values coins in gold grams. Null
   with the rate, or DLG_BAD_RATE. */
extern const char DLG_BAD_RATE[];
const char *dlg_rate_read(const char *text, double *rate);

/* The reputation-server settings the VANTRY dialog edits: the server's
   name and the spool directory (NAME_LEN each) and the role flag. */
struct rep_config {
    char *name;
    char *spool;
    bool *running;
    uint32_t session;   /* names the spool directory's test file */
};

void rep_config_caption(bool running, char *buf, size_t size);
/* The refusals' boxes. */
extern const char REP_NO_NAME[];
extern const char REP_NO_SPOOL[];
extern const char REP_CANT_SPOOL[];

/* The field a press of "Start", "Stop" or "OK" refused first. */
enum rep_field { REP_FIELD_NONE, REP_FIELD_NAME, REP_FIELD_SPOOL };
/* The press that stores the settings. */
enum rep_press { REP_PRESS_START_STOP, REP_PRESS_OK };
/* Checks and stores the name and the directory, each refusal an error
   box that names its field. The directory is checked only where the role
   will write into it: on "Start", and on "OK" while the role runs; a node
   that only names its reputation server keeps what was typed unchecked.
   REP_FIELD_NONE when nothing was refused. */
rep_field rep_config_store(rep_config *cfg, rep_press press, const char *name, const char *spool);
/* "Start"/"Stop" after the store: a running role always stops; a stopped
   one starts only when the store was clean. The button's new label. */
const char *rep_config_toggle(rep_config *cfg, bool stored);

/* The file version in a version resource's bytes (major + minor / 100);
   false when the bytes hold none. */
bool dlg_version_read(const void *data, size_t size, double *version);

/* The help file's text with every line ending in CR LF; false when it
   cannot be read. */
bool dlg_help_text(const char *path, std::string *out);

#endif
