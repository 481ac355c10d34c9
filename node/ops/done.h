/*
 * What a worker's done kind makes of the records, on the user-interface
 * thread: a failed step is reported with its label, otherwise the
 * desktop follows what the server agreed to. Portable.
 */
#ifndef NODE_OPS_DONE_H
#define NODE_OPS_DONE_H

#include "node/economy/records.h"
#include "node/link/oprequest.h"
#include "node/seam.h"

void apply_done(done_kind kind, op_request *req);

#endif
