/*
 * The reputation client: a nym reports on another after a transaction
 * ("Rep OK", "Rep NG", with the value of the coins the user picks) and asks
 * what others reported ("Check Rep"). The questions go to the reputation
 * server's nym through the Vorn server, or straight to this node's own
 * role when it plays that nym. Portable; workers only.
 */
#ifndef NODE_REPUTATION_CLIENT_H
#define NODE_REPUTATION_CLIENT_H

#include "node/economy/records.h"
#include "node/link/oprequest.h"

/* Sends a report; the result is the error word (empty when taken, and
   when sent locally, unconnected or unanswered: those show their box). */
void rep_client_report(const char *witness, const char *subject, double value, bool satisfied, char *result);
/* Asks about subject: the reply's list (the caller frees it) or null;
   *local is set when this node answered itself and showed the answer. */
Llist *rep_client_query(const char *subject, char *result, bool *local);

/* Gold grams of the picked coins (coin_ref) in pick order into *value:
   amount times the exchange rate of the coin's denomination (1.0 when it
   is not known); false when a picked coin is gone. User-interface thread. */
bool rep_value(Llist *coins, double *value);

/* Started by the nym's popup: OP_SATISFIED the report's outcome; Check
   Rep asks about nym_a. */
void rep_report_op(op_request *req);
void check_rep_op(op_request *req);

#endif
