/*
 * A coin's issuer, asked through the server: the holder's requests to
 * verify a coin or have it reissued under a fresh serial, and the issuer's
 * answers to them. The holder's side runs on a worker thread and reads the
 * records through op_on_ui; the answers run on the user-interface thread,
 * where received messages are handled. Portable.
 */
#ifndef NODE_OPS_ISSUER_H
#define NODE_OPS_ISSUER_H

#include "node/economy/records.h"

/* The issuer's word for coin c (a copy the caller owns) into result, empty
   when the coin is good. Own coins are checked here, offline too; others'
   ask their issuer and wait 2000 ms ("timeout"); unconnected:
   "no_resource". */
void verify_coin(const coin_rec *c, char *result);
/* Has coin c (a copy the caller owns) reissued: on success its serial is
   the new one and result is empty; otherwise result holds the word, shown
   with its box. Own coins are reissued here; unconnected, nothing
   happens. A request to another node is recorded in the journal before
   it is sent: given rec, the caller gets the record of one answered and
   closes it (flight_end) once the new serial is kept; without, it closes
   here. */
struct late_coin;
void reissue_coin(coin_rec *c, char *result, late_coin *rec = nullptr);
/* The coin a reissue record names, still held under that serial on the
   desktop or in a locale, or null (user-interface thread). */
struct coin_rec;
coin_rec *coin_as_sent(const late_coin &k);
/* The user's own nym reissues its own coin (user-interface thread): a
   serial that is spent or unknown is refused, its word in result. */
void reissue_own(coin_rec *c, char *result);
/* A reissue answer that came after its request k stopped waiting (user-
   interface thread): only the issuer's "reissue_rply" counts; it has
   spent the old serial, so the coin takes the new one wherever it lies,
   and a coin that is gone has both serials logged. The list stays the
   caller's. */
void late_reissue_reply(const late_coin &k, Llist *list);

/* The issuer's answers to "verify_rqst" and "reissue_rqst" (user-interface
   thread); each frees the list. */
void answer_verify(Llist *list);
void answer_reissue(Llist *list);

#endif
