/*
 * Spool polling: the settings the spool dialog edits, their checks, and
 * the scan that takes report files in and deletes them once saved.
 */
#ifndef VANTRY_SPOOL_H
#define VANTRY_SPOOL_H

#include <string>

struct spool_settings {
    std::string dir;  /* up to 511 characters */
    int interval;     /* seconds, above 5 once set through the dialog */
    bool on;
};

extern spool_settings spool;

void spool_init(const char *start_dir);

/* Start with these texts, as typed: stores what is valid, shows a message
   for each fault ("No spool directory", "Bad seconds", "Can't access spool
   directory"), and returns true when spooling may start. */
bool spool_check_settings(const char *dir_text, const char *interval_text);

/* One scan: every "report_*.txt" of the spool directory is loaded
   quietly; the database (with rep_data) is saved and the page published;
   then, and only when the database was saved, each file is deleted (or
   kept aside when it did not read whole). Returns the number of files
   read. */
int spool_scan();

#endif
