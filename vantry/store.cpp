/*
 * The report list in time order, and the files that hold it. Records read
 * from a file go to the place the walk from the end of the list finds;
 * while the list is in order a map of distinct times finds the same place
 * without the walk, so shuffled files load in n log n.
 */
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <new>
#include <vector>

#include "common/platform.h"
#include "vantry/vantry_ui.h"
#include "vdb.h"

vdb_state vdb;

/* Stored reports come from a cell pool (slab.h); it goes back when the
   program ends. */
stored_report *stored_alloc() { return static_cast<stored_report *>(slab_get(vdb.report_cells)); }

void stored_free(stored_report *r) { slab_put(vdb.report_cells, r); }

stored_report *stored_at(const Llink *k) { return static_cast<stored_report *>(k->data); }

void report_of(const stored_report *s, report *out) {
    memset(out, 0, sizeof *out);
    out->time = s->time;
    rep_copy_name(out->witness, s->witness_nym->name, strnlen(s->witness_nym->name, REP_NAME_SIZE - 1));
    rep_copy_name(out->subject, s->subject_nym->name, strnlen(s->subject_nym->name, REP_NAME_SIZE - 1));
    out->currency = s->currency;
    out->outcome = s->outcome;
    out->value = s->value;
    out->witness_nym = s->witness_nym;
    out->subject_nym = s->subject_nym;
}

/* Starts fetching the records (names and figures) of a stored report's nyms. */
static void nym_cells_prefetch(const stored_report *r) {
#if defined(__GNUC__)
    for (const nym_stats *n : {r->witness_nym, r->subject_nym}) {
        __builtin_prefetch(n);
        __builtin_prefetch(reinterpret_cast<const char *>(n) + 64);
    }
#else
    (void)r;
#endif
}

/* The stored form of a counted record (its nyms looked up). */
static stored_report stored_form(const report *r) {
    return stored_report{r->time, r->value, r->witness_nym, r->subject_nym, r->currency, r->outcome};
}

/* The index points at links: whatever takes them away resets it. */
static void forget_time_index() {
    vdb.time_index.clear();
    vdb.time_index_built = false;
}

/* The counters and the indexes beside the lists, as for an empty store. */
static void reset_counts_and_indexes() {
    vdb.nym_order.clear();
    nymhash_clear(vdb.nym_hash);
    forget_time_index();
    vdb.in_order = true;
    vdb.stats_unordered = false;
    vdb.server_nym = nullptr;
    vdb.NYMS = vdb.REPORTS = vdb.GOOD = vdb.BAD = vdb.THIS = vdb.payments = 0;
    vdb.TVALUE = 0.0;
}

void vdb_init() {
    vdb.report_cells = slab_make(sizeof(stored_report));
    vdb.reports = llist_create();
    vdb.stat_list = llist_create();
    nymtree_init();
    reset_counts_and_indexes();
}

static void free_reports_and_stats() {
    if (vdb.reports)
        while (Llink *k = llist_rmfirst(vdb.reports)) {
            stored_free(stored_at(k));
            llist_freelink(k);
        }
    if (vdb.stat_list)
        while (Llink *k = llist_rmfirst(vdb.stat_list)) {
            nym_stats_free(static_cast<nym_stats *>(llist_getdata(k)));
            llist_freelink(k);
        }
    reset_counts_and_indexes();
}

void vdb_shutdown() {
    free_reports_and_stats();
    if (vdb.reports) llist_free(vdb.reports);
    if (vdb.stat_list) llist_free(vdb.stat_list);
    nymtree_free();
    slab_release(vdb.report_cells);
    vdb.reports = vdb.stat_list = nullptr;
}

static stored_report *rec(Llink *k) { return stored_at(k); }

static time_key key_of(const plat_time &t) {
    return time_key{(uint64_t(t.year) << 48) | (uint64_t(t.month) << 32) | (uint64_t(t.day) << 16) | t.hour,
                    (uint64_t(t.minute) << 32) | (uint64_t(t.second) << 16) | t.ms};
}

time_key report_key(const report *r) { return key_of(r->time); }

time_key stored_key(const stored_report *r) { return key_of(r->time); }

