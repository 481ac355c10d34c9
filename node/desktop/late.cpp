/* Coin requests in flight, kept in the journal until settled; portable. */
#include "late.h"

#include <algorithm>
#include <mutex>
#include <random>

#include "keep.h"

namespace {

// Keeps the table of coin requests whose outcome is still open, in step with their journal
// records. A request enters as WAITING, becomes LATE when its requester gives up, and is SETTLING
// while a settling has it; closing removes it and then has its journal record closed. The
// journal's lock is taken before late_lock, because a journal restart calls flights_all while
// holding its own, so late_lock is released before any keep_ call.
enum flight_state { WAITING, LATE, SETTLING };

struct flight {
    late_coin k;
    flight_state state;
};

std::mutex late_lock;
std::vector<flight> flights;
uint64_t next_flight;

/* A record's name never given twice: a random start for every run. */
uint64_t new_flight_id() {
    if (next_flight == 0) {
        std::random_device rd;
        // The final | 1 keeps the start from being 0, which marks both an unseeded counter and a
        // coin without a record.
        next_flight = (static_cast<uint64_t>(rd()) << 32 | rd()) | 1;
    }
    return next_flight++;
}

std::vector<flight>::iterator find_flight(uint64_t id) {
    return std::find_if(flights.begin(), flights.end(), [id](const flight &f) { return f.k.flight == id; });
}

/* Adds k in state s, its record in the journal first; false when that
   cannot be written. */
bool open_flight(late_coin *k, flight_state s) {
    {
        std::lock_guard<std::mutex> g(late_lock);
        k->flight = new_flight_id();
    }
    late_coin copy = *k;
    // The entry joins the table under the journal's lock, before the write, so a journal restarted
    // right afterwards still lists it.
    return keep_flight_open(copy, [&] {
        std::lock_guard<std::mutex> g(late_lock);
        flights.push_back({copy, s});
    }, [&] {
        std::lock_guard<std::mutex> g(late_lock);
        // Looked up again by id, since late_lock was free during the write and other threads may
        // have changed the vector.
        auto it = find_flight(copy.flight);
        if (it != flights.end()) flights.erase(it);
    });
}

void close_flight(uint64_t id, bool now) {
    bool had;
    {
        std::lock_guard<std::mutex> g(late_lock);
        auto it = find_flight(id);
        had = it != flights.end();
        if (had) flights.erase(it);
    }
    // Only the caller that removed the entry closes its record, so closing the same id twice does
    // nothing more.
    if (had) keep_flight_closed(id, now);
}

} // namespace

bool flight_begin(late_coin *k) { return open_flight(k, WAITING); }

void flight_end(const late_coin &k) { close_flight(k.flight, true); }

bool flight_coin(uint64_t flight, late_coin *out) {
    std::lock_guard<std::mutex> g(late_lock);
    auto it = flight ? find_flight(flight) : flights.end();
    if (it == flights.end()) return false;
    *out = it->k;
    return true;
}

void flight_applied(uint64_t flight) {
    if (flight) close_flight(flight, false);
}

/* A record its answer will not flush: on the disk now, for the settling. */
void keep_late_coin(const late_coin &k) {
    {
        std::lock_guard<std::mutex> g(late_lock);
        auto it = k.flight ? find_flight(k.flight) : flights.end();
        if (it != flights.end()) it->state = LATE;
    }
    if (!k.flight) {
        // k is const, so the new id stays in the copy and the caller does not learn it.
        late_coin copy = k;
        open_flight(&copy, LATE);
    }
    keep_flush();
}

bool take_late_coin(int32_t seq, late_coin *out) {
    uint64_t id = 0;
    {
        std::lock_guard<std::mutex> g(late_lock);
        for (const flight &f : flights)
            if (f.state != WAITING && f.k.seq == seq) {
                *out = f.k;
                // Only the id leaves the block: close_flight locks late_lock itself, and a
                // std::mutex cannot be locked twice by one thread.
                id = f.k.flight;
                break;
            }
    }
    if (!id) return false;
    close_flight(id, false); /* the coin moves after this */
    return true;
}

std::vector<late_coin> take_unsettled() {
    std::lock_guard<std::mutex> g(late_lock);
    std::vector<late_coin> out;
    for (flight &f : flights)
        if (f.state == LATE) {
            f.state = SETTLING;
            out.push_back(f.k);
        }
    return out;
}

void settle_done(const late_coin &k, bool settled) {
    if (settled) {
        close_flight(k.flight, true);
        return;
    }
    std::lock_guard<std::mutex> g(late_lock);
    auto it = find_flight(k.flight);
    // Nothing is put back if a late answer took the entry during the settling.
    if (it != flights.end()) it->state = LATE;
}

int flights_open() {
    std::lock_guard<std::mutex> g(late_lock);
    return static_cast<int>(flights.size());
}

void flights_loaded(const std::vector<late_coin> &open) {
    std::lock_guard<std::mutex> g(late_lock);
    // Loaded requests have no requester in this run, so they start as LATE; an id already in the
    // table is skipped.
    for (const late_coin &k : open)
        if (find_flight(k.flight) == flights.end()) flights.push_back({k, LATE});
}

std::vector<late_coin> flights_all() {
    std::lock_guard<std::mutex> g(late_lock);
    std::vector<late_coin> out;
    for (const flight &f : flights) out.push_back(f.k);
    return out;
}

void flights_reset() {
    std::lock_guard<std::mutex> g(late_lock);
    // next_flight is left alone, so ids given earlier in the run are not given again.
    flights.clear();
}
