/*
 * A locale's content list read into names and coins, and the plan that
 * makes the node's view of the locale equal to it.
 */
#include <gtest/gtest.h>

#include <string>

#include "node/economy/content.h"
#include "node/proto/attr.h"

namespace {

/* A read list, kept as long as what was read points into it. */
struct read_list {
    std::string text;
    Llist *list;
    locale_content c;
    explicit read_list(std::string t) : text(std::move(t)), list(parse_attrs(&text[0])) {
        EXPECT_NE(list, nullptr) << text;
        read_content(list, &c);
    }
    ~read_list() { release_attrs(list); }
};

std::vector<std::string> strings(const std::vector<const char *> &v) { return {v.begin(), v.end()}; }

TEST(Content, EntriesAreReadAndUnknownOnesPassedOver) {
    read_list r("cmd=\"locale_content_list\" seq=\"4\" type=\"id\" id=\"Ann\" type=\"table\" "
                            "legs=\"4\" id=\"Ghost\" type=\"coin\" denomination=\"Gold\" issuer=\"Bob\" serial=\"7\" "
                            "amount=\"2.500000\" type=\"id\" id=\"Bob\" type=\"coin\" denomination=\"Tin\" "
                            "type=\"id\" id=\"Ann\"\n");
    const locale_content &c = r.c;
    /* The table and its items are passed over (its id names nobody), the
       coin without issuer, serial and amount too, and Ann comes once. */
    EXPECT_EQ(strings(c.ids), (std::vector<std::string>{"Ann", "Bob"}));
    ASSERT_EQ(c.coins.size(), 1u);
    EXPECT_STREQ(c.coins[0].denom, "Gold");
    EXPECT_STREQ(c.coins[0].issuer, "Bob");
    EXPECT_EQ(c.coins[0].serial, 7);
    EXPECT_EQ(c.coins[0].amount, 2.5);
    EXPECT_TRUE(read_list("cmd=\"locale_content_list\" seq=\"4\"\n").c.ids.empty());
}

struct held_locale {
    locale_rec r = {};
    std::vector<nym_rec *> nyms;
    std::vector<coin_rec *> coins;
    void nym(const char *name) {
        nym_rec *n = new nym_rec();
        snprintf(n->name, NAME_LEN, "%s", name);
        list_put(r.present, n);
        nyms.push_back(n);
    }
    void coin(const char *denom, int32_t serial, double amount) {
        coin_rec *c = new coin_rec();
        snprintf(c->denom, NAME_LEN, "%s", denom);
        snprintf(c->issuer, NAME_LEN, "Bob");
        c->serial = serial;
        c->amount = amount;
        list_put(r.coins, c);
        coins.push_back(c);
    }
    ~held_locale() {
        for (auto *n : nyms) delete n;
        for (auto *c : coins) delete c;
        if (r.present) llist_free(r.present);
        if (r.coins) llist_free(r.coins);
    }
};

TEST(Content, PlanAddsWhatIsListedAndDropsWhatIsNot) {
    held_locale h;
    h.nym("Ann");
    h.nym("Eve");
    h.coin("Gold", 1, 1.0);
    h.coin("Gold", 2, 1.0);
    h.coin("Gold", 3, 1.0);
    read_list listed("cmd=\"locale_content_list\" seq=\"1\" type=\"id\" id=\"Ann\" type=\"id\" id=\"Bob\" "
                            "type=\"coin\" denomination=\"Gold\" issuer=\"Bob\" serial=\"1\" amount=\"1.000000\" "
                            "type=\"coin\" denomination=\"Gold\" issuer=\"Bob\" serial=\"2\" amount=\"1.500000\" "
                            "type=\"coin\" denomination=\"Gold\" issuer=\"Bob\" serial=\"9\" amount=\"1.000000\"\n");
    content_plan p;
    plan_content(&h.r, listed.c, &p);
    EXPECT_EQ(strings(p.add_ids), std::vector<std::string>{"Bob"});
    EXPECT_EQ(p.drop_presences, std::vector<nym_rec *>{h.nyms[1]});
    /* Serial 2 at another amount is another coin: the held one goes. */
    ASSERT_EQ(p.add_coins.size(), 2u);
    EXPECT_EQ(p.add_coins[0].serial, 2);
    EXPECT_EQ(p.add_coins[0].amount, 1.5);
    EXPECT_EQ(p.add_coins[1].serial, 9);
    EXPECT_EQ(p.drop_coins, (std::vector<coin_rec *>{h.coins[1], h.coins[2]}));

    /* A locale already as listed needs nothing. */
    held_locale same;
    same.nym("Ann");
    same.coin("Gold", 1, 1.0);
    read_list as_held("cmd=\"locale_content_list\" seq=\"1\" type=\"coin\" denomination=\"Gold\" issuer=\"Bob\" "
                      "serial=\"1\" amount=\"1.000000\" type=\"id\" id=\"Ann\"\n");
    plan_content(&same.r, as_held.c, &p);
    EXPECT_TRUE(p.add_ids.empty() && p.drop_presences.empty() && p.add_coins.empty() && p.drop_coins.empty());

    /* The same coins in another order: nothing either. */
    same.coin("Gold", 2, 1.0);
    read_list swapped("cmd=\"locale_content_list\" seq=\"1\" type=\"coin\" denomination=\"Gold\" issuer=\"Bob\" "
                      "serial=\"2\" amount=\"1.000000\" type=\"coin\" denomination=\"Gold\" issuer=\"Bob\" "
                      "serial=\"1\" amount=\"1.000000\" type=\"id\" id=\"Ann\"\n");
    plan_content(&same.r, swapped.c, &p);
    EXPECT_TRUE(p.add_ids.empty() && p.drop_presences.empty() && p.add_coins.empty() && p.drop_coins.empty());
}

} // namespace
