/* The node data file's bytes; portable. */
#include "datafile.h"
#include "common/lebytes.h"

#include <cstdio>
#include <cstring>

#include "common/platform.h"
#include "node/seam.h"

#include "pthing.h"

namespace {

// The fixed layout of the settings record: a name at 0, four 32-bit numbers from 128 to 143, then
// three 128-byte names at 144, 272 and 400, ending at 528, which is DATA_SETTINGS. The buffer must
// already have that room after `at`.
void put_settings(std::string &b, size_t at, const node_settings &s) {
    le_put_name(b, at, s.current);
    le_put32(b, at + 128, static_cast<uint32_t>(s.left));
    le_put32(b, at + 132, static_cast<uint32_t>(s.top));
    le_put32(b, at + 136, static_cast<uint32_t>(s.width));
    le_put32(b, at + 140, static_cast<uint32_t>(s.height));
    le_put_name(b, at + 144, s.host);
    le_put_name(b, at + 272, s.rep_server);
    le_put_name(b, at + 400, s.spool_dir);
}

// The mirror of put_settings: an offset changed in one must change in the other, or older files
// read wrongly. Nothing here checks the length, so the caller first makes sure the whole record is
// there.
void get_settings(const std::string &b, size_t at, node_settings *s) {
    le_get_name(b, at, s->current);
    s->left = static_cast<int32_t>(le_get32(b, at + 128));
    s->top = static_cast<int32_t>(le_get32(b, at + 132));
    s->width = static_cast<int32_t>(le_get32(b, at + 136));
    s->height = static_cast<int32_t>(le_get32(b, at + 140));
    le_get_name(b, at + 144, s->host);
    le_get_name(b, at + 272, s->rep_server);
    le_get_name(b, at + 400, s->spool_dir);
}

} // namespace

// The size is fixed from the list counts before anything is written, so the lists must not change
// during the call. Two nyms, one locale and one coin give 32 + 528 + 336 + 184 + 304 = 1384 bytes.
std::string datafile_encode(const node_settings &s) {
    int nn = list_count(nym_list), nl = list_count(locale_list), nc = list_count(coin_list);
    // Zero fill matters: fields that no put below touches, such as the position of an entry
    // without a thing, go to disk as zeros.
    std::string b(DATA_HEADER + DATA_SETTINGS + nn * DATA_NYM + nl * DATA_LOCALE + nc * DATA_COIN, '\0');
    le_put32(b, 0, DATA_MAGIC);
    le_put64(b, 8, 1.0);
    le_put32(b, 16, static_cast<uint32_t>(nn));
    le_put32(b, 20, static_cast<uint32_t>(nl));
    le_put32(b, 24, static_cast<uint32_t>(nc));
    put_settings(b, DATA_HEADER, s);
    size_t at = DATA_HEADER + DATA_SETTINGS;
    llist_each(nym_list, [&](void *d) {
        const nym_rec *n = static_cast<const nym_rec *>(d);
        le_put_name(b, at + 4, n->name);
        if (n->thing) {
            le_put32(b, at + 156, static_cast<uint32_t>(n->thing->x));
            le_put32(b, at + 160, static_cast<uint32_t>(n->thing->y));
            le_put32(b, at + 164, n->thing->flags);
        }
        at += DATA_NYM;
    });
    llist_each(locale_list, [&](void *d) {
        const locale_rec *l = static_cast<const locale_rec *>(d);
        le_put_name(b, at + 4, l->name);
        if (l->thing) {
            // While a locale's thing carries PT_PRESENT its own x and y are not the ones to keep,
            // so the icon position is stored instead. The flag itself is masked out, so a file
            // written here never loads a locale as present.
            bool entered = l->thing->flags & PT_PRESENT;
            le_put32(b, at + 172, static_cast<uint32_t>(entered ? l->icon_x : l->thing->x));
            le_put32(b, at + 176, static_cast<uint32_t>(entered ? l->icon_y : l->thing->y));
            le_put32(b, at + 180, l->thing->flags & ~PT_PRESENT);
        }
        at += DATA_LOCALE;
    });
    llist_each(coin_list, [&](void *d) {
        const coin_rec *c = static_cast<const coin_rec *>(d);
        le_put_name(b, at + 12, c->denom);
        le_put_name(b, at + 140, c->issuer);
        le_put32(b, at + 268, static_cast<uint32_t>(c->serial));
        le_put64(b, at + 272, c->amount);
        if (c->thing) {
            le_put32(b, at + 288, static_cast<uint32_t>(c->thing->x));
            le_put32(b, at + 292, static_cast<uint32_t>(c->thing->y));
        }
        at += DATA_COIN;
    });
    return b;
}

/* Reads `count` entries of `size` bytes each; false at a short read or,
   in a damaged file, at an entry `plausible` refuses. */
template <typename F, typename P>
static bool read_group(const std::string &b, size_t *at, int32_t count, size_t size, std::vector<data_entry> &out,
                       F fill, bool damaged, P plausible) {
    // The count comes from the file and is not relied on for memory: nothing is reserved from it,
    // and the loop ends at the first entry the remaining bytes cannot hold.
    for (int32_t i = 0; i < count; i++) {
        // *at never passes the end of b, so this subtraction cannot wrap.
        if (b.size() - *at < size) return false;
        data_entry e = {};
        fill(*at, e);
        // Say the header counts 3 nyms but the file holds 2 and then a locale. The third read
        // takes the locale's first 168 bytes: its name looks like a nym's, but bytes 164 to 167
        // were left zero by the encoder, so the flags are 0 and the entry is refused.
        if (damaged && !plausible(e)) return false;
        out.push_back(e);
        *at += size;
    }
    return true;
}

