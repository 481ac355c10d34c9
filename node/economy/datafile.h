/*
 * The node data file: a 32-byte header, the 528-byte settings record, then
 * the nyms (168 bytes each), the locales (184) and the desktop coins (304),
 * little-endian. Encoding and decoding are portable; applying a loaded
 * file to the desktop is the shell's.
 */
#ifndef NODE_ECONOMY_DATAFILE_H
#define NODE_ECONOMY_DATAFILE_H

#include <cstdint>
#include <string>
#include <vector>

#include "records.h"
#include "settings.h"

const uint32_t DATA_MAGIC = 0x741805F3u;
const size_t DATA_HEADER = 32, DATA_SETTINGS = 528, DATA_NYM = 168, DATA_LOCALE = 184, DATA_COIN = 304;

struct data_entry {
    char name[NAME_LEN];   /* nym or locale name; a coin's denomination */
    char issuer[NAME_LEN]; /* coins only */
    int32_t serial;
    double amount;
    int32_t x, y;
    uint32_t flags;
};

struct data_file {
    double version;
    node_settings settings;
    std::vector<data_entry> nyms, locales, coins;
    /* Set when the file ended inside a group: its entries before the end
       are kept, and the groups after it are empty. */
    bool short_read;
    /* The group the read stopped in: 0 none, 1 nyms, 2 locales, 3 coins. */
    int failed_group;
};

/* The file's bytes from the lists; the settings record as given (the
   caller has put the current nym and the window into it). */
std::string datafile_encode(const node_settings &s);
/* Null on success, else the error box text; a short read inside the
   entries also fills what came before and returns "datafile read error".
   A file shorter than its counts say is damaged, and an entry read from it
   that this node could not have written (an empty name, a nym that is
   neither ours nor another's) ends the read there: an oversized count must
   not turn the next group's bytes into entries. */
const char *datafile_decode(const std::string &bytes, data_file *out);

/* Writes the data file to path (replaced whole only when complete); the
   error box says what failed. */
bool datafile_write(const char *path, const node_settings &s);

#endif
