/* Platform pieces that are the same everywhere. */
#include "platform.h"

#include <cctype>
#include <cstdio>
#include <cstring>

// Writes whole files through the atomic open, write and commit calls, aborting when a write fails,
// so the target is replaced at the commit or keeps its old content. Shared counters let a chosen
// write step be made to fail: the platform code asks plat_fault_now before doing such a step. The
// rest works out names for temporaries, lock files and copies set aside, matches names for
// directory listings, and puts a refused directory hold into words.
bool plat_write_file(const char *path, const void *data, size_t n) {
    plat_afile *f = plat_atomic_open(path);
    if (!f) return false;
    if (!plat_atomic_write(f, data, n)) {
        plat_atomic_abort(f);
        return false;
    }
    return plat_atomic_commit(f);
}

// The constant false lets a caller speak and fail in one return. The text is a format whose single
// argument is the path.
static bool said(void (*say)(const char *), const char *text, const char *path) {
    char msg[1200];
    snprintf(msg, sizeof msg, text, path);
    say(msg);
    return false;
}

bool plat_write_said(const char *path, const plat_piece *pieces, size_t count, const char *cant_open,
                     const char *cant_commit, void (*say)(const char *text)) {
    plat_afile *f = plat_atomic_open(path);
    if (!f) return said(say, cant_open, path);
    const char *cant_write = cant_open;
    for (size_t i = 0; i < count; i++) {
        // A piece without words of its own keeps those of an earlier piece; until one brings some,
        // cant_open serves.
        if (pieces[i].cant_write) cant_write = pieces[i].cant_write;
        if (!plat_atomic_write(f, pieces[i].data, pieces[i].n)) {
            plat_atomic_abort(f);
            return said(say, cant_write, path);
        }
    }
    return plat_atomic_commit(f) || said(say, cant_commit, path);
}

bool plat_keep_unread(const char *path, std::string *kept) {
    std::string whole;
    if (!plat_read_file(path, whole)) return false;
    std::string p(path);
    size_t cut = p.find_last_of("/\\");
    size_t dot = p.find_last_of('.');
    // A dot in a directory name starts no extension: "a.b/c" gets the stamp at its end, while
    // "d/x.dat" becomes "d/x-unread-20240305-140709.dat".
    if (dot == std::string::npos || (cut != std::string::npos && dot < cut)) dot = p.size();
    plat_time t;
    plat_now_local(&t);
    char stamp[40];
    snprintf(stamp, sizeof stamp, "-unread-%04u%02u%02u-%02u%02u%02u", t.year, t.month, t.day, t.hour, t.minute,
             t.second);
    std::string name;
    // A further copy within the same second gets "-2", then "-3", up to "-99"; with all of those
    // taken the call fails.
    for (int n = 1; n < 100; n++) {
        name = p.substr(0, dot) + stamp + (n > 1 ? "-" + std::to_string(n) : "") + p.substr(dot);
        if (!plat_file_exists(name.c_str())) break;
    }
    if (plat_file_exists(name.c_str()) || !plat_write_file(name.c_str(), whole.data(), whole.size())) return false;
    *kept = name;
    return true;
}

static long fault_at = -1;
static long fault_steps;
static bool fault_sticky, fault_dead;

void plat_fault_after(long n, bool stop) {
    // Counted from the steps already made: 0 fails the next step, 2 the third from here, and a
    // negative n disarms.
    fault_at = n < 0 ? -1 : fault_steps + n;
    fault_sticky = stop;
    fault_dead = false;
}

long plat_fault_steps() { return fault_steps; }

/* Counts one write step; true when this step is to fail. */
bool plat_fault_now() {
    long step = fault_steps++;
    if (fault_dead) return true;
    if (fault_at >= 0 && step == fault_at) {
        fault_at = -1;
        // With stop set, the steps after this one fail too, until plat_fault_after is called
        // again.
        fault_dead = fault_sticky;
        return true;
    }
    return false;
}

/* The temporary sits beside the target under a name no reader matches:
   readers look for names that start like the target's. */
std::string plat_temp_name(const char *path, unsigned long pid, unsigned long serial) {
    std::string p(path);
    size_t cut = p.find_last_of("/\\");
    std::string dir = cut == std::string::npos ? std::string() : p.substr(0, cut + 1);
    std::string base = cut == std::string::npos ? p : p.substr(cut + 1);
    // With pid 7 and serial 0, "d/a.dat" gives "d/.~a.dat.7.0.tmp".
    return dir + ".~" + base + "." + std::to_string(pid) + "." + std::to_string(serial) + ".tmp";
}

/* prefix*suffix, compared as the platform compares names. */
bool plat_name_matches(const char *name, const char *prefix, const char *suffix, bool fold_case) {
    size_t n = strlen(name), p = strlen(prefix), s = strlen(suffix);
    // Keeps prefix and suffix from sharing characters: "ab" and "bc" together do not match "abc".
    if (n < p + s) return false;
    auto same = [fold_case](const char *a, const char *b, size_t len) {
        for (size_t i = 0; i < len; i++) {
            unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
            if (fold_case ? tolower(x) != tolower(y) : x != y) return false;
        }
        return true;
    };
    return same(name, prefix, p) && same(name + n - s, suffix, s);
}

/* The lock file of a directory hold; a directory named with its
   separator at the end (a root) takes no second one. */
std::string plat_lock_path(const char *dir, const char *name) {
    std::string p = dir && *dir ? dir : ".";
    char last = p.back();
    if (last != '/' && last != PLAT_SEP) p += PLAT_SEP;
    return p + name;
}

std::string plat_dir_of(const char *path) {
    std::string p(path);
    size_t cut = p.find_last_of(PLAT_SEPS);
    if (cut == std::string::npos) return ".";
    // A root keeps its separator: "/x" gives "/". On Windows a bare "C:" would mean the current
    // directory of that drive, not its root.
    if (cut == 0 || p[cut - 1] == ':') return p.substr(0, cut + 1);
    return p.substr(0, cut);
}

// Sets hold on success and said on refusal. The in_use words take the directory, the cant_make
// words the directory and then the lock file's name.
bool plat_hold_start_dir(const char *name, const plat_hold_words &words, plat_dirhold **hold, std::string *said) {
    std::string dir = plat_current_dir();
    char text[1024];
    switch (plat_hold_dir(dir.c_str(), name, hold)) {
    case PLAT_HOLD_TAKEN: return true;
    case PLAT_HOLD_IN_USE: snprintf(text, sizeof text, words.in_use, dir.c_str()); break;
    default: snprintf(text, sizeof text, words.cant_make, dir.c_str(), name); break;
    }
    *said = text;
    return false;
}
