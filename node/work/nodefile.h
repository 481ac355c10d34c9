/*
 * The node data file applied to the desktop: read at start-up and by
 * File / Load, written every 30 seconds, at close and by File / Save. A
 * default file that exists but does not load whole is kept aside under a
 * dated name (the user is told where) before any save can replace it.
 * User-interface thread; portable.
 */
#ifndef NODE_WORK_NODEFILE_H
#define NODE_WORK_NODEFILE_H

/* Null is the default place beside the node. */
void save_data_file(const char *path);
/* DATA_IN_USE: a file named by the user lies in a directory that another
   running node holds; it is not read. */
enum data_load { DATA_LOADED, DATA_MISSING, DATA_REFUSED, DATA_IN_USE };
data_load load_data_file(const char *path, bool no_settings);

#endif
