/* The mint and its files; portable. */
#include "mint.h"
#include "common/lebytes.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "common/platform.h"
#include "common/trace.h"
#include "node/seam.h"
#include "pthing.h"

/* The user-interface thread and the verify and reissue workers share the
   denomination list and the coin logs; one lock, taken by every operation
   here, serialises them. */
static std::recursive_mutex mint_lock;

static const char REMOVED[] = {' ', '\t', '\b', '.', '\\', '"', '\'', '`', '~', '!', '@', '#', '$', '%', '^', '&',
                               '*', '(', ')', '-', '+', '=', '{', '}', '[', ']', '|', ';', ':', ',', '?', '/'};

bool mint_file_name(const char *name, const char *issuer, char *out, size_t size) {
    std::string s = std::string(name) + "_" + issuer, kept;
    for (char c : s)
        if (!memchr(REMOVED, c, sizeof REMOVED)) kept += c;
    kept += ".mnt";
    if (kept.size() > NAME_LEN - 1 || kept.size() >= size) return false;
    memcpy(out, kept.c_str(), kept.size() + 1);
    return true;
}

/* ---- Bytes ------------------------------------------------------------------ */

static void put_entry(std::string &b, size_t at, const coinlog_entry &e) {
    le_put32(b, at + COINLOG_AT_SERIAL, static_cast<uint32_t>(e.serial));
    le_put64(b, at + COINLOG_AT_AMOUNT, e.amount);
    le_put32(b, at + COINLOG_AT_FLAGS, e.flags);
}

std::string mint_encode(const denom_rec *d) {
    std::string b(MINT_HEADER + static_cast<size_t>(d->size), '\0');
    le_put_name(b, MINT_AT_NAME, d->name);
    le_put_name(b, MINT_AT_ISSUER, d->issuer);
    le_put32(b, MINT_AT_SERIAL, static_cast<uint32_t>(d->serial));
    le_put64(b, MINT_AT_EXRATE, d->exrate);
    le_put_name(b, MINT_AT_FILE, d->file);
    le_put32(b, MINT_AT_SIZE, static_cast<uint32_t>(d->size));
    le_put32(b, MINT_AT_FLAGS, d->flags);
    int n = d->size / COINLOG_ENTRY;
    for (int i = 0; i < n && d->logbuf; i++) put_entry(b, mint_entry_at(i), d->logbuf[i]);
    return b;
}

/* The largest coin log a reader accepts: 16 million serials. */
const int32_t MINT_MAX_SIZE = COINLOG_CHUNK << 20;

denom_rec *mint_decode(const std::string &bytes, const char *file, std::string *why) {
    char line[320];
    if (bytes.size() < MINT_HEADER) {
        snprintf(line, sizeof line, "can't read header coinlog %s, expect %d got %d\n", file, MINT_HEADER,
                 static_cast<int>(bytes.size()));
        *why = line;
        return nullptr;
    }
    int32_t size = static_cast<int32_t>(le_get32(bytes, MINT_AT_SIZE));
    int32_t serial = static_cast<int32_t>(le_get32(bytes, MINT_AT_SERIAL));
    if (size <= 0 || size % COINLOG_CHUNK != 0 || size > MINT_MAX_SIZE) {
        snprintf(line, sizeof line, "damaged coinlog %s: size %d is not a positive multiple of %d\n", file,
                 static_cast<int>(size), COINLOG_CHUNK);
        *why = line;
        return nullptr;
    }
    if (serial < 0 || serial > size / COINLOG_ENTRY) {
        snprintf(line, sizeof line, "damaged coinlog %s: next serial %d beyond its %d entries\n", file,
                 static_cast<int>(serial), static_cast<int>(size / COINLOG_ENTRY));
        *why = line;
        return nullptr;
    }
    if (bytes.size() - MINT_HEADER < static_cast<size_t>(size)) {
        snprintf(line, sizeof line, "can't read coinlog %s, expect %d got %d\n", file, static_cast<int>(size),
                 static_cast<int>(bytes.size() - MINT_HEADER));
        *why = line;
        return nullptr;
    }
    denom_rec *d = new denom_rec();
    le_get_name(bytes, MINT_AT_NAME, d->name);
    le_get_name(bytes, MINT_AT_ISSUER, d->issuer);
    d->serial = serial;
    d->exrate = le_get64(bytes, MINT_AT_EXRATE);
    /* The name it was read under: a name stored inside cannot send later
       writes to another place. */
    name_copy(d->file, file);
    d->size = size;
    d->flags = le_get32(bytes, MINT_AT_FLAGS);
    int n = size / COINLOG_ENTRY;
    d->logbuf = static_cast<coinlog_entry *>(calloc(static_cast<size_t>(n), sizeof(coinlog_entry)));
    if (!d->logbuf) {
        delete d;
        *why = "can't allocate coinlog\n";
        return nullptr;
    }
    for (int i = 0; i < n; i++) {
        size_t at = mint_entry_at(i);
        d->logbuf[i] = {static_cast<int32_t>(le_get32(bytes, at + COINLOG_AT_SERIAL)),
                        le_get64(bytes, at + COINLOG_AT_AMOUNT), le_get32(bytes, at + COINLOG_AT_FLAGS)};
    }
    return d;
}

