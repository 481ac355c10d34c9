/*
 * The node's picture of the economy: nym, locale, coin and denomination
 * records, the lists that hold them, and the argument record of the
 * operations that need the server's agreement. Portable; windows appear
 * only as opaque handles.
 */
#ifndef NODE_ECONOMY_RECORDS_H
#define NODE_ECONOMY_RECORDS_H

#include <cstdint>

#include "common/llist.h"

struct pthing;
struct locale_rec;

const int NAME_LEN = 128; /* every name: 127 characters and the zero */

struct nym_rec {
    pthing *thing;         /* first: the desktop object shows it */
    char name[NAME_LEN];
    locale_rec *locale;    /* where the presence is shown, or null */
    void *talk_hwnd;
    void *talk_edit;
    int32_t talk_state[3];
};

struct locale_rec {
    pthing *thing;
    char name[NAME_LEN];
    Llist *coins;          /* coin_rec, lying in the locale */
    Llist *present;        /* nym_rec, presences shown in it */
    int32_t win_x, win_y, win_cx, win_cy;
    int32_t icon_x, icon_y;
};

struct coin_rec {
    pthing *thing;
    locale_rec *locale;    /* second field: null on the desktop */
    char denom[NAME_LEN];
    char issuer[NAME_LEN];
    int32_t serial;
    double amount;
};

struct denom_rec {
    char name[NAME_LEN];
    char issuer[NAME_LEN];
    int32_t serial;        /* next serial to issue */
    double exrate;
    char file[NAME_LEN];   /* mint file, empty when not ours */
    unsigned char *logbuf; /* coin log, null without a mint file */
    int32_t size;
    uint32_t flags;
};

/* Owned by the user-interface thread; null until first made. */
extern Llist *nym_list;
extern Llist *locale_list;
extern Llist *present_list;
extern Llist *coin_list;
extern Llist *denom_list;
extern nym_rec *current_nym;

const uint32_t OP_QUIET = 0x01, OP_SATISFIED = 0x02;

/* What an operation works on; each running operation has its own copy. */
struct op_request {
    nym_rec *nym_a;
    nym_rec *nym_b;
    locale_rec *locale;
    coin_rec *coin;
    char name[NAME_LEN];
    pthing *thing;
    Llist *coins;
    char error[NAME_LEN];
    int32_t x, y;
    uint32_t flags;
};

/* Number of records on a list that may not exist yet. */
int list_count(const Llist *l);

#endif
