/*
 * The node data file applied to the desktop: read at start-up and by
 * File / Load, written every 30 seconds, at close and by File / Save. A
 * default file that exists but does not load whole is kept aside under a
 * dated name (the user is told where) before any save can replace it.
 * User-interface thread; portable.
 */
#ifndef NODE_DESKTOP_NODEFILE_H
#define NODE_DESKTOP_NODEFILE_H

#include <string>

/* Null is the default place beside the node; false when it was not
   written (the box said why). */
bool save_data_file(const char *path);
/* The bytes a save would write now. */
std::string data_file_bytes();
/* DATA_IN_USE: a file named by the user lies in a directory that another
   running node holds; it is not read. DATA_JOURNAL_ONLY: the start-up
   found no data file, only the journal of one, and loaded what it holds.
   The start-up's load (null path) replays the journal beside the data
   file over it. */
enum data_load { DATA_LOADED, DATA_MISSING, DATA_REFUSED, DATA_IN_USE, DATA_JOURNAL_ONLY };
data_load load_data_file(const char *path, bool no_settings);

#endif
