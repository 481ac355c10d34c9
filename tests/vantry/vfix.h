/*
 * Fixture for vantry's core: a fresh data set in an empty temporary
 * directory that is current for the test (rep_data and the page are
 * written to the current directory).
 */
#ifndef TESTS_VANTRY_VFIX_H
#define TESTS_VANTRY_VFIX_H

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/platform.h"
#include "tests/support/fixture.h"
#include "tests/support/record.h"
#include "vantry/vdb.h"

class VantryTest : public ::testing::Test {
protected:
    std::filesystem::path old_dir, dir;

    void SetUp() override {
        old_dir = std::filesystem::current_path();
        dir = fresh_test_dir("vantry-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
        std::filesystem::current_path(dir);
        record_clear_all();
        vdb_init();
    }
    void TearDown() override {
        vdb_shutdown();
        plat_fault_after(-1);
        std::filesystem::current_path(old_dir);
        std::filesystem::remove_all(dir);
    }

public:
    static void put(const std::string &name, const std::string &text) {
        ASSERT_TRUE(plat_write_file(name.c_str(), text.data(), text.size()));
    }
    static std::string get(const std::string &name) {
        std::string s;
        EXPECT_TRUE(plat_read_file(name.c_str(), s)) << name;
        return s;
    }
    static std::vector<std::string> said() { return record_take(REC_VANTRY); }

    /* The report list as "witness>subject" pairs in order. */
    static std::string order() {
        std::string out;
        for (Llink *k = vdb.reports->first; k; k = k->next) {
            const stored_report *r = stored_at(k);
            if (!out.empty()) out += " ";
            out += std::string(r->witness_nym->name) + ">" + r->subject_nym->name;
        }
        return out;
    }
    static nym_stats *nym(const char *name) {
        return find_nym_stats(name);
    }
};

/* A report as the form would make it, not yet counted. */
inline report make_report(const char *w, const char *s, double value, int currency = 5, int ok = 1) {
    report r;
    new_report(&r);
    rep_copy_name(r.witness, w, strlen(w));
    rep_copy_name(r.subject, s, strlen(s));
    r.value = value;
    r.currency = currency;
    r.outcome = ok;
    return r;
}

/* A database file text: the header, then the given lines. */
inline std::string db_text(const std::vector<std::string> &lines) {
    std::string s = "Reputation Report Database, V1.0\n";
    for (const auto &l : lines) s += l + "\n";
    return s;
}

inline std::string line(int h, int mi, int s, const char *w, const char *subj, const char *value = "1.0",
                        const char *cur = "USD", const char *ok = "OK", int day = 5, int month = 6, int year = 2026) {
    return "{ " + std::to_string(h) + " " + std::to_string(mi) + " " + std::to_string(s) + " " + std::to_string(day) +
           " " + std::to_string(month) + " " + std::to_string(year) + "\t\"" + w + "\"\t\"" + subj + "\"\t" + value +
           "\t" + cur + "\t" + ok + " }";
}

#endif
