/* The changes of the desktop measured and kept in the journal, and the
   data file as their fold; portable. */
#include "keep.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "keep_file.h"
#include "node/economy/journal.h"
#include "node/economy/records.h"
#include "node/seam.h"
#include "nodefile.h"

namespace {

/* What the journal and the data file hold together (user-interface
   thread, under the file's lock). */
journal_image base;
bool told;

void tell_unwritable() {
    if (told) return;
    told = true;
    error_boxf("The node cannot write its journal %s: what changes now is kept only in memory until the data file "
               "can be saved. Make room on the disk.",
               keep_file_path());
}

/* The records that turn from into to: entries taken away, then added. */
std::string diff_records(const journal_image &from, const journal_image &to) {
    std::string out;
    if (from.settings != to.settings) out += journal_settings(to.settings);
    for (int g = 0; g < JOURNAL_GROUPS; g++) {
        std::unordered_map<std::string, int> left;
        for (const std::string &e : from.groups[g]) left[e]++;
        std::vector<const std::string *> added;
        for (const std::string &e : to.groups[g]) {
            auto it = left.find(e);
            if (it != left.end() && it->second > 0) it->second--;
            else added.push_back(&e);
        }
        for (const auto &kv : left)
            for (int i = 0; i < kv.second; i++) out += journal_entry(false, static_cast<journal_group>(g), kv.first);
        for (const std::string *e : added) out += journal_entry(true, static_cast<journal_group>(g), *e);
    }
    return out;
}

journal_image image_now() {
    journal_image img;
    if (!journal_split(data_file_bytes(), &img)) img = journal_empty_image();
    return img;
}

} // namespace

bool keep_start() {
    {
        std::lock_guard<std::recursive_mutex> g(keep_file_lock());
        keep_file_begin();
        told = false;
    }
    if (keep_fold()) return true;
    /* The data file could not be written: the journal goes on after what
       the replay read whole, a torn tail written over. */
    bool started;
    {
        std::lock_guard<std::recursive_mutex> g(keep_file_lock());
        started = keep_file_size() != 0 || keep_file_restart();
        base = image_now();
    }
    if (!started) tell_unwritable();
    return false;
}

/* The box is shown with the lock released: workers append meanwhile. */
bool keep_changes() {
    {
        std::lock_guard<std::recursive_mutex> g(keep_file_lock());
        if (!keep_file_running()) return true;
        journal_image now = image_now();
        bool enabled = keep_file_enabled();
        std::string records = enabled ? diff_records(base, now) : std::string();
        std::string closes = keep_file_take_closes();
        records += closes;
        if (records.empty() || !enabled || keep_file_append(records)) {
            base = now;
            told = false;
            return true;
        }
        /* Written later, with what then changed. */
        if (!closes.empty()) keep_file_requeue(closes);
    }
    tell_unwritable();
    return false;
}

bool keep_if_touched() { return records_take_touch() ? keep_changes() : true; }

bool keep_fold() {
    journal_image now = image_now();
    if (!save_data_file(nullptr)) return false;
    bool restarted = true;
    {
        std::lock_guard<std::recursive_mutex> g(keep_file_lock());
        if (!keep_file_running()) return true;
        /* The records of an old journal replay over the new data file as
           over the old one, so one that cannot be started again goes on. */
        if (keep_file_enabled()) restarted = keep_file_restart();
        else keep_file_take_closes();
        base = now;
    }
    if (!restarted) tell_unwritable();
    return true;
}

void keep_stop() {
    std::lock_guard<std::recursive_mutex> g(keep_file_lock());
    keep_file_end();
    base = journal_image();
}
