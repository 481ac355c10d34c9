/*
 * The shared store: locales, coins, which session holds each nym and who
 * is present where, in a PostgreSQL database that several vornd processes
 * use at once, so that they answer every node as one server. Requests are
 * committed many to a transaction, each whole or not at all with its own
 * answer; what they cause for another process's sessions is written to
 * the outbox by the same transaction, so it leaves only once the change is
 * committed, and every session hears a locale's changes in the order of
 * the commits. Each process renews a lease; a process that stops renewing
 * it has its nyms and presences freed by the others, with the notices its
 * sessions' ends would have caused.
 *
 * Native only. A build without libpq keeps the interface and refuses to
 * open, saying so.
 */
#ifndef TOOLS_VORND_PGSTORE_H
#define TOOLS_VORND_PGSTORE_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "rules.h"

struct vpg;

struct vpg_settings {
    /* A process that has not renewed its lease for this long is taken for
       dead: its nyms and presences are freed. It renews every third of it. */
    int lease_ms = 10000;
    /* Connections for the sessions' requests: each commits the requests
       waiting, many in one transaction, while the others gather the next;
       the listener, the lease and the sweep have their own. */
    int pool = 2;
};

/* What the shared store hands to the server: a text for one of this
   process's sessions (in the order of the commits), and the news that it
   can serve no longer (the database is gone, or its lease was lost). */
struct vpg_hooks {
    void *ctx = nullptr;
    void (*deliver)(void *ctx, int session, const std::string &text) = nullptr;
    void (*lost)(void *ctx, const std::string &why) = nullptr;
    /* A line for the log (a dead process's nyms freed, a sweep put off). */
    void (*note)(void *ctx, const std::string &line) = nullptr;
};

/* Whether a --db names a PostgreSQL database: a libpq connection URI. */
bool vpg_is_uri(const char *db);
/* Whether this vornd was built with libpq. */
bool vpg_built();

/* Connects, makes or checks the schema (a database of another program or
   version is refused and left as it is), and enters this process with its
   lease. Null, with the reason in *why, when it cannot. *said: a line for
   the log, naming the database (without its password) and what it holds. */
vpg *vpg_open(const char *uri, const vpg_settings &set, std::string *said, std::string *why);
/* Starts listening for this process's texts and renewing its lease;
   before the first session. False (with why) when it cannot. */
bool vpg_start(vpg *db, const vpg_hooks &hooks, std::string *why);
/* Runs one request of a session of this process; returns a log line for
   a refused or dropped message, as vornd_apply does. *reached: how many
   texts it sent sessions other than the asker. */
std::string vpg_request(vpg *db, int session, const vreq &q, int *reached);
/* A session of this process began, from address `from`. */
void vpg_session_from(vpg *db, int session, uint32_t from);
/* A session of this process ended: its nyms leave every locale (the
   others present are told) and are free again, at once or, when `held`
   (dropped or cut off), by its address only until VORND_GRACE_MS. */
void vpg_session_gone(vpg *db, int session, bool held);
/* Stops listening and renewing: nothing more is handed to the server.
   Before the server is freed. */
void vpg_stop(vpg *db);
/* Stops the threads, frees what this process still holds and leaves. */
void vpg_close(vpg *db);

/* This process's number in the database. */
int vpg_process(const vpg *db);

/* For tests: renews no lease for ms, as a process cut off from the
   database would not. */
void vpg_pause_lease(vpg *db, int ms);

#endif
