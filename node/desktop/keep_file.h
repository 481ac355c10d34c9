/*
 * The journal file itself, under one lock: its path and length, whether
 * it runs, and the closes of requests still to write. keep.cpp measures
 * the changes; this file writes them, and the requests in flight
 * (late.cpp) reach it without the desktop. Portable.
 */
#ifndef NODE_DESKTOP_KEEP_FILE_H
#define NODE_DESKTOP_KEEP_FILE_H

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

/* Held around every use of what follows (recursive: the user-interface
   thread may come back in through a box). */
std::recursive_mutex &keep_file_lock();
/* The journal beside the data file from now on, going on after `size`
   bytes (what the start-up's replay read whole). */
void keep_file_begin();
void keep_file_end();
bool keep_file_running();
bool keep_file_enabled();
uint64_t keep_file_size();
/* Appends records, flushed unless said; false, with nothing counted,
   when that fails. */
bool keep_file_append(const std::string &records, bool flush = true);
/* A new journal holding the requests still open; the closes waiting are
   dropped with the old one. False when it cannot be written. */
bool keep_file_restart();
/* The records of the closes waiting, taken; put back when they could
   not be written. */
std::string keep_file_take_closes();
void keep_file_requeue(const std::string &records);
const char *keep_file_path();

#endif
