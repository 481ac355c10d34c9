/* The platform services on POSIX systems (the native build). */
#include "platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

// Carries out file, time, memory and directory-lock services with POSIX calls. An atomic write
// goes to a temporary beside the target, is synced, and takes the target's name by rename; commit
// and abort both end the life of the handle. Steps that change files through the atomic, delete,
// rename, patch and flush calls first ask plat_fault_now, so a test can make them fail. Big blocks
// are mapped aligned and populated ahead of use. A directory hold is a lock on an open file, and
// lasts as long as its descriptor does.
bool plat_fault_now();
std::string plat_temp_name(const char *path, unsigned long pid, unsigned long serial);
bool plat_name_matches(const char *name, const char *prefix, const char *suffix, bool fold_case);
std::string plat_lock_path(const char *dir, const char *name);

// Struct tm counts years from 1900 and months from 0, so 124 and 2 become 2024 and 3. Nanoseconds
// are cut, not rounded: 1999999 gives 1 ms.
static void fill_time(const struct tm &tm, long nsec, plat_time *t) {
    t->year = static_cast<uint16_t>(tm.tm_year + 1900);
    t->month = static_cast<uint16_t>(tm.tm_mon + 1);
    t->dow = static_cast<uint16_t>(tm.tm_wday);
    t->day = static_cast<uint16_t>(tm.tm_mday);
    t->hour = static_cast<uint16_t>(tm.tm_hour);
    t->minute = static_cast<uint16_t>(tm.tm_min);
    t->second = static_cast<uint16_t>(tm.tm_sec);
    t->ms = static_cast<uint16_t>(nsec / 1000000);
}

static void now(plat_time *t, bool local) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tm;
    if (local) localtime_r(&ts.tv_sec, &tm);
    else gmtime_r(&ts.tv_sec, &tm);
    fill_time(tm, ts.tv_nsec, t);
}

void plat_now_utc(plat_time *t) { now(t, false); }
void plat_now_local(plat_time *t) { now(t, true); }

void plat_sleep_ms(unsigned ms) {
    // 1500 ms becomes 1 s and 500000000 ns; nanosleep refuses a nanosecond part of a whole second
    // or more.
    struct timespec ts = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // An interrupted sleep leaves the remaining time in ts, so the next round sleeps only the
    // rest.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
}

// Owned by the caller from plat_atomic_open until exactly one plat_atomic_commit or
// plat_atomic_abort, which closes the descriptor and deletes the object.
struct plat_afile {
    int fd;
    std::string tmp;
    std::string target;
};

static std::atomic<unsigned long> temp_serial{0};

