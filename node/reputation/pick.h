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

/* The pick's end (user-interface thread): the name of the nym clicked,
   or null (a locale or a talk window), and the picked coins as coin_ref
   in click order, held by identity: a coin may be gone before the report
   values them. The list is the report's from here on (freed here when
   nobody waits or nothing was chosen). Wakes the waiting report. */
void pick_done(const char *nym, Llist *coins);

enum pick_outcome {
    PICK_CHOSEN,    /* a nym was clicked: nym and *coins are set */
    PICK_CANCELLED, /* a locale or a talk window was clicked */
    PICK_BUSY,      /* another report is in its pick */
};
/* The report's side (worker): starts the pick and waits for its end;
   nym has NAME_LEN bytes. */
pick_outcome pick_coins(char *nym, Llist **coins);

#endif
