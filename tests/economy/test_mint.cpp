/*
 * The mint: file names, the mint file by byte offset, the coin log's
 * growth, the issuer's check, damaged files, and crash safety.
 */
#include <algorithm>

#include "common/lebytes.h"
#include "efix.h"

namespace {

// A file name is the cleaned name, an underscore, the cleaned issuer and ".mnt". Underscores and
// the bytes of non-ASCII letters pass unchanged, so "y_z" stays whole. The result must fit the
// buffer with its zero byte.
TEST(MintName, RemovedCharactersAndTheLimit) {
    char out[NAME_LEN];
    struct {
        const char *name, *issuer, *file;
    } rows[] = {
        {"Gold Bar", "J. Doe", "GoldBar_JDoe.mnt"},
        {" \t\b.\\\"'`~!@#$%^&*()-+={}[]|;:,?/x", "y_z", "x_y_z.mnt"},
        {"Ünï", "Ann", "Ünï_Ann.mnt"},
    };
    for (auto &r : rows) {
        ASSERT_TRUE(mint_file_name(r.name, r.issuer, out, sizeof out));
        EXPECT_STREQ(out, r.file);
    }
    std::string n(100, 'n'), i(22, 'i');
    EXPECT_TRUE(mint_file_name(n.c_str(), i.c_str(), out, sizeof out)); /* 100 + 1 + 22 + 4 = 127 */
    // One more character makes 128, which leaves no room for the zero byte, so the name is refused
    // instead of being cut.
    i += "i";
    EXPECT_FALSE(mint_file_name(n.c_str(), i.c_str(), out, sizeof out));
    std::string dotted = n + "........";
    EXPECT_TRUE(mint_file_name(dotted.c_str(), "iii", out, sizeof out)); /* removed characters do not count */
}

// Having J. Doe as an own nym is what gives the denomination a ledger on disk. The file is a
// 416-byte header and a first log chunk of 384 bytes, together 800; the chunk holds 16 entries of
// 24 bytes, all zero until a coin is issued.
TEST_F(Economy, NewDenominationFileByOffset) {
    nym("J. Doe");
    denom_rec *d = get_denom("J. Doe", "Gold Bar", 2.5);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(record_take(REC_LOG), std::vector<std::string>{"Created denomination file Gold Bar\n"});
    std::string b = file("GoldBar_JDoe.mnt");
    ASSERT_EQ(b.size(), 800u);
    EXPECT_EQ(u32(b, 0), 0u);
    EXPECT_EQ(text(b, MINT_AT_NAME), "Gold Bar");
    EXPECT_EQ(text(b, MINT_AT_ISSUER), "J. Doe");
    EXPECT_EQ(u32(b, MINT_AT_SERIAL), 0u);
    EXPECT_EQ(f64(b, MINT_AT_EXRATE), 2.5);
    EXPECT_EQ(text(b, MINT_AT_FILE), "GoldBar_JDoe.mnt");
    EXPECT_EQ(u32(b, MINT_AT_FILE + LE_NAME), 0u);
    EXPECT_EQ(u32(b, MINT_AT_SIZE), 384u);
    EXPECT_EQ(u32(b, MINT_AT_FLAGS), 0u);
    EXPECT_EQ(b.substr(MINT_HEADER), std::string(384, '\0'));
    // The different rate does not matter for a denomination already held: the same record comes
    // back.
    EXPECT_EQ(get_denom("J. Doe", "Gold Bar", 9.0), d); /* found, not made again */

    /* Someone else's denomination lives in memory only. */
    denom_rec *e = get_denom("Eve", "Silver", 1.0);
    // Eve is not an own nym here, so her denomination gets no file name, no log buffer and size 0.
    // Code that reaches for logbuf must expect null for such records.
    EXPECT_STREQ(e->file, "");
    EXPECT_EQ(e->logbuf, nullptr);
    EXPECT_EQ(e->size, 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "Silver_Eve.mnt"));
}

