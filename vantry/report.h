/*
 * The report record: the outcome of one transaction as reported by the
 * witness about the subject, the currency table that sizes every value in
 * gold grams, and the one-line text form shared by the database file and
 * the spool report files.
 */
#ifndef VANTRY_REPORT_H
#define VANTRY_REPORT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/platform.h"

struct nym_stats;

const int REP_NAME_SIZE = 64; /* 63 characters and the zero */

/* The outcome sits beside the currency: no padding, so a million records
   take a few thousand pages fewer to load. */
struct report {
    plat_time time;
    char witness[REP_NAME_SIZE];
    char subject[REP_NAME_SIZE];
    int32_t currency;
    int32_t outcome; /* 1 OK, 0 NG */
    double value;
    nym_stats *witness_nym;
    nym_stats *subject_nym;
};

const int CURRENCY_COUNT = 7;
struct currency_entry {
    const char *name;
    double factor;
};
extern const currency_entry currency_table[CURRENCY_COUNT];

extern const char REP_HEADER[]; /* "Reputation Report Database, V1.0\n" */

/* A new record: "nobody" about "nobody", now (UTC), 0 USD, OK. */
void new_report(report *r);

/* The record's value in gold grams; 0 for a currency outside the table. */
double report_units(const report *r);
double currency_units(int currency, double value);

/* Whether a value in this currency may enter the database: finite, not
   negative, and small enough in gold grams that no sum of counted records
   can overflow (a file read back or a value typed alike). */
const double REP_MAX_UNITS = 1e290;
bool rep_value_fits(double value, int currency);

/* Copies at most REP_NAME_SIZE - 1 characters and always ends the text. */
void rep_copy_name(char *dst, const char *src, size_t n);

/* Removes leading and trailing white space in place. */
char *trim(char *text);
/* The same for n bytes that may hold zero bytes; returns the new length. */
size_t trim_n(char *text, size_t n);
bool rep_is_space(char c);

/* Reading one record line. Faults, in the order they are checked. */
enum rep_fault {
    REP_OK,
    REP_BAD_DELIMITER,
    REP_BAD_HOUR,
    REP_BAD_MINUTE,
    REP_BAD_SECOND,
    REP_BAD_DAY,
    REP_BAD_MONTH,
    REP_BAD_YEAR,
    REP_BAD_VALUE,
    REP_BAD_CURRENCY,
    REP_BAD_OUTCOME,
};

/* The message format of a fault, with %s for the path and %d for the line. */
const char *rep_fault_format(rep_fault f);

/* Parses a trimmed line of at most 511 characters. On success the record
   is a new record with the line's time and fields, its value as a saved
   line gives it back (six decimals). */
rep_fault parse_report_line(const char *line, size_t len, report *r);

/* The leading-number rule for a value typed or read: no number reads as 0. */
double rep_leading_double(const char *text);

/* Appends the written form of the record, newline included. */
void format_report_line(const report *r, std::string &out);
/* The same from the fields (a record whose names are held elsewhere). */
void format_report_fields(const plat_time &t, const char *witness, const char *subject, double value, int currency,
                          int outcome, std::string &out);

/* Day of week (0 Sunday) of a date; 0 for a date without month or day. */
uint16_t rep_day_of_week(unsigned year, unsigned month, unsigned day);

#endif
