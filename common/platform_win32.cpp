/* The platform services on Windows. */
#include "platform.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>

// Carries out file, time, memory and directory-lock services with Win32 calls. An atomic write
// fills a temporary beside the target, flushes and closes it, then moves it over the target,
// trying again while others have that open; commit and abort both end the life of the handle. The
// atomic, delete, rename, patch and flush calls ask plat_fault_now first, so a test can make them
// fail. A directory hold is a lock on the first byte of a file, kept for as long as its handle is
// open.
bool plat_fault_now();
std::string plat_temp_name(const char *path, unsigned long pid, unsigned long serial);
bool plat_name_matches(const char *name, const char *prefix, const char *suffix, bool fold_case);
std::string plat_lock_path(const char *dir, const char *name);

// SYSTEMTIME already has the full year and months from 1, so the fields are copied without
// adjustment.
static void fill_time(const SYSTEMTIME &st, plat_time *t) {
    t->year = st.wYear;
    t->month = st.wMonth;
    t->dow = st.wDayOfWeek;
    t->day = st.wDay;
    t->hour = st.wHour;
    t->minute = st.wMinute;
    t->second = st.wSecond;
    t->ms = st.wMilliseconds;
}

void plat_now_utc(plat_time *t) {
    SYSTEMTIME st;
    GetSystemTime(&st);
    fill_time(st, t);
}

void plat_now_local(plat_time *t) {
    SYSTEMTIME st;
    GetLocalTime(&st);
    fill_time(st, t);
}

void plat_sleep_ms(unsigned ms) { Sleep(ms); }

// Owned by the caller from plat_atomic_open until exactly one plat_atomic_commit or
// plat_atomic_abort, which closes the handle and deletes the object.
struct plat_afile {
    HANDLE h;
    std::string tmp;
    std::string target;
};

static std::atomic<unsigned long> temp_serial{0};

plat_afile *plat_atomic_open(const char *path) {
    if (!path || !*path || plat_fault_now()) return nullptr;
    plat_afile *f = new plat_afile;
    f->target = path;
    f->tmp = plat_temp_name(path, GetCurrentProcessId(), temp_serial++);
    // Share mode 0 keeps others from opening the temporary while it is written; CREATE_ALWAYS
    // empties a leftover of the same name.
    f->h = CreateFileA(f->tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f->h == INVALID_HANDLE_VALUE) {
        delete f;
        return nullptr;
    }
    return f;
}

// One call is one fault step, whatever the number of chunks. After a failure the handle is still
// open, and the caller has to abort it.
bool plat_atomic_write(plat_afile *f, const void *data, size_t n) {
    if (!f || plat_fault_now()) return false;
    const char *p = static_cast<const char *>(data);
    while (n > 0) {
        // WriteFile takes a 32-bit count, so large data goes in pieces of at most 1 GiB: 2.5 GiB
        // makes chunks of 1, 1 and 0.5.
        DWORD chunk = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
        DWORD done = 0;
        if (!WriteFile(f->h, p, chunk, &done, nullptr) || done == 0) return false;
        p += done;
        n -= done;
    }
    return true;
}

