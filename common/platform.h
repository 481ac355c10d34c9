/*
 * The platform services the portable core needs: whole-file replacement,
 * reading a file, directory listing, deletion, the clock and sleeping, and
 * holding a directory for the life of the process.
 * One implementation per platform (platform_posix.cpp, platform_win32.cpp).
 *
 * Every file the programs write goes through plat_atomic_*: the bytes go
 * to a temporary name in the same directory, are flushed to the disk, and
 * the temporary then replaces the target in one step. A write that fails
 * at any point leaves the previous file whole.
 */
#ifndef COMMON_PLATFORM_H
#define COMMON_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#ifdef _WIN32
const char PLAT_SEP = '\\';
#define PLAT_SEPS "/\\" /* what ends a directory in a path the user names */
#define PLAT_EOL "\r\n"
#else
const char PLAT_SEP = '/';
#define PLAT_SEPS "/"
#define PLAT_EOL "\n"
#endif

/* The directory a path lies in ("." when it names none); a root keeps
   its separator ("/", "C:\\"). */
std::string plat_dir_of(const char *path);

/* The system-time layout: year, month, day of week, day, hour, minute,
   second, millisecond. */
struct plat_time {
    uint16_t year, month, dow, day, hour, minute, second, ms;
};

void plat_now_utc(plat_time *t);
void plat_now_local(plat_time *t);
void plat_sleep_ms(unsigned ms);

/* A file being written under a temporary name. */
struct plat_afile;

plat_afile *plat_atomic_open(const char *path);
bool plat_atomic_write(plat_afile *f, const void *data, size_t n);
/* Flushes, closes and moves the temporary over the target; on any failure
   the temporary is removed and the target is untouched. Frees f. */
bool plat_atomic_commit(plat_afile *f);
/* Gives up: removes the temporary, leaves the target as it was. Frees f. */
void plat_atomic_abort(plat_afile *f);

/* Overwrites n bytes at offset of an existing file in place (extending it
   when the offset is its end) and flushes them to the disk. For ledgers
   whose every change must be on disk at once without rewriting the file;
   callers order their patches so that a stop between two leaves a file
   that reads as before. Without flush the bytes are the system's, which
   keeps them when the program ends however it ends; a later flush of the
   file takes them to the disk. */
bool plat_patch_file(const char *path, uint64_t offset, const void *data, size_t n, bool flush = true);
/* Flushes what patches without flush left to the disk. */
bool plat_flush_file(const char *path);

/* Writes a whole file atomically in one call. */
bool plat_write_file(const char *path, const void *data, size_t n);

/* The same for a file written in pieces, telling what failed: `say` gets
   the text of the failed step, its %s filled with the path (a null text
   repeats the one before); the file as it was stays. */
struct plat_piece {
    const void *data;
    size_t n;
    const char *cant_write;
};
bool plat_write_said(const char *path, const plat_piece *pieces, size_t count, const char *cant_open,
                     const char *cant_commit, void (*say)(const char *text));

/* Copies a file that could not be read whole to
   "<stem>-unread-YYYYMMDD-HHMMSS<ext>" beside it (local time; "-2", "-3"...
   when that name is taken), so no later save over the original can lose
   it. The copy's path in *kept; false when the file cannot be read or the
   copy written. */
bool plat_keep_unread(const char *path, std::string *kept);

/* Reads a whole file; false when it cannot be opened or read. */
bool plat_read_file(const char *path, std::string &out);
/* A file read from its start piece by piece, for readers that stop at
   what they look for rather than read a whole file they may not need. */
struct plat_rfile;
plat_rfile *plat_read_open(const char *path);
/* Up to n bytes into buf, their count in *got; *got < n only at the end
   of the file. False when the read fails. */
bool plat_read_next(plat_rfile *f, void *buf, size_t n, size_t *got);
void plat_read_close(plat_rfile *f);
bool plat_file_exists(const char *path);
bool plat_delete(const char *path);
/* Gives a file another name in the same directory; false when that name
   is taken or the file cannot be moved (it then stays as it was). */
bool plat_rename(const char *from, const char *to);

/* Names (not paths) of the files in dir whose name starts with prefix and
   ends with suffix, in name order; false when dir cannot be searched. */
bool plat_list_dir(const char *dir, const char *prefix, const char *suffix, std::vector<std::string> &names);

/* Creates a file for writing, closes it and deletes it again: can this
   directory be written? */
bool plat_can_create(const char *path);

/* The bytes this process may still write on the disk that holds dir;
   false when the system cannot tell. */
bool plat_disk_free(const char *dir, uint64_t *bytes);

std::string plat_current_dir();
bool plat_set_current_dir(const char *dir);

/* A directory held by this process for as long as it runs, so that no
   second program of its kind starts there and writes over its files: a
   lock on the first byte of the file `name` in it (made when missing, and
   never removed, so that two programs never lock two different files of
   one name). The system drops the lock when the process ends, however it
   ends, so a crash never leaves the directory stuck. POSIX: an open-file-
   description lock (fcntl F_OFD_SETLK), flock where the system lacks it.
   Windows: LockFileEx, which Wine also shows as a POSIX lock, so a
   native program and one under Wine see each other's holds. */
struct plat_dirhold;
enum plat_hold { PLAT_HOLD_TAKEN, PLAT_HOLD_IN_USE, PLAT_HOLD_FAILED };
/* PLAT_HOLD_IN_USE: another holder has it (another process, or another
   hold of this one); the lock file is left as it was. PLAT_HOLD_FAILED:
   the lock file could not be opened or made. *hold is set only when
   taken. */
plat_hold plat_hold_dir(const char *dir, const char *name, plat_dirhold **hold);
void plat_release_dir(plat_dirhold *hold);
/* A program that runs alone in its directory holds the directory it starts
   in (plat_current_dir) for the life of the process. False when it cannot,
   with the refusal to show in *said: `in_use` (its %s the directory) when
   another holds it, `cant_make` (the directory, then the lock file) when
   the lock file cannot be made. The refused program has touched no file. */
struct plat_hold_words {
    const char *in_use;
    const char *cant_make;
};
bool plat_hold_start_dir(const char *name, const plat_hold_words &words, plat_dirhold **hold, std::string *said);
/* Does a holder other than `mine` (null: any) hold dir under name right
   now? Changes nothing: a directory without the lock file is nobody's. */
bool plat_dir_held(const char *dir, const char *name, const plat_dirhold *mine);

/* Large blocks for record slabs (a multiple of PLAT_BIG_BLOCK bytes):
   backed by huge pages where the system offers them, so filling a
   million records costs a few hundred page faults instead of a hundred
   thousand. Null when out of memory. */
const size_t PLAT_BIG_BLOCK = 2u << 20;
void *plat_big_alloc(size_t n);
void plat_big_free(void *p, size_t n);
/* Has the system fill in the whole pages of a range about to be written
   at once (on huge pages where it offers them), instead of one fault per
   page as it is first touched; a hint that may do nothing. */
void plat_prefault(void *p, size_t n);

/* Crash tests: the write that would be number n from now (counting atomic
   opens, writes, commits, patches, deletions and renames) fails, as if
   the disk failed there; with stop set, every write after it fails too,
   as if the process had stopped. -1 turns it off. Returns how many such
   steps have run. */
void plat_fault_after(long n, bool stop = false);
long plat_fault_steps();

#endif
