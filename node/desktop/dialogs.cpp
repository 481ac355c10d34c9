/* Texts and checks of the node's dialogs that need no window. */
#include "dialogs.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/platform.h"
#include "node/seam.h"

const char *const dlg_default_hosts[DLG_DEFAULT_HOSTS] = {"localhost", "127.0.0.1", "127.0.0.1:52999"};

/* The leading blank keeps each header first in its sorted list box. */
const char DLG_VERIFY_HEADER[] = " \tDENOMINATION\tVALUE\tSERIAL\tISSUER";
// One column fewer than the verify header, because dlg_show_line writes no status in front of the
// denomination.
const char DLG_SHOW_HEADER[] = " DENOMINATION\tVALUE\tSERIAL\tISSUER";

void dlg_coin_line(const coin_rec *c, char *buf, size_t size) { snprintf(buf, size, "%s\t%.3f", c->denom, c->amount); }

void dlg_denom_line(const denom_rec *d, char *buf, size_t size) { snprintf(buf, size, "%s\t(%s)", d->name, d->issuer); }

void dlg_denom_entry(const denom_rec *d, char *buf, size_t size) {
    snprintf(buf, size, " %s    (%s)", d->name, d->issuer);
    // The name and issuer may hold control characters of their own, so the finished text is swept,
    // not the format. The unsigned cast keeps bytes from 0x80 up, which a signed char makes
    // negative, from being blanked too.
    for (char *c = buf; *c; c++)
        if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f) *c = ' ';
}

const char *dlg_verify_status(const char *word) {
    if (!word || !word[0]) return "OK";
    if (!strcmp(word, "tampered")) return "FAKE";
    if (!strcmp(word, "spent")) return "SPENT";
    return "???";
}

void dlg_verify_line(const char *status, const coin_rec *c, char *buf, size_t size) {
    // The denomination is cut to 8 characters, and the serial is zero-padded to at least six
    // digits: 42 shows as 000042, while a longer one shows in full.
    snprintf(buf, size, "%s\t%.8s\t\t%.3f\t%.6d\t%s", status, c->denom, c->amount, static_cast<int>(c->serial),
             c->issuer);
}

void dlg_show_line(const coin_rec *c, char *buf, size_t size) {
    snprintf(buf, size, "%.8s\t\t%.3f\t%.6d\t%s", c->denom, c->amount, static_cast<int>(c->serial), c->issuer);
}

/* Coins of one denomination share its name and issuer; an unknown
   denomination is compared the same way, so two unknown ones never add
   up to one total. */
static bool same_denom(const coin_rec *a, const coin_rec *b) {
    return !strcmp(a->denom, b->denom) && !strcmp(a->issuer, b->issuer);
}

void dlg_total_text(const Llist *coins, char *buf, size_t size) {
    double sum = 0.0;
    const coin_rec *first = nullptr;
    // Starts true and is only ever cleared, so an empty list gives "TOTAL: 0.000" and one
    // differing coin blanks the text whatever follows it.
    bool one = true;
    llist_each(coins, [&](void *data) {
        const coin_rec *c = static_cast<const coin_rec *>(data);
        if (!first) first = c;
        one = one && same_denom(first, c);
        sum += c->amount;
    });
    if (one) snprintf(buf, size, "TOTAL: %.3f", sum);
    else snprintf(buf, size, "%s", "");
}

double dlg_amount_as_sent(double value) {
    char text[NAME_LEN];
    // Printing and reading back does the rounding: 0.1234567 becomes 0.123457, and 0.0000004
    // becomes 0. A number too long for the buffer also gives 0, which mint_params_read refuses.
    int n = snprintf(text, sizeof text, "%f", value);
    if (n < 0 || n >= static_cast<int>(sizeof text)) return 0.0;
    return strtod(text, nullptr);
}


static int repeat_of(const char *text) {
    // Text without a leading number reads as 0. A number too large for a long comes back as the
    // largest long, so the cap below catches it too.
    long n = strtol(text, nullptr, 10);
    if (n > 1000000L) return 1000000;
    return n < 0 ? 0 : static_cast<int>(n);
}

bool mint_params_read(const Llist *denoms, int index, const char *value_text, const char *repeat_text,
                      mint_params *out) {
    if (index < 0 || index >= list_count(denoms)) return false;
    char value[NAME_LEN], repeat[NAME_LEN];
    name_copy(value, value_text);
    name_copy(repeat, repeat_text);
    double v = strtod(value, nullptr);
    // strtod accepts "inf", which would survive the round trip and pass the test for a positive
    // value.
    if (!std::isfinite(v)) return false;
    v = dlg_amount_as_sent(v);
    // Tested after the rounding, so an amount that shrinks to 0 at six decimals is refused.
    // Nothing is written to out before this point.
    if (!(v > 0.0)) return false;
    const denom_rec *d = static_cast<const denom_rec *>(llist_nth(const_cast<Llist *>(denoms), index)->data);
    name_copy(out->name, d->name);
    name_copy(out->issuer, d->issuer);
    out->value = v;
    out->repeat = repeat_of(repeat);
    return true;
}