/* The move fails while another process has the target open: retry briefly. */
static bool replace_target(const std::string &tmp, const std::string &target) {
    // Forty tries with 25 ms after each give a busy target about one second.
    for (int i = 0; i < 40; i++) {
        if (MoveFileExA(tmp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        DWORD e = GetLastError();
        // Only errors that an open target can cause are worth waiting for; others, such as a
        // missing path, end the attempt at once.
        if (e != ERROR_SHARING_VIOLATION && e != ERROR_ACCESS_DENIED && e != ERROR_LOCK_VIOLATION) return false;
        Sleep(25);
    }
    return false;
}

bool plat_atomic_commit(plat_afile *f) {
    if (!f) return false;
    // The content is flushed before the move, so that the target's name does not get ahead of its
    // data.
    bool ok = !plat_fault_now() && FlushFileBuffers(f->h);
    // The handle must be closed before the move and the delete: it was opened without sharing, and
    // both would fail on it. It stands first so that it runs after a failed flush too.
    ok = CloseHandle(f->h) && ok;
    if (ok) ok = replace_target(f->tmp, f->target);
    if (!ok) DeleteFileA(f->tmp.c_str());
    delete f;
    return ok;
}

void plat_atomic_abort(plat_afile *f) {
    if (!f) return;
    CloseHandle(f->h);
    DeleteFileA(f->tmp.c_str());
    delete f;
}

bool plat_read_file(const char *path, std::string &out) {
    out.clear();
    // Full sharing lets others write, rename or delete the file while it is being read, and lets a
    // file open elsewhere for writing be read, if that opener shares reading.
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    // The size only guides the reservation; the loop reads until the end, whatever it was.
    if (GetFileSizeEx(h, &size) && size.QuadPart > 0) out.reserve(static_cast<size_t>(size.QuadPart));
    char buf[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(h, buf, sizeof buf, &got, nullptr)) {
            CloseHandle(h);
            return false;
        }
        // A successful read of zero bytes is how ReadFile reports the end of a file.
        if (got == 0) break;
        out.append(buf, got);
    }
    CloseHandle(h);
    return true;
}

struct plat_rfile {
    HANDLE h;
};

plat_rfile *plat_read_open(const char *path) {
    // The sequential scan flag tells the cache to read ahead, which suits plat_read_next's walk
    // from front to back.
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    return new plat_rfile{h};
}

// Goes on until the buffer is full or the file ends, so true with *got below n means the end.
// Requests are kept to 1 GiB because ReadFile takes a 32-bit count.
bool plat_read_next(plat_rfile *f, void *buf, size_t n, size_t *got) {
    char *to = static_cast<char *>(buf);
    *got = 0;
    while (*got < n) {
        DWORD want = static_cast<DWORD>(std::min<size_t>(n - *got, 1u << 30)), read = 0;
        if (!ReadFile(f->h, to + *got, want, &read, nullptr)) return false;
        if (read == 0) break;
        *got += read;
    }
    return true;
}

void plat_read_close(plat_rfile *f) {
    if (!f) return;
    CloseHandle(f->h);
    delete f;
}

bool plat_file_exists(const char *path) {
    DWORD a = GetFileAttributesA(path);
    // Whatever exists and is no directory counts as a file here.
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool plat_delete(const char *path) { return !plat_fault_now() && DeleteFileA(path) != 0; }

bool plat_rename(const char *from, const char *to) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails if the target exists, so nothing is
    // overwritten.
    return !plat_fault_now() && MoveFileExA(from, to, MOVEFILE_WRITE_THROUGH) != 0;
}

bool plat_list_dir(const char *dir, const char *prefix, const char *suffix, std::vector<std::string> &names) {
    names.clear();
    std::string pattern = std::string(dir && *dir ? dir : ".") + "\\" + prefix + "*" + suffix;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(pattern.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        // A directory without a match is a success with an empty list; other errors, such as a
        // missing directory, are failures.
        return e == ERROR_FILE_NOT_FOUND || e == ERROR_NO_MORE_FILES;
    }
    do {
        /* The wildcard also matches through short names; check the long one. */
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && plat_name_matches(fd.cFileName, prefix, suffix, true))
            names.push_back(fd.cFileName);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    // The order of a search depends on the file system, so the names are sorted.
    std::sort(names.begin(), names.end());
    return true;
}

// Tries by really creating the file and removing it again. A file already at path is emptied and
// deleted, so the name must be one nobody needs.
bool plat_can_create(const char *path) {
    HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    DeleteFileA(path);
    return true;
}

bool plat_disk_free(const char *dir, uint64_t *bytes) {
    ULARGE_INTEGER avail;
    // The first figure is what the calling user may still use, which a quota can make smaller than
    // the free space of the disk.
    if (!GetDiskFreeSpaceExA(dir && *dir ? dir : ".", &avail, nullptr, nullptr)) return false;
    *bytes = avail.QuadPart;
    return true;
}

std::string plat_current_dir() {
    char buf[MAX_PATH + 1];
    DWORD n = GetCurrentDirectoryA(sizeof buf, buf);
    // When the buffer is too small, the result is the size needed and the buffer holds no path;
    // that case and a failure both give an empty string.
    if (n == 0 || n >= sizeof buf) return std::string();
    return std::string(buf, n);
}

bool plat_set_current_dir(const char *dir) { return SetCurrentDirectoryA(dir) != 0; }

// Writes in place, without a temporary, to a file that must exist already. The data goes in a
// single WriteFile, and a count other than n is a failure.
bool plat_patch_file(const char *path, uint64_t offset, const void *data, size_t n, bool flush) {
    if (plat_fault_now()) return false;
    HANDLE h = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    DWORD wrote = 0;
    bool ok = SetFilePointerEx(h, at, nullptr, FILE_BEGIN) &&
              WriteFile(h, data, static_cast<DWORD>(n), &wrote, nullptr) && wrote == n && (!flush || FlushFileBuffers(h));
    // CloseHandle stands first so that the handle is closed even when the patch has failed.
    return CloseHandle(h) && ok;
}

bool plat_flush_file(const char *path) {
    if (plat_fault_now()) return false;
    // FlushFileBuffers needs a handle with write access, though nothing is written here.
    HANDLE h = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = FlushFileBuffers(h) != 0;
    return CloseHandle(h) && ok;
}

// The pages come zeroed and are backed when first touched; plat_prefault does nothing on this
// platform.
void *plat_big_alloc(size_t n) { return VirtualAlloc(nullptr, n, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE); }

void plat_prefault(void *, size_t) {}

void plat_big_free(void *p, size_t) {
    // MEM_RELEASE frees the whole reservation and demands a size of 0, so the caller's size is not
    // used; p must be the address that plat_big_alloc gave.
    if (p) VirtualFree(p, 0, MEM_RELEASE);
}

/* Directory holds: a byte-range lock, which the system drops with the
   handle when the process ends, killed or not. The file is shared for
   reading and writing so that another program can open it and try the
   lock (an exclusive open would also keep others out, but Wine keeps
   sharing modes to itself, while it takes LockFileEx as a POSIX lock that
   native programs see too); it is not shared for deletion, so nobody
   removes it while it is held. */
struct plat_dirhold {
    HANDLE h;
};

// OPEN_ALWAYS creates a lock file for a hold; OPEN_EXISTING lets plat_dir_held ask without leaving
// one behind.
static HANDLE open_lock_file(const std::string &path, DWORD access, DWORD how) {
    return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, how, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

static bool lock_first_byte(HANDLE h) {
    // The zeroed offset selects byte 0. Windows allows a lock past the end of a file, so the lock
    // file may be empty.
    OVERLAPPED at = {};
    return LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

plat_hold plat_hold_dir(const char *dir, const char *name, plat_dirhold **hold) {
    HANDLE h = open_lock_file(plat_lock_path(dir, name), GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
    // A sharing violation means that someone has the file open in a way that shuts this open out,
    // which is reported as in use.
    if (h == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_SHARING_VIOLATION ? PLAT_HOLD_IN_USE : PLAT_HOLD_FAILED;
    if (!lock_first_byte(h)) {
        // Read before CloseHandle, which may change the last error.
        bool busy = GetLastError() == ERROR_LOCK_VIOLATION;
        CloseHandle(h);
        return busy ? PLAT_HOLD_IN_USE : PLAT_HOLD_FAILED;
    }
    *hold = new plat_dirhold{h};
    return PLAT_HOLD_TAKEN;
}

void plat_release_dir(plat_dirhold *hold) {
    if (!hold) return;
    CloseHandle(hold->h); /* drops the lock */
    delete hold;
}

// The volume serial and both halves of the file index together identify a file, whichever path or
// handle led to it.
static bool same_file(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION x, y;
    return GetFileInformationByHandle(a, &x) && GetFileInformationByHandle(b, &y) &&
           x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
           x.nFileIndexLow == y.nFileIndexLow;
}

bool plat_dir_held(const char *dir, const char *name, const plat_dirhold *mine) {
    std::string path = plat_lock_path(dir, name);
    HANDLE h = open_lock_file(path, GENERIC_READ, OPEN_EXISTING);
    // A missing lock file means that nobody holds the directory; one that cannot be shared counts
    // as held.
    if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
    bool held = false;
    // Windows locks conflict between handles even in one process, so the caller's own hold would
    // otherwise be reported as a stranger's.
    if (!(mine && same_file(h, mine->h))) {
        OVERLAPPED at = {};
        // Asks by trying: a lock that can be taken was free and is released at once.
        if (lock_first_byte(h)) UnlockFileEx(h, 0, 1, 0, &at);
        else held = GetLastError() == ERROR_LOCK_VIOLATION;
    }
    CloseHandle(h);
    return held;
}
