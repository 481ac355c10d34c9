/* The pick hand-off: one slot under a lock, an event by condition. */
#include "pick.h"

#include <condition_variable>
#include <mutex>

#include "node/seam.h"

namespace {

// Passes one coin pick from the user-interface thread to a waiting worker through a single shared
// slot. pick_coins claims the slot, starts the pick and sleeps until pick_done marks it ended,
// then takes the result and frees the slot for the next report. All access to the slot is under
// its lock.
struct pick_slot {
    std::mutex lock;
    std::condition_variable done;
    bool waiting = false; /* a report is in its pick */
    bool ended = false;
    bool chosen = false;
    char nym[NAME_LEN] = "";
    Llist *coins = nullptr;
};

pick_slot slot;

// Call with the lock held. The coins pointer is dropped, not freed, since pick_coins has handed
// the list to its caller by then.
void slot_clear() {
    slot.ended = false;
    slot.chosen = false;
    slot.nym[0] = '\0';
    slot.coins = nullptr;
}

} // namespace

void pick_done(const char *nym, Llist *coins) {
    std::lock_guard<std::mutex> g(slot.lock);
    if (!slot.waiting || slot.ended || !nym) { /* nobody takes the list */
        free_coin_refs(coins);
        if (slot.waiting && !slot.ended) {
            slot.ended = true;
            slot.done.notify_all();
        }
        return;
    }
    slot.chosen = true;
    name_copy(slot.nym, nym);
    slot.coins = coins;
    slot.ended = true;
    slot.done.notify_all();
}

pick_outcome pick_coins(char *nym, Llist **coins) {
    {
        std::lock_guard<std::mutex> g(slot.lock);
        if (slot.waiting) return PICK_BUSY;
        slot.waiting = true;
        slot_clear();
    }
    // Called without the lock, which pick_done needs. A pick that ends before the wait begins is
    // not lost, because the wait tests ended first.
    bool started = ui_start_pick();
    std::unique_lock<std::mutex> g(slot.lock);
    if (started) slot.done.wait(g, [] { return slot.ended; });
    bool chosen = slot.chosen;
    name_copy(nym, slot.nym);
    *coins = slot.coins;
    slot.waiting = false;
    slot_clear();
    return chosen ? PICK_CHOSEN : PICK_CANCELLED;
}
