/* The changes of the desktop measured and kept in the journal, and the
   data file as their fold; portable. */
#include "keep.h"

#include <cstring>
#include <string>

#include "keep_file.h"
#include "node/economy/datafile.h"
#include "node/economy/journal.h"
#include "node/economy/records.h"
#include "node/seam.h"
#include "nodefile.h"

namespace {

/* What the journal and the data file hold together: the data file's bytes
   as of the last kept change (user-interface thread, under the file's
   lock). */
std::string base;
bool told;

void tell_unwritable() {
    if (told) return;
    told = true;
    error_boxf("The node cannot write its journal %s: what changes now is kept only in memory until the data file "
               "can be saved. Make room on the disk.",
               keep_file_path());
}

/* Where each group's entries begin in a data file's bytes, and how many
   it holds; false when the bytes are not whole. */
struct groups_at {
    size_t at[JOURNAL_GROUPS];
    size_t count[JOURNAL_GROUPS];
};

const size_t ENTRY_SIZE[JOURNAL_GROUPS] = {DATA_NYM, DATA_LOCALE, DATA_COIN};

bool find_groups(const std::string &b, groups_at *g) {
    if (b.size() < DATA_HEADER + DATA_SETTINGS) return false;
    size_t at = DATA_HEADER + DATA_SETTINGS;
    for (int i = 0; i < JOURNAL_GROUPS; i++) {
        const unsigned char *n = reinterpret_cast<const unsigned char *>(b.data()) + 16 + 4 * i;
        g->count[i] = size_t(n[0]) | size_t(n[1]) << 8 | size_t(n[2]) << 16 | size_t(n[3]) << 24;
        g->at[i] = at;
        at += g->count[i] * ENTRY_SIZE[i];
    }
    return at <= b.size();
}

/* The records that turn the bytes from into to. The lists keep their
   order, so a change is the entries between the longest alike start and
   the longest alike end: those of from are taken away, those of to
   added. A change costs one pass over the bytes, whatever the lists hold. */
std::string diff_records(const std::string &from, const std::string &to) {
    groups_at f = {}, t = {};
    bool from_ok = find_groups(from, &f);
    if (!find_groups(to, &t)) return std::string();
    std::string out;
    if (!from_ok || from.compare(DATA_HEADER, DATA_SETTINGS, to, DATA_HEADER, DATA_SETTINGS) != 0)
        out += journal_settings(to.substr(DATA_HEADER, DATA_SETTINGS));
    for (int g = 0; g < JOURNAL_GROUPS; g++) {
        size_t size = ENTRY_SIZE[g], nf = from_ok ? f.count[g] : 0, nt = t.count[g];
        auto entry_f = [&](size_t i) { return from.data() + f.at[g] + i * size; };
        auto entry_t = [&](size_t i) { return to.data() + t.at[g] + i * size; };
        size_t head = 0;
        while (head < nf && head < nt && memcmp(entry_f(head), entry_t(head), size) == 0) head++;
        size_t tail = 0;
        while (tail < nf - head && tail < nt - head && memcmp(entry_f(nf - 1 - tail), entry_t(nt - 1 - tail), size) == 0)
            tail++;
        for (size_t i = head; i < nf - tail; i++)
            out += journal_entry(false, static_cast<journal_group>(g), std::string(entry_f(i), size));
        for (size_t i = head; i < nt - tail; i++)
            out += journal_entry(true, static_cast<journal_group>(g), std::string(entry_t(i), size));
    }
    return out;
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
        base = data_file_bytes();
    }
    if (!started) tell_unwritable();
    return false;
}

/* The box is shown with the lock released: workers append meanwhile. */
bool keep_changes() {
    {
        std::lock_guard<std::recursive_mutex> g(keep_file_lock());
        if (!keep_file_running()) return true;
        std::string now = data_file_bytes();
        bool enabled = keep_file_enabled();
        std::string records = enabled && now != base ? diff_records(base, now) : std::string();
        std::string closes = keep_file_take_closes();
        records += closes;
        if (records.empty() || !enabled || keep_file_append(records)) {
            base.swap(now);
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
    std::string now = data_file_bytes();
    if (!save_data_file(nullptr)) return false;
    bool restarted = true;
    {
        std::lock_guard<std::recursive_mutex> g(keep_file_lock());
        if (!keep_file_running()) return true;
        /* The records of an old journal replay over the new data file as
           over the old one, so one that cannot be started again goes on. */
        if (keep_file_enabled()) restarted = keep_file_restart();
        else keep_file_take_closes();
        base.swap(now);
    }
    if (!restarted) tell_unwritable();
    return true;
}

void keep_stop() {
    std::lock_guard<std::recursive_mutex> g(keep_file_lock());
    keep_file_end();
    base.clear();
}
