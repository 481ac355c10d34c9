/*
 * vantry's data in memory: the report list in time order, the nym
 * statistics in name order, the program-wide counters, the server nym and
 * the nym tree. One instance, vdb, lives for the whole run; the data-entry
 * window reads it through these names.
 */
#ifndef VANTRY_VDB_H
#define VANTRY_VDB_H

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/llist.h"
#include "common/repdata.h"
#include "nymhash.h"
#include "report.h"
#include "common/slab.h"

/* The nym statistics record. In the statistics file it is a rep_data
   record with reserved fields (common/repdata.h, encode_stats); in memory
   the reserved fields give way to the references that payments hold and
   the record's link. The name is held once: the nym tree, which must
   keep every name anyway, reads it in the record, whose cell it holds (a
   lookup finds name and figures in two aligned lines). While a load runs
   the tree has not yet taken the cell over; it does when the load ends. */
struct alignas(64) nym_stats {
    char name[REP_NAME_SIZE];
    int32_t RCVOK, RCVNG, SNDOK, SNDNG;
    double VALOK, VALNG;
    int32_t refcount;
    int32_t payrefs; /* counted payments sent by this nym */
    double Bal;
    Llink *link;     /* its link in stat_list */
};

/* The nym tree with shared paths: a node stands for the characters from
   its parent's depth to its own, and exists only where a name ends or
   paths part, so a long name costs one node, not one per character.
   Nodes sit in one table and are named by their index; 0 is the root and
   means "none" in the links. A node's characters are read from rep, a
   name in its subtree (its own name when it holds one). */
struct nymtree_node {
    const char *rep;
    uint32_t parent;
    uint32_t first_child;  /* children chained through next_sibling */
    uint32_t next_sibling; /* also the free-node chain */
    uint16_t children;
    uint8_t depth;         /* characters from the root to here */
    char ch;               /* the first character of this node's part */
};

/* Beside the table: (parent, first character) -> child, so a wide node's
   children are found without walking them; one word holds the parent's
   index, the character and the child's index (28, 8 and 28 bits: the
   table stops at 2^28 nodes, far more than memory holds names for). */
const uint32_t NYMTREE_MAX_NODES = 1u << 28;
struct nymtree_slot {
    uint64_t word; /* (parent << 8 | character) << 28 | child; 0: empty */
};

struct nymtree {
    /* Nym records, whose names the tree reads; names of more than 63
       characters (none a nym has) come from the heap. */
    slab_pool name_cells;
    std::vector<nymtree_node> nodes;
    uint32_t free_head; /* 0: none free */
    size_t live;        /* nodes in use, the root included */
    std::vector<nymtree_slot> slots;
    size_t used;
    bool unindexed; /* names being added in order: the index is made after */
};

/* A report as the report list holds it: the record of report.h less its
   two 64-character names, which are held once, in the nym records its
   references lead to (every counted report names two nyms, and the
   statistics keep their names anyway). 48 bytes instead of 176: a load
   of a million reports fills a third of the pages, and on a machine that
   grants no huge pages each page filled first is what a load costs. */
struct stored_report {
    plat_time time;
    double value;
    nym_stats *witness_nym;
    nym_stats *subject_nym;
    int32_t currency;
    int32_t outcome; /* 1 OK, 0 NG */
};

/* The order key of a report's time: year .. millisecond, as unsigned. */
struct time_key {
    uint64_t hi, lo;
    bool operator<(const time_key &o) const { return hi < o.hi || (hi == o.hi && lo < o.lo); }
    bool operator==(const time_key &o) const { return hi == o.hi && lo == o.lo; }
};

struct vdb_state {
    Llist *reports;   /* report records in time order */
    Llist *stat_list; /* nym_stats in ascending name bytes */
    int NYMS, REPORTS, GOOD, BAD, THIS, payments;
    double TVALUE;
    nym_stats *server_nym;
    nymtree tree;
    slab_pool report_cells;

    /* Beside the lists, so that nothing walks them per record: a hash for
       lookups, and the records of stat_list in its order, for where a new
       name goes (8 bytes a nym). */
    nymhash nym_hash;
    std::vector<nym_stats *> nym_order;
    /* While a file loads, new nyms go to the end of stat_list, after the
       nym_order.size() links in order; their place in the order (and in
       the nym tree) is found once, when the load ends. */
    bool stats_unordered;
    /* For each distinct time, the first report link with it; built the
       first time a report arrives out of order, kept while the list is in
       order (an Add with an earlier local time ends that). */
    std::map<time_key, Llink *> time_index;
    bool time_index_built;
    bool in_order;
};