/* ---- Denominations ---------------------------------------------------------- */

void denom_free(denom_rec *d) {
    if (!d) return;
    free(d->logbuf);
    delete d;
}

denom_rec *find_denom(const char *name, const char *issuer) {
    std::lock_guard<std::recursive_mutex> g(mint_lock);
    for (Llink *l = denom_list ? denom_list->first : nullptr; l; l = l->next) {
        denom_rec *d = static_cast<denom_rec *>(l->data);
        if (strcmp(d->name, name) == 0 && strcmp(d->issuer, issuer) == 0) return d;
    }
    return nullptr;
}

bool save_coinlog(denom_rec *d) {
    std::lock_guard<std::recursive_mutex> g(mint_lock);
    char path[512];
    data_path(d->file, path, sizeof path);
    std::string bytes = mint_encode(d);
    const plat_piece all = {bytes.data(), bytes.size(), "can't write coin log"};
    return plat_write_said(path, &all, 1, "save_coinlog: Can't open coin log file %s to write\n",
                           "can't write coin log", error_box);
}

/* In-place changes of the mint file, each flushed before the next: a
   coin counts as issued only once its entry is on disk and the next
   serial behind it, so a stop between two patches leaves a file that
   reads as before the change. Cost per coin stays the same however long
   the log grows. */
static bool patch(denom_rec *d, uint64_t at, const std::string &bytes) {
    char path[512];
    data_path(d->file, path, sizeof path);
    return plat_patch_file(path, at, bytes.data(), bytes.size());
}

static std::string le32(uint32_t v) {
    std::string b(4, '\0');
    le_put32(b, 0, v);
    return b;
}

static std::string entry_bytes(const coinlog_entry &e) {
    std::string b(COINLOG_ENTRY, '\0');
    put_entry(b, 0, e);
    return b;
}

/* The log grew from old_size: the new room first (a file longer than its
   size is read as before), then the size. */
static bool patch_growth(denom_rec *d, int32_t old_size) {
    return patch(d, MINT_HEADER + static_cast<uint64_t>(old_size), std::string(d->size - old_size, '\0')) &&
           patch(d, MINT_AT_SIZE, le32(static_cast<uint32_t>(d->size)));
}

static bool patch_issue(denom_rec *d, int32_t serial, int32_t old_size) {
    if (old_size != d->size && !patch_growth(d, old_size)) return false;
    return patch(d, mint_entry_at(serial), entry_bytes(d->logbuf[serial])) &&
           patch(d, MINT_AT_SERIAL, le32(static_cast<uint32_t>(d->serial)));
}

static bool patch_spend(denom_rec *d, int32_t serial) {
    return patch(d, mint_entry_at(serial) + COINLOG_AT_FLAGS, le32(d->logbuf[serial].flags));
}

denom_rec *load_coin_log(const char *name) {
    char path[512];
    data_path(name, path, sizeof path);
    if (!plat_file_exists(path)) return nullptr;
    std::string bytes;
    if (!plat_read_file(path, bytes)) {
        error_boxf("load_coin_log:  Can't open coin log file %s\n", path);
        return nullptr;
    }
    std::string why;
    denom_rec *d = mint_decode(bytes, name, &why);
    if (!d) {
        log_append(why.c_str());
        return nullptr;
    }
    log_appendf("Loaded denomination file %s\n", name);
    return d;
}

