/*
 * What vornd keeps across restarts: its locales and the coins lying in
 * them, in an SQLite database file of its own. The server commits every
 * change here before it tells anyone of it; at start it reads the file
 * back. Presences and nym holders are not kept: they end with the
 * sessions.
 */
#ifndef TOOLS_VORND_STORE_H
#define TOOLS_VORND_STORE_H

#include <string>
#include <vector>

#include "rules.h"

struct vstore;

/* The database file when none is named: in the working directory. */
const char *const VSTORE_DEFAULT = "vornd.db";

/* Opens the database at path, or makes a new one when no file is there,
   and reads its locales and coins into st (which holds none yet). Null,
   with the reason in *why, when the file cannot be read whole as vornd's
   database, cannot be written, or is held by another program: the file
   is then left exactly as it was. */
vstore *vstore_open(const char *path, vornd_state &st, std::string *why);
/* Writes the changes in one transaction; true once it is committed to the
   disk. On false nothing of them is in the file. */
bool vstore_commit(vstore *s, const std::vector<vchange> &changes, std::string *why);
void vstore_close(vstore *s);
/* How many coins the start took out of the file because no node could
   name their serials. */
long vstore_unnameable(const vstore *s);
/* How many commits have been made since the store was opened. */
long vstore_commits(const vstore *s);

/* For tests: after n more commits, every commit fails as on a failing
   disk. */
void vstore_fail_after(vstore *s, int n);

#endif
