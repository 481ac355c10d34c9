/*
 * The argument record of every worker-thread operation, which is also the
 * request part of a pending acknowledgement and the parameter of the done
 * messages. The records it points to belong to the economy; here they are
 * only names.
 */
#ifndef NODE_LINK_OPREQUEST_H
#define NODE_LINK_OPREQUEST_H

#include <cstdint>

#include "common/llist.h"
#include "common/names.h"

struct nym_rec;
struct locale_rec;
struct coin_rec;
struct pthing;

const uint32_t OP_QUIET = 0x01, OP_SATISFIED = 0x02;

/* What an operation works on; each running operation has its own copy. */
struct op_request {
    nym_rec *nym_a;
    nym_rec *nym_b;
    locale_rec *locale;
    coin_rec *coin;
    char name[NAME_LEN];
    pthing *thing;
    Llist *coins;
    char error[NAME_LEN];
    int32_t x, y;
    uint32_t flags;
    /* The identities of the records named above when the request was made
       (seal_request) or a wait was started for them: a record used later
       must still be the one of that identity. */
    uint64_t coin_id, locale_id, nym_a_id, nym_b_id;
    /* A coin request's record in the journal (0: none): whoever applies
       its answer closes it with the change, in one write. */
    uint64_t flight;
};

#endif
