/*
 * vornd's store: what the requests changed and was committed is read back
 * whole and in order after a restart, with who made each locale and where
 * each coin lies; a file of the first version is brought up to date; a
 * file that is not vornd's whole
 * database (damaged, cut short, empty, another program's, unreadable, held
 * by another vornd) is refused with the reason and left byte for byte as
 * it was. Built for both trees: natively, and under Wine with the SQLite
 * the Windows build compiles.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "tests/support/fixture.h"
#include "tools/vornd/store.h"
#include "tools/vornd/rules.h"

namespace {

std::string bytes_of(const std::filesystem::path &p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_bytes(const std::filesystem::path &p, const std::string &bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

std::string request(const char *cmd, const std::string &loc, const char *nym = "Ann") {
    return std::string("cmd=\"") + cmd + "\" seq=\"1\" id=\"" + nym + "\" locale=\"" + loc + "\"\n";
}

std::string coin(const char *cmd, const std::string &loc, long serial, const char *amount) {
    return std::string("cmd=\"") + cmd + "\" seq=\"1\" id=\"Ann\" locale=\"" + loc +
           "\" type=\"coin\" denomination=\"Gold\" issuer=\"Bob\" serial=\"" + std::to_string(serial) +
           "\" amount=\"" + amount + "\"\n";
}

/* A locale's coins as "serial amount" texts, in order. */
std::vector<std::string> coins_of(const vornd_state &st, const char *loc) {
    std::vector<std::string> out;
    auto l = st.locales.find(loc);
    if (l == st.locales.end()) return {"(no locale)"};
    for (const vcoin &k : l->second.coins) {
        EXPECT_EQ(k.denom, "Gold");
        EXPECT_EQ(k.issuer, "Bob");
        char amount[64];
        snprintf(amount, sizeof amount, "%.6f", k.amount);
        out.push_back(std::to_string(k.serial) + " " + amount);
    }
    return out;
}

using texts = std::vector<std::string>;

