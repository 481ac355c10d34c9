/*
 * The mint: denominations, the coin log of every denomination one of the
 * user's own nyms issues, its mint file, and the issuer's check of a coin.
 * Portable; a mint file is changed in place, each change flushed before
 * the next, so the ledger on disk always holds everything reported done.
 */
#ifndef NODE_ECONOMY_MINT_H
#define NODE_ECONOMY_MINT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "records.h"

/* The mint file, little-endian: a header of MINT_HEADER bytes, then the
   coin log, COINLOG_ENTRY bytes a serial from serial 0 on. Names are
   LE_NAME-byte fields; the bytes no field names are zero. */
const int MINT_HEADER = 416;
enum mint_at : int {
    MINT_AT_NAME = 4,
    MINT_AT_ISSUER = 132,
    MINT_AT_SERIAL = 260, /* the next serial to issue */
    MINT_AT_EXRATE = 264,
    MINT_AT_FILE = 272,
    MINT_AT_SIZE = 404,   /* the coin log's bytes */
    MINT_AT_FLAGS = 408,
};
/* Within a coin log entry. */
enum coinlog_at : int {
    COINLOG_AT_SERIAL = 0,
    COINLOG_AT_AMOUNT = 8,
    COINLOG_AT_FLAGS = 16, /* bit 0: issued and not spent */
};
/* Where the entry of a serial starts in the file. */
inline uint64_t mint_entry_at(int32_t serial) {
    return MINT_HEADER + static_cast<uint64_t>(serial) * COINLOG_ENTRY;
}

/* "<name>_<issuer>" without the 32 removed characters, then ".mnt"; false
   when that does not fit the record's 127 characters. */
bool mint_file_name(const char *name, const char *issuer, char *out, size_t size);

/* The file's bytes: the 416-byte header and the coin log. */
std::string mint_encode(const denom_rec *d);
/* A record from a file's bytes (file: its name, kept as the record's own),
   or null with the log line saying why. */
denom_rec *mint_decode(const std::string &bytes, const char *file, std::string *why);

denom_rec *find_denom(const char *name, const char *issuer);
/* Design's: finds or creates a denomination, an own one (its issuer one
   of ours) with its mint file, read when it exists, else written new; a
   denomination the node held only coins of becomes its own here. Null
   when an own denomination cannot have a sound mint file. */
denom_rec *get_denom(const char *issuer, const char *name, double exrate);
/* A denomination of coins learned from the network: found, or made
   without a ledger, whoever its issuer names. Only Design makes an own
   denomination: a peer that names one of our nyms writes no file. */
denom_rec *held_denom(const char *issuer, const char *name);
/* The own denomination with its ledger, or null. */
denom_rec *own_denom(const char *name, const char *issuer);
void forget_denom(denom_rec *d);
/* New name, issuer and rate for d, under the lock the issuer's workers
   read it with; its serial and mint file stay. */
void change_denom(denom_rec *d, const char *name, const char *issuer, double exrate);
coinlog_entry *lookup_coin(denom_rec *d, int32_t serial);
/* Each change of a ledger is on disk when it returns true; on false (the
   file could be written neither in place nor whole, with its box) the
   memory is as before, so memory and file agree. */
bool issue_coin(const coin_rec *c);
bool spend_coin(const coin_rec *c);
bool save_coinlog(denom_rec *d);
denom_rec *load_coin_log(const char *name);
void load_mint_files();
/* The issuer's answer: null for a valid coin, else the error word. */
const char *check_coin(const char *name, const char *issuer, const char *serial_text, const char *amount_text);
/* Erase's spend: c's serial is spent only when the ledger holds it valid
   at c's own amount (check_coin's rule), so erasing a forged copy (the
   right serial, another amount) leaves the genuine coin valid; any other
   coin leaves the ledger as it is. False only when the spend could not
   be written (the serial then stays valid). */
bool spend_if_genuine(const coin_rec *c);
void free_all_denoms();
void denom_free(denom_rec *d);

/* Takes the next serial of d for a new coin and records it as issued:
   the steps minting takes per coin after the coin's record exists. On
   false the serial is not taken. */
bool mint_issue_next(denom_rec *d, coin_rec *c);
/* A reissue: c's serial spent and a new one issued with its amount, both
   on disk before c takes the new serial (true); on false c keeps its
   serial, which stays valid, and no new serial is handed out. */
bool mint_reissue(denom_rec *d, coin_rec *c);

#endif