/* Mint file names compared as the disk compares them: without case. */
static bool same_file(const char *a, const char *b) {
    for (; *a && *b; a++, b++)
        if (tolower(static_cast<unsigned char>(*a)) != tolower(static_cast<unsigned char>(*b))) return false;
    return *a == *b;
}

/* The denomination whose ledger is this file, if one is loaded. */
static denom_rec *denom_with_file(const char *file) {
    for (Llink *l = denom_list ? denom_list->first : nullptr; l; l = l->next) {
        denom_rec *d = static_cast<denom_rec *>(l->data);
        if (d->file[0] && same_file(d->file, file)) return d;
    }
    return nullptr;
}

/* One mint file is one ledger: an own denomination whose name maps to the
   file of another, or to a file holding another, is refused. */
static bool own_file_free(const char *issuer, const char *name, const char *file) {
    if (denom_rec *other = denom_with_file(file)) {
        error_boxf("The denomination \"%s\" of %s would share the mint file %s with the denomination \"%s\"; choose "
                   "a name that differs in more than spaces, punctuation or case",
                   name, issuer, other->file, other->name);
        return false;
    }
    return true;
}

/* An existing ledger of ours: it must read, and hold this denomination. */
static denom_rec *load_own_coin_log(const char *issuer, const char *name, const char *file) {
    denom_rec *d = load_coin_log(file);
    if (!d) {
        /* A ledger that cannot be read is never overwritten by a new one. */
        char path[512];
        data_path(file, path, sizeof path);
        error_boxf("Mint file %s cannot be read; it is kept as it is and nothing is minted", path);
        return nullptr;
    }
    if (strcmp(d->name, name) == 0 && strcmp(d->issuer, issuer) == 0) return d;
    error_boxf("Mint file %s holds the denomination \"%s\" of %s, not \"%s\" of %s; it is kept as it is and nothing "
               "is minted",
               file, d->name, d->issuer, name, issuer);
    denom_free(d);
    return nullptr;
}

static denom_rec *new_denom(const char *issuer, const char *name, double exrate) {
    denom_rec *d = new denom_rec();
    name_copy(d->name, name);
    name_copy(d->issuer, issuer);
    d->exrate = exrate;
    return d;
}

/* The ledger of an own denomination: its mint file read, or a new one
   written whole; null with the box when neither can be had. */
static denom_rec *own_ledger(const char *issuer, const char *name, double exrate) {
    char file[NAME_LEN] = "";
    if (!mint_file_name(name, issuer, file, sizeof file)) {
        error_box("The names of the denomination and its issuer are too long for a mint file");
        return nullptr;
    }
    if (!own_file_free(issuer, name, file)) return nullptr;
    char path[512];
    data_path(file, path, sizeof path);
    if (plat_file_exists(path)) return load_own_coin_log(issuer, name, file);
    denom_rec *d = new_denom(issuer, name, exrate);
    name_copy(d->file, file);
    d->size = COINLOG_CHUNK;
    d->logbuf = static_cast<coinlog_entry *>(calloc(COINLOG_CHUNK / COINLOG_ENTRY, sizeof(coinlog_entry)));
    if (!d->logbuf || !save_coinlog(d)) {
        denom_free(d);
        return nullptr;
    }
    log_appendf("Created denomination file %s\n", name);
    return d;
}

denom_rec *get_denom(const char *issuer, const char *name, double exrate) {
    std::lock_guard<std::recursive_mutex> g(mint_lock);
    denom_rec *held = find_denom(name, issuer);
    bool mine = find_nym(issuer, PT_MINE) != nullptr;
    if (held && (held->file[0] || !mine)) return held;
    denom_rec *d = mine ? own_ledger(issuer, name, exrate) : new_denom(issuer, name, exrate);
    if (!d || !held) {
        if (d) list_put(denom_list, d);
        return d;
    }
    /* The record held for coins becomes the own one in place: whoever
       holds it keeps a live record. */
    std::swap(*held, *d);
    denom_free(d);
    return held;
}