// The log grows when the next serial reaches its capacity, not when a coin no longer fits. After
// 15 coins the next serial is 15 and 16 entries are enough. The sixteenth coin, serial 15, takes
// the last entry and makes the next serial 16, so the log doubles to 768 bytes, or 32 entries.
TEST_F(Economy, TheSixteenthCoinGrowsTheLog) {
    nym("J. Doe");
    denom_rec *d = get_denom("J. Doe", "Gold", 1.0);
    for (int i = 0; i < 15; i++) mint(d, 1.0);
    EXPECT_EQ(file("Gold_JDoe.mnt").size(), 800u);
    // Drops the traces of the first 15 coins, so that traces[0] below belongs to the sixteenth.
    record_take(REC_TRACE);
    coin_rec c = mint(d, 2.25);
    EXPECT_EQ(c.serial, 15);
    EXPECT_EQ(d->serial, 16);
    EXPECT_EQ(d->size, 768);
    auto traces = record_take(REC_TRACE);
    ASSERT_FALSE(traces.empty());
    EXPECT_NE(traces[0].find("grow"), std::string::npos);
    EXPECT_NE(traces[0].find("768"), std::string::npos);
    std::string b = file("Gold_JDoe.mnt");
    ASSERT_EQ(b.size(), MINT_HEADER + 768u);
    EXPECT_EQ(u32(b, MINT_AT_SERIAL), 16u);
    EXPECT_EQ(u32(b, MINT_AT_SIZE), 768u);
    // Serials count from 0 and index the log directly. Entry 15 starts at 416 + 15 * 24 = 776 and
    // ends at 800, the old end of the file.
    size_t at = mint_entry_at(15);
    EXPECT_EQ(u32(b, at + COINLOG_AT_SERIAL), 15u);
    EXPECT_EQ(u32(b, at + COINLOG_AT_SERIAL + 4), 0u);
    EXPECT_EQ(f64(b, at + COINLOG_AT_AMOUNT), 2.25);
    // Bit 0 is set while the coin can still be spent; spending clears it and leaves the entry in
    // place.
    EXPECT_EQ(u32(b, at + COINLOG_AT_FLAGS), 1u);
    EXPECT_EQ(u32(b, at + COINLOG_AT_FLAGS + 4), 0u);

    spend_coin(&c);
    EXPECT_EQ(u32(file("Gold_JDoe.mnt"), at + COINLOG_AT_FLAGS), 0u);
    EXPECT_TRUE(record_take(REC_ERROR).empty());
    /* Changed in place, the file is byte for byte what a whole write gives. */
    EXPECT_EQ(file("Gold_JDoe.mnt"), mint_encode(d));

    /* A file that went missing is written whole again at the next change. */
    std::filesystem::remove(dir / "Gold_JDoe.mnt");
    coin_rec more = mint(d, 7.0);
    EXPECT_EQ(file("Gold_JDoe.mnt"), mint_encode(d));
    EXPECT_EQ(more.serial, 16);
    EXPECT_TRUE(record_take(REC_ERROR).empty());
}

// The checks run in a fixed order and the first that fails gives the answer: issuer, denomination,
// serial, amount, spent. A null answer means the coin is good. The row with serial 2 and amount
// 3.5 shows the order, since that coin is both spent and wrong in amount, yet the answer is
// "tampered".
TEST_F(Economy, CheckCoinInItsOrder) {
    nym("J. Doe");
    nym("Eve", PT_OTHER);
    denom_rec *d = get_denom("J. Doe", "Gold", 1.0);
    mint(d, 1.0);
    // Amounts are compared closely enough to tell this coin from one of 1.0: serial 1 at "1.0" is
    // "tampered".
    mint(d, 1.00000001);
    // This is serial 2, so the next serial is 3 and the rows for -1 and 3 fall just outside the
    // issued range.
    coin_rec spent = mint(d, 3.0);
    spend_coin(&spent);
    get_denom("Eve", "Silver", 1.0); /* held, not issued */
    struct {
        const char *name, *issuer, *serial, *amount, *answer;
    } rows[] = {
        {"Silver", "Eve", "0", "1.0", "not_issuer"},
        {"Gold", "Nobody", "0", "1.0", "not_issuer"},
        {"Brass", "J. Doe", "0", "1.0", "unknown_denom"},
        {"Gold", "J. Doe", "-1", "1.0", "unknown_serial"},
        {"Gold", "J. Doe", "3", "1.0", "unknown_serial"},
        {"Gold", "J. Doe", "1", "1.0", "tampered"},
        {"Gold", "J. Doe", "1", "1.00000001", nullptr},
        {"Gold", "J. Doe", "2", "3.5", "tampered"},
        {"Gold", "J. Doe", "2", "3.0", "spent"},
        {"Gold", "J. Doe", "  0xyz", " 1.000000abc", nullptr}, /* leading numbers */
        {"Gold", "J. Doe", "abc", "1", nullptr},                /* no digits: serial 0 */
        {"Gold", "J. Doe", "+0", "", "tampered"},
    };
    for (auto &r : rows) {
        const char *got = check_coin(r.name, r.issuer, r.serial, r.amount);
        EXPECT_STREQ(got, r.answer) << r.name << " " << r.issuer << " " << r.serial << " " << r.amount;
    }
}

