/*
 * Spooling: the scan takes report files in, saves the database, and only
 * then lets go of the files; a stop at any write of a poll loses no report
 * and counts none twice after a restart; a report read again after a save
 * is found to be the same; the spool settings checks.
 */
#include <cstring>
#include <filesystem>

#include "vantry/spool.h"
#include "vfix.h"

namespace {

class Spool : public VantryTest {
protected:
    void SetUp() override {
        VantryTest::SetUp();
        std::filesystem::create_directory("spool");
        spool_init("spool");
        /* The page's pieces, as an installed vantry has them: a poll
           publishes the page, and says nothing when it can. */
        for (const char *n : {"rep_prefix.html", "rep_infix1.html", "rep_infix2.html", "rep_infix3.html",
                              "rep_postfix.html"})
            std::filesystem::copy_file(std::filesystem::path(TESK_SOURCE_DIR) / "vantry/web" / n, n);
    }

    /* vantry started again: what the database file holds, nothing else. */
    static void restart() {
        vdb_shutdown();
        vdb_init();
        load_main_database();
    }

    static std::vector<std::string> spooled() {
        std::vector<std::string> names;
        EXPECT_TRUE(plat_list_dir("spool", "report_", ".txt", names));
        return names;
    }
};

TEST_F(Spool, TheScanTakesReportsSavesThemAndThenDeletesTheFiles) {
    std::string one = db_text({line(1, 2, 3, "w", "s", "1.5", "Au-gm")});
    put("spool/report_1.txt", one);
    put("spool/report_2.txt", one); /* the same report again: a duplicate */
    put("spool/.~report_4.txt.1.0.tmp", one); /* still being written */
    put("spool/other.txt", one);
    EXPECT_EQ(spool_scan(), 2);
    EXPECT_EQ(vdb.REPORTS, 1);
    EXPECT_EQ(order(), "w>s");
    EXPECT_TRUE(said().empty());
    EXPECT_TRUE(spooled().empty());
    EXPECT_TRUE(plat_file_exists("spool/.~report_4.txt.1.0.tmp"));
    EXPECT_TRUE(plat_file_exists("spool/other.txt"));
    /* On disk before the files went: the database, rep_data, the page. */
    EXPECT_NE(get(DB_FILE).find("\"w\"\t\"s\"\t1.500000\tAu-gm\tOK }"), std::string::npos);
    EXPECT_EQ(get(STATS_FILE).size(), 3u * REPDATA_RECORD); /* w, s and the server nym */
    EXPECT_NE(get(PAGE_FILE).find("> w </td>"), std::string::npos);
    restart();
    EXPECT_EQ(order(), "w>s");

    spool_init("no-such-dir");
    EXPECT_EQ(spool_scan(), 0);
}

/* A database that cannot be saved keeps the files where they are: the
   next poll reads them again and adds nothing twice. */
TEST_F(Spool, AnUnsavedPollKeepsItsFiles) {
    put("spool/report_1.txt", db_text({line(1, 2, 3, "w", "s", "1.5", "Au-gm")}));
    plat_fault_after(0, true);
    EXPECT_EQ(spool_scan(), 1);
    plat_fault_after(-1);
    EXPECT_EQ(said().front(), "Can't open Reputations.txt for output");
    EXPECT_EQ(spooled(), std::vector<std::string>{"report_1.txt"});
    EXPECT_FALSE(plat_file_exists(DB_FILE));
    EXPECT_EQ(spool_scan(), 1);
    EXPECT_EQ(vdb.REPORTS, 1);
    EXPECT_TRUE(spooled().empty());
    restart();
    EXPECT_EQ(order(), "w>s");
}

/* The node has answered each of these reports. vantry stops at each write
   of one poll in turn (the database, rep_data, the page, each deletion and
   the move of a file that did not read whole), is started again and polls
   again: each report is in the database exactly once, on disk. */
TEST_F(Spool, AStopAtAnyWriteOfAPollLosesNoReportAndDoublesNone) {
    const std::string db = db_text({line(0, 0, 1, "old", "r")});
    const std::vector<std::pair<std::string, std::string>> files = {
        {"report_1.txt", db_text({line(1, 0, 0, "A", "B", "1.5", "Au-gm")})},
        {"report_2.txt", db_text({line(2, 0, 0, "C", "D", "2.1234567", "Au-gm")})},
        {"report_3.txt", db_text({line(3, 0, 0, "Bob \\", "F", "3", "Au-gm", "NG")})},
        {"report_4.txt", db_text({line(4, 0, 0, "G", "H", "4", "Au-gm"), "{ 5 0 0 5 6 2026 \"cut"})},
    };
    const std::string all = "old>r A>B C>D Bob>F G>H";
    long stop = 0;
    for (;; stop++) {
        std::filesystem::remove_all("spool");
        std::filesystem::create_directory("spool");
        put(DB_FILE, db);
        for (auto &f : files) put("spool/" + f.first, f.second);
        restart();
        long before = plat_fault_steps();
        plat_fault_after(stop, true);
        spool_scan();
        plat_fault_after(-1);
        bool stopped = plat_fault_steps() - before > stop;
        said();

        restart();
        spool_scan();
        EXPECT_EQ(order(), all) << "stop at write " << stop;
        EXPECT_TRUE(spooled().empty()) << stop;
        restart();
        EXPECT_EQ(order(), all) << "on disk, stop at write " << stop;
        EXPECT_TRUE(said().empty()) << stop;
        if (!stopped) break;
    }
    EXPECT_GE(stop, 8); /* the database, rep_data, the page, four deletions and a move */
}

/* The duplicate rule holds across a save: the same report file read again
   after vantry saved and started anew adds nothing, whatever the node
   wrote (six decimals or more, a name the cleaning brings blanks to). */
TEST_F(Spool, AReportReadAgainAfterASaveIsTheSameReport) {
    const std::vector<std::string> reports = {
        line(1, 0, 0, "A", "B", "1.5", "Au-gm"),
        line(2, 0, 0, "A", "B", "0.1234567", "Au-gm"),
        line(3, 0, 0, "A", "B", "12.00000049", "Au-gm"),
        line(4, 0, 0, "A", "B", "1e-7", "Au-gm"),
        line(5, 0, 0, "O'Brien", "B", "1", "Au-gm"),
        line(6, 0, 0, "Bob \\", "' Eve", "1", "Au-gm"),
        line(7, 0, 0, "A", "B\\\t\\", "1", "Au-gm"),
    };
    auto spool_all = [&] {
        for (size_t i = 0; i < reports.size(); i++)
            put("spool/report_" + std::to_string(i) + ".txt", db_text({reports[i]}));
    };
    spool_all();
    spool_scan();
    ASSERT_EQ(vdb.REPORTS, static_cast<int>(reports.size()));
    const std::string first = order();
    const double total = vdb.TVALUE;
    restart();
    spool_all();
    spool_scan();
    EXPECT_EQ(vdb.REPORTS, static_cast<int>(reports.size()));
    EXPECT_EQ(order(), first);
    EXPECT_EQ(vdb.TVALUE, total);
    EXPECT_EQ(first, "A>B A>B A>B A>B OBrien>B Bob>Eve A>B");
}

/* A report file that does not read to its end is kept aside whole, under
   a name the scan never matches, with a trace line; the good lines before
   its fault are taken in once. */
TEST_F(Spool, FaultyReportFilesAreKeptAside) {
    std::string bad_header = "not a header\n{ 1 2 3 4 5 2026 \"a\" \"b\" 1 Au-gm OK }\n";
    std::string half = db_text({line(1, 2, 3, "good", "line"), "{ 1 2 3 4 5 2026 \"cut"});
    put("spool/report_3.txt", bad_header);
    put("spool/report_5.txt", half);
    put("spool/unread-report_3.txt", "kept earlier"); /* a name already taken */
    record_take(REC_TRACE);
    EXPECT_EQ(spool_scan(), 2);
    EXPECT_EQ(order(), "good>line");
    EXPECT_TRUE(said().empty());
    EXPECT_EQ(record_take(REC_TRACE).size(), 2u);
    EXPECT_EQ(get("spool/unread2-report_3.txt"), bad_header);
    EXPECT_EQ(get("spool/unread-report_3.txt"), "kept earlier");
    EXPECT_EQ(get("spool/unread-report_5.txt"), half);
    EXPECT_TRUE(spooled().empty());
    /* The next poll takes nothing again. */
    EXPECT_EQ(spool_scan(), 0);
    EXPECT_EQ(vdb.REPORTS, 1);
}

TEST_F(Spool, SettingsChecks) {
    std::filesystem::create_directory("sp");
    spool_init(".");
    EXPECT_FALSE(spool_check_settings("sp", "5"));
    EXPECT_EQ(said(), std::vector<std::string>{"Bad seconds"});
    EXPECT_EQ(spool.dir, "sp"); /* a valid directory stays set */
    EXPECT_EQ(spool.interval, 20);
    EXPECT_TRUE(spool_check_settings("sp", "6"));
    EXPECT_EQ(spool.interval, 6);
    EXPECT_TRUE(said().empty());
    EXPECT_FALSE(plat_file_exists("sp/testing123"));

    EXPECT_FALSE(spool_check_settings("", "30"));
    EXPECT_EQ(said(), std::vector<std::string>{"No spool directory"});
    EXPECT_EQ(spool.interval, 30); /* the valid interval stays set */
    EXPECT_EQ(spool.dir, "sp");

    EXPECT_FALSE(spool_check_settings("missing/dir", "abc"));
    EXPECT_EQ(said(), (std::vector<std::string>{"Bad seconds", "Can't access spool directory"}));
    EXPECT_FALSE(spool_check_settings("", ""));
    EXPECT_EQ(said(), (std::vector<std::string>{"No spool directory", "Bad seconds"}));
}

} // namespace