const char DLG_BAD_RATE[] = "The rate under GOLD GMS must be a number above 0 (gold grams for one coin unit)";

const char *dlg_rate_read(const char *text, double *rate) {
    char t[NAME_LEN];
    name_copy(t, text);
    double r = strtod(t, nullptr);
    // The negated comparison also refuses NaN; on refusal the caller's rate keeps its value.
    if (!std::isfinite(r) || !(r > 0.0)) return DLG_BAD_RATE;
    *rate = r;
    return nullptr;
}

void rep_config_caption(bool running, char *buf, size_t size) {
    snprintf(buf, size, "Config as Reputation Server (%s)", running ? "RUNNING" : "NOT RUNNING");
}

/* Creates and deletes a test file in dir: can the role write there? */
static bool spool_writable(const char *dir, uint32_t session) {
    char path[2 * NAME_LEN + 32];
    // A path that does not fit is refused, since a truncated one would test some other place.
    int n = snprintf(path, sizeof path, "%s%ctesting%d", dir, PLAT_SEP, static_cast<int>(session));
    if (n < 0 || n >= static_cast<int>(sizeof path)) return false;
    FILE *f = fopen(path, "w");
    if (!f) return false;
    fclose(f);
    plat_delete(path);
    return true;
}

/* The boxes start with the refusal's own words, then name the field as
   its label reads, so the user knows which one to mend. */
const char REP_NO_NAME[] = "No name\n\nType the reputation server's nym in \"Server Name\".";
const char REP_NO_SPOOL[] = "No spool directory\n\nType or browse for a directory in \"Spool Directory\".";
const char REP_CANT_SPOOL[] = "Can't access spool directory\n\n\"Spool Directory\" names a directory the node cannot write.";

rep_field rep_config_store(rep_config *cfg, rep_press press, const char *name, const char *spool) {
    rep_field bad = REP_FIELD_NONE;
    char text[NAME_LEN];
    name_copy(text, name);
    // An empty name leaves the stored one alone and does not end the call: the directory is still
    // handled, so one press can show two boxes.
    if (text[0]) name_copy(cfg->name, text);
    else {
        error_box(REP_NO_NAME);
        bad = REP_FIELD_NAME;
    }
    name_copy(text, spool);
    // Start/Stop has not flipped the flag yet (rep_config_toggle does that after the store), so
    // the role will run after that press exactly when it is stopped now. OK leaves the flag as it
    // is.
    bool spooling = press == REP_PRESS_OK ? *cfg->running : !*cfg->running;
    if (!spooling) {
        name_copy(cfg->spool, text);
        return bad;
    }
    /* An empty directory would put the reports in the root of the drive. */
    if (!text[0]) {
        error_box(REP_NO_SPOOL);
        // A name refused earlier stays the reported field, and the stored directory keeps its old
        // value.
        return bad ? bad : REP_FIELD_SPOOL;
    }
    if (!spool_writable(text, cfg->session)) {
        error_box(REP_CANT_SPOOL);
        return bad ? bad : REP_FIELD_SPOOL;
    }
    name_copy(cfg->spool, text);
    return bad;
}

const char *rep_config_toggle(rep_config *cfg, bool stored) {
    if (*cfg->running) *cfg->running = false;
    else if (stored) *cfg->running = true;
    // The label names what the next press will do, so a refused start still reads "Start".
    return *cfg->running ? "Stop" : "Start";
}

/* The fixed part of a version resource begins with this signature; the
   file version's high word pair follows two words later. */
static const uint32_t FIXED_INFO_SIGNATURE = 0xFEEF04BDu;

static uint32_t le32(const unsigned char *p) {
    // The top byte is widened to unsigned first: 0xFE shifted by 24 would not fit a signed int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool dlg_version_read(const void *data, size_t size, double *version) {
    const unsigned char *b = static_cast<const unsigned char *>(data);
    // The signature is looked for at multiples of four bytes from the start. The bound of 12
    // covers it and the version word 8 bytes on; null data finds nothing.
    for (size_t at = 0; b && at + 12 <= size; at += 4) {
        if (le32(b + at) != FIXED_INFO_SIGNATURE) continue;
        // The high half is the major number and the low half the minor: 0x00010019 gives 1 + 25 /
        // 100 = 1.25.
        uint32_t ms = le32(b + at + 8);
        *version = (ms >> 16) + (ms & 0xFFFF) / 100.0;
        return true;
    }
    return false;
}

bool dlg_help_text(const char *path, std::string *out) {
    std::string raw;
    if (!plat_read_file(path, raw)) return false;
    out->clear();
    out->reserve(raw.size() + raw.size() / 32);
    for (size_t i = 0; i < raw.size(); i++) {
        // A line feed that already follows a carriage return is left alone, so "a\nb\r\n" becomes
        // "a\r\nb\r\n". The test for i == 0 keeps a leading line feed from looking before the
        // text.
        if (raw[i] == '\n' && (i == 0 || raw[i - 1] != '\r')) out->push_back('\r');
        out->push_back(raw[i]);
    }
    return true;
}