// A coin that does not match the ledger is reported and passed over. One coin was minted, so the
// next serial is 1 and only serial 0 can be looked up.
TEST_F(Economy, BadSerialsAndAMissingDenomination) {
    nym("J. Doe");
    denom_rec *d = get_denom("J. Doe", "Gold", 1.0);
    mint(d, 1.0);
    // Serial 5 fits into the 16-entry log but is not the next to be issued, so having room is not
    // enough for either call.
    coin_rec c = {nullptr, nullptr, "Gold", "J. Doe", 5, 1.0};
    issue_coin(&c);
    spend_coin(&c);
    EXPECT_EQ(lookup_coin(d, 1), nullptr);
    EXPECT_NE(lookup_coin(d, 0), nullptr);
    coin_rec gone = {nullptr, nullptr, "Brass", "J. Doe", 0, 1.0};
    issue_coin(&gone);
    spend_coin(&gone);
    // The reports come in call order. The good lookup of serial 0 adds none, and the two calls for
    // the missing denomination give one each.
    EXPECT_EQ(record_take(REC_ERROR),
              (std::vector<std::string>{"issue_coin: bad serial", "spend_coin: bad serial", "lookup_coin: bad serial",
                                        "denomination not found", "denomination not found"}));
}

TEST_F(Economy, ADeletedDenominationComesBackFromItsFile) {
    nym("J. Doe");
    denom_rec *d = get_denom("J. Doe", "Gold", 4.0);
    for (int i = 0; i < 20; i++) mint(d, 0.5 + i);
    // Forgetting removes the record from memory only; the file stays as the lasting ledger. The
    // old pointer must not be used after this, so d is set again below.
    forget_denom(d);
    EXPECT_EQ(find_denom("Gold", "J. Doe"), nullptr);
    EXPECT_TRUE(std::filesystem::exists(dir / "Gold_JDoe.mnt"));
    record_take(REC_LOG);
    // The rate given here applies to a new denomination only. The file exists, so its stored 4.0
    // wins over 1.0.
    d = get_denom("J. Doe", "Gold", 1.0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(record_take(REC_LOG), std::vector<std::string>{"Loaded denomination file Gold_JDoe.mnt\n"});
    EXPECT_EQ(d->serial, 20);
    EXPECT_EQ(d->exrate, 4.0);
    // Twenty coins need more than the 16 entries of one chunk, so the log has two: 2 * 384 = 768.
    EXPECT_EQ(d->size, 768);
    // The coin in round 19 was minted at 0.5 + 19 = 19.5.
    EXPECT_EQ(lookup_coin(d, 19)->amount, 19.5);
    EXPECT_STREQ(check_coin("Gold", "J. Doe", "19", "19.5"), nullptr);
}

// One unreadable file must not stop the scan: Broken.mnt sorts between the two good files, and
// Gold is still loaded after it. notes.txt leaves no log line at all.
TEST_F(Economy, StartUpScanLoadsEveryMintFile) {
    nym("J. Doe");
    get_denom("J. Doe", "Gold", 1.0);
    get_denom("J. Doe", "Brass", 1.0);
    put("notes.txt", "not a mint file");
    put("Broken.mnt", "short");
    // Empties the memory so that whatever is found afterwards must have come from disk.
    free_all_denoms();
    record_clear_all();
    load_mint_files();
    ASSERT_EQ(list_count(denom_list), 2);
    EXPECT_STREQ(static_cast<denom_rec *>(denom_list->first->data)->name, "Brass"); /* name order */
    EXPECT_NE(find_denom("Gold", "J. Doe"), nullptr);
    auto log = record_take(REC_LOG);
    EXPECT_EQ(log, (std::vector<std::string>{"Loaded denomination file Brass_JDoe.mnt\n",
                                              "can't read header coinlog Broken.mnt, expect 416 got 5\n",
                                              "Loaded denomination file Gold_JDoe.mnt\n"}));
}

TEST_F(Economy, DamagedMintFilesAreRefusedOrCut) {
    nym("J. Doe");
    denom_rec *d = get_denom("J. Doe", "Gold", 1.0);
    for (int i = 0; i < 3; i++) mint(d, 1.0);
    std::string good = file("Gold_JDoe.mnt");
    // Overwrites one 32-bit header field in a copy, in host byte order, and leaves the good bytes
    // alone.
    auto with = [&](size_t at, uint32_t v) {
        std::string b = good;
        memcpy(&b[at], &v, 4);
        return b;
    };
    // Sizes and serials are read as signed numbers, so 0xFFFFFF80 is reported as -128. A cut at
    // 600 leaves 600 - 416 = 184 bytes of the 384 that the header promises. A next serial of 17
    // cannot belong to a log of 16 entries.
    struct {
        std::string bytes, line;
    } rows[] = {
        {good.substr(0, 100), "can't read header coinlog G.mnt, expect 416 got 100\n"},
        {good.substr(0, 600), "can't read coinlog G.mnt, expect 384 got 184\n"},
        {with(MINT_AT_SIZE, 100), "damaged coinlog G.mnt: size 100 is not a positive multiple of 384\n"},
        {with(MINT_AT_SIZE, 0xFFFFFF80u), "damaged coinlog G.mnt: size -128 is not a positive multiple of 384\n"},
        {with(MINT_AT_SIZE, 0), "damaged coinlog G.mnt: size 0 is not a positive multiple of 384\n"},
        {with(MINT_AT_SERIAL, 17), "damaged coinlog G.mnt: next serial 17 beyond its 16 entries\n"},
        {with(MINT_AT_SERIAL, 0x80000000u), "damaged coinlog G.mnt: next serial -2147483648 beyond its 16 entries\n"},
    };
    for (auto &r : rows) {
        std::string why;
        denom_rec *x = mint_decode(r.bytes, "G.mnt", &why);
        EXPECT_EQ(x, nullptr);
        EXPECT_EQ(why, r.line);
    }

    /* Names without their zero byte are cut to 127 characters. */
    std::string b = good;
    memset(&b[MINT_AT_NAME], 'N', LE_NAME);
    memset(&b[MINT_AT_ISSUER], 'I', LE_NAME);
    std::string why;
    denom_rec *x = mint_decode(b, "G.mnt", &why);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(std::string(x->name), std::string(127, 'N'));
    EXPECT_EQ(std::string(x->issuer), std::string(127, 'I'));
    // The record takes the name it was loaded under, not the Gold_JDoe.mnt stored in the header.
    EXPECT_STREQ(x->file, "G.mnt");
    // A decoded record is not in denom_list, so the caller has to free it.
    denom_free(x);

    /* A ledger that cannot be read is never replaced by an empty one. */
    forget_denom(d);
    put("Gold_JDoe.mnt", with(MINT_AT_SERIAL, 99));
    record_take(REC_ERROR);
    EXPECT_EQ(get_denom("J. Doe", "Gold", 1.0), nullptr);
    auto boxes = record_take(REC_ERROR);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("cannot be read"), std::string::npos);
    // The refused file must stay byte for byte as it was, so that nothing of the ledger is lost.
    EXPECT_EQ(file("Gold_JDoe.mnt"), with(MINT_AT_SERIAL, 99));
}