int compare_time(const report *a, const report *b) {
    time_key ka = report_key(a), kb = report_key(b);
    if (ka == kb) return 0;
    return kb < ka ? 1 : -1;
}

bool same_report(const report *a, const report *b) {
    return compare_time(a, b) == 0 && strcmp(a->witness, b->witness) == 0 && strcmp(a->subject, b->subject) == 0 &&
           a->value == b->value && a->currency == b->currency && a->outcome == b->outcome;
}

/* The same test against a stored report: its names are its nyms' names. */
static bool same_as_stored(const report *a, const stored_report *b) {
    return report_key(a) == stored_key(b) && strcmp(a->witness, b->witness_nym->name) == 0 &&
           strcmp(a->subject, b->subject_nym->name) == 0 && a->value == b->value && a->currency == b->currency &&
           a->outcome == b->outcome;
}

/* Between two stored reports equal names are the same nyms. */
static bool same_stored(const stored_report *a, const stored_report *b) {
    return stored_key(a) == stored_key(b) && a->witness_nym == b->witness_nym && a->subject_nym == b->subject_nym &&
           a->value == b->value && a->currency == b->currency && a->outcome == b->outcome;
}

static void build_time_index() {
    vdb.time_index.clear();
    bool have = false;
    time_key prev{0, 0};
    for (Llink *k = vdb.reports->first; k; k = k->next) {
        time_key key = stored_key(rec(k));
        if (!have || !(key == prev)) vdb.time_index.emplace_hint(vdb.time_index.end(), key, k);
        prev = key;
        have = true;
    }
    vdb.time_index_built = true;
}

/* Keeps the index right for a link just placed in the list. */
static void index_placed(Llink *k) {
    if (!vdb.time_index_built) return;
    time_key key = stored_key(rec(k));
    auto it = vdb.time_index.lower_bound(key);
    if (it != vdb.time_index.end() && it->first == key) {
        if (!k->prev || !(stored_key(rec(k->prev)) == key)) it->second = k;
    } else {
        vdb.time_index.emplace_hint(it, key, k);
    }
}

static void index_removing(Llink *k) {
    if (!vdb.time_index_built) return;
    time_key key = stored_key(rec(k));
    auto it = vdb.time_index.find(key);
    if (it == vdb.time_index.end() || it->second != k) return;
    if (k->next && stored_key(rec(k->next)) == key) it->second = k->next;
    else vdb.time_index.erase(it);
}

/* The first record that is not earlier than r, as the walk from the end
   finds it: the one after the last record that is earlier. */
static Llink *first_not_earlier(const report *r) {
    time_key key = report_key(r);
    auto earlier = [&key](Llink *k) { return stored_key(rec(k)) < key; };
    Llink *last = vdb.reports->last;
    if (!last || earlier(last)) return nullptr;
    if (vdb.in_order) {
        /* A run of equal times at the end is common in order: a short walk. */
        if (!vdb.time_index_built) {
            Llink *k = last;
            for (int steps = 0; k && steps < 64 && !earlier(k); steps++) k = k->prev;
            if (!k) return vdb.reports->first;
            if (earlier(k)) return k->next;
            build_time_index();
        }
        auto it = vdb.time_index.lower_bound(key);
        return it->second;
    }
    Llink *k = last;
    while (k && !earlier(k)) k = k->prev;
    return k ? k->next : vdb.reports->first;
}

/* Links a stored copy of r before next (at the end when null) and counts
   r; null when there is no memory for it. */
static Llink *link_counted(report *r, Llink *next) {
    stored_report *s = stored_alloc();
    Llink *k = s ? llist_newlink(s) : nullptr;
    if (!k || !(next ? llist_insert_before(k, next) : llist_append(vdb.reports, k))) {
        if (k) llist_freelink(k);
        if (s) stored_free(s);
        return nullptr;
    }
    if (!count_report(r)) {
        llist_rmlink(k);
        llist_freelink(k);
        stored_free(s);
        return nullptr;
    }
    *s = stored_form(r);
    index_placed(k);
    return k;
}

enum placed { PLACED, DUPLICATE, NO_ROOM };