denom_rec *held_denom(const char *issuer, const char *name) {
    std::lock_guard<std::recursive_mutex> g(mint_lock);
    if (denom_rec *d = find_denom(name, issuer)) return d;
    denom_rec *d = new_denom(issuer, name, 1.0);
    list_put(denom_list, d);
    return d;
}

denom_rec *own_denom(const char *name, const char *issuer) {
    std::lock_guard<std::recursive_mutex> g(mint_lock);
    denom_rec *d = find_denom(name, issuer);
    return d && d->file[0] && d->logbuf ? d : nullptr;
}

void forget_denom(denom_rec *d) {
    std::lock_guard<std::recursive_mutex> g(mint_lock);
    if (list_take(denom_list, d)) denom_free(d);
}

void change_denom(denom_rec *d, const char *name, const char *issuer, double exrate) {
    std::lock_guard<std::recursive_mutex> g(mint_lock);
    name_copy(d->name, name);
    name_copy(d->issuer, issuer);
    d->exrate = exrate;
}

coinlog_entry *lookup_coin(denom_rec *d, int32_t serial) {
    std::lock_guard<std::recursive_mutex> g(mint_lock);
    if (!d || serial < 0 || serial >= d->serial || !d->logbuf || serial >= d->size / COINLOG_ENTRY) {
        error_box("lookup_coin: bad serial");
        return nullptr;
    }
    return &d->logbuf[serial];
}

/* The own denomination of a coin, or null with the box. */
static denom_rec *denom_of(const coin_rec *c, const char *bad) {
    denom_rec *d = own_denom(c->denom, c->issuer);
    if (!d) {
        error_box("denomination not found");
        return nullptr;
    }
    if (c->serial < 0 || c->serial >= d->serial) {
        error_box(bad);
        return nullptr;
    }
    return d;
}

static bool grow_log(denom_rec *d) {
    int32_t grown = d->size + COINLOG_CHUNK;
    void *p = realloc(d->logbuf, static_cast<size_t>(grown / COINLOG_ENTRY) * sizeof(coinlog_entry));
    if (!p) {
        error_box("PANIC! realloc coin log failed");
        return false;
    }
    d->logbuf = static_cast<coinlog_entry *>(p);
    memset(d->logbuf + d->size / COINLOG_ENTRY, 0, COINLOG_CHUNK / COINLOG_ENTRY * sizeof(coinlog_entry));
    d->size = grown;
    trace_str_int("grow", grown);
    return true;
}

/* When the file cannot be changed in place (it went missing, say), it is
   written whole from memory; when that fails too, the change is taken
   back from memory, and the file (patched only in ways that read as
   before) and memory agree. */
bool issue_coin(const coin_rec *c) {
    std::lock_guard<std::recursive_mutex> g(mint_lock);
    denom_rec *d = denom_of(c, "issue_coin: bad serial");
    if (!d) return false;
    int32_t old_size = d->size;
    if (d->serial * COINLOG_ENTRY >= d->size && !grow_log(d)) return false;
    coinlog_entry *e = lookup_coin(d, c->serial);
    if (!e) {
        log_append("issue_coin: serial not found");
        d->size = old_size;
        return false;
    }
    coinlog_entry before = *e;
    *e = {c->serial, c->amount, 1};
    trace_str_int("issue", d->serial * COINLOG_ENTRY);
    if (patch_issue(d, c->serial, old_size) || save_coinlog(d)) return true;
    *e = before;
    d->size = old_size;
    return false;
}

bool spend_coin(const coin_rec *c) {
    std::lock_guard<std::recursive_mutex> g(mint_lock);
    denom_rec *d = denom_of(c, "spend_coin: bad serial");
    if (!d) return false;
    coinlog_entry *e = lookup_coin(d, c->serial);
    if (!e) {
        log_append("spend_coin: serial not found");
        return false;
    }
    uint32_t before = e->flags;
    e->flags &= ~1u;
    trace_str("spend");
    if (patch_spend(d, c->serial) || save_coinlog(d)) return true;
    e->flags = before;
    return false;
}

