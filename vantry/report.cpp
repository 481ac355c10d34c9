/*
 * The report record and its one-line text form. The reader is strict in
 * the order the operator's messages name the faults; the writer produces
 * exactly what the reader accepts.
 */
#include "report.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

const currency_entry currency_table[CURRENCY_COUNT] = {
    {"unknown", 0.0}, {"Ag-gm", 0.024}, {"Ag-oz", 0.75}, {"Au-gm", 1.0},
    {"Au-oz", 31.1},  {"USD", 0.0025},  {"EURO", 0.003},
};

const char REP_HEADER[] = "Reputation Report Database, V1.0\n";

void rep_copy_name(char *dst, const char *src, size_t n) {
    if (n > static_cast<size_t>(REP_NAME_SIZE - 1)) n = REP_NAME_SIZE - 1;
    memcpy(dst, src, n);
    dst[n] = '\0';
}

void new_report(report *r) {
    memset(r, 0, sizeof *r);
    plat_now_utc(&r->time);
    rep_copy_name(r->witness, "nobody", 6);
    rep_copy_name(r->subject, "nobody", 6);
    r->currency = 5;
    r->value = 0.0;
    r->outcome = 1;
}

double currency_units(int currency, double value) {
    if (currency < 0 || currency >= CURRENCY_COUNT) return 0.0;
    return value * currency_table[currency].factor;
}

double report_units(const report *r) { return currency_units(r->currency, r->value); }

bool rep_value_fits(double value, int currency) {
    if (!(value >= 0.0) || !std::isfinite(value)) return false;
    if (currency < 0 || currency >= CURRENCY_COUNT) return false;
    return value * currency_table[currency].factor <= REP_MAX_UNITS;
}

bool rep_is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

size_t trim_n(char *text, size_t n) {
    size_t start = 0;
    while (start < n && rep_is_space(text[start])) start++;
    while (n > start && rep_is_space(text[n - 1])) n--;
    n -= start;
    if (start) memmove(text, text + start, n);
    text[n] = '\0';
    return n;
}

char *trim(char *text) {
    if (text) trim_n(text, strlen(text));
    return text;
}

const char *rep_fault_format(rep_fault f) {
    switch (f) {
    case REP_BAD_DELIMITER: return "DATA FILE %s, LINE %d: missing line delimiter";
    case REP_BAD_HOUR: return "DATA FILE %s, LINE %d: bad hour format";
    case REP_BAD_MINUTE: return "DATA FILE %s, LINE %d: bad minute format";
    case REP_BAD_SECOND: return "DATA FILE %s, LINE %d: bad second format";
    case REP_BAD_DAY: return "DATA FILE %s, LINE %d: bad day format";
    case REP_BAD_MONTH: return "DATA FILE %s, LINE %d: bad month format";
    case REP_BAD_YEAR: return "DATA FILE %s, LINE %d: bad year format";
    case REP_BAD_VALUE: return "DATA FILE %s, LINE %d: bad value format";
    case REP_BAD_CURRENCY: return "DATA FILE %s, LINE %d: bad currency format";
    case REP_BAD_OUTCOME: return "DATA FILE %s, LINE %d: bad outcome format";
    case REP_OK: break;
    }
    return "";
}

uint16_t rep_day_of_week(unsigned year, unsigned month, unsigned day) {
    if (month < 1 || month > 12 || day < 1) return 0;
    static const unsigned t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    unsigned y = month < 3 ? year - 1 : year;
    return static_cast<uint16_t>((y + y / 4 - y / 100 + y / 400 + t[month - 1] + day) % 7);
}

namespace {

/* A piece of the line being scanned. */
struct span {
    const char *p;
    size_t n;
    bool is(const char *s) const { return n == strlen(s) && memcmp(p, s, n) == 0; }
};

struct scanner {
    const char *at;
    const char *end;

    span token() {
        while (at < end && rep_is_space(*at)) at++;
        const char *start = at;
        while (at < end && !rep_is_space(*at)) at++;
        return span{start, static_cast<size_t>(at - start)};
    }

    /* Skips to the first double quote; the text up to the next one (or the
       end of the line) is the field. */
    span quoted() {
        while (at < end && *at != '"') at++;
        if (at < end) at++;
        const char *start = at;
        while (at < end && *at != '"') at++;
        span s{start, static_cast<size_t>(at - start)};
        if (at < end) at++;
        return s;
    }

    void skip_space() {
        while (at < end && rep_is_space(*at)) at++;
    }
};

/* The leading-number rule: digits after an optional sign, anything after
   them ignored, no number reads as 0. Saturates instead of overflowing. */
long long leading_int(span s) {
    const char *p = s.p, *e = s.p + s.n;
    bool neg = false;
    if (p < e && (*p == '+' || *p == '-')) neg = *p++ == '-';
    long long v = 0;
    for (; p < e && *p >= '0' && *p <= '9'; p++) {
        if (v < 100000000000LL) v = v * 10 + (*p - '0');
    }
    return neg ? -v : v;
}

double leading_double(span s) {
    /* The common case without a copy; strtod for what from_chars reads
       differently (a leading '+', hexadecimal, inf and nan). */
    if (s.n > 0 && s.p[0] != '+') {
        double v = 0;
        auto res = std::from_chars(s.p, s.p + s.n, v);
        const char *stop = res.ptr;
        bool plain = stop == s.p + s.n || !(*stop == 'x' || *stop == 'X' || *stop == 'n' || *stop == 'N' ||
                                            *stop == 'i' || *stop == 'I');
        if (res.ec == std::errc() && plain) return v;
    }
    char buf[512];
    size_t n = s.n < sizeof buf - 1 ? s.n : sizeof buf - 1;
    memcpy(buf, s.p, n);
    buf[n] = '\0';
    return strtod(buf, nullptr);
}

/* Whether the number at the start of s may have more than the six
   decimals a saved line keeps (or an exponent that hides them). */
bool finer_than_saved(span s) {
    const char *p = s.p, *e = s.p + s.n;
    if (p < e && (*p == '+' || *p == '-')) p++;
    while (p < e && *p >= '0' && *p <= '9') p++;
    int decimals = 0;
    if (p < e && *p == '.')
        for (p++; p < e && *p >= '0' && *p <= '9'; p++) decimals++;
    return decimals > 6 || (p < e && (*p == 'e' || *p == 'E' || *p == 'x' || *p == 'X'));
}

/* The value as a saved line gives it back: a report is held as the
   database will read it after a save, so that the same report read again
   (a spool file taken in before a stop) is found to be the same. */
double as_saved(double v) {
    char num[400];
    auto res = std::to_chars(num, num + sizeof num, v, std::chars_format::fixed, 6);
    if (res.ec != std::errc()) return v;
    double back = v;
    std::from_chars(num, res.ptr, back);
    return back;
}

} // namespace

