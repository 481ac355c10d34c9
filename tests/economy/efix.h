/*
 * Fixture for the node's economy without windows: an empty data directory,
 * own nyms made as records with their desktop objects, and byte readers
 * for the files.
 */
#ifndef TESTS_ECONOMY_EFIX_H
#define TESTS_ECONOMY_EFIX_H

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/platform.h"
#include "node/economy/mint.h"
#include "node/economy/records.h"
#include "node/desktop/desktop.h"
#include "tests/support/fixture.h"
#include "tests/support/record.h"

class Economy : public ::testing::Test {
protected:
    std::filesystem::path dir;
    std::vector<nym_rec *> nyms;

    void SetUp() override {
        dir = fresh_test_dir("economy");
        snprintf(node_data_dir, sizeof node_data_dir, "%s", dir.string().c_str());
        desk_reset();
        record_clear_all();
        denom_list = llist_create();
    }
    void TearDown() override {
        plat_fault_after(-1);
        free_all_denoms();
        for (Llist **l : {&nym_list, &locale_list, &coin_list})
            if (*l) {
                llist_free(*l);
                *l = nullptr;
            }
        for (nym_rec *n : nyms) delete n;
        rm_all_pthings();
        std::filesystem::remove_all(dir);
    }
    /* A nym on the desktop with these flags (PT_MINE: one of ours). */
    nym_rec *nym(const char *name, uint32_t flags = PT_MINE) {
        nym_rec *n = new nym_rec();
        snprintf(n->name, NAME_LEN, "%s", name);
        n->thing = pthing_new(nullptr, PT_ID);
        n->thing->flags = flags;
        n->thing->data = n;
        list_put(nym_list, n);
        nyms.push_back(n);
        return n;
    }
    std::string file(const std::string &name) {
        std::string s;
        EXPECT_TRUE(plat_read_file((dir / name).string().c_str(), s)) << name;
        return s;
    }
    void put(const std::string &name, const std::string &bytes) {
        ASSERT_TRUE(plat_write_file((dir / name).string().c_str(), bytes.data(), bytes.size()));
    }
    static uint32_t u32(const std::string &b, size_t at) {
        uint32_t v;
        memcpy(&v, b.data() + at, 4);
        return v;
    }
    static double f64(const std::string &b, size_t at) {
        double v;
        memcpy(&v, b.data() + at, 8);
        return v;
    }
    static std::string text(const std::string &b, size_t at) { return std::string(b.c_str() + at); }
    /* Mints one coin of d, as the mint does after making the coin's record. */
    static coin_rec mint(denom_rec *d, double amount) {
        coin_rec c = {};
        snprintf(c.denom, NAME_LEN, "%s", d->name);
        snprintf(c.issuer, NAME_LEN, "%s", d->issuer);
        c.amount = amount;
        mint_issue_next(d, &c);
        return c;
    }
};

#endif