bool mint_issue_next(denom_rec *d, coin_rec *c) {
    std::lock_guard<std::recursive_mutex> g(mint_lock);
    int32_t serial = d->serial;
    c->serial = serial;
    d->serial++;
    if (issue_coin(c)) return true;
    d->serial = serial;
    return false;
}

/* The new serial is on disk before the old one is spent: a stop between
   the two leaves both valid (the new one known to nobody), never the
   holder's coin spent without its successor. */
bool mint_reissue(denom_rec *d, coin_rec *c) {
    std::lock_guard<std::recursive_mutex> g(mint_lock);
    coin_rec fresh = *c;
    if (!mint_issue_next(d, &fresh)) return false;
    if (spend_coin(c)) {
        c->serial = fresh.serial;
        return true;
    }
    /* The new serial goes to nobody: spent at once where the file lets it. */
    if (!spend_coin(&fresh))
        log_appendf("serial %d of %s by %s was issued for a reissue that failed; nobody holds it\n",
                    static_cast<int>(fresh.serial), fresh.denom, fresh.issuer);
    return false;
}

/* A file that holds a denomination another file already holds (a copy
   beside the original) is not used: two ledgers would issue the same
   serials. */
static bool usable_ledger(const denom_rec *d, const char *file) {
    const char *why = nullptr;
    if (!d->name[0] || !d->issuer[0]) why = "it names no denomination or issuer";
    else if (find_denom(d->name, d->issuer)) why = "that denomination's ledger is already loaded from another file";
    if (!why) return true;
    log_appendf("Mint file %s is not used: %s\n", file, why);
    return false;
}

/* Whether a ledger is read under the name its denomination maps to. */
static bool under_own_name(const denom_rec *d) {
    char mapped[NAME_LEN];
    return mint_file_name(d->name, d->issuer, mapped, sizeof mapped) && same_file(mapped, d->file);
}

void load_mint_files() {
    std::lock_guard<std::recursive_mutex> g(mint_lock);
    if (!denom_list) denom_list = llist_create();
    std::vector<std::string> names;
    if (!plat_list_dir(node_data_dir, "", ".mnt", names)) return;
    std::vector<denom_rec *> read;
    for (const std::string &n : names)
        if (denom_rec *d = load_coin_log(n.c_str())) read.push_back(d);
    /* The file under the denomination's own name is its ledger; a copy
       under another name comes second. */
    std::stable_partition(read.begin(), read.end(), under_own_name);
    for (denom_rec *d : read) {
        if (usable_ledger(d, d->file)) list_put(denom_list, d);
        else denom_free(d);
    }
}

/* The issuer's rule, on a serial and an amount already read. */
static const char *check_coin_at(const char *name, const char *issuer, long serial, double amount) {
    if (!find_nym(issuer, PT_MINE)) return "not_issuer";
    denom_rec *d = own_denom(name, issuer); /* one the node only holds coins of has no ledger to ask */
    if (!d) return "unknown_denom";
    if (serial < 0 || serial >= d->serial) return "unknown_serial";
    const coinlog_entry &e = d->logbuf[serial];
    if (e.amount != amount) return "tampered";
    if (!(e.flags & 1)) return "spent";
    return nullptr;
}

const char *check_coin(const char *name, const char *issuer, const char *serial_text, const char *amount_text) {
    std::lock_guard<std::recursive_mutex> g(mint_lock);
    long serial = strtol(serial_text ? serial_text : "", nullptr, 10);
    double amount = strtod(amount_text ? amount_text : "", nullptr);
    return check_coin_at(name, issuer, serial, amount);
}

bool spend_if_genuine(const coin_rec *c) {
    std::lock_guard<std::recursive_mutex> g(mint_lock);
    if (check_coin_at(c->denom, c->issuer, c->serial, c->amount)) return true;
    return spend_coin(c);
}

void free_all_denoms() {
    std::lock_guard<std::recursive_mutex> g(mint_lock);
    if (!denom_list) return;
    while (Llink *l = llist_rmfirst(denom_list)) {
        denom_rec *d = static_cast<denom_rec *>(l->data);
        trace_str_int("free", d->size);
        denom_free(d);
        llist_freelink(l);
    }
    llist_free(denom_list);
    denom_list = nullptr;
}