/* Names that map to one mint file share no ledger: the second is refused
   before and after a restart, a file holding another denomination is never
   taken for this one, and a copy of a ledger beside it is not loaded. */
TEST_F(Economy, OneMintFileIsOneLedger) {
    nym("J. Doe");
    denom_rec *gold = get_denom("J. Doe", "Gold Bar", 1.0);
    ASSERT_NE(gold, nullptr);
    coin_rec first = mint(gold, 5.0);
    record_take(REC_ERROR);
    // The first pass tests against the record just created, the second against the one loaded from
    // disk.
    for (int restart = 0; restart < 2; restart++) {
        // "GoldBar" and "Gold-Bar" clean to the same file name as "Gold Bar". "goldbar" differs
        // only in case, which is the same file on a file system that ignores case.
        for (const char *twin : {"GoldBar", "goldbar", "Gold-Bar"}) {
            EXPECT_EQ(get_denom("J. Doe", twin, 1.0), nullptr) << twin;
            auto boxes = record_take(REC_ERROR);
            ASSERT_EQ(boxes.size(), 1u) << twin;
            EXPECT_NE(boxes[0].find("would share the mint file GoldBar_JDoe.mnt"), std::string::npos) << boxes[0];
        }
        EXPECT_EQ(list_count(denom_list), 1);
        free_all_denoms();
        load_mint_files();
        // free_all_denoms ended the old record, so the pointer has to be fetched again.
        gold = find_denom("Gold Bar", "J. Doe");
        ASSERT_NE(gold, nullptr);
    }
    coin_rec second = mint(gold, 6.0);
    // The next serial survives the reloads: the first coin was 0 and this one is 1. Starting over
    // at 0 would overwrite the first coin's entry.
    EXPECT_EQ(second.serial, first.serial + 1);
    EXPECT_STREQ(check_coin("Gold Bar", "J. Doe", "0", "5.0"), nullptr);

    /* A file under the name this denomination maps to, holding another. */
    denom_rec other = {};
    snprintf(other.name, NAME_LEN, "Silver");
    snprintf(other.issuer, NAME_LEN, "J. Doe");
    // One empty chunk is the least that passes the size check, so this file is sound and is
    // refused for its content alone.
    other.size = COINLOG_CHUNK;
    std::string foreign = mint_encode(&other);
    put("Copper_JDoe.mnt", foreign);
    EXPECT_EQ(get_denom("J. Doe", "Copper", 1.0), nullptr);
    auto boxes = record_take(REC_ERROR);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("holds the denomination \"Silver\" of J. Doe, not \"Copper\""), std::string::npos)
        << boxes[0];
    EXPECT_EQ(file("Copper_JDoe.mnt"), foreign);

    /* A copy of the Gold Bar ledger beside it: the file under the
       denomination's own name is its ledger. */
    put("A-copy.mnt", file("GoldBar_JDoe.mnt"));
    free_all_denoms();
    record_clear_all();
    load_mint_files();
    // Silver comes from Copper_JDoe.mnt: the scan goes by the names inside the file, and no other
    // file claims Silver.
    EXPECT_EQ(list_count(denom_list), 2); /* Gold Bar once, and Silver */
    EXPECT_STREQ(find_denom("Gold Bar", "J. Doe")->file, "GoldBar_JDoe.mnt");
    auto log = record_take(REC_LOG);
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "Mint file A-copy.mnt is not used: that denomination's ledger is already loaded from "
                        "another file\n"),
              log.end());
}