class Store : public ::testing::Test {
protected:
    std::filesystem::path dir = fresh_test_dir("vornd-store");
    std::string db = (dir / "vornd.db").string();

    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    /* Requests applied as the server applies them; their changes are
       committed together, as the server groups them. */
    static void apply(vornd_state &st, vstore *s, const texts &requests) {
        std::vector<vout> out;
        for (const std::string &r : requests) EXPECT_EQ(vornd_request(st, 1, r.c_str(), out), "") << r;
        std::string why;
        EXPECT_TRUE(vstore_commit(s, st.changes, &why)) << why;
        st.changes.clear();
    }
    /* A database of vornd's holding Home with `coins` coins, closed. */
    void filled(int coins) {
        vornd_state st;
        std::string why;
        vstore *s = vstore_open(db.c_str(), st, &why);
        ASSERT_NE(s, nullptr) << why;
        texts r = {request("make_locale", "Home"), request("enter_locale", "Home")};
        for (int k = 0; k < coins; k++) r.push_back(coin("add_msg", "Home", k, "1.25"));
        apply(st, s, r);
        vstore_close(s);
    }
    /* A request's answer in the state as it stands (no commit). */
    static std::string answer(vornd_state &st, int session, const std::string &text) {
        std::vector<vout> out;
        vornd_request(st, session, text.c_str(), out);
        return out.empty() ? "(none)" : out[0].text;
    }
    /* Runs SQL on the file as another program would. */
    void change_by_hand(const char *sql) {
        sqlite3 *h = nullptr;
        ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(h, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(h);
        sqlite3_close(h);
    }
    /* Opening is refused with a reason naming `part`, and the file keeps
       every byte. */
    void refused(const std::string &part, const char *row) {
        std::string before = bytes_of(db), why;
        vornd_state st;
        vstore *s = vstore_open(db.c_str(), st, &why);
        EXPECT_EQ(s, nullptr) << row;
        vstore_close(s);
        EXPECT_NE(why.find(part), std::string::npos) << row << ": " << why;
        EXPECT_NE(why.find(db), std::string::npos) << row << ": the reason names the file: " << why;
        EXPECT_TRUE(st.locales.empty()) << row;
        EXPECT_EQ(bytes_of(db), before) << row;
    }
};

TEST_F(Store, WhatWasCommittedIsReadBackInOrder) {
    vornd_state st;
    std::string why;
    vstore *s = vstore_open(db.c_str(), st, &why); /* no file yet: made */
    ASSERT_NE(s, nullptr) << why;
    EXPECT_TRUE(st.locales.empty());
    apply(st, s, {request("make_locale", "Home"), request("make_locale", "Attic"), request("make_locale", "Gone"),
                  request("enter_locale", "Home")});
    apply(st, s, {coin("add_msg", "Home", 5, "2.5"), coin("add_msg", "Home", 3, "0.000001"),
                  coin("add_msg", "Home", 9, "12345678.123456"), coin("add_msg", "Home", 1, "7")});
    /* Refused requests change nothing; the coin named by its amount's
       other spelling is the same coin. */
    apply(st, s, {coin("add_msg", "Home", 5, "2.500000"), coin("remove_msg", "Home", 4, "1"),
                  request("destroy_locale", "Home"), coin("remove_msg", "Home", 3, "1e-6"),
                  request("destroy_locale", "Gone")});
    vstore_close(s);

    vornd_state back;
    s = vstore_open(db.c_str(), back, &why);
    ASSERT_NE(s, nullptr) << why;
    EXPECT_EQ(back.locales.size(), 2u);
    EXPECT_EQ(coins_of(back, "Home"), (texts{"5 2.500000", "9 12345678.123456", "1 7.000000"}));
    EXPECT_EQ(coins_of(back, "Attic"), texts{});
    EXPECT_TRUE(back.where.empty() && back.holder.empty()); /* presences end with the sessions */

    /* Going on from what was read: coins added now come after the others. */
    apply(back, s, {request("enter_locale", "Home"), coin("remove_msg", "Home", 5, "2.5"),
                    coin("add_msg", "Home", 2, "3"), coin("add_msg", "Attic", 8, "3")});
    vstore_close(s);
    vornd_state third;
    s = vstore_open(db.c_str(), third, &why);
    ASSERT_NE(s, nullptr) << why;
    EXPECT_EQ(coins_of(third, "Home"), (texts{"9 12345678.123456", "1 7.000000", "2 3.000000"}));
    vstore_close(s);
}

/* What a nym made stays counted across a restart, and a coin read back
   is found where it lies. */
TEST_F(Store, WhoMadeEachLocaleAndWhereEachCoinLiesAreReadBack) {
    vornd_state st;
    std::string why;
    vstore *s = vstore_open(db.c_str(), st, &why);
    ASSERT_NE(s, nullptr) << why;
    texts r;
    for (size_t k = 0; k < VORND_MAX_MADE; k++) r.push_back(request("make_locale", "L" + std::to_string(k)));
    r.push_back(request("make_locale", "Bob's", "Bob"));
    r.push_back(request("enter_locale", "L0"));
    r.push_back(coin("add_msg", "L0", 5, "2.5"));
    apply(st, s, r);
    vstore_close(s);

    vornd_state back;
    s = vstore_open(db.c_str(), back, &why);
    ASSERT_NE(s, nullptr) << why;
    EXPECT_EQ(back.locales.size(), VORND_MAX_MADE + 1);
    EXPECT_EQ(back.locales["L7"].maker, "Ann");
    EXPECT_EQ(answer(back, 2, request("make_locale", "More")), "cmd=\"ack_make_locale\" seq=\"1\" error=\"no_resource\"\n");
    EXPECT_EQ(answer(back, 3, request("make_locale", "More", "Bob")), "cmd=\"ack_make_locale\" seq=\"1\"\n");
    answer(back, 2, request("enter_locale", "L0"));
    EXPECT_EQ(answer(back, 2, coin("add_msg", "L0", 5, "2.5")), "cmd=\"ack_added_msg\" seq=\"1\" error=\"exists\"\n");
    EXPECT_EQ(back.coin_at.size(), 1u);
    vstore_close(s);
}

/* A file holding coins whose serials no node can name (written before
   vornd refused them) is read, and those coins are taken out, so their
   locale can be emptied and destroyed. */
TEST_F(Store, CoinsNoNodeCanNameAreTakenOutOfAFileThatHoldsThem) {
    vornd_state st;
    std::string why;
    vstore *s = vstore_open(db.c_str(), st, &why);
    ASSERT_NE(s, nullptr) << why;
    apply(st, s, {request("make_locale", "Home"), request("enter_locale", "Home"), coin("add_msg", "Home", 5, "2.5")});
    vstore_close(s);
    change_by_hand("INSERT INTO coin (locale, denomination, issuer, serial, amount) VALUES"
                   " ('Home', 'Gold', 'Ann', 4294967297, 1.0), ('Home', 'Gold', 'Ann', -1, 1.0)");
    vornd_state back;
    s = vstore_open(db.c_str(), back, &why);
    ASSERT_NE(s, nullptr) << why;
    EXPECT_EQ(vstore_unnameable(s), 2);
    EXPECT_EQ(coins_of(back, "Home"), texts{"5 2.500000"});
    apply(back, s, {request("enter_locale", "Home"), coin("remove_msg", "Home", 5, "2.5"), request("destroy_locale", "Home")});
    EXPECT_TRUE(back.locales.empty());
    vstore_close(s);
    vornd_state third;
    s = vstore_open(db.c_str(), third, &why);
    ASSERT_NE(s, nullptr) << why;
    EXPECT_TRUE(third.locales.empty());
    EXPECT_EQ(vstore_unnameable(s), 0);
    vstore_close(s);
}

/* A file of version 1 (no makers) is read back and brought to this
   version: its locales were made by no one, and a coin the old server
   let lie in two locales lies in the other still once taken out of one. */
TEST_F(Store, AFileOfTheFirstVersionIsBroughtUpToDate) {
    /* as the first version made it, in write-ahead-log mode */
    change_by_hand("PRAGMA journal_mode=WAL; CREATE TABLE locale (name TEXT PRIMARY KEY NOT NULL) WITHOUT ROWID;"
                   "CREATE TABLE coin (seq INTEGER PRIMARY KEY, locale TEXT NOT NULL, denomination TEXT NOT NULL,"
                   " issuer TEXT NOT NULL, serial INTEGER NOT NULL, amount REAL NOT NULL);"
                   "CREATE INDEX coin_place ON coin (locale, serial);"
                   "INSERT INTO locale VALUES ('Home'), ('Away');"
                   "INSERT INTO coin (locale, denomination, issuer, serial, amount) VALUES"
                   " ('Home', 'Gold', 'Bob', 3, 1.5), ('Away', 'Gold', 'Bob', 3, 1.5), ('Home', 'Gold', 'Bob', 4, 2.0);"
                   "PRAGMA application_id=1450144366; PRAGMA user_version=1;");
    /* Not brought up to date before it has been read whole. */
    change_by_hand("INSERT INTO coin (locale, denomination, issuer, serial, amount) VALUES ('Gone', 'Gold', 'Bob', 9, 1)");
    refused("is damaged: it holds a row vornd cannot use", "a first version's file with a coin in no locale");
    change_by_hand("DELETE FROM coin WHERE locale = 'Gone'");
    vornd_state st;
    std::string why;
    vstore *s = vstore_open(db.c_str(), st, &why);
    ASSERT_NE(s, nullptr) << why;
    EXPECT_EQ(coins_of(st, "Home"), (texts{"3 1.500000", "4 2.000000"}));
    EXPECT_EQ(coins_of(st, "Away"), texts{"3 1.500000"});
    EXPECT_EQ(st.locales["Home"].maker, "");
    EXPECT_TRUE(st.made.empty());
    apply(st, s, {request("enter_locale", "Home"), request("enter_locale", "Away"), coin("remove_msg", "Home", 3, "1.5"),
                  request("make_locale", "Attic")});
    EXPECT_EQ(answer(st, 1, coin("add_msg", "Away", 3, "1.5")), "cmd=\"ack_added_msg\" seq=\"1\" error=\"exists\"\n");
    vstore_close(s);

    vornd_state back;
    s = vstore_open(db.c_str(), back, &why);
    ASSERT_NE(s, nullptr) << why;
    EXPECT_EQ(coins_of(back, "Home"), texts{"4 2.000000"});
    EXPECT_EQ(coins_of(back, "Away"), texts{"3 1.500000"});
    EXPECT_EQ(back.locales["Attic"].maker, "Ann");
    vstore_close(s);
    sqlite3 *h = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
    sqlite3_stmt *q = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(h, "PRAGMA user_version", -1, &q, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(q, 0), 2);
    sqlite3_finalize(q);
    sqlite3_close(h);
}

TEST_F(Store, AFileThatIsNotVorndsWholeDatabaseIsRefusedAndLeftAsItIs) {
    std::string garbage;
    for (int i = 0; i < 8192; i++) garbage += static_cast<char>((i * 7919) >> 3);
    write_bytes(db, garbage);
    refused("is not a database", "garbage");

    write_bytes(db, "");
    refused("is empty", "an empty file");

    std::filesystem::remove(db);
    filled(2000);
    std::string whole = bytes_of(db);
    ASSERT_GT(whole.size(), 32768u);
    write_bytes(db, whole.substr(0, whole.size() / 2));
    refused("is damaged", "cut to half");

    write_bytes(db, whole);
    change_by_hand("DELETE FROM locale");
    refused("is damaged: it holds a row vornd cannot use", "a coin in no locale");

    write_bytes(db, whole);
    change_by_hand(("INSERT INTO locale (name) VALUES ('" + std::string(200, 'L') + "')").c_str());
    refused("is damaged: it holds a row vornd cannot use", "a name longer than a value field");

    write_bytes(db, whole);
    change_by_hand("PRAGMA user_version=7");
    refused("another version of vornd (7)", "a later version's");

    std::filesystem::remove(db);
    change_by_hand("CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('mine')");
    refused("is not vornd's database", "another program's database");
}

TEST_F(Store, AFileItCannotTakeIsRefused) {
    std::filesystem::create_directories(db);
    std::string why;
    vornd_state st;
    EXPECT_EQ(vstore_open(db.c_str(), st, &why), nullptr);
    EXPECT_NE(why.find("is not a file"), std::string::npos) << why;
    std::filesystem::remove(db);

    /* Held by a vornd that runs: a second one is refused, the first goes on. */
    filled(3);
    vstore *first = vstore_open(db.c_str(), st, &why);
    ASSERT_NE(first, nullptr) << why;
    vornd_state second;
    EXPECT_EQ(vstore_open(db.c_str(), second, &why), nullptr);
    EXPECT_NE(why.find("is in use by another program"), std::string::npos) << why;
    apply(st, first, {request("make_locale", "Attic")});
    vstore_close(first);

#ifndef _WIN32
    if (geteuid() != 0) { /* root reads any file */
        std::filesystem::permissions(db, std::filesystem::perms::none);
        refused("cannot be opened", "without read permission");
        std::filesystem::permissions(db, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
#endif
    vornd_state back;
    vstore *s = vstore_open(db.c_str(), back, &why);
    ASSERT_NE(s, nullptr) << why;
    EXPECT_EQ(back.locales.size(), 2u);
    EXPECT_EQ(coins_of(back, "Home").size(), 3u);
    vstore_close(s);
}

} // namespace
