/* The node's journal: its records and their replay over a data file;
   portable. */
#include "journal.h"

#include <algorithm>
#include <cstring>

#include "common/lebytes.h"
#include "datafile.h"

namespace {

// Eight characters with no terminating zero, so it is used with sizeof and memcmp, not as a C
// string.
const char MAGIC[8] = {'T', 'E', 'S', 'K', 'J', 'R', 'N', '1'};
/* A record larger than any the node writes is damage, not a record. */
const uint32_t RECORD_MOST = 4096;
// Both tables are indexed by journal_group and must keep its order, which is also the order of the
// groups in the data file.
const size_t GROUP_SIZE[JOURNAL_GROUPS] = {DATA_NYM, DATA_LOCALE, DATA_COIN};
const char GROUP_MARK[JOURNAL_GROUPS] = {'N', 'L', 'C'};
// A command is stored as its index here, so reordering these would change the meaning of journals
// already on disk.
const char CMDS[][14] = {"add_msg", "remove_msg", "reissue_rqst"};
// The mark, the id, the request's number, the command's index, three names, the serial and the
// amount, in that order.
const size_t FLIGHT_BYTES = 1 + 8 + 4 + 1 + 3 * LE_NAME + 4 + 8;

// The common reflected CRC-32, one bit at a time. `0u - (c & 1u)` is all ones when the low bit is
// set and zero otherwise, so the polynomial is mixed in without a branch.
uint32_t crc32_of(const std::string &b) {
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char ch : b) {
        c ^= ch;
        for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// Ids are integers and need their own pair, since le_put64 and le_get64 carry doubles.
void put_u64(std::string &b, size_t at, uint64_t v) {
    for (int i = 0; i < 8; i++) b[at + i] = static_cast<char>(v >> (8 * i));
}

uint64_t get_u64(const std::string &b, size_t at) {
    uint64_t v = 0;
    for (int i = 0; i < 8; i++) v |= static_cast<uint64_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
    return v;
}

// Four bytes of length, four of check, then the payload. Neither number covers the eight bytes
// themselves: a 9-byte payload makes a 17-byte record with length 9.
std::string record(const std::string &payload) {
    std::string r(8, '\0');
    le_put32(r, 0, static_cast<uint32_t>(payload.size()));
    le_put32(r, 4, crc32_of(payload));
    return r + payload;
}

std::string name_of(const std::string &b, size_t at) {
    char n[LE_NAME];
    le_get_name(b, at, n);
    return n;
}

int group_of(char mark) {
    for (int g = 0; g < JOURNAL_GROUPS; g++)
        if (GROUP_MARK[g] == mark) return g;
    return -1;
}

/* One entry's change; false when the payload is not one. */
bool replay_entry(const std::string &p, journal_image *img) {
    if (p.size() < 2) return false;
    int g = group_of(p[1]);
    // The length must match exactly: 170 bytes for a nym, 186 for a locale, 306 for a coin.
    if (g < 0 || p.size() != 2 + GROUP_SIZE[g]) return false;
    std::string entry = p.substr(2);
    std::vector<std::string> &list = img->groups[g];
    if (p[0] == '+') {
        /* Already there: the data file was folded after this record. */
        if (std::find(list.begin(), list.end(), entry) == list.end()) list.push_back(entry);
        return true;
    }
    // Taking away an entry that is not there still succeeds, because the data file may already
    // have been folded without it.
    auto it = std::find(list.begin(), list.end(), entry);
    if (it != list.end()) list.erase(it);
    return true;
}

// The flight is added only after every check has passed, so a refused record leaves *open as it
// was.
bool replay_flight(const std::string &p, std::vector<journal_flight> *open) {
    if (p.size() != FLIGHT_BYTES) return false;
    journal_flight f;
    f.id = get_u64(p, 1);
    f.seq = static_cast<int32_t>(le_get32(p, 9));
    unsigned cmd = static_cast<unsigned char>(p[13]);
    if (cmd >= sizeof CMDS / sizeof CMDS[0]) return false;
    f.cmd = CMDS[cmd];
    f.locale = name_of(p, 14);
    f.denom = name_of(p, 14 + LE_NAME);
    f.issuer = name_of(p, 14 + 2 * LE_NAME);
    f.serial = static_cast<int32_t>(le_get32(p, 14 + 3 * LE_NAME));
    f.amount = le_get64(p, 18 + 3 * LE_NAME);
    open->push_back(f);
    return true;
}

// An id that is not open is no error; the record then simply removes nothing.
bool replay_closed(const std::string &p, std::vector<journal_flight> *open) {
    if (p.size() != 9) return false;
    uint64_t id = get_u64(p, 1);
    open->erase(std::remove_if(open->begin(), open->end(), [id](const journal_flight &f) { return f.id == id; }),
                open->end());
    return true;
}

// The first byte picks the kind, and case counts: 'F' opens a request, 'f' closes one.
bool replay_one(const std::string &p, journal_image *img, std::vector<journal_flight> *open) {
    if (p.empty()) return false;
    switch (p[0]) {
    case 'S':
        if (p.size() != 1 + DATA_SETTINGS) return false;
        img->settings = p.substr(1);
        return true;
    case '+':
    case '-': return replay_entry(p, img);
    case 'F': return replay_flight(p, open);
    case 'f': return replay_closed(p, open);
    default: return false;
    }
}

} // namespace

std::string journal_header() { return std::string(MAGIC, sizeof MAGIC); }

// The bytes must be exactly DATA_SETTINGS long. Replay refuses any other length and stops there,
// losing the records behind it too.
std::string journal_settings(const std::string &settings_bytes) { return record("S" + settings_bytes); }

// Removal finds an entry by comparing all its bytes, so '-' must be given the same bytes the entry
// was added or stored with, position and flags included.
std::string journal_entry(bool added, journal_group g, const std::string &entry_bytes) {
    return record(std::string(1, added ? '+' : '-') + GROUP_MARK[g] + entry_bytes);
}

std::string journal_flight_open(const journal_flight &f) {
    std::string p(FLIGHT_BYTES, '\0');
    p[0] = 'F';
    put_u64(p, 1, f.id);
    le_put32(p, 9, static_cast<uint32_t>(f.seq));
    unsigned cmd = 0;
    while (cmd < 2 && f.cmd != CMDS[cmd]) cmd++;
    p[13] = static_cast<char>(cmd);
    le_put_name(p, 14, f.locale.c_str());
    le_put_name(p, 14 + LE_NAME, f.denom.c_str());
    le_put_name(p, 14 + 2 * LE_NAME, f.issuer.c_str());
    le_put32(p, 14 + 3 * LE_NAME, static_cast<uint32_t>(f.serial));
    le_put64(p, 18 + 3 * LE_NAME, f.amount);
    return record(p);
}

std::string journal_flight_closed(uint64_t id) {
    std::string p(9, '\0');
    p[0] = 'f';
    put_u64(p, 1, id);
    return record(p);
}

// Stricter than datafile_decode, which keeps what it could read: one missing entry makes this
// false, and *out may then be partly filled.
bool journal_split(const std::string &b, journal_image *out) {
    *out = journal_image();
    if (b.size() < DATA_HEADER + DATA_SETTINGS || le_get32(b, 0) != DATA_MAGIC) return false;
    out->settings = b.substr(DATA_HEADER, DATA_SETTINGS);
    size_t at = DATA_HEADER + DATA_SETTINGS;
    for (int g = 0; g < JOURNAL_GROUPS; g++) {
        uint32_t n = le_get32(b, 16 + 4 * g);
        for (uint32_t i = 0; i < n; i++) {
            // `at` never exceeds the size, so the subtraction cannot wrap, and an oversized count
            // ends here.
            if (b.size() - at < GROUP_SIZE[g]) return false;
            out->groups[g].push_back(b.substr(at, GROUP_SIZE[g]));
            at += GROUP_SIZE[g];
        }
    }
    return true;
}

journal_image journal_empty_image() {
    journal_image img;
    img.settings.assign(DATA_SETTINGS, '\0');
    return img;
}

// The counts come from the groups themselves, so header and entries always agree.
std::string journal_join(const journal_image &img) {
    std::string b(DATA_HEADER, '\0');
    le_put32(b, 0, DATA_MAGIC);
    le_put64(b, 8, 1.0);
    for (int g = 0; g < JOURNAL_GROUPS; g++) le_put32(b, 16 + 4 * g, static_cast<uint32_t>(img.groups[g].size()));
    b += img.settings;
    // Pads or cuts the settings so that the first entry starts at byte 560 whatever length the
    // image held.
    b.resize(DATA_HEADER + DATA_SETTINGS, '\0');
    for (const auto &group : img.groups)
        for (const std::string &e : group) b += e;
    return b;
}

// Records are applied as they are read, so when a bad one stops the loop, img and *open keep the
// effect of those before it and the result is still true. Requests already in *open are not
// cleared.
bool journal_replay(const std::string &j, journal_image *img, std::vector<journal_flight> *open, size_t *used) {
    *used = 0;
    if (j.size() < sizeof MAGIC || memcmp(j.data(), MAGIC, sizeof MAGIC) != 0) return false;
    size_t at = sizeof MAGIC;
    while (j.size() - at >= 8) {
        uint32_t len = le_get32(j, at), check = le_get32(j, at + 4);
        // A tail of zero bytes gives length 0 and check 0, and the CRC of nothing is also 0, so
        // length 0 has to be refused outright.
        if (len == 0 || len > RECORD_MOST || j.size() - at - 8 < len) break;
        std::string p = j.substr(at + 8, len);
        if (crc32_of(p) != check) break;
        if (!replay_one(p, img, open)) break; /* a record that changes nothing before it is refused */
        // Advances only past an applied record: the header and one 'f' record give 8 + 17 = 25 for
        // *used.
        at += 8 + len;
    }
    *used = at;
    return true;
}
