/*
 * The node's picture of the economy: nym, locale, coin and denomination
 * records and the lists that hold them. Portable; windows appear only as
 * opaque handles.
 */
#ifndef NODE_ECONOMY_RECORDS_H
#define NODE_ECONOMY_RECORDS_H

#include <cstddef>
#include <cstdint>

#include "common/llist.h"
#include "common/names.h"

struct pthing;
struct locale_rec;
struct coin_rec;

/* A record's identity: a number never given twice in a run, so that a
   record made at a freed one's address is not taken for it. */
uint64_t record_new_id();

struct nym_rec {
    pthing *thing;         /* first: the desktop object shows it */
    char name[NAME_LEN];
    locale_rec *locale;    /* where the presence is shown, or null */
    void *talk_hwnd;
    void *talk_edit;
    int32_t talk_state[3];
    uint64_t id = record_new_id();
};

struct locale_rec {
    pthing *thing;
    char name[NAME_LEN];
    Llist *coins;          /* coin_rec, lying in the locale */
    Llist *present;        /* nym_rec, presences shown in it */
    int32_t win_x, win_y, win_cx, win_cy;
    int32_t icon_x, icon_y;
    uint64_t id = record_new_id();
};

struct coin_rec {
    pthing *thing;
    locale_rec *locale;    /* second field: null on the desktop */
    char denom[NAME_LEN];
    char issuer[NAME_LEN];
    int32_t serial;
    double amount;
    uint64_t id = record_new_id(); /* a copy keeps it; only listed records count */
    /* A store or fetch of it waits for the server: it is offered nowhere
       else until answered, or the server would hold it in two locales. */
    bool in_flight = false;
};

/* One serial of a coin log: issued (flags bit 0) or spent. */
struct coinlog_entry {
    int32_t serial;
    double amount;
    uint32_t flags;
};

const int COINLOG_ENTRY = 24;   /* bytes on disk */
const int COINLOG_CHUNK = 384;  /* the log grows by 16 entries */

struct denom_rec {
    char name[NAME_LEN];
    char issuer[NAME_LEN];
    int32_t serial;        /* next serial to issue */
    double exrate;
    char file[NAME_LEN];   /* mint file, empty when not ours */
    coinlog_entry *logbuf; /* coin log, null without a mint file */
    int32_t size;          /* bytes the log takes on disk: 24 per entry */
    uint32_t flags;
};

/* The user-interface thread makes, changes and frees these lists and
   their records; null until first made. A list owns its links only: a
   record is freed by whoever takes it off its list (erasing, the close
   sequence). The mint's lock guards denom_list, which the issuer's
   workers read too. */
extern Llist *nym_list;
extern Llist *locale_list;
extern Llist *present_list;
extern Llist *coin_list;
extern Llist *denom_list;
extern nym_rec *current_nym;

/* The directory of the node data file and the mint files. */
extern char node_data_dir[260];
/* A running node holds its data directory by this lock file in it, so
   that no second node starts there (plat_hold_dir); null while not held. */
#define NODE_DIR_LOCK "tesknode.lock"
extern struct plat_dirhold *node_dir_hold;
/* "dir" + separator + name, bounded. */
void data_path(const char *name, char *out, size_t size);

/* Number of records on a list that may not exist yet. */
int list_count(const Llist *l);

/* Lookups over the lists (null when none). */
pthing *find_nym(const char *name, uint32_t mask);
pthing *find_presence(const char *name, const locale_rec *loc);
pthing *find_locale(const char *name);
coin_rec *find_coin(const char *denom, const char *issuer, int32_t serial, double amount, Llist *list);
bool is_issuer(const coin_rec *c);
/* Whether c is a coin the node still holds, on the desktop or in a locale
   (a worker's pointer may outlive the record). */
bool coin_alive(const coin_rec *c);
/* c when it is still the coin of that identity, else null (the coin a
   request, a pick or a chooser's line was made for). */
coin_rec *coin_held(coin_rec *c, uint64_t id);
/* l when it is still the listed locale of that identity, else null. */
locale_rec *locale_held(locale_rec *l, uint64_t id);
/* n when it is still that nym, one of ours or a presence, else null. */
nym_rec *nym_held(nym_rec *n, uint64_t id);
/* A coin as a worker, a pick or a chooser holds it across a wait: the
   record and its identity, checked on every use with coin_held. */
struct coin_ref {
    coin_rec *coin;
    uint64_t id;
};
inline coin_rec *coin_held(const coin_ref &r) { return coin_held(r.coin, r.id); }
/* A locale held the same way. */
struct locale_ref {
    locale_rec *locale;
    uint64_t id;
};
inline locale_rec *locale_held(const locale_ref &r) { return locale_held(r.locale, r.id); }
/* The reference of a record the caller knows to be live (the
   user-interface thread, or a test that made it). */
inline coin_ref ref_of(coin_rec *c) { return {c, c ? c->id : 0}; }
inline locale_ref ref_of(locale_rec *l) { return {l, l ? l->id : 0}; }
/* A new coin_ref for c, owned by the list it is put on. */
coin_ref *new_coin_ref(coin_rec *c);
/* Frees a list of coin_ref and the refs. */
void free_coin_refs(Llist *refs);
/* A coin's four pairs as every message carries them: denomination,
   issuer, serial, amount. */
struct attr_msg;
void attr_add_coin(attr_msg *m, const coin_rec &c);

/* A record changed (lists do it themselves; a change of a field, such as
   a position or a serial, says it here); the journal's keeper takes it.
   Any thread. */
void records_touch();
bool records_take_touch();

/* Appends data to a list, creating the list when missing. */
bool list_put(Llist *&list, void *data);
/* A new list holding data alone (an operation's coins). */
Llist *list_of(void *data);
/* Unlinks data from a list; false when it is not there. */
bool list_take(Llist *list, void *data);

#endif