/* Whether a record of r's second, from k on, is r again: a second's
   records are kept newest first, so a repeat may lie anywhere in the run. */
static bool repeated_in_second(const report *r, Llink *k) {
    time_key key = report_key(r);
    for (; k && stored_key(rec(k)) == key; k = k->next)
        if (same_as_stored(r, rec(k))) return true;
    return false;
}

static placed place_report(report *r) {
    Llink *next = first_not_earlier(r);
    if (repeated_in_second(r, next)) return DUPLICATE;
    return link_counted(r, next) ? PLACED : NO_ROOM;
}

bool insert_report(report *r) { return place_report(r) == PLACED; }

Llink *append_report(const report *r) {
    report copy = *r;
    Llink *last = vdb.reports->last;
    if (last && report_key(&copy) < stored_key(rec(last))) {
        /* Out of order from here on: the index no longer applies. */
        vdb.in_order = false;
        forget_time_index();
    }
    return link_counted(&copy, nullptr);
}

void update_report(Llink *k, const report *edit) {
    stored_report *s = rec(k);
    report old, now = *edit;
    report_of(s, &old);
    recount_report(&old, &now);
    if (!(key_of(now.time) == stored_key(s))) {
        /* The record keeps its place: the order may no longer hold. */
        vdb.in_order = false;
        forget_time_index();
    }
    *s = stored_form(&now);
}

void step_this(int steps) {
    long at = static_cast<long>(vdb.THIS) + steps;
    vdb.THIS = static_cast<int>(at < 0 ? 0 : at > vdb.REPORTS ? vdb.REPORTS : at);
}

Llink *delete_report(Llink *k) {
    stored_report *r = rec(k);
    uncount_report(r);
    Llink *next = k->next;
    index_removing(k);
    llist_rmlink(k);
    llist_freelink(k);
    stored_free(r);
    return next;
}

/* ---- reading ---- */

/* LOAD_UNOPENED: the file is there but could not be opened (locked by
   another program, no permission): it is a database not read, not none. */
enum load_result { LOAD_OK, LOAD_NO_FILE, LOAD_UNOPENED, LOAD_FAULT };

static void load_message(bool quiet, const char *text) {
    if (!quiet) vantry_msg(text);
}

/* The file read in blocks, as a text-mode stream: a carriage return
   before a line feed is not part of the line. Either from a file or from
   bytes already in memory. */
struct text_reader {
    FILE *f;
    const char *mem;
    size_t pos, len;
    char buf[1 << 16];

    int get() {
        if (pos == len) {
            if (!f) return -1;
            len = fread(buf, 1, sizeof buf, f);
            pos = 0;
            mem = buf;
            if (len == 0) return -1;
        }
        return static_cast<unsigned char>(mem[pos++]);
    }
    int peek() {
        int c = get();
        if (c >= 0) pos--;
        return c;
    }
};

/* Like fgets with a 512-byte buffer: at most 511 characters, up to and
   including a line feed; the rest of a longer line comes next time.
   Returns the length: a zero byte is a character of the line, not its end. */
static size_t next_line(text_reader &in, char line[512]) {
    size_t n = 0;
    while (n < 511) {
        if (in.pos == in.len && in.peek() < 0) break;
        const char *p = in.mem + in.pos;
        size_t scan = std::min(in.len - in.pos, static_cast<size_t>(511) - n);
        const char *nl = static_cast<const char *>(memchr(p, '\n', scan));
        size_t take = nl ? static_cast<size_t>(nl - p) + 1 : scan;
        memcpy(line + n, p, take);
        n += take;
        in.pos += take;
        if (nl) {
            if (n >= 2 && line[n - 2] == '\r') line[--n - 1] = '\n';
            break;
        }
        /* A carriage return at the end of what was taken may pair with a
           line feed that comes next. */
        if (line[n - 1] == '\r' && in.peek() == '\n') {
            in.get();
            line[n - 1] = '\n';
            break;
        }
    }
    line[n] = '\0';
    return n;
}

/* A whole file read into an empty list gives what inserting its records
   one by one gives: time order, among equal times the later-read first,
   and a record dropped when it equals any record of its time so far.
   Decided here by sorting once instead of searching per record.
   recs holds the file's records in the order they were read, their nyms
   looked up; the first `counted` of them were already placed one by one
   and counted (and are no longer linked); the rest are counted here,
   still in read order. False when a link could not be had: the records
   not linked are then dropped. */
