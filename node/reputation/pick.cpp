/* The pick hand-off: one slot under a lock, an event by condition. */
#include "pick.h"

#include <condition_variable>
#include <mutex>

#include "node/seam.h"

namespace {

struct pick_slot {
    std::mutex lock;
    std::condition_variable done;
    bool waiting = false; /* a report is in its pick */
    bool ended = false;
    nym_rec *nym = nullptr;
    Llist *coins = nullptr;
};

pick_slot slot;

} // namespace

void pick_done(nym_rec *nym, Llist *coins) {
    std::lock_guard<std::mutex> g(slot.lock);
    if (!slot.waiting || slot.ended) { /* nobody waits: the list has no owner */
        if (coins) llist_free(coins);
        return;
    }
    slot.nym = nym;
    slot.coins = nym ? coins : nullptr;
    if (!nym && coins) llist_free(coins);
    slot.ended = true;
    slot.done.notify_all();
}

pick_outcome pick_coins(nym_rec **nym, Llist **coins) {
    {
        std::lock_guard<std::mutex> g(slot.lock);
        if (slot.waiting) return PICK_BUSY;
        slot.waiting = true;
        slot.ended = false;
        slot.nym = nullptr;
        slot.coins = nullptr;
    }
    bool started = ui_start_pick();
    std::unique_lock<std::mutex> g(slot.lock);
    if (started) slot.done.wait(g, [] { return slot.ended; });
    *nym = slot.nym;
    *coins = slot.coins;
    slot.waiting = false;
    slot.ended = false;
    slot.nym = nullptr;
    slot.coins = nullptr;
    return *nym ? PICK_CHOSEN : PICK_CANCELLED;
}
