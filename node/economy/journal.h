/*
 * The node's journal, "tesk_data.journal" beside the data file: every
 * change of what the data file holds (the settings record, a nym, a
 * locale, a desktop coin added or taken away) and every coin request sent
 * and not yet settled, appended and flushed as it happens. The data file
 * stays the fold of it, rewritten every 30 seconds and at close, after
 * which the journal starts again holding only the requests still open.
 *
 * A record is its length, a check of its bytes and the bytes; a record
 * cut short by a crash, or one whose check fails, ends the journal there.
 * Replaying a journal over the data file it was started beside, or over
 * one written after some of its records (a crash between the data file's
 * fold and the journal's new start), gives the same entries: an entry is
 * added or taken away by its bytes. Portable; bytes in, bytes out.
 */
#ifndef NODE_ECONOMY_JOURNAL_H
#define NODE_ECONOMY_JOURNAL_H

#include <cstdint>
#include <string>
#include <vector>

/* The journal's name beside the data file. */
#define JOURNAL_FILE "tesk_data.journal"

/* A coin request sent and not settled: what settling it needs. */
struct journal_flight {
    uint64_t id;          /* never given twice: the record's own name */
    int32_t seq;          /* the request's number, which its answer carries */
    std::string cmd;      /* "add_msg", "remove_msg" or "reissue_rqst" */
    std::string locale;   /* the locale of a store or fetch */
    std::string denom, issuer;
    int32_t serial;
    double amount;
};

/* The groups of entries, as the data file orders them. */
enum journal_group { JOURNAL_NYM, JOURNAL_LOCALE, JOURNAL_COIN, JOURNAL_GROUPS };

/* The journal's first bytes. */
std::string journal_header();
/* One record each. */
std::string journal_settings(const std::string &settings_bytes);
std::string journal_entry(bool added, journal_group g, const std::string &entry_bytes);
std::string journal_flight_open(const journal_flight &f);
std::string journal_flight_closed(uint64_t id);

/* A data file split into its settings and its entries (each entry's bytes
   as the file holds them); false when the bytes are not a whole data file. */
struct journal_image {
    std::string settings;
    std::vector<std::string> groups[JOURNAL_GROUPS];
};
bool journal_split(const std::string &datafile, journal_image *out);
/* An image with no entries and empty settings (no data file yet). */
journal_image journal_empty_image();
/* The data file's bytes of an image. */
std::string journal_join(const journal_image &img);

/* Replays journal over img: img changed, the requests still open in
   *open. The count of bytes that read as whole records (the header
   included) in *used: a torn tail is not replayed. False when the journal
   is not one (a wrong header): nothing is replayed. */
bool journal_replay(const std::string &journal, journal_image *img, std::vector<journal_flight> *open, size_t *used);

#endif