static bool place_batch(std::vector<stored_report *> &recs, size_t counted) {
    struct keyed {
        time_key key;
        uint32_t idx;
    };
    std::vector<keyed> order(recs.size());
    bool sorted = true;
    for (size_t i = 0; i < recs.size(); i++) {
        order[i] = keyed{stored_key(recs[i]), static_cast<uint32_t>(i)};
        if (i > 0 && order[i].key < order[i - 1].key) sorted = false;
    }
    if (!sorted)
        std::sort(order.begin(), order.end(), [](const keyed &a, const keyed &b) {
            return a.key < b.key || (a.key == b.key && a.idx < b.idx);
        });

    bool whole = true;
    std::vector<char> dropped(recs.size(), 0);
    std::vector<const stored_report *> kept; /* the records of one time; one vector for all */
    for (size_t g = 0; g < order.size();) {
        size_t end = g + 1;
        while (end < order.size() && order[end].key == order[g].key) end++;
        kept.clear();
        for (size_t i = g; i < end; i++) {
            stored_report *r = recs[order[i].idx];
            bool repeat = std::any_of(kept.begin(), kept.end(), [r](const stored_report *k) { return same_stored(r, k); });
            if (repeat) dropped[order[i].idx] = 1;
            else kept.push_back(r);
        }
        /* Linked later-read first. */
        for (size_t i = end; i-- > g;) {
            if (dropped[order[i].idx]) continue;
            Llink *k = llist_newlink(recs[order[i].idx]);
            if (!k || !llist_append(vdb.reports, k)) {
                if (k) llist_freelink(k);
                dropped[order[i].idx] = 1;
                whole = false;
                continue;
            }
        }
        g = end;
    }
    for (size_t i = counted; i < recs.size(); i++) {
        if (dropped[i]) stored_free(recs[i]);
        else count_stored(recs[i]);
    }
    recs.clear();
    return whole;
}

/* Reading a file into an empty list: records in time order are placed as
   they come; the first one out of order turns the rest of the load into
   one sorted placement (the records placed so far are taken back into it,
   keeping their counts).

   Records are placed a few behind the reading, in the order read: the
   hash slots and then the nym records a report names are fetched from
   memory while the next reports are read, so counting does not wait for
   them. A record read waits in a small ring as a whole record; the list
   keeps only its stored form. */
struct file_placer {
    bool may_batch;
    bool batching = false;
    bool whole = true;            /* false once a record found no memory */
    size_t counted = 0;
    std::vector<stored_report *> recs; /* once batching: every record, in read order */
    static const int AHEAD = 4;   /* read, not yet placed */
    report ahead[AHEAD];          /* ring: ahead[next] is the oldest */
    bool waiting[AHEAD] = {};
    int next = 0;

    explicit file_placer(bool empty_list) : may_batch(empty_list) { vdb.stats_unordered = true; }

    static void prefetch_records(const report &r) {
        nymhash_prefetch_record(vdb.nym_hash, r.witness);
        nymhash_prefetch_record(vdb.nym_hash, r.subject);
    }

    /* The slot the next record is read into: its previous record goes
       to its place first. */
    report *slot() {
        if (waiting[next]) place(ahead[next]);
        waiting[next] = false;
        return &ahead[next];
    }

    /* The record just read into slot() waits there. */
    void take() {
        report &r = ahead[next];
        clean_nym_name(r.witness);
        clean_nym_name(r.subject);
        nymhash_prefetch(vdb.nym_hash, r.witness);
        nymhash_prefetch(vdb.nym_hash, r.subject);
        int two_back = (next + AHEAD - 2) % AHEAD;
        if (waiting[two_back]) prefetch_records(ahead[two_back]);
        waiting[next] = true;
        next = (next + 1) % AHEAD;
    }

    void place(report &r) {
        if (batching) {
            batch(r);
            return;
        }
        Llink *last = vdb.reports->last;
        if (may_batch && last && report_key(&r) < stored_key(rec(last))) {
            take_back_placed();
            batching = true;
            counted = recs.size();
            batch(r);
            return;
        }
        if (place_report(&r) == NO_ROOM) whole = false;
    }