plat_afile *plat_atomic_open(const char *path) {
    if (!path || !*path || plat_fault_now()) return nullptr;
    plat_afile *f = new plat_afile;
    f->target = path;
    // The pid separates processes and the serial separates the files of one process, so two
    // writers of the same target do not share a temporary.
    f->tmp = plat_temp_name(path, static_cast<unsigned long>(getpid()), temp_serial++);
    f->fd = open(f->tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (f->fd < 0) {
        delete f;
        return nullptr;
    }
    return f;
}

// One call is one fault step, however many writes it takes. After a failure the handle is still
// open, and the caller has to abort it.
bool plat_atomic_write(plat_afile *f, const void *data, size_t n) {
    if (!f || plat_fault_now()) return false;
    const char *p = static_cast<const char *>(data);
    while (n > 0) {
        ssize_t w = write(f->fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write may take only part of the data; the loop goes on with what is left.
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Makes the rename itself durable, as the new name lives in the directory. Errors are passed over
// because the target has already been replaced by then.
static void sync_dir_of(const std::string &path) {
    size_t cut = path.find_last_of('/');
    std::string dir = cut == std::string::npos ? "." : (cut == 0 ? "/" : path.substr(0, cut));
    int d = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d >= 0) {
        fsync(d);
        close(d);
    }
}

bool plat_atomic_commit(plat_afile *f) {
    if (!f) return false;
    // The data must reach the disk before the rename, or a power loss could leave the target's
    // name on incomplete content.
    bool ok = !plat_fault_now() && fsync(f->fd) == 0;
    // The close stands first so that it runs even when the sync has failed.
    ok = (close(f->fd) == 0) && ok;
    // Rename replaces the target in one step: a reader opening it gets the old file or the new
    // one, not a mixture.
    if (ok) ok = rename(f->tmp.c_str(), f->target.c_str()) == 0;
    if (ok) sync_dir_of(f->target);
    else unlink(f->tmp.c_str());
    delete f;
    return ok;
}

void plat_atomic_abort(plat_afile *f) {
    if (!f) return;
    close(f->fd);
    unlink(f->tmp.c_str());
    delete f;
}

// When a read fails midway, out keeps the bytes read so far, so its content counts only if the
// result is true.
bool plat_read_file(const char *path, std::string &out) {
    out.clear();
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    // A directory can be opened read-only on POSIX, so it has to be turned away here.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        return false;
    }
    // The size is only a hint for the reservation; the loop reads until the end, even if the file
    // has grown.
    if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t r = read(fd, buf, sizeof buf);
        if (r < 0) {
            if (errno == EINTR) continue;
            close(fd);
            return false;
        }
        if (r == 0) break;
        out.append(buf, static_cast<size_t>(r));
    }
    close(fd);
    return true;
}

struct plat_rfile {
    int fd;
};

plat_rfile *plat_read_open(const char *path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return new plat_rfile{fd};
}

// Fills the buffer unless the file ends first. True with *got below n therefore means the end of
// the file, which repdata_lookup relies on; on false, *got counts what arrived before the error.
bool plat_read_next(plat_rfile *f, void *buf, size_t n, size_t *got) {
    char *to = static_cast<char *>(buf);
    *got = 0;
    while (*got < n) {
        ssize_t r = read(f->fd, to + *got, n - *got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return false;
        if (r == 0) break;
        *got += static_cast<size_t>(r);
    }
    return true;
}

void plat_read_close(plat_rfile *f) {
    if (!f) return;
    close(f->fd);
    delete f;
}

bool plat_file_exists(const char *path) {
    struct stat st;
    // Follows symbolic links, so a link to nowhere counts as absent, as does a directory or a
    // device.
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool plat_delete(const char *path) { return !plat_fault_now() && unlink(path) == 0; }

bool plat_rename(const char *from, const char *to) {
    if (plat_fault_now()) return false;
    struct stat st;
    // POSIX rename would silently replace the target, so an existing one is refused here; lstat
    // also sees a link that points nowhere.
    if (lstat(to, &st) == 0) return false;
    return rename(from, to) == 0;
}

// Gives bare file names, not paths, matched with case and sorted, since readdir promises no order.
// No match is still a success, with an empty list.
bool plat_list_dir(const char *dir, const char *prefix, const char *suffix, std::vector<std::string> &names) {
    names.clear();
    DIR *d = opendir(dir && *dir ? dir : ".");
    if (!d) return false;
    while (struct dirent *e = readdir(d)) {
        if (!plat_name_matches(e->d_name, prefix, suffix, false)) continue;
        std::string full = std::string(dir) + PLAT_SEP + e->d_name;
        if (plat_file_exists(full.c_str())) names.push_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return true;
}

// Tries by really creating the file and removing it again. A file already at path is emptied and
// deleted, so the name must be one nobody needs.
bool plat_can_create(const char *path) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    close(fd);
    unlink(path);
    return true;
}

bool plat_disk_free(const char *dir, uint64_t *bytes) {
    struct statvfs st;
    if (statvfs(dir && *dir ? dir : ".", &st) != 0) return false;
    *bytes = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
    return true;
}

std::string plat_current_dir() {
    char buf[PATH_MAX];
    if (!getcwd(buf, sizeof buf)) return std::string();
    return buf;
}

bool plat_set_current_dir(const char *dir) { return chdir(dir) == 0; }

// Writes in place, without a temporary: a failure midway can leave part of the patch in the file.
// The file must exist already, as nothing here creates it.
bool plat_patch_file(const char *path, uint64_t offset, const void *data, size_t n, bool flush) {
    if (plat_fault_now()) return false;
    int fd = open(path, O_WRONLY);
    if (fd < 0) return false;
    const char *p = static_cast<const char *>(data);
    size_t done = 0;
    bool ok = true;
    while (ok && done < n) {
        ssize_t w = pwrite(fd, p + done, n - done, static_cast<off_t>(offset + done));
        if (w < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as failure, so the loop cannot spin without progress.
        ok = w > 0;
        if (ok) done += static_cast<size_t>(w);
    }
    /* The data and the size that reads it back; a patch needs no more
       (the times of the file are not what it keeps). */
    ok = ok && (!flush || fdatasync(fd) == 0);
    return close(fd) == 0 && ok;
}

bool plat_flush_file(const char *path) {
    if (plat_fault_now()) return false;
    int fd = open(path, O_WRONLY);
    if (fd < 0) return false;
    bool ok = fdatasync(fd) == 0;
    return close(fd) == 0 && ok;
}

/* Blocks are mapped aligned to their size, offered huge pages, and filled
   in by the kernel in one call: a page touched first from the program is a
   fault of its own, which on some virtual machines costs tens of
   microseconds, and a block holds 512 of them when no huge page is
   granted. */
void *plat_big_alloc(size_t n) {
    // One block more than asked leaves room for an aligned start wherever the kernel puts the
    // mapping; the surplus on both sides is given back below.
    size_t span = n + PLAT_BIG_BLOCK;
    void *m = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return nullptr;
    uintptr_t start = reinterpret_cast<uintptr_t>(m);
    // Rounds up by mask, which needs a power of two. With blocks of 0x200000, a start of 0x123000
    // gives 0x200000: 0xdd000 bytes go back in front and 0x123000 behind.
    uintptr_t aligned = (start + PLAT_BIG_BLOCK - 1) & ~(uintptr_t(PLAT_BIG_BLOCK) - 1);
    if (aligned > start) munmap(m, aligned - start);
    // The address given to munmap must lie on a page boundary, so n has to be a whole number of
    // pages.
    if (aligned + n < start + span) munmap(reinterpret_cast<void *>(aligned + n), start + span - aligned - n);
    void *p = reinterpret_cast<void *>(aligned);
#ifdef MADV_HUGEPAGE
    madvise(p, n, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
    madvise(p, n, MADV_POPULATE_WRITE); /* older kernels refuse it: then page by page */
#endif
    return p;
}

// Takes the same n as the allocation, since munmap frees just the range it is told.
void plat_big_free(void *p, size_t n) {
    if (p) munmap(p, n);
}

void plat_prefault(void *p, size_t n) {
    uintptr_t from = reinterpret_cast<uintptr_t>(p), to = from + n;
#ifdef MADV_HUGEPAGE
    /* Whole huge pages of the range may be huge, as big blocks are. */
    uintptr_t huge_from = (from + PLAT_BIG_BLOCK - 1) & ~(uintptr_t(PLAT_BIG_BLOCK) - 1);
    // Start is rounded up and end down, so that the advice stays within the caller's range; a
    // range without a whole block gets none.
    uintptr_t huge_to = to & ~(uintptr_t(PLAT_BIG_BLOCK) - 1);
    if (huge_to > huge_from) madvise(reinterpret_cast<void *>(huge_from), huge_to - huge_from, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
    const uintptr_t page = 4096;
    // Only whole pages inside the range are populated: 0x1010 to 0x4020 gives 0x2000 to 0x4000,
    // two pages. Content already there is kept.
    uintptr_t start = (from + page - 1) & ~(page - 1), end = to & ~(page - 1);
    if (end > start) madvise(reinterpret_cast<void *>(start), end - start, MADV_POPULATE_WRITE);
#endif
    (void)from;
    (void)to;
}

/* Directory holds. An open-file-description lock belongs to the open
   file, not to the process: closing another descriptor of the lock file
   does not drop it (as it would a classic fcntl lock), and two holds in
   one process conflict as two processes' do. It also conflicts with the
   classic locks that Wine takes for LockFileEx, so a native tool sees a
   node running under Wine. */
struct plat_dirhold {
    int fd;
};

#ifdef F_OFD_SETLK
static struct flock first_byte(short type) {
    // The zeroed l_pid matters: the open-file-description lock commands require it to be 0.
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    return fl;
}

static bool lock_now(int fd) {
    struct flock fl = first_byte(F_WRLCK);
    return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

/* Asks without taking: the read-only descriptor of plat_dir_held may ask
   about a write lock. */
static bool locked_elsewhere(int fd) {
    struct flock fl = first_byte(F_WRLCK);
    return fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}
#else
// With flock there is no way to ask, so locked_elsewhere below tries to take the lock and drops it
// at once if that works.
static bool lock_now(int fd) { return flock(fd, LOCK_EX | LOCK_NB) == 0; }

static bool locked_elsewhere(int fd) {
    if (!lock_now(fd)) return errno == EWOULDBLOCK;
    flock(fd, LOCK_UN);
    return false;
}
#endif

// Sets *hold only when the lock is taken. The lock file is created if absent and stays after
// release, so its presence alone does not mean that the directory is held.
plat_hold plat_hold_dir(const char *dir, const char *name, plat_dirhold **hold) {
    std::string path = plat_lock_path(dir, name);
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return PLAT_HOLD_FAILED;
    if (!lock_now(fd)) {
        // Read before close, which may change errno. A conflict comes as EAGAIN or EACCES from
        // fcntl and as EWOULDBLOCK from flock.
        bool busy = errno == EAGAIN || errno == EACCES || errno == EWOULDBLOCK;
        close(fd);
        return busy ? PLAT_HOLD_IN_USE : PLAT_HOLD_FAILED;
    }
    *hold = new plat_dirhold{fd};
    return PLAT_HOLD_TAKEN;
}

void plat_release_dir(plat_dirhold *hold) {
    if (!hold) return;
    close(hold->fd); /* drops the lock */
    delete hold;
}

bool plat_dir_held(const char *dir, const char *name, const plat_dirhold *mine) {
    std::string path = plat_lock_path(dir, name);
    struct stat there, own;
    if (stat(path.c_str(), &there) != 0) return false;
    // The caller's own hold would look like a stranger's through a second descriptor, so the file
    // is first compared with mine by device and inode.
    if (mine && fstat(mine->fd, &own) == 0 && own.st_dev == there.st_dev && own.st_ino == there.st_ino) return false;
    // Opened without O_CREAT: asking must not leave a lock file behind.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool held = locked_elsewhere(fd);
    close(fd);
    return held;
}