extern vdb_state vdb;

const char SERVER_NYM[] = "Vantry";
const char DB_FILE[] = "Reputations.txt";
const char STATS_FILE[] = "rep_data";
const char PAGE_FILE[] = "Reputations.html";

/* Start-up: empty lists, zero counters, the tree root. */
void vdb_init();
/* Frees everything (the end of the program, and between tests). */
void vdb_shutdown();

/* Stored reports are allocated and freed through these. */
stored_report *stored_alloc();
void stored_free(stored_report *r);
/* A new nym's record, in a cell with its name; null when out of memory.
   nym_stats_free lets go of it: the cell stays the tree's while the tree
   holds the name. */
nym_stats *nym_stats_alloc(const char *name, size_t n);
void nym_stats_free(nym_stats *n);

/* Ordering and the store. */
int compare_time(const report *a, const report *b);
bool same_report(const report *a, const report *b);
time_key report_key(const report *r);
time_key stored_key(const stored_report *r);
/* The stored report of a link of the report list. */
stored_report *stored_at(const Llink *k);
/* The whole record of a stored report, its names read from its nyms. */
void report_of(const stored_report *s, report *out);
/* Places a record read from a file (counting it, the list keeping a
   stored copy); false when it was a duplicate and was dropped, or when
   there was no memory for it. */
bool insert_report(report *r);
/* Add: appends a copy at the end, counts it, returns its link. */
Llink *append_report(const report *r);
/* The form moved steps records on (back when negative): THIS, the shown
   record's place, follows, within 0 and REPORTS. */
void step_this(int steps);
/* Update: the record at the link takes the edited content (its time,
   names, value, currency and outcome) and is recounted. */
void update_report(Llink *k, const report *edit);
/* Delete: uncounts, unlinks and frees; returns the following link. */
Llink *delete_report(Llink *link);
bool load_database(const char *path, bool quiet);
/* The same, for a file's bytes already in memory (path names it in messages). */
bool load_database_text(const char *path, const char *data, size_t size, bool quiet);
/* Start-up and Reload read the database through this: a load that stops
   at a faulty line keeps the file as it was under another name, so no
   later save can lose its unread records. */
bool load_main_database();
void reload_database();
bool save_database(const char *path);

/* Statistics. */
nym_stats *get_nym_stats(const char *name);
/* False, counting nothing, when there was no memory for a nym. */
bool count_report(report *r);
/* The same for a stored report whose nyms are already looked up. */
void count_stored(stored_report *r);
void uncount_report(stored_report *r);
void recount_report(const report *old_content, report *r);
void release_nym(nym_stats *n);
char *clean_nym_name(char *text);
/* Puts the nyms a load appended unordered in their place in stat_list
   and nym_order, and their names in the nym tree. */
void order_stats();
/* The nym statistics record of that name, or null (nothing is made). */
nym_stats *find_nym_stats(const char *name);
bool is_payment(const report *r);

/* The nym tree. */
void nymtree_add(const char *name);
/* A cell of the tree's name store, uninitialised, for a nym's record
   (whose name the tree then takes over with nymtree_adopt); null when
   out of memory. */
char *nymtree_cell();
void nymtree_cell_free(char *cell);
/* Adds the name held in the cell, which the tree then owns; an equal name
   it held already gives way to it (its cell is freed: no live nym can be
   using one). Returns the cell, or null when the name could not be
   added: the caller keeps the cell then. */
const char *nymtree_adopt(char *cell);
void nymtree_delete(const char *name);
/* An empty tree (the root alone); nymtree_free gives everything back. */
void nymtree_init();
void nymtree_free();
/* Makes room for this many names to come (a load adds them together). */
void nymtree_reserve(size_t names);
/* A tree that holds no name yet can take names in ascending byte order,
   each placed after the one before: nymtree_sorted_begin, then
   nymtree_adopt_after for each, then nymtree_sorted_end, which indexes them
   all at once. Nothing else may use the tree in between. */
bool nymtree_is_empty();
struct nymtree_run {
    uint32_t last = 0;              /* the node of the name before */
    const char *last_name = nullptr;
};
void nymtree_sorted_begin(nymtree_run &run);
const char *nymtree_adopt_after(nymtree_run &run, char *cell);
void nymtree_sorted_end(nymtree_run &run);
/* The completion, or null. */
const char *nymtree_complete(const char *typed);

/* Publishing. */
void encode_stats(const nym_stats *n, unsigned char out[REPDATA_RECORD]);
bool write_rep_data();
bool publish_html(const char *path);

#endif