double rep_leading_double(const char *text) { return leading_double(span{text, strlen(text)}); }

namespace {

/* A field stored as 16 bits must fit them and stay within max; a negative
   number is as out of range as a too large one. */
bool field16(span s, long long lo, long long hi, uint16_t *out) {
    long long v = leading_int(s);
    if (v < 0 || v > 65535 || v < lo || v > hi) return false;
    *out = static_cast<uint16_t>(v);
    return true;
}

void trimmed_name(span s, char *dst) {
    while (s.n > 0 && rep_is_space(*s.p)) s.p++, s.n--;
    while (s.n > 0 && rep_is_space(s.p[s.n - 1])) s.n--;
    rep_copy_name(dst, s.p, s.n);
}

} // namespace

rep_fault parse_report_line(const char *line, size_t len, report *r) {
    scanner sc{line, line + len};
    span open = sc.token();
    span hour = sc.token(), minute = sc.token(), second = sc.token();
    span day = sc.token(), month = sc.token(), year = sc.token();
    span witness = sc.quoted();
    sc.skip_space();
    span subject = sc.quoted();
    span value = sc.token(), cur = sc.token(), outcome = sc.token(), close = sc.token();

    if (!open.is("{") || !close.is("}")) return REP_BAD_DELIMITER;
    plat_time t;
    if (!field16(hour, 0, 23, &t.hour)) return REP_BAD_HOUR;
    if (!field16(minute, 0, 59, &t.minute)) return REP_BAD_MINUTE;
    if (!field16(second, 0, 59, &t.second)) return REP_BAD_SECOND;
    if (!field16(day, 0, 31, &t.day)) return REP_BAD_DAY;
    if (!field16(month, 0, 12, &t.month)) return REP_BAD_MONTH;
    if (!field16(year, 2004, 3000, &t.year)) return REP_BAD_YEAR;
    double v = leading_double(value);
    /* A value that is not a finite number would poison every sum. */
    if (!(v >= 0.0) || !std::isfinite(v)) return REP_BAD_VALUE;
    if (finer_than_saved(value)) v = as_saved(v);
    v += 0.0; /* no negative zero */
    int currency = 0;
    for (int i = 1; i < CURRENCY_COUNT; i++)
        if (cur.is(currency_table[i].name)) currency = i;
    if (currency == 0) return REP_BAD_CURRENCY;
    /* Finite, yet too large once turned into gold grams. */
    if (!rep_value_fits(v, currency)) return REP_BAD_VALUE;
    int ok;
    if (outcome.is("OK")) ok = 1;
    else if (outcome.is("NG")) ok = 0;
    else return REP_BAD_OUTCOME;

    /* A new record, but for the clock: the line gives the time. */
    memset(r, 0, sizeof *r);
    t.ms = 0; /* the line carries whole seconds */
    t.dow = rep_day_of_week(t.year, t.month, t.day);
    r->time = t;
    trimmed_name(witness, r->witness);
    trimmed_name(subject, r->subject);
    r->value = v;
    r->currency = currency;
    r->outcome = ok;
    return REP_OK;
}

static void put_uint(std::string &out, unsigned v) {
    char buf[16];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, static_cast<size_t>(res.ptr - buf));
}

void format_report_line(const report *r, std::string &out) {
    format_report_fields(r->time, r->witness, r->subject, r->value, r->currency, r->outcome, out);
}

void format_report_fields(const plat_time &t, const char *witness, const char *subject, double value, int currency,
                          int outcome, std::string &out) {
    const unsigned when[6] = {t.hour, t.minute, t.second, t.day, t.month, t.year};
    out += "{";
    for (unsigned v : when) {
        out += ' ';
        put_uint(out, v);
    }
    out += "\t\"";
    out.append(witness, strnlen(witness, REP_NAME_SIZE));
    out += "\"\t\"";
    out.append(subject, strnlen(subject, REP_NAME_SIZE));
    out += "\"\t";
    char num[400];
    auto res = std::to_chars(num, num + sizeof num, value, std::chars_format::fixed, 6);
    if (res.ec == std::errc()) out.append(num, static_cast<size_t>(res.ptr - num));
    else out += "0.000000";
    out += '\t';
    int c = (currency >= 0 && currency < CURRENCY_COUNT) ? currency : 0;
    out += currency_table[c].name;
    out += outcome ? "\tOK }" PLAT_EOL : "\tNG }" PLAT_EOL;
}
