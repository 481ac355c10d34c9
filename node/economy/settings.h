/*
 * The node's settings record: kept in memory during the run and written
 * whole into the node data file.
 */
#ifndef NODE_ECONOMY_SETTINGS_H
#define NODE_ECONOMY_SETTINGS_H

#include <cstdint>

#include "records.h"

struct node_settings {
    char current[NAME_LEN];   /* the current nym's name */
    int32_t left, top, width, height; /* the main window */
    char host[NAME_LEN];      /* the Vorn server; empty: the stand-in on this machine */
    char rep_server[NAME_LEN];
    char spool_dir[NAME_LEN];
};

extern node_settings settings;

/* Whether this node plays the reputation server: not kept in the data
   file, off at every start; switched in the reputation-server settings. */
extern bool rep_running;

#endif
