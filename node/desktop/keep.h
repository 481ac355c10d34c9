/*
 * What the node shows as done is on disk before it is shown: the changes
 * of the data file's contents (nyms, locales, desktop coins, settings) go
 * into the journal as they happen, each change flushed; the data file is
 * their fold, written every 30 seconds and at close, after which the
 * journal starts again with the coin requests still open (late.h). At
 * start-up the journal left by the last run is replayed over the data
 * file (nodefile.cpp). User-interface thread unless said otherwise;
 * portable.
 */
#ifndef NODE_DESKTOP_KEEP_H
#define NODE_DESKTOP_KEEP_H

#include <cstddef>
#include <cstdint>
#include <functional>

struct late_coin;

/* The start-up's load read used bytes of the journal whole, of room
   bytes in the file (nodefile.cpp). */
void keep_found(size_t used, size_t room);
/* After the start-up's load: the data file and a fresh journal written,
   and what they hold is what later changes are measured against. */
bool keep_start();
/* Appends what changed since the last keep (and the records of answered
   requests, after the changes their answers made). False when the journal
   cannot be written (the user is told once; the change is tried again). */
bool keep_changes();
/* The same, only when a record was touched since (records_touch). */
bool keep_if_touched();
/* The fold: the data file saved and the journal started again; false when
   the data file could not be saved (the journal then stays as it is). */
bool keep_fold();
/* The journal ends (the node closes, or a test is done); nothing more is
   appended until keep_start. */
void keep_stop();
/* Without the journal, only the fold writes (for the benchmark that
   prices the journal). */
void keep_enable(bool on);

/* Any thread: a request's record, written before it is sent (the system
   has it, the disk with the next flush). in_table
   runs under the journal's lock before the write, out_table undoes it when
   the write fails (false). Without a running journal only in_table runs. */
bool keep_flight_open(const late_coin &k, const std::function<void()> &in_table,
                      const std::function<void()> &out_table);
/* Any thread: records written without a flush go to the disk. */
bool keep_flush();
/* Any thread: a record closes, now (what its answer changed is on disk
   already) or with the next keep_changes, after the changes its answer
   makes. */
void keep_flight_closed(uint64_t id, bool now);

#endif
