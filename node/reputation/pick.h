/*
 * The hand-off between a reputation report waiting on its worker thread
 * and the coin pick the user runs on the user-interface thread. One pick
 * at a time: a report asked for while another is in its pick is refused,
 * so no report waits for ever. Portable; the pick itself is the seam's
 * ui_start_pick.
 */
#ifndef NODE_REPUTATION_PICK_H
#define NODE_REPUTATION_PICK_H

#include "node/economy/records.h"

/* The pick's end (user-interface thread): the chosen nym or none (then
   coins is none too), the picked coins in click order, owned by the
   report from here on. Wakes the waiting report. */
void pick_done(nym_rec *nym, Llist *coins);

enum pick_outcome {
    PICK_CHOSEN,    /* a nym was clicked: *nym and *coins are set */
    PICK_CANCELLED, /* a locale or a talk window was clicked */
    PICK_BUSY,      /* another report is in its pick */
};
/* The report's side (worker): starts the pick and waits for its end. */
pick_outcome pick_coins(nym_rec **nym, Llist **coins);

#endif