    /* Kept for the sorted placement, its nyms looked up now (counted
       there, in read order). */
    void batch(const report &r) {
        stored_report *s = stored_alloc();
        nym_stats *w = s ? get_nym_stats(r.witness) : nullptr;
        nym_stats *subj = w ? get_nym_stats(r.subject) : nullptr;
        if (!subj) {
            if (s) stored_free(s);
            whole = false;
            return;
        }
        *s = stored_form(&r);
        s->witness_nym = w;
        s->subject_nym = subj;
        recs.push_back(s);
    }

    /* The records placed so far, back in read order: the list holds them
       in time order with the later-read first among equal times. */
    void take_back_placed() {
        recs.clear();
        recs.reserve(vdb.reports->count);
        Llink *k = vdb.reports->first;
        while (k) {
            size_t run = recs.size();
            time_key key = stored_key(rec(k));
            while (k && stored_key(rec(k)) == key) {
                recs.push_back(rec(k));
                k = k->next;
            }
            std::reverse(recs.begin() + static_cast<long>(run), recs.end());
        }
        while (Llink *l = llist_rmfirst(vdb.reports)) llist_freelink(l);
        forget_time_index();
    }

    /* Places what waits; false when a record read found no memory. */
    bool finish() {
        for (int i = 0; i < AHEAD; i++) {
            int at = (next + i) % AHEAD;
            if (waiting[at]) place(ahead[at]);
            waiting[at] = false;
        }
        next = 0;
        if (batching && !place_batch(recs, counted)) whole = false;
        recs.clear();
        order_stats();
        return whole;
    }
};

static const char NO_MEMORY[] = "Out of memory: the rest of the file was not read";

static load_result load_lines(const char *path, text_reader &in, bool quiet) {
    char line[512];
    size_t n = next_line(in, line);
    if (n == 0) {
        load_message(quiet, "No data file header");
        return LOAD_FAULT;
    }
    if (n != strlen(REP_HEADER) || memcmp(line, REP_HEADER, n) != 0) {
        load_message(quiet, "Bad data file header");
        return LOAD_FAULT;
    }
    int number = 0;
    file_placer placer(vdb.in_order && vdb.reports->count == 0);
    while ((n = next_line(in, line)) > 0) {
        number++;
        /* By length: a line that begins with a zero byte is not blank. */
        size_t len = trim_n(line, n);
        if (len < 2 || line[0] == '#') continue;
        rep_fault f = parse_report_line(line, len, placer.slot());
        if (f != REP_OK) {
            placer.finish();
            if (!quiet) {
                char msg[1024];
                snprintf(msg, sizeof msg, rep_fault_format(f), path, number);
                vantry_msg(msg);
            }
            return LOAD_FAULT;
        }
        placer.take();
        if (!placer.whole) break;
    }
    if (!placer.finish()) {
        load_message(quiet, NO_MEMORY);
        return LOAD_FAULT;
    }
    return LOAD_OK;
}

static load_result load_file(const char *path, bool quiet) {
    FILE *f = fopen(path, "rb");
    if (!f) return errno == ENOENT && !plat_file_exists(path) ? LOAD_NO_FILE : LOAD_UNOPENED;
    text_reader *in = new text_reader{f, nullptr, 0, 0, {}};
    load_result res = load_lines(path, *in, quiet);
    delete in;
    fclose(f);
    return res;
}

bool load_database(const char *path, bool quiet) { return load_file(path, quiet) == LOAD_OK; }

bool load_database_text(const char *path, const char *data, size_t size, bool quiet) {
    text_reader *in = new text_reader{nullptr, data, 0, size, {}};
    load_result res = load_lines(path, *in, quiet);
    delete in;
    return res == LOAD_OK;
}

/* Set when the database file was not read to its end and could not be
   kept under another name: then it must not be overwritten. */
static bool db_file_guarded;

