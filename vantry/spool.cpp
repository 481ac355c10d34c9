/*
 * The spool scan. The node writes each report under a name the scan never
 * matches and renames it to "report_*.txt" only when complete, so a file
 * the scan finds is whole. A scan that took files in saves the database
 * (with rep_data) and the page before it lets go of them. A file that does not read to its end holds
 * reports of other nodes that nothing else has: it is kept aside under a
 * name the scan never matches (its good lines were taken in once), with a
 * trace line, instead of being deleted.
 */
#include "spool.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/platform.h"
#include "common/trace.h"
#include "vantry/vantry_ui.h"
#include "vdb.h"

spool_settings spool;

void spool_init(const char *start_dir) {
    spool.dir = start_dir ? start_dir : "";
    if (spool.dir.size() > 511) spool.dir.resize(511);
    spool.interval = 20;
    spool.on = false;
}

static std::string cut511(const char *s) {
    std::string t(s ? s : "");
    if (t.size() > 511) t.resize(511);
    return t;
}

bool spool_check_settings(const char *dir_text, const char *interval_text) {
    bool ok = true;
    std::string dir = cut511(dir_text);
    if (!dir.empty()) {
        spool.dir = dir;
    } else {
        vantry_msg("No spool directory");
        ok = false;
    }
    long seconds = strtol(cut511(interval_text).c_str(), nullptr, 10);
    if (seconds > 5 && seconds <= 2147483) {
        spool.interval = static_cast<int>(seconds);
    } else {
        vantry_msg("Bad seconds");
        ok = false;
    }
    /* (The upper bound is what a timer can hold in milliseconds.)
       An empty directory has nothing to test (it would name the drive root). */
    if (!dir.empty()) {
        std::string probe = dir + PLAT_SEP + "testing123";
        if (!plat_can_create(probe.c_str())) {
            vantry_msg("Can't access spool directory");
            ok = false;
        }
    }
    return ok;
}

/* "unread-report_7.txt", or "unread2-report_7.txt" and on when taken. */
static std::string aside_path(const std::string &name, int attempt) {
    std::string prefix = attempt == 0 ? "unread-" : "unread" + std::to_string(attempt + 1) + "-";
    return spool.dir + PLAT_SEP + prefix + name;
}

/* A file that cannot be moved now (another program holds it) stays where
   it is and is tried again at the next poll. */
static void keep_aside(const std::string &name, const std::string &path) {
    for (int attempt = 0; attempt < 100; attempt++) {
        std::string to = aside_path(name, attempt);
        if (plat_file_exists(to.c_str())) continue;
        if (plat_rename(path.c_str(), to.c_str())) {
            trace_str_str_str("spool report not read whole:", path.c_str(), ("kept as " + to).c_str());
            return;
        }
        break;
    }
    trace_str_str("spool report not read whole and not moved; left for the next poll:", path.c_str());
}

/* The files of a poll go only once the database holding what they
   brought is on disk: a stop before that leaves them to be read again
   at the next start, where the database's duplicate rule finds each
   report it already holds. So a report the node answered is never lost
   between the poll and the next save, nor counted twice. */
int spool_scan() {
    std::vector<std::string> names;
    if (!plat_list_dir(spool.dir.c_str(), "report_", ".txt", names) || names.empty()) return 0;
    std::vector<char> whole(names.size());
    for (size_t i = 0; i < names.size(); i++) {
        std::string path = spool.dir + PLAT_SEP + names[i];
        whole[i] = load_database(path.c_str(), true);
    }
    /* A database that cannot be saved (its box says why) keeps the files
       for the next poll. */
    if (!save_database(DB_FILE)) return static_cast<int>(names.size());
    publish_html(PAGE_FILE);
    for (size_t i = 0; i < names.size(); i++) {
        std::string path = spool.dir + PLAT_SEP + names[i];
        if (whole[i]) plat_delete(path.c_str());
        else keep_aside(names[i], path);
    }
    return static_cast<int>(names.size());
}
