/*
 * The reputation-server role: while it runs, every report that reaches
 * the node is written as a report file into the spool directory, where
 * vantry takes it in, and every question is answered from the statistics
 * file rep_data that vantry writes. Portable.
 */
#ifndef NODE_REPUTATION_ROLE_H
#define NODE_REPUTATION_ROLE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "node/economy/records.h"

/* Report files written in this run (0 at every start). */
extern std::atomic<int32_t> report_count;

/* A report from another node (user-interface thread) or from this node
   (the report's worker, without seq and id). Frees the list. */
void take_rep_report(Llist *list);
/* A question, the same way; a local question shows its answer. */
void answer_rep_query(Llist *list);

/* The six figures of one nym as rep_data holds them. */
struct rep_numbers {
    int32_t good_rcvd, bad_rcvd, good_sent, bad_sent;
    double good_val, bad_val;
};
/* Reads rep_data in the data directory: null and the figures, or the
   error word ("unknown" when the file cannot be read, with its box;
   "ID_not_found"). */
const char *read_rep_data(const char *name, rep_numbers *out);

/* The report file's two lines for a report taken at time t. Names and the
   value come from other participants: the value must be a plain decimal
   number and the names free of quotes and line breaks, without blanks at
   either end and short enough for vantry to keep whole (so that it stores
   them as sent), or there is no text (false). */
struct plat_time;
bool rep_report_text(const plat_time &t, const char *witness, const char *subject, const char *value,
                     const char *satisfied, std::string *out);
/* Why rep_report_text gives no text for these, in words; empty when it does. */
std::string rep_report_fault(const char *witness, const char *subject, const char *value);

/* Reports are refused ("no_resource") while the spool directory holds
   this many unread report files, or its disk has less than this free.
   vantry empties the spool at every poll (every few seconds to minutes),
   so 10,000 unread files mean it is not taking them in: they are kept for
   it (about 40 MB at a 4 KiB block a file, and a poll that reads them all
   in one go stays short) while more cannot fill the disk. The margin
   leaves room for what shares the disk: vantry's save writes its database
   whole beside the old copy (about 80 MB at a million reports), and the
   node's data file and ledgers. */
const size_t REP_SPOOL_MAX_UNREAD = 10000;
const uint64_t REP_SPOOL_MIN_FREE = 128ull << 20;
/* Other bounds, for tests. */
void rep_set_spool_limits(size_t max_unread, uint64_t min_free_bytes);

#endif