static std::string kept_name() {
    plat_time t;
    plat_now_local(&t);
    char name[96];
    snprintf(name, sizeof name, "Reputations-unread-%04u%02u%02u-%02u%02u%02u.txt", t.year, t.month, t.day, t.hour,
             t.minute, t.second);
    return name;
}

/* Nothing may write over a database file that could not be read whole
   and could not be kept under another name. */
static void guard_db_file(const char *why) {
    db_file_guarded = true;
    char msg[1024];
    snprintf(msg, sizeof msg, "%s %s. It will not be overwritten until it reads whole: mend it and Reload.", DB_FILE,
             why);
    vantry_msg(msg);
}

bool load_main_database() {
    db_file_guarded = false;
    load_result res = load_file(DB_FILE, false);
    if (res == LOAD_OK || res == LOAD_NO_FILE) return res == LOAD_OK;
    if (res == LOAD_UNOPENED) {
        guard_db_file("exists but could not be opened (another program may hold it)");
        return false;
    }
    std::string whole;
    std::string keep = kept_name();
    if (plat_read_file(DB_FILE, whole) && plat_write_file(keep.c_str(), whole.data(), whole.size())) {
        char msg[1024];
        snprintf(msg, sizeof msg,
                 "%s was not read to its end. The whole file is kept as %s: mend the faulty line there and Merge it.",
                 DB_FILE, keep.c_str());
        vantry_msg(msg);
    } else {
        guard_db_file("was not read to its end and could not be copied");
    }
    return false;
}

void reload_database() {
    free_reports_and_stats();
    load_main_database();
}

/* ---- writing ---- */

static const char DB_COMMENT[] =
    "\t#" PLAT_EOL
    "\t# Reputation Report Database." PLAT_EOL
    "\t# Each line is the outcome of one transaction, as a witness nym reported it" PLAT_EOL
    "\t# about a subject nym. The database is used to maintain a record, a dynamic" PLAT_EOL
    "\t# website and a projection display of reputation information in an anonymous" PLAT_EOL
    "\t# economic environment." PLAT_EOL
    "\t# { hour minute second day month year \"witness\" \"subject\" value currency OK|NG }" PLAT_EOL
    "\t#" PLAT_EOL;

static bool db_write_records(plat_afile *f) {
    std::string buf;
    buf.reserve(1 << 17);
    buf += "Reputation Report Database, V1.0" PLAT_EOL PLAT_EOL;
    buf += DB_COMMENT;
    buf += PLAT_EOL;
    /* The names are in the nyms' cells, in no order in memory: those of
       a record a few ahead are fetched while this one is written. */
    Llink *ahead = vdb.reports->first;
    for (int i = 0; i < 8 && ahead; i++) ahead = ahead->next;
    for (Llink *k = vdb.reports->first; k; k = k->next) {
        if (ahead) {
            nym_cells_prefetch(rec(ahead));
            ahead = ahead->next;
        }
        const stored_report *r = rec(k);
        format_report_fields(r->time, r->witness_nym->name, r->subject_nym->name, r->value, r->currency, r->outcome,
                             buf);
        if (buf.size() >= (1 << 16)) {
            if (!plat_atomic_write(f, buf.data(), buf.size())) return false;
            buf.clear();
        }
    }
    return plat_atomic_write(f, buf.data(), buf.size());
}

static bool is_db_file(const char *path) {
    const char *base = strrchr(path, PLAT_SEP);
    return strcmp(base ? base + 1 : path, DB_FILE) == 0;
}

bool save_database(const char *path) {
    char msg[1024];
    if (db_file_guarded && is_db_file(path)) {
        snprintf(msg, sizeof msg, "%s was not read whole; it is not overwritten. Save under another name.", path);
        vantry_msg(msg);
        return false;
    }
    plat_afile *f = plat_atomic_open(path);
    if (!f) {
        snprintf(msg, sizeof msg, "Can't open %s for output", path);
        vantry_msg(msg);
        return false;
    }
    bool ok = db_write_records(f);
    if (ok) ok = plat_atomic_commit(f);
    else plat_atomic_abort(f);
    if (!ok) {
        snprintf(msg, sizeof msg, "Can't write %s; the file as it was before is kept", path);
        vantry_msg(msg);
        return false;
    }
    write_rep_data();
    return true;
}