/* Whether the file holds every entry its header counts. */
static bool sized_as_counted(size_t size, int32_t nn, int32_t nl, int32_t nc) {
    // Counted in 64 bits because a count near 2^31 times 304 does not fit in 32.
    uint64_t need = DATA_HEADER + DATA_SETTINGS + static_cast<uint64_t>(nn) * DATA_NYM +
                    static_cast<uint64_t>(nl) * DATA_LOCALE + static_cast<uint64_t>(nc) * DATA_COIN;
    // Extra bytes after the last entry are accepted.
    return size >= need;
}

// Errors up to the settings leave the groups empty. An error inside the entries still returns
// text, but *out then holds usable settings and entries, which short_read tells the caller.
const char *datafile_decode(const std::string &b, data_file *out) {
    *out = data_file();
    if (b.size() < DATA_HEADER) return "can't read datafile header";
    if (le_get32(b, 0) != DATA_MAGIC) return "bad data file header";
    out->version = le_get64(b, 8);
    // Written as a negated comparison so that a NaN version is refused too.
    if (!(out->version >= 1.0)) return "data file version too old";
    int32_t nn = static_cast<int32_t>(le_get32(b, 16)), nl = static_cast<int32_t>(le_get32(b, 20)),
            nc = static_cast<int32_t>(le_get32(b, 24));
    // A count with its top bit set reads as negative. It must go before sized_as_counted, where
    // the cast to 64 bits would make it enormous.
    if (nn < 0 || nl < 0 || nc < 0) return "bad data file header";
    if (b.size() < DATA_HEADER + DATA_SETTINGS) return "can't read datafile settings";
    get_settings(b, DATA_HEADER, &out->settings);
    size_t at = DATA_HEADER + DATA_SETTINGS;
    // Settled once for the whole file, before any group is read, so a missing coin at the end
    // makes the nyms and locales subject to the plausibility tests as well.
    bool damaged = !sized_as_counted(b.size(), nn, nl, nc);
    auto nym = [&](size_t p, data_entry &e) {
        le_get_name(b, p + 4, e.name);
        e.x = static_cast<int32_t>(le_get32(b, p + 156));
        e.y = static_cast<int32_t>(le_get32(b, p + 160));
        e.flags = le_get32(b, p + 164);
    };
    auto loc = [&](size_t p, data_entry &e) {
        le_get_name(b, p + 4, e.name);
        e.x = static_cast<int32_t>(le_get32(b, p + 172));
        e.y = static_cast<int32_t>(le_get32(b, p + 176));
        e.flags = le_get32(b, p + 180);
    };
    auto coin = [&](size_t p, data_entry &e) {
        le_get_name(b, p + 12, e.name);
        le_get_name(b, p + 140, e.issuer);
        e.serial = static_cast<int32_t>(le_get32(b, p + 268));
        e.amount = le_get64(b, p + 272);
        e.x = static_cast<int32_t>(le_get32(b, p + 288));
        e.y = static_cast<int32_t>(le_get32(b, p + 292));
        e.flags = le_get32(b, p + 296);
    };
    /* Every nym this node keeps is its own or another's. */
    auto nym_ok = [](const data_entry &e) { return e.name[0] && (e.flags & (PT_MINE | PT_OTHER)); };
    auto loc_ok = [](const data_entry &e) { return e.name[0] != '\0'; };
    auto coin_ok = [](const data_entry &e) { return e.name[0] && e.issuer[0]; };
    // `at` runs on from one group into the next, so the order here must be the order
    // datafile_encode writes. The first failure ends the chain and leaves the later groups empty.
    if (!read_group(b, &at, nn, DATA_NYM, out->nyms, nym, damaged, nym_ok)) out->failed_group = 1;
    else if (!read_group(b, &at, nl, DATA_LOCALE, out->locales, loc, damaged, loc_ok)) out->failed_group = 2;
    else if (!read_group(b, &at, nc, DATA_COIN, out->coins, coin, damaged, coin_ok)) out->failed_group = 3;
    if (out->failed_group) {
        out->short_read = true;
        return "datafile read error";
    }
    return nullptr;
}

/* Each step says what failed; the file as it was stays whole. */
bool datafile_write(const char *path, const node_settings &s) {
    // The whole file is built in memory before the path is touched.
    std::string b = datafile_encode(s);
    // The pieces point into b, which has to outlive the write. The split serves only to give the
    // header and the rest their own failure texts.
    const plat_piece pieces[] = {
        {b.data(), DATA_HEADER, "can't write datafile header"},
        {b.data() + DATA_HEADER, b.size() - DATA_HEADER,
         "can't write the settings and entries of data file %s; the file as it was is kept"},
    };
    return plat_write_said(path, pieces, 2, "Can't open data file %s",
                           "can't store data file %s on the disk; the file as it was is kept", error_box);
}
