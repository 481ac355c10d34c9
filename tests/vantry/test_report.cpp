/*
 * The report line: reading (every fault and its message, the scanning
 * rules), writing, and the file rules around lines (header, comments,
 * line numbers, long lines).
 */
#include <cstring>

#include "vfix.h"

namespace {

// Runs tables of single lines and of whole files through the report reader and compares the
// outcome with what each row expects. A ParseRow goes straight to parse_report_line; rows that
// expect a fault leave the fields at their defaults, because those are compared only after REP_OK.
// A FileRow goes through load_database, where a line's fault becomes a message with path and line
// number. The tests between the two tables cover what a row can't hold, such as cut names, the
// written form and the currency factors.
struct ParseRow {
    const char *line;
    rep_fault fault;
    const char *witness = "";
    const char *subject = "";
    double value = 0;
    int currency = 0;
    int outcome = 0;
};

// Currencies are given by index, from 1 for Ag-gm to 6 for EURO. Numbers are read as far as they
// go: "7.25kg" is 7.25, "12abc" is 12 and "abc" is 0. Names lose the spaces at their ends but keep
// inner ones. Years 2004 and 3000 are both accepted, 2003 and 3001 are not. The limit on a value
// applies to its gold grams: 1e200 Au-oz is about 3.1e201 and passes, while 1e300 Au-gm is finite
// and still refused.
const ParseRow parse_rows[] = {
    {"{ 13 45 30 15 12 2026\t\"Alice\"\t\"Bob\"\t12.500000\tUSD\tOK }", REP_OK, "Alice", "Bob", 12.5, 5, 1},
    {"{ 0 0 0 0 0 2004 \"a\" \"b\" 0 Ag-gm NG }", REP_OK, "a", "b", 0.0, 1, 0},
    {"{ 23 59 59 31 12 3000 \"a\" \"b\" 1 EURO OK } trailing junk", REP_OK, "a", "b", 1.0, 6, 1},
    {"{ 1 2 3 4 5 2010 \"  two  words  \" \" x \" 3 Au-oz OK }", REP_OK, "two  words", "x", 3.0, 4, 1},
    {"{ 1 2 3 4 5 2010 junk\"w\"junk \"s\" 3 Ag-oz OK }", REP_OK, "w", "s", 3.0, 2, 1},
    {"{ 1 2 3 4 5 2010 \"w\" \"s\" abc Au-gm OK }", REP_OK, "w", "s", 0.0, 3, 1},
    {"{ 1 2 3 4 5 2010 \"w\" \"s\" 7.25kg Au-gm OK }", REP_OK, "w", "s", 7.25, 3, 1},
    {"{ 12abc 2 3 4 5 2010 \"w\" \"s\" 1 USD OK }", REP_OK, "w", "s", 1.0, 5, 1},
    {"{13 45 30 15 12 2026 \"a\" \"b\" 1 USD OK }", REP_BAD_DELIMITER},
    {"{ 13 45 30 15 12 2026 \"a\" \"b\" 1 USD OK", REP_BAD_DELIMITER},
    {"( 13 45 30 15 12 2026 \"a\" \"b\" 1 USD OK }", REP_BAD_DELIMITER},
    {"{ 24 0 0 1 1 2026 \"a\" \"b\" 1 USD OK }", REP_BAD_HOUR},
    {"{ -1 0 0 1 1 2026 \"a\" \"b\" 1 USD OK }", REP_BAD_HOUR},
    {"{ 0 60 0 1 1 2026 \"a\" \"b\" 1 USD OK }", REP_BAD_MINUTE},
    {"{ 0 0 60 1 1 2026 \"a\" \"b\" 1 USD OK }", REP_BAD_SECOND},
    {"{ 0 0 0 32 1 2026 \"a\" \"b\" 1 USD OK }", REP_BAD_DAY},
    {"{ 0 0 0 1 13 2026 \"a\" \"b\" 1 USD OK }", REP_BAD_MONTH},
    {"{ 0 0 0 1 1 2003 \"a\" \"b\" 1 USD OK }", REP_BAD_YEAR},
    {"{ 0 0 0 1 1 3001 \"a\" \"b\" 1 USD OK }", REP_BAD_YEAR},
    {"{ 0 0 0 1 1 -2026 \"a\" \"b\" 1 USD OK }", REP_BAD_YEAR},
    {"{ 0 0 0 1 1 67536 \"a\" \"b\" 1 USD OK }", REP_BAD_YEAR},
    {"{ 0 0 0 1 1 2026 \"a\" \"b\" -1 USD OK }", REP_BAD_VALUE},
    {"{ 0 0 0 1 1 2026 \"a\" \"b\" nan USD OK }", REP_BAD_VALUE},
    {"{ 0 0 0 1 1 2026 \"a\" \"b\" inf USD OK }", REP_BAD_VALUE},
    {"{ 0 0 0 1 1 2026 \"a\" \"b\" 1e309 USD OK }", REP_BAD_VALUE},
    /* Finite, but too large in gold grams: sums would overflow. */
    {"{ 0 0 0 1 1 2026 \"a\" \"b\" 1e308 Au-oz OK }", REP_BAD_VALUE},
    {"{ 0 0 0 1 1 2026 \"a\" \"b\" 1e300 Au-gm OK }", REP_BAD_VALUE},
    {"{ 0 0 0 1 1 2026 \"a\" \"b\" 1e200 Au-oz OK }", REP_OK, "a", "b", 1e200, 4, 1},
    {"{ 0 0 0 1 1 2026 \"a\" \"b\" 1 usd OK }", REP_BAD_CURRENCY},
    {"{ 0 0 0 1 1 2026 \"a\" \"b\" 1 unknown OK }", REP_BAD_CURRENCY},
    {"{ 0 0 0 1 1 2026 \"a\" \"b\" 1 USD ok }", REP_BAD_OUTCOME},
    {"{ 0 0 0 1 1 2026 \"a\" \"b\" 1 USD YES }", REP_BAD_OUTCOME},
    /* The first fault in the checking order decides. */
    {"{ 99 99 0 1 1 1999 \"a\" \"b\" -1 xx ?? }", REP_BAD_HOUR},
    {"{ 0 0 0 1 1 2026 \"a\" \"b\" -1 xx ?? }", REP_BAD_VALUE},
};

class ParseLine : public ::testing::TestWithParam<ParseRow> {};

TEST_P(ParseLine, FieldsOrFault) {
    const ParseRow &row = GetParam();
    report r;
    rep_fault f = parse_report_line(row.line, strlen(row.line), &r);
    // The line is added to the failure text because a table test is named by its index only.
    ASSERT_EQ(f, row.fault) << row.line;
    // After a fault the contents of r are not checked, so nothing here promises what they hold.
    if (f != REP_OK) return;
    EXPECT_STREQ(r.witness, row.witness);
    EXPECT_STREQ(r.subject, row.subject);
    EXPECT_DOUBLE_EQ(r.value, row.value);
    EXPECT_EQ(r.currency, row.currency);
    EXPECT_EQ(r.outcome, row.outcome);
    // A line has no milliseconds, and r starts out uninitialised, so the reader itself has to set
    // this to 0.
    EXPECT_EQ(r.time.ms, 0);
    // Reading a line only fills in the names; the link to a nym stays null at this stage.
    EXPECT_EQ(r.witness_nym, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, ParseLine, ::testing::ValuesIn(parse_rows));

TEST(ReportLine, TimeFieldsAndDayOfWeek) {
    const char *l = "{ 13 45 30 15 12 2026 \"a\" \"b\" 1 USD OK }";
    report r;
    ASSERT_EQ(parse_report_line(l, strlen(l), &r), REP_OK);
    EXPECT_EQ(r.time.hour, 13);
    EXPECT_EQ(r.time.minute, 45);
    EXPECT_EQ(r.time.second, 30);
    EXPECT_EQ(r.time.day, 15);
    EXPECT_EQ(r.time.month, 12);
    EXPECT_EQ(r.time.year, 2026);
    // The line carries no weekday, so the reader has to work it out from the date, counting from
    // Sunday as 0.
    EXPECT_EQ(r.time.dow, 2); /* 15 December 2026 is a Tuesday */
}

/* Names longer than their storage are cut to 63 characters, never written past it. */
TEST(ReportLine, LongNamesAreCut) {
    std::string w(200, 'w');
    std::string l = "{ 1 2 3 4 5 2010 \"" + w + "\" \"s\" 1 USD OK }";
    report r;
    // The filling makes a missing terminator visible: without a zero after the 63rd letter, the
    // name would run on into 0x55 bytes.
    memset(&r, 0x55, sizeof r);
    ASSERT_EQ(parse_report_line(l.c_str(), l.size(), &r), REP_OK);
    EXPECT_EQ(std::string(r.witness), std::string(63, 'w'));
    // The reader must still skip to the closing quote of the long name; stopping at the cut would
    // spoil the subject.
    EXPECT_STREQ(r.subject, "s");
}

TEST(ReportLine, UnclosedQuoteRunsToTheEnd) {
    const char *l = "{ 1 2 3 4 5 2010 \"w\" \"s 1 USD OK }";
    report r;
    // The open name swallows value, currency, outcome and brace, yet the fault reported is the
    // delimiter, not one of the fields lost.
    EXPECT_EQ(parse_report_line(l, strlen(l), &r), REP_BAD_DELIMITER);
}

TEST(ReportLine, WrittenFormReadsBack) {
    report r;
    new_report(&r);
    // new_report fills in the current time, so every time field is set by hand to make the written
    // text predictable. ms is 0 because the line has no place for it and reading gives 0.
    r.time.hour = 7; r.time.minute = 8; r.time.second = 9;
    r.time.day = 10; r.time.month = 11; r.time.year = 2025; r.time.ms = 0;
    strcpy(r.witness, "Ann Smith");
    strcpy(r.subject, "Bo");
    // Seven decimals on purpose: the line holds six, so 2.1234567 is written as 2.123457, and the
    // value read back is compared with that rather than with r.value.
    r.value = 2.1234567;
    r.currency = 2;
    r.outcome = 0;
    std::string out;
    format_report_line(&r, out);
    EXPECT_EQ(out, "{ 7 8 9 10 11 2025\t\"Ann Smith\"\t\"Bo\"\t2.123457\tAg-oz\tNG }" PLAT_EOL);
    report back;
    // The line end is cut off by its measured length, as PLAT_EOL need not be a single character.
    std::string l = out.substr(0, out.size() - strlen(PLAT_EOL));
    ASSERT_EQ(parse_report_line(l.c_str(), l.size(), &back), REP_OK);
    EXPECT_EQ(compare_time(&r, &back), 0);
    EXPECT_STREQ(back.witness, "Ann Smith");
    EXPECT_DOUBLE_EQ(back.value, 2.123457);
    EXPECT_EQ(back.currency, 2);
    EXPECT_EQ(back.outcome, 0);
}

TEST(ReportLine, NewRecordAndUnits) {
    report r;
    new_report(&r);
    EXPECT_STREQ(r.witness, "nobody");
    EXPECT_STREQ(r.subject, "nobody");
    EXPECT_EQ(r.currency, 5);
    EXPECT_EQ(r.value, 0.0);
    EXPECT_EQ(r.outcome, 1);
    // The time is taken from the clock, so only a lower bound can be tested.
    EXPECT_GE(r.time.year, 2024);
    r.value = 100;
    // 100 USD at 0.0025 grams of gold each.
    EXPECT_DOUBLE_EQ(report_units(&r), 0.25);
    // Grams of gold per unit, in the order of currency_table. A currency added to the table needs
    // its factor here too, or the loop reads past the end of this array.
    const double factors[] = {0.0, 0.024, 0.75, 1.0, 31.1, 0.0025, 0.003};
    for (int c = 0; c < CURRENCY_COUNT; c++) {
        r.currency = c;
        r.value = 1.0;
        EXPECT_DOUBLE_EQ(report_units(&r), factors[c]) << currency_table[c].name;
    }
}

TEST(ReportLine, TrimRemovesTheSixSpaces) {
    // Only the ends are trimmed; the two spaces inside must stay. A text of nothing but blanks
    // becomes empty.
    char a[] = " \t\n\v\f\rword  x\r\n\t";
    EXPECT_STREQ(trim(a), "word  x");
    char b[] = " \t ";
    EXPECT_STREQ(trim(b), "");
}

/* ---- whole files: header, skipped lines, line numbers, messages ---- */

struct FileRow {
    const char *what;
    std::string text;
    bool ok;
    // Null when the load is to show nothing.
    const char *message; /* %s path */
    // Reports stored by the time loading ends; those read before a faulty line stay, so this can
    // be 1 although ok is false.
    int records;
};

// VantryTest is a test fixture already, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second ::testing::Test base.
class FileRules : public VantryTest, public ::testing::WithParamInterface<FileRow> {};

TEST_P(FileRules, MessagesAndRecords) {
    const FileRow &row = GetParam();
    put("db.txt", row.text);
    EXPECT_EQ(load_database("db.txt", false), row.ok);
    std::vector<std::string> want;
    if (row.message) {
        char buf[512];
        // A message without %s, such as the one for a missing header, simply ignores the argument.
        snprintf(buf, sizeof buf, row.message, "db.txt");
        want.push_back(buf);
    }
    EXPECT_EQ(said(), want);
    EXPECT_EQ(vdb.REPORTS, row.records);
    /* A quiet read of the same file shows nothing and ends the same way. */
    vdb_shutdown();
    vdb_init();
    EXPECT_EQ(load_database("db.txt", true), row.ok);
    EXPECT_TRUE(said().empty());
}

// Both lines are valid, so a row's fault comes from what is put around them.
const std::string L1 = line(1, 0, 0, "a", "b"), L2 = line(2, 0, 0, "c", "d");

INSTANTIATE_TEST_SUITE_P(Table, FileRules, ::testing::Values(
    FileRow{"only the header", "Reputation Report Database, V1.0\n", true, nullptr, 0},
    FileRow{"empty file", "", false, "No data file header", 0},
    FileRow{"header with trailing blank", "Reputation Report Database, V1.0 \n" + L1 + "\n", false, "Bad data file header", 0},
    FileRow{"header without newline", "Reputation Report Database, V1.0", false, "Bad data file header", 0},
    FileRow{"header in other case", "reputation report database, v1.0\n", false, "Bad data file header", 0},
    FileRow{"crlf lines", "Reputation Report Database, V1.0\r\n" + L1 + "\r\n" + L2 + "\r\n", true, nullptr, 2},
    FileRow{"comments, short and blank lines skipped",
            db_text({"", "\t#", "x", "# { not a record", L1, "   ", L2}), true, nullptr, 2},
    FileRow{"line numbers count skipped lines",
            db_text({"", "\t#", "\t# comment", "", L1, line(1, 0, 0, "a", "b", "1", "USD", "OK", 5, 6, 2003), L2}),
            false, "DATA FILE %s, LINE 6: bad year format", 1},
    FileRow{"brace joined to hour", db_text({L1, "{1 0 0 5 6 2026 \"a\" \"b\" 1 USD OK }"}), false,
            "DATA FILE %s, LINE 2: missing line delimiter", 1},
    FileRow{"each message", db_text({line(1, 0, 0, "a", "b", "1", "Au-gm", "maybe")}), false,
            "DATA FILE %s, LINE 1: bad outcome format", 0},
    FileRow{"lower-case currency", db_text({line(1, 0, 0, "a", "b", "1", "au-gm")}), false,
            "DATA FILE %s, LINE 1: bad currency format", 0},
    /* A zero byte is a character: such a line is faulty, not blank. */
    FileRow{"line that starts with a zero byte", db_text({L1, std::string(1, '\0') + L2, L2}), false,
            "DATA FILE %s, LINE 2: missing line delimiter", 1},
    FileRow{"line of zero bytes", db_text({L1, std::string(40, '\0')}), false,
            "DATA FILE %s, LINE 2: missing line delimiter", 1},
    FileRow{"letters as value read as 0", db_text({line(1, 0, 0, "a", "b", "abc")}), true, nullptr, 1},
    /* A 600-character line is read as a 511-character line and the rest:
       the first part is the record, the rest is a line of its own. */
    FileRow{"long line continues as the next line",
            db_text({L1 + std::string(600 - L1.size(), ' ') + "zz"}), false,
            "DATA FILE %s, LINE 2: missing line delimiter", 1}
));

/* Every line fault, read from a file, says its own words with the path and line. */
TEST_F(VantryTest, EveryLineFaultMessage) {
    // One line per fault, each valid but for a single field or the closing brace, paired with the
    // words its message ends in.
    const std::pair<const char *, const char *> cases[] = {
        {"{ 1 0 0 1 1 2026 \"a\" \"b\" 1 USD OK", "missing line delimiter"},
        {"{ 24 0 0 1 1 2026 \"a\" \"b\" 1 USD OK }", "bad hour format"},
        {"{ 0 60 0 1 1 2026 \"a\" \"b\" 1 USD OK }", "bad minute format"},
        {"{ 0 0 60 1 1 2026 \"a\" \"b\" 1 USD OK }", "bad second format"},
        {"{ 0 0 0 32 1 2026 \"a\" \"b\" 1 USD OK }", "bad day format"},
        {"{ 0 0 0 1 13 2026 \"a\" \"b\" 1 USD OK }", "bad month format"},
        {"{ 0 0 0 1 1 2003 \"a\" \"b\" 1 USD OK }", "bad year format"},
        {"{ 0 0 0 1 1 2026 \"a\" \"b\" -2 USD OK }", "bad value format"},
        {"{ 0 0 0 1 1 2026 \"a\" \"b\" 1 GBP OK }", "bad currency format"},
        {"{ 0 0 0 1 1 2026 \"a\" \"b\" 1 USD KO }", "bad outcome format"},
    };
    for (const auto &c : cases) {
        put("my db.txt", db_text({"# c", c.first}));
        // No case gets as far as storing a report, so the database needs no reset between rounds.
        EXPECT_FALSE(load_database("my db.txt", false));
        EXPECT_EQ(said(), std::vector<std::string>{std::string("DATA FILE my db.txt, LINE 2: ") + c.second});
    }
}

} // namespace
