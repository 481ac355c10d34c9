/* The journal file; portable. */
#include "keep_file.h"

#include <vector>

#include "common/platform.h"
#include "keep.h"
#include "late.h"
#include "node/economy/journal.h"
#include "node/economy/records.h"

namespace {

// Writes the journal from the offset where its good part ends, and gathers the closes of flights
// until the next write takes them. The start-up's replay reports that offset through keep_found,
// and keep_file_begin adopts it. One recursive lock guards the state: the keep_file functions that
// change it leave locking to their caller, while keep_found, keep_enable and the flight calls take
// it themselves.
std::recursive_mutex journal_lock;
bool running;
bool enabled = true;
uint64_t journal_size;
size_t found_size; /* what the start-up's replay read whole */
std::vector<uint64_t> closes;
std::string closes_unwritten; /* records of closes a failed write left */
char journal_path[512];

journal_flight flight_of(const late_coin &k) {
    return {k.flight, k.seq, k.cmd, k.locale, k.denom, k.issuer, k.serial, k.amount};
}

} // namespace

std::recursive_mutex &keep_file_lock() { return journal_lock; }

void keep_found(size_t used) {
    std::lock_guard<std::recursive_mutex> g(journal_lock);
    found_size = used;
}

void keep_file_begin() {
    data_path(JOURNAL_FILE, journal_path, sizeof journal_path);
    running = true;
    journal_size = found_size;
    found_size = 0;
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

// The size grows only after a successful write: from 100, 20 bytes give 120, but a failure leaves
// 100, where the next append starts again.
bool keep_file_append(const std::string &records) {
    if (!plat_patch_file(journal_path, journal_size, records.data(), records.size())) return false;
    journal_size += records.size();
    return true;
}

bool keep_file_restart() {
    std::string j = journal_header();
    for (const late_coin &k : flights_all()) j += journal_flight_open(flight_of(k));
    // Size and pending closes change only once this write succeeds, so after a failure the old
    // journal can go on.
    if (!plat_write_file(journal_path, j.data(), j.size())) return false;
    journal_size = j.size();
    closes.clear();
    closes_unwritten.clear();
    return true;
}

void keep_file_requeue(const std::string &records) { closes_unwritten += records; }

std::string keep_file_take_closes() {
    std::string out;
    // Closes left by a failed write come out first, ahead of newer ones.
    out.swap(closes_unwritten);
    for (uint64_t id : closes) out += journal_flight_closed(id);
    closes.clear();
    return out;
}

void keep_enable(bool on) {
    std::lock_guard<std::recursive_mutex> g(journal_lock);
    enabled = on;
}

bool keep_running() {
    std::lock_guard<std::recursive_mutex> g(journal_lock);
    return running && enabled;
}

bool keep_flight_open(const late_coin &k, const std::function<void()> &in_table,
                      const std::function<void()> &out_table) {
    std::lock_guard<std::recursive_mutex> g(journal_lock);
    // The table is filled under the lock and before the append, so a restart, which rebuilds the
    // journal from flights_all, cannot fall between the two and lose the flight.
    in_table();
    if (!running || !enabled) return true;
    if (keep_file_append(journal_flight_open(flight_of(k)))) return true;
    out_table();
    return false;
}

void keep_flight_closed(uint64_t id) {
    std::lock_guard<std::recursive_mutex> g(journal_lock);
    if (running && enabled) closes.push_back(id);
}