// 40 + 1 + 100 + 4 = 145 characters exceed the limit of 127. The denomination is refused with one
// report and no record is left in the list.
TEST_F(Economy, TooLongForAMintFile) {
    std::string issuer(100, 'J'), name(40, 'G');
    nym(issuer.c_str());
    EXPECT_EQ(get_denom(issuer.c_str(), name.c_str(), 1.0), nullptr);
    EXPECT_EQ(record_take(REC_ERROR).size(), 1u);
    EXPECT_EQ(list_count(denom_list), 0);
}

/* A stop at every write of minting and spending: the process ends at the
   failed write, and the file left behind always loads and holds every
   issue and spend reported done before it. */
TEST_F(Economy, CrashAtEveryWriteLosesNothingReportedDone) {
    nym("J. Doe");
    for (long stop = 0;; stop++) {
        free_all_denoms();
        // get_denom puts its record into denom_list, so each pass needs a fresh list before it.
        denom_list = llist_create();
        std::filesystem::remove(dir / "Gold_JDoe.mnt");
        record_clear_all();
        plat_fault_after(-1);
        denom_rec *d = get_denom("J. Doe", "Gold", 1.0);
        ASSERT_NE(d, nullptr);
        // Armed only after the empty ledger is on disk, so stop counts the writes of minting and
        // spending alone.
        plat_fault_after(stop, true);
        std::vector<int> issued, spent;
        bool stopped = false;
        // Twenty coins take the run past the growth at the sixteenth, so stops fall on that change
        // as well.
        for (int i = 0; i < 20 && !stopped; i++) {
            coin_rec c = mint(d, 1.0 + i);
            // An error report means the coin was not reported done, so it is left out of issued
            // and nothing is claimed about it.
            stopped = !record_take(REC_ERROR).empty();
            if (stopped) break;
            issued.push_back(c.serial);
            if (i % 3 == 0) {
                spend_coin(&c);
                stopped = !record_take(REC_ERROR).empty();
                if (!stopped) spent.push_back(c.serial);
            }
        }
        // The fault is turned off before the next pass has to create its ledger.
        plat_fault_after(-1);
        /* What a restart finds on disk. */
        std::string why;
        denom_rec *back = mint_decode(file("Gold_JDoe.mnt"), "Gold_JDoe.mnt", &why);
        ASSERT_NE(back, nullptr) << "stop " << stop << ": " << why;
        for (int s : issued) {
            // Has to hold before logbuf is indexed with s.
            ASSERT_LT(s, back->serial) << "stop " << stop;
            EXPECT_EQ(back->logbuf[s].amount, 1.0 + s);
            // A spend that was cut off is not in spent, so its coin must still be marked unspent
            // on disk.
            EXPECT_EQ(back->logbuf[s].flags & 1, std::count(spent.begin(), spent.end(), s) ? 0u : 1u)
                << "stop " << stop << " serial " << s;
        }
        denom_free(back);
        // No fault was met in this pass, so stop has passed the last write and more passes would
        // only repeat it.
        if (!stopped) break; /* every write has had its turn */
    }
}

} // namespace
