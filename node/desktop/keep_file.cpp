/* The journal file; portable. */
#include "keep_file.h"

#include <algorithm>
#include <vector>

#include "common/platform.h"
#include "keep.h"
#include "late.h"
#include "node/economy/journal.h"
#include "node/economy/records.h"

namespace {

/* The journal is made with room to grow, zeros that read as its end:
   an append then writes into blocks the file already has, which the disk
   takes faster than blocks it must add to the file. */
const size_t JOURNAL_ROOM = 256u << 10;

std::recursive_mutex journal_lock;
bool running;
bool enabled = true;
uint64_t journal_size, journal_room;
size_t found_size, found_room; /* what the start-up's replay read whole, of how much */
std::vector<uint64_t> closes;
bool unflushed; /* records the system holds and the disk may not yet */
std::string closes_unwritten; /* records of closes a failed write left */
char journal_path[512];

journal_flight flight_of(const late_coin &k) {
    return {k.flight, k.seq, k.cmd, k.locale, k.denom, k.issuer, k.serial, k.amount};
}

} // namespace

std::recursive_mutex &keep_file_lock() { return journal_lock; }

void keep_found(size_t used, size_t room) {
    std::lock_guard<std::recursive_mutex> g(journal_lock);
    found_size = used;
    found_room = room;
}

void keep_file_begin() {
    data_path(JOURNAL_FILE, journal_path, sizeof journal_path);
    running = true;
    journal_size = found_size;
    journal_room = found_room;
    found_size = found_room = 0;
}

void keep_file_end() {
    running = false;
    closes.clear();
    closes_unwritten.clear();
}

bool keep_file_running() { return running; }
bool keep_file_enabled() { return enabled; }
uint64_t keep_file_size() { return journal_size; }
const char *keep_file_path() { return journal_path; }

bool keep_file_append(const std::string &records, bool flush) {
    if (journal_size + records.size() > journal_room) {
        std::string room(std::max(JOURNAL_ROOM, records.size()), '\0');
        if (!plat_patch_file(journal_path, journal_room, room.data(), room.size())) return false;
        journal_room += room.size();
    }
    if (!plat_patch_file(journal_path, journal_size, records.data(), records.size(), flush)) return false;
    journal_size += records.size();
    unflushed = !flush; /* a flush takes every byte of the file before it */
    return true;
}

bool keep_file_restart() {
    std::string j = journal_header();
    for (const late_coin &k : flights_all()) j += journal_flight_open(flight_of(k));
    size_t used = j.size();
    j.resize(used + JOURNAL_ROOM, '\0');
    if (!plat_write_file(journal_path, j.data(), j.size())) return false;
    journal_size = used;
    journal_room = j.size();
    unflushed = false;
    closes.clear();
    closes_unwritten.clear();
    return true;
}

void keep_file_requeue(const std::string &records) { closes_unwritten += records; }

std::string keep_file_take_closes() {
    std::string out;
    out.swap(closes_unwritten);
    for (uint64_t id : closes) out += journal_flight_closed(id);
    closes.clear();
    return out;
}

bool keep_flush() {
    std::lock_guard<std::recursive_mutex> g(journal_lock);
    if (!running || !unflushed) return true;
    if (!plat_flush_file(journal_path)) return false;
    unflushed = false;
    return true;
}

void keep_enable(bool on) {
    std::lock_guard<std::recursive_mutex> g(journal_lock);
    enabled = on;
}

bool keep_flight_open(const late_coin &k, const std::function<void()> &in_table,
                      const std::function<void()> &out_table) {
    std::lock_guard<std::recursive_mutex> g(journal_lock);
    in_table();
    if (!running || !enabled) return true;
    /* The system keeps it if the program ends now; the disk gets it with
       the change its answer makes (one flush a request), or at once when
       its wait ends without one (keep_flush). */
    if (keep_file_append(journal_flight_open(flight_of(k)), false)) return true;
    out_table();
    return false;
}

void keep_flight_closed(uint64_t id, bool now) {
    std::lock_guard<std::recursive_mutex> g(journal_lock);
    if (!running || !enabled) return;
    /* A close that cannot be written now goes with the next change: the
       request would only be settled once more. */
    if (!now || !keep_file_append(journal_flight_closed(id))) closes.push_back(id);
}
