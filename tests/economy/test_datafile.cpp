/*
 * The node data file: its bytes by offset, the reader's refusals and cuts,
 * and saves that fail or stop at every write.
 */
#include "efix.h"
#include "node/economy/datafile.h"
#include "node/economy/settings.h"

namespace {

// The vectors own the locale and coin records, and locale_list and coin_list only link to them.
// datafile_encode takes nothing but the settings, so the entries it writes come from such shared
// lists. Nyms are made by the base class and are not freed here.
class DataFile : public Economy {
protected:
    std::vector<locale_rec *> locs;
    std::vector<coin_rec *> coins;
    // The records are still linked in locale_list and coin_list when they are deleted, so the base
    // class's clean-up must not follow those links into them.
    void TearDown() override {
        for (locale_rec *l : locs) delete l;
        for (coin_rec *c : coins) delete c;
        Economy::TearDown();
    }
    // Creation order is entry order in the file: the tests find the second locale made as
    // f.locales[1] and at the second locale offset.
    locale_rec *locale(const char *name, int x, int y, uint32_t flags = 0) {
        locale_rec *l = new locale_rec();
        snprintf(l->name, NAME_LEN, "%s", name);
        l->thing = pthing_new(nullptr, PT_LOCALE);
        l->thing->x = x;
        l->thing->y = y;
        l->thing->flags = flags;
        list_put(locale_list, l);
        locs.push_back(l);
        return l;
    }
    coin_rec *coin(const char *denom, int32_t serial, double amount, int x, int y) {
        coin_rec *c = new coin_rec();
        snprintf(c->denom, NAME_LEN, "%s", denom);
        snprintf(c->issuer, NAME_LEN, "Ann");
        c->serial = serial;
        c->amount = amount;
        c->thing = pthing_new(nullptr, PT_COIN);
        c->thing->x = x;
        c->thing->y = y;
        list_put(coin_list, c);
        coins.push_back(c);
        return c;
    }
    // The negative left shows that the sign survives: the test reads offset 160 as unsigned and
    // casts it back to -50.
    node_settings sample() {
        node_settings s = {};
        snprintf(s.current, NAME_LEN, "J. Doe");
        s.left = -50;
        s.top = 7;
        s.width = 100;
        s.height = 20000;
        snprintf(s.host, NAME_LEN, "vorn.example");
        snprintf(s.rep_server, NAME_LEN, "Rep");
        snprintf(s.spool_dir, NAME_LEN, "C:\\spool");
        return s;
    }
    // The offsets and counts in the tests below rest on this exact content and order: two nyms,
    // three locales, one coin. Adding or moving an entry shifts everything behind it.
    void fill() {
        nym_rec *me = nym("J. Doe", PT_MINE | PT_CURRENT);
        me->thing->x = 11;
        me->thing->y = 12;
        nym("Eve", PT_OTHER);
        locale("Home", 100, 200);
        locale_rec *market = locale("Market", 900, 800, PT_PRESENT); /* entered: its icon's place is kept */
        market->icon_x = 300;
        market->icon_y = 400;
        locale("Shop", 5, 6);
        coin("Gold", 7, 2.5, 40, 50);
    }
};

TEST_F(DataFile, TwoNymsThreeLocalesOneCoinByOffset) {
    fill();
    std::string b = datafile_encode(sample());
    // 560 bytes of header and settings, two nyms of 168, three locales of 184 and one coin of 304:
    // 560 + 336 + 552 + 304 = 1752.
    ASSERT_EQ(b.size(), 1752u);
    EXPECT_EQ(b.substr(0, 4), std::string("\xF3\x05\x18\x74", 4));
    EXPECT_EQ(u32(b, 4), 0u);
    EXPECT_EQ(f64(b, 8), 1.0);
    EXPECT_EQ(u32(b, 16), 2u);
    EXPECT_EQ(u32(b, 20), 3u);
    EXPECT_EQ(u32(b, 24), 1u);
    EXPECT_EQ(u32(b, 28), 0u);
    EXPECT_EQ(text(b, 32), "J. Doe");
    EXPECT_EQ(static_cast<int32_t>(u32(b, 160)), -50);
    EXPECT_EQ(u32(b, 172), 20000u);
    EXPECT_EQ(text(b, 176), "vorn.example");
    EXPECT_EQ(text(b, 304), "Rep");
    EXPECT_EQ(text(b, 432), "C:\\spool");
    // Entries start behind the 32-byte header and 528 bytes of settings: four names of 128 bytes
    // and four 32-bit numbers.
    size_t n0 = 560;
    EXPECT_EQ(u32(b, n0), 0u);
    EXPECT_EQ(text(b, n0 + 4), "J. Doe");
    // The stretch between the name, which ends at 132, and the position at 156 must be written as
    // zeros.
    EXPECT_EQ(b.substr(n0 + 132, 24), std::string(24, '\0'));
    EXPECT_EQ(u32(b, n0 + 156), 11u);
    EXPECT_EQ(u32(b, n0 + 160), 12u);
    EXPECT_EQ(u32(b, n0 + 164), PT_MINE | PT_CURRENT);
    EXPECT_EQ(u32(b, n0 + 168 + 164), PT_OTHER);
    // Skips both nyms and Home: 560 + 336 + 184 = 1080.
    size_t l1 = 560 + 2 * 168 + 184; /* Market */
    EXPECT_EQ(text(b, l1 + 4), "Market");
    EXPECT_EQ(b.substr(l1 + 132, 40), std::string(40, '\0'));
    EXPECT_EQ(u32(b, l1 + 172), 300u);
    EXPECT_EQ(u32(b, l1 + 176), 400u);
    EXPECT_EQ(u32(b, l1 + 180), 0u); /* PT_PRESENT is not stored */
    // One entry back is Home, which is not entered, so its own x of 100 is stored. Market stores
    // icon_x 300 instead of its thing's 900.
    EXPECT_EQ(u32(b, l1 - 184 + 172), 100u);
    // 560 + 336 + 552 = 1448, and the coin's 304 bytes end the file at 1752.
    size_t c0 = 560 + 2 * 168 + 3 * 184;
    EXPECT_EQ(b.substr(c0, 12), std::string(12, '\0'));
    EXPECT_EQ(text(b, c0 + 12), "Gold");
    EXPECT_EQ(text(b, c0 + 140), "Ann");
    EXPECT_EQ(u32(b, c0 + 268), 7u);
    EXPECT_EQ(f64(b, c0 + 272), 2.5);
    EXPECT_EQ(u32(b, c0 + 288), 40u);
    EXPECT_EQ(u32(b, c0 + 292), 50u);
    EXPECT_EQ(u32(b, c0 + 296), 0u);
    EXPECT_EQ(u32(b, c0 + 300), 0u);

    data_file f;
    // The reader returns its error text, so null means the whole file was read.
    ASSERT_EQ(datafile_decode(b, &f), nullptr);
    EXPECT_STREQ(f.settings.host, "vorn.example");
    EXPECT_EQ(f.settings.height, 20000);
    ASSERT_EQ(f.nyms.size(), 2u);
    EXPECT_STREQ(f.nyms[1].name, "Eve");
    EXPECT_EQ(f.nyms[0].flags, PT_MINE | PT_CURRENT);
    ASSERT_EQ(f.locales.size(), 3u);
    EXPECT_EQ(f.locales[1].x, 300);
    ASSERT_EQ(f.coins.size(), 1u);
    EXPECT_EQ(f.coins[0].serial, 7);
    EXPECT_EQ(f.coins[0].amount, 2.5);
    EXPECT_STREQ(f.coins[0].issuer, "Ann");
}

TEST_F(DataFile, ReaderRefusals) {
    fill();
    std::string good = datafile_encode(sample());
    // Patches one 32-bit field in the byte order of the host, which matches the file only on a
    // little-endian machine.
    auto with32 = [&](size_t at, uint32_t v) {
        std::string b = good;
        memcpy(&b[at], &v, 4);
        return b;
    };
    auto version = [&](double v) {
        std::string b = good;
        memcpy(&b[8], &v, 8);
        return b;
    };
    // Each row gives the bytes, the error and what must have been read before it. Group 1 is nyms,
    // 2 locales, 3 coins; 0 means that no entry group failed. Cutting at 560 + 168 + 100 leaves
    // one whole nym and 100 bytes of the second, so one nym is kept and group 1 is named. Version
    // 2.0 reads like 1.0, while 0.5 is refused.
    struct {
        std::string bytes;
        const char *error;
        size_t nyms, locales, coins;
        int group; /* where the read stopped */
    } rows[] = {
        {good.substr(0, 31), "can't read datafile header", 0, 0, 0, 0},
        {with32(0, 0x741805F4u), "bad data file header", 0, 0, 0, 0},
        {version(0.5), "data file version too old", 0, 0, 0, 0},
        {version(2.0), nullptr, 2, 3, 1, 0},
        {good.substr(0, 300), "can't read datafile settings", 0, 0, 0, 0},
        {good.substr(0, 560 + 168 + 100), "datafile read error", 1, 0, 0, 1},
        {good.substr(0, good.size() - 1), "datafile read error", 2, 3, 0, 3},
        /* Counts beyond the file: the next group's bytes never become
           entries (a locale read as a nym, a coin read as a locale). */
        {with32(16, 3), "datafile read error", 2, 0, 0, 1},
        {with32(20, 1000000), "datafile read error", 2, 3, 0, 2},
        {with32(20, 4), "datafile read error", 2, 3, 0, 2},
        {with32(16, 0xFFFFFFFFu), "bad data file header", 0, 0, 0, 0},
    };
    for (auto &r : rows) {
        data_file f;
        const char *e = datafile_decode(r.bytes, &f);
        // EXPECT_STREQ takes two null pointers as equal, so the row without an error is checked
        // here too.
        EXPECT_STREQ(e, r.error);
        EXPECT_EQ(f.nyms.size(), r.nyms) << (r.error ? r.error : "ok");
        EXPECT_EQ(f.locales.size(), r.locales) << (r.error ? r.error : "ok");
        EXPECT_EQ(f.coins.size(), r.coins) << (r.error ? r.error : "ok");
        EXPECT_EQ(f.failed_group, r.group) << (r.error ? r.error : "ok");
    }

    /* Names without their zero byte end at 127 characters. */
    std::string b = good;
    // Fills the whole 128-byte field, so no zero byte is left to end the name.
    memset(&b[32], 'C', 128);
    memset(&b[560 + 4], 'N', 128);
    memset(&b[560 + 2 * 168 + 3 * 184 + 140], 'I', 128);
    data_file f;
    ASSERT_EQ(datafile_decode(b, &f), nullptr);
    EXPECT_EQ(std::string(f.settings.current), std::string(127, 'C'));
    EXPECT_EQ(std::string(f.nyms[0].name), std::string(127, 'N'));
    EXPECT_EQ(std::string(f.coins[0].issuer), std::string(127, 'I'));
}

TEST_F(DataFile, FailedOrStoppedSavesLeaveTheLastWholeFile) {
    fill();
    std::string path = (dir / "tesk_data.vornc").string();
    ASSERT_TRUE(datafile_write(path.c_str(), sample()));
    std::string before = file("tesk_data.vornc");
    // A second coin makes the new content differ from the saved file, so a replaced file can be
    // told from an untouched one.
    coin("Silver", 1, 1.0, 0, 0);
    // Each pass lets one more step succeed before the fault. The loop ends with the first save
    // that meets no fault.
    for (long stop = 0;; stop++) {
        plat_fault_after(stop);
        bool ok = datafile_write(path.c_str(), sample());
        plat_fault_after(-1);
        data_file f;
        ASSERT_EQ(datafile_decode(file("tesk_data.vornc"), &f), nullptr) << stop;
        if (ok) {
            EXPECT_EQ(f.coins.size(), 2u);
            break;
        }
        EXPECT_EQ(file("tesk_data.vornc"), before) << stop;
        auto boxes = record_take(REC_ERROR);
        ASSERT_EQ(boxes.size(), 1u);
        /* Each step says what failed: opening, the header, the rest, the
           final move into place. */
        const char *says[] = {"Can't open data file ", "can't write datafile header",
                              "can't write the settings and entries of data file ", "can't store data file "};
        // Must come before the next check, which uses stop as an index into the four texts. It
        // also bounds the loop: a fifth failing step fails the test.
        ASSERT_LT(stop, 4);
        EXPECT_EQ(boxes[0].rfind(says[stop], 0), 0u) << boxes[0];
    }
    // The failed saves must not leave temporary files beside the data file.
    std::vector<std::string> names;
    ASSERT_TRUE(plat_list_dir(dir.string().c_str(), ".~", ".tmp", names));
    EXPECT_TRUE(names.empty());
    // A missing directory fails like stop 0, at opening, with the same message.
    EXPECT_FALSE(datafile_write((dir / "no-such-dir" / "x.vornc").string().c_str(), sample()));
    auto boxes = record_take(REC_ERROR);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("Can't open data file ", 0), 0u);
}

} // namespace
