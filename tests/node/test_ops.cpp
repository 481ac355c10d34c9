/*
 * The requests that work on the node's records, against the stand-in
 * server: the search's enter / list / leave with the list's number first,
 * the coin requests with their results, and the nym switch. The test
 * thread plays the user-interface thread: what a worker would ask of it
 * runs at once, and every done message is recorded.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "node/link/dispatch.h"
#include "node/link/requests.h"
#include "node/link/session.h"
#include "node/economy/mint.h"
#include "node/desktop/desktop.h"
#include "node/ops/issuer.h"
#include "node/ops/ops.h"
#include "node/reputation/client.h"
#include "node/reputation/pick.h"
#include "node/reputation/role.h"
#include "node/economy/settings.h"
#include "common/platform.h"
#include "common/repdata.h"
#include "node/mail/mail.h"
#include "node/ops/done.h"
#include "node/desktop/objects.h"
#include "tests/link/vornd_fixture.h"
#include "tests/support/node_fake.h"

namespace {

/* Held by whatever plays the user-interface thread at the moment: the
   worker's calls and the drain's handlers take turns, as on the node. */
std::recursive_mutex &ui_lock = fake.ui;

/* Only the add's done kind moves a coin here (into its locale, as the main
   window does); the others are recorded. */
void apply_only_added(done_kind kind, op_request *req) {
    if (kind == DONE_COIN_ADDED) apply_done(kind, req);
}

} // namespace

namespace {

using lines = std::vector<std::string>;

/* The removed coin comes out onto the desktop before the requester wakes. */
void on_removed(Llist *list) {
    op_request req;
    if (wack_claim(attr_int(list, "seq"), "ack_removed_msg", &req) == WACK_TAKEN && !attr_value(list, "error") &&
        coin_alive(req.coin) && req.coin->locale)
        coin_to_desktop(req.coin->thing);
    on_ack(list);
}

/* Set: runs as the add's answer arrives, while the store waits for it. */
std::function<void()> while_add_waits;
/* Set: the next add's answer is kept here until the test hands it on. */
std::atomic<bool> hold_added{false};
std::atomic<Llist *> held_added{nullptr};

void on_added(Llist *list) {
    if (hold_added.exchange(false)) {
        held_added = list;
        return;
    }
    if (while_add_waits) while_add_waits();
    while_add_waits = nullptr;
    on_ack(list);
}

/* The issuer's side in this same process: the request was sent for a coin
   of Bob, who is made the user's own nym for the answer alone (the worker
   waits meanwhile). */
nym_rec *issuer_nym;
/* Set: the issuer answers a reissue without the new serial. */
bool reply_without_serial;
/* Set: the issuer keeps the reissue request here and answers when the
   test says. */
bool answer_late;
Llist *late_request;
/* Set: the issuer's node answers in the name of this nym (its current
   one), not the nym asked. */
const char *answer_as;

void answer_in_the_name_of(Llist *list, const char *nym) {
    for (Llink *k = list->first; k; k = k->next) {
        attr *a = static_cast<attr *>(k->data);
        if (strcmp(a->key, "dest") == 0) snprintf(a->value, sizeof a->value, "%s", nym);
    }
}

void answer_without_serial(Llist *list) {
    attr_msg m;
    attr_add_s(&m, "cmd", "msg");
    attr_add_s(&m, "seq", attr_value(list, "seq"));
    attr_add_s(&m, "id", "Bob");
    attr_add_s(&m, "dest", attr_value(list, "id"));
    attr_add_s(&m, "reply", "y");
    attr_add_s(&m, "title", "reissue_rply");
    vorn_send(attr_end(&m).c_str());
    release_attrs(list);
}

void on_msg(Llist *list) {
    if (attr_value(list, "reply")) {
        mail_relayed_reply(list);
        return;
    }
    const char *title = attr_value(list, "title");
    if (title && strcmp(title, "rep_report") == 0) return take_rep_report(list);
    if (title && strcmp(title, "rep_query") == 0) return answer_rep_query(list);
    if (reply_without_serial && title && strcmp(title, "reissue_rqst") == 0) return answer_without_serial(list);
    if (answer_late && title && strcmp(title, "reissue_rqst") == 0) {
        late_request = list;
        return;
    }
    if (issuer_nym) issuer_nym->thing->flags |= PT_MINE;
    if (answer_as) answer_in_the_name_of(list, answer_as);
    if (title && strcmp(title, "verify_rqst") == 0) answer_verify(list);
    else if (title && strcmp(title, "reissue_rqst") == 0) answer_reissue(list);
    else release_attrs(list);
    if (issuer_nym) issuer_nym->thing->flags &= ~PT_MINE;
}

const mail_entry answers[] = {
    {"ack_make_locale", on_ack},  {"ack_enter_locale", on_ack},   {"ack_leave_locale", on_ack},
    {"ack_added_msg", on_added},    {"ack_removed_msg", on_removed}, {"locale_content_list", on_ack},
    {"ack_destroy_locale", on_ack}, {"msg", on_msg},              {nullptr, nullptr},
};

class Ops : public VorndDrain {
protected:
    nym_rec me = {};
    coin_rec *coin = nullptr;
    std::vector<coin_rec *> coins; /* made by the test, in order */
    vornd_limits limits;

    void SetUp() override {
        fake_reset();
        fake.on_done = apply_only_added;
        start(answers, limits, &ui_lock);
        name_copy(me.name, "Ann");
        current_nym = &me;
        ASSERT_EQ(vorn_connect(host().c_str()), VORN_CONNECTED);
        coin = held(4);
        coins.clear();
    }
    void TearDown() override {
        stop();
        current_nym = nullptr;
        fake_reset();
    }
    /* A coin of Bob's Gold on the desktop, or in a locale; made as the node
       makes a coin, without a denomination of its own. */
    coin_rec *held(int32_t serial, locale_rec *in = nullptr, double amount = 2.5) {
        std::lock_guard<std::recursive_mutex> g(ui_lock);
        coin_rec *c = new coin_rec();
        name_copy(c->denom, "Gold");
        name_copy(c->issuer, "Bob");
        c->serial = serial;
        c->amount = amount;
        c->thing = ui_object_new(PT_COIN, "COIN", c->denom, "2.500");
        c->thing->data = c;
        list_put(coin_list, c);
        if (in) coin_to_locale(c->thing, in->thing);
        coins.push_back(c);
        return c;
    }
    /* Coin c of the desktop erased and a new Bob's Gold coin made in its
       place, at the same address (as a freed record's memory is given out
       again), keeping its window. */
    void remake(coin_rec *c, int32_t serial, double amount) {
        std::lock_guard<std::recursive_mutex> g(ui_lock);
        list_take(coin_list, c);
        pthing *thing = c->thing;
        *c = coin_rec();
        name_copy(c->denom, "Gold");
        name_copy(c->issuer, "Bob");
        c->serial = serial;
        c->amount = amount;
        c->thing = thing;
        list_put(coin_list, c);
    }
    /* Runs an operation on a thread of its own, as start_op does; false
       when it has not ended within ms. */
    static bool run(op_fn op, op_request req, int ms = 30000) {
        {
            std::lock_guard<std::recursive_mutex> g(ui_lock);
            seal_request(req);
        }
        auto ended = std::async(std::launch::async, [op, req]() mutable { op(&req); });
        if (ended.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready) return true;
        ADD_FAILURE() << "the operation did not end";
        std::abort(); /* it would run on against a fixture that is gone */
    }
    static op_request for_locale(locale_rec *l) {
        op_request r = {};
        r.locale = l;
        return r;
    }
    /* The coins of a list but the fixture's own. */
    std::vector<coin_rec *> in(Llist *l) {
        std::vector<coin_rec *> out;
        llist_each(l, [&](void *d) {
            if (d != coin) out.push_back(static_cast<coin_rec *>(d));
        });
        return out;
    }
    /* A locale the node shows, entered or not. */
    locale_rec *known(const char *name, bool entered) {
        std::lock_guard<std::recursive_mutex> g(ui_lock);
        pthing *p = make_locale(name, 0, 0);
        if (entered) open_presence(p);
        return static_cast<locale_rec *>(p->data);
    }
    static std::string req(const char *cmd, int32_t seq, const char *locale) {
        return vorn_locale_text(cmd, seq, "Ann", locale);
    }
};

TEST_F(Ops, SearchOrderAndResults) {
    char result[NAME_LEN];
    vorn_make_locale("Ann", "Home", result);
    ASSERT_STREQ(result, "");
    locale_rec *home = known("Home", false);
    sent();

    /* Known, not entered: enter, list, leave, each with a number of its own. */
    const lines search = {req("enter_locale", 0, "Home"), req("list_locale", 0, "Home"), req("leave_locale", 0, "Home")};
    std::vector<int32_t> seqs;
    step_sync_locale("Ann", "Home", result);
    EXPECT_STREQ(result, "");
    EXPECT_EQ(no_seq(sent(), &seqs), no_seq(search));

    /* Not known to the node and already present on the server: "present"
       goes on with the listing. */
    vorn_enter_locale("Ann", "Home", result);
    list_take(locale_list, home);
    sent();
    step_sync_locale("Ann", "Home", result);
    EXPECT_STREQ(result, "");
    EXPECT_EQ(no_seq(sent(), &seqs), no_seq(search));
    list_put(locale_list, home);

    /* A known locale the server no longer holds is forgotten. */
    known("Gone", false);
    step_sync_locale("Ann", "Gone", result);
    EXPECT_STREQ(result, "loc_not_found");
    EXPECT_EQ(find_locale("Gone"), nullptr);

    /* Entered: only the list. */
    vorn_enter_locale("Ann", "Home", result);
    home->thing->flags |= PT_PRESENT;
    sent();
    step_sync_locale("Ann", "Home", result);
    EXPECT_STREQ(result, "");
    EXPECT_EQ(no_seq(sent(), &seqs), lines{no_seq(req("list_locale", 0, "Home"))});
    EXPECT_TRUE(distinct(seqs));
    EXPECT_EQ(wack_count(), 0);
}

TEST_F(Ops, CoinRequestsAndTheSwitch) {
    char result[NAME_LEN];
    vorn_make_locale("Ann", "Home", result);
    vorn_enter_locale("Ann", "Home", result);
    locale_rec *home = known("Home", true);
    sent();

    step_add_coin(ref_of(home), ref_of(coin), result);
    EXPECT_STREQ(result, "");
    EXPECT_EQ(no_seq(sent()), lines{"cmd=\"add_msg\" seq=\"#\" id=\"Ann\" locale=\"Home\" type=\"coin\" "
                                    "denomination=\"Gold\" issuer=\"Bob\" serial=\"4\" amount=\"2.500000\"\n"});
    ASSERT_EQ(fake.done.size(), 1u);
    EXPECT_EQ(fake.done[0].first, DONE_COIN_ADDED);
    EXPECT_EQ(fake.done[0].second.coin, coin);
    EXPECT_EQ(fake.done[0].second.locale, home);

    step_add_coin(ref_of(home), ref_of(coin), result);
    EXPECT_STREQ(result, "exists");
    EXPECT_EQ(fake.done.size(), 1u); /* a refused add moves nothing */
    step_remove_coin(ref_of(home), ref_of(coin), result);
    EXPECT_STREQ(result, "");
    step_remove_coin(ref_of(home), ref_of(coin), result);
    EXPECT_STREQ(result, "msg_not_found");

    /* A locale the node does not know: nothing is sent. */
    locale_rec stray = {};
    snprintf(stray.name, NAME_LEN, "Nowhere");
    sent();
    step_add_coin(ref_of(&stray), ref_of(coin), result);
    EXPECT_STREQ(result, "loc_not_found");
    EXPECT_TRUE(sent().empty());

    /* The switch: Ann leaves, Bea enters every entered locale. */
    step_switch_nym("Ann", "Bea", result);
    EXPECT_STREQ(result, "");
    EXPECT_EQ(no_seq(sent()), no_seq(lines{vorn_locale_text("leave_locale", 0, "Ann", "Home"),
                                           vorn_locale_text("enter_locale", 0, "Bea", "Home")}));
    step_switch_nym("Ann", "Bea", result); /* Bea is there already */
    EXPECT_STREQ(result, "present");
    EXPECT_EQ(record_take(REC_ERROR), lines{"enter locale: already present at locale"});
}

/* The coin a store waits for is erased, and a new coin is made where it
   was, at the same address (as a freed record's memory is given out
   again): the answer moves neither, and says so in the log. */
TEST_F(Ops, ACoinErasedWhileItsStoreWaitsIsNotReplaced) {
    char result[NAME_LEN];
    vorn_make_locale("Ann", "Home", result);
    vorn_enter_locale("Ann", "Home", result);
    locale_rec *home = known("Home", true);
    coin_rec *c = held(9);
    while_add_waits = [&] { remake(c, 10, 3.0); };
    op_request r = for_locale(home);
    list_put(r.coins, c);
    run(store_coins_op, r);
    EXPECT_EQ(c->serial, 10);
    EXPECT_EQ(c->locale, nullptr); /* the new coin stays on the desktop */
    EXPECT_TRUE(in(home->coins).empty());
    lines log = record_take(REC_LOG);
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string &l) {
        return l.find("is gone; nothing moved") != std::string::npos;
    }));
}

/* Dropped on Home, then on Attic before Home's add was answered: the node
   refuses the second store without asking the server, and the coin ends in
   Home only. */
TEST_F(Ops, OverlappingStoresOfOneCoinEndInTheFirstLocaleOnly) {
    char result[NAME_LEN];
    vorn_make_locale("Ann", "Home", result);
    vorn_make_locale("Ann", "Attic", result);
    vorn_enter_locale("Ann", "Home", result);
    vorn_enter_locale("Ann", "Attic", result);
    locale_rec *home = known("Home", true), *attic = known("Attic", true);
    coin_rec *c = held(11);
    sent();
    hold_added = true;
    op_request r = for_locale(home);
    list_put(r.coins, c);
    auto first = std::async(std::launch::async, [r] { run(store_coins_op, r); });
    ASSERT_TRUE(wait_until([] { return held_added.load() != nullptr; }));

    op_request again = for_locale(attic);
    list_put(again.coins, c);
    run(store_coins_op, again);
    EXPECT_EQ(record_take(REC_ERROR), lines{"Add coin: coin is still on its way to a locale"});
    {
        std::lock_guard<std::recursive_mutex> g(ui_lock);
        on_ack(held_added.exchange(nullptr));
    }
    first.get();
    lines out = sent();
    EXPECT_EQ(std::count_if(out.begin(), out.end(),
                            [](const std::string &l) { return l.find("cmd=\"add_msg\"") != std::string::npos; }),
              1);
    EXPECT_EQ(c->locale, home);
    EXPECT_TRUE(in(attic->coins).empty());

    /* Answered, it may go elsewhere again. */
    again = for_locale(attic);
    list_put(again.coins, c);
    run(store_coins_op, again);
    EXPECT_EQ(c->locale, attic);
    EXPECT_TRUE(in(home->coins).empty());
}

} // namespace

namespace {

using coins_v = std::vector<coin_rec *>;

/* A server that refuses: every coin stays where it was and the user is
   told. Moving a coin out of another locale that will not give it back
   adds it nowhere (it would otherwise lie in two locales on the server). */
TEST_F(Ops, RefusedStoreAndFetchKeepEveryCoin) {
    char result[NAME_LEN];
    vorn_make_locale("Ann", "Home", result);
    vorn_make_locale("Ann", "Attic", result);
    vorn_enter_locale("Ann", "Home", result);
    locale_rec *home = known("Home", true), *attic = known("Attic", false);

    /* The server holds the same coin already: "exists". */
    coin_rec *twin = held(7);
    step_add_coin(ref_of(home), ref_of(twin), result);
    ASSERT_STREQ(result, "");
    coin_rec *mine = held(7);
    op_request r = for_locale(home);
    list_put(r.coins, mine);
    run(store_coins_op, r);
    EXPECT_EQ(in(coin_list), coins_v{mine});
    EXPECT_EQ(in(home->coins), coins_v{twin});

    /* A coin the node shows in Attic, where the server will not give it. */
    coin_rec *up = held(8, attic);
    r = for_locale(home);
    list_put(r.coins, up);
    sent();
    run(store_coins_op, r);
    EXPECT_EQ(in(attic->coins), coins_v{up});
    EXPECT_EQ(in(home->coins), coins_v{twin});
    for (const std::string &t : sent()) EXPECT_EQ(t.find("add_msg"), std::string::npos) << t;

    /* Fetching a coin the server does not hold. */
    coin_rec *ghost = held(9, home);
    r = for_locale(home);
    list_put(r.coins, ghost);
    run(fetch_coins_op, r);
    EXPECT_EQ(in(home->coins), (coins_v{twin, ghost}));
    EXPECT_EQ(record_take(REC_ERROR), (lines{"Add coin: coin or locale already exists",
                                             "Remove coin: not present at locale", "Remove coin: coin not found"}));

    /* And what the server agrees to moves: Fetch by choice brings the
       twin out, Store puts it back. */
    fake.choose_at_most = 1;
    run(fetch_coins_op, for_locale(home));
    EXPECT_EQ(in(home->coins), coins_v{ghost});
    EXPECT_EQ(fake.lists.back().title, "FETCH COINS");
    r = for_locale(home);
    list_put(r.coins, twin);
    run(store_coins_op, r);
    EXPECT_EQ(in(home->coins), (coins_v{ghost, twin}));
    EXPECT_TRUE(record_take(REC_ERROR).empty());
    EXPECT_EQ(wack_count(), 0);
}

/* Empty and Erase ask for each coin once: a coin the server will not give
   back stays, is logged, and the work ends; a locale entered only for the
   work is left and loses its flag. */
TEST_F(Ops, EmptyAndEraseEndWhenACoinStays) {
    char result[NAME_LEN];
    vorn_make_locale("Ann", "Home", result);
    vorn_enter_locale("Ann", "Home", result);
    locale_rec *home = known("Home", true);
    coin_rec *real = held(1);
    step_add_coin(ref_of(home), ref_of(real), result);
    vorn_leave_locale("Ann", "Home", result);
    home->thing->flags &= ~PT_PRESENT;
    list_take(present_list, home);
    coin_rec *stuck = held(2, home);
    record_take(REC_LOG);

    run(empty_locale_op, for_locale(home));
    EXPECT_EQ(in(home->coins), coins_v{stuck});
    EXPECT_EQ(in(coin_list), coins_v{real});
    EXPECT_FALSE(home->thing->flags & PT_PRESENT);
    EXPECT_EQ(record_take(REC_ERROR), lines{"Remove coin: coin not found"});

    /* Erase: the locale goes on the server; no leave after a destroy. */
    sent();
    run(erase_locale_op, for_locale(home));
    lines out = no_seq(sent());
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.front(), no_seq(req("enter_locale", 0, "Home")));
    EXPECT_EQ(out.back(), no_seq(req("destroy_locale", 0, "Home")));
    for (const std::string &t : out) EXPECT_EQ(t.find("leave_locale"), std::string::npos) << t;
    ASSERT_FALSE(fake.done.empty());
    EXPECT_EQ(fake.done.back().first, DONE_LOCALE_ERASED);
    EXPECT_STREQ(fake.done.back().second.error, "");
    EXPECT_FALSE(home->thing->flags & PT_PRESENT);
}

/* Erasing a coin that lies in a locale takes it out on the server first;
   comparing two nyms says whether they are one. */
TEST_F(Ops, EraseCoinsAndCompareNyms) {
    char result[NAME_LEN];
    vorn_make_locale("Ann", "Home", result);
    vorn_enter_locale("Ann", "Home", result);
    locale_rec *home = known("Home", true);
    coin_rec *c = held(7);
    step_add_coin(ref_of(home), ref_of(c), result); /* the done message puts it into Home */
    ASSERT_STREQ(result, "");
    ASSERT_EQ(in(home->coins), coins_v{c});
    sent();

    op_request r = for_locale(home);
    list_put(r.coins, c);
    coin_ref erased = ref_of(c);
    run(erase_coins_op, r);
    lines out = sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].rfind("cmd=\"remove_msg\"", 0), 0u) << out[0];
    EXPECT_TRUE(in(coin_list).empty()); /* erased from the desktop */
    step_remove_coin(ref_of(home), erased, result);
    EXPECT_STREQ(result, "msg_not_found"); /* and no longer held */

    /* Compared by name while both are still those nyms; a nym gone before
       the step is not compared at all. */
    nym_rec a = {}, b = {}, a2 = {};
    snprintf(a.name, NAME_LEN, "Eve");
    snprintf(b.name, NAME_LEN, "Bob");
    snprintf(a2.name, NAME_LEN, "Eve");
    for (nym_rec *n : {&a, &b, &a2}) list_put(nym_list, n);
    record_take(REC_INFO);
    op_request same = {}, other = {};
    same.nym_a = &a;
    same.nym_b = &a2;
    other.nym_a = &a;
    other.nym_b = &b;
    run(compare_nyms_op, same);
    run(compare_nyms_op, other);
    EXPECT_EQ(record_take(REC_INFO), (lines{"Nyms are the SAME", "Nyms are DIFFERENT"}));
    op_request stale = same;
    {
        std::lock_guard<std::recursive_mutex> g(ui_lock);
        seal_request(stale);
        list_take(nym_list, &a2);
        a2 = nym_rec(); /* a new record in the old one's place */
        snprintf(a2.name, NAME_LEN, "Eve");
        list_put(nym_list, &a2);
    }
    auto ended = std::async(std::launch::async, [&stale] { compare_nyms_op(&stale); });
    ended.wait();
    EXPECT_TRUE(record_take(REC_INFO).empty());
    for (nym_rec *n : {&a, &b, &a2}) list_take(nym_list, n);
}

/* A reissue reply without the new serial would make the coin serial 0 of
   its denomination, another coin: it is refused and the coin kept. */
TEST_F(Ops, AReissueReplyWithoutASerialIsRefused) {
    coin_rec *c = held(5);
    char result[NAME_LEN];
    vorn_make_locale("Bob", "Bob's", result); /* Bob is held here: requests to him come back here */
    reply_without_serial = true;
    reissue_coin(c, result);
    reply_without_serial = false;
    EXPECT_STREQ(result, "unknown");
    EXPECT_EQ(c->serial, 5);
    EXPECT_EQ(record_take(REC_ERROR), lines{"issuer: failed for unknown reason"});
}

/* A destroy the server refuses (someone else is there) leaves the node
   present on the server: an Erase that entered only for its work leaves. */
TEST_F(Ops, EraseLeavesAfterARefusedDestroy) {
    char result[NAME_LEN];
    vorn_make_locale("Ann", "Home", result);
    vorn_enter_locale("Bob", "Home", result); /* Bob stays */
    locale_rec *home = known("Home", false);
    sent();
    run(erase_locale_op, for_locale(home));
    lines out = sent();
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out[out.size() - 2].rfind("cmd=\"destroy_locale\"", 0), 0u) << out[out.size() - 2];
    EXPECT_EQ(out.back().rfind("cmd=\"leave_locale\"", 0), 0u) << out.back();
    EXPECT_FALSE(home->thing->flags & PT_PRESENT);
    auto boxes = record_take(REC_ERROR);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().rfind("destroy locale: ", 0), 0u) << boxes.back();
}

class SilentOps : public Ops {
protected:
    SilentOps() { limits.silent = {"add_msg", "remove_msg"}; }
};

/* A server that stays silent: after the wait the coin is where it was. */
TEST_F(SilentOps, TimedOutStoreAndFetchKeepEveryCoin) {
    char result[NAME_LEN];
    vorn_make_locale("Ann", "Home", result);
    vorn_enter_locale("Ann", "Home", result);
    locale_rec *home = known("Home", true);
    coin_rec *out = held(1), *there = held(2, home);
    op_request r = for_locale(home);
    list_put(r.coins, out);
    run(store_coins_op, r);
    r = for_locale(home);
    list_put(r.coins, there);
    run(fetch_coins_op, r);
    EXPECT_EQ(in(coin_list), coins_v{out});
    EXPECT_EQ(in(home->coins), coins_v{there});
    EXPECT_EQ(record_take(REC_ERROR), (lines{"Add coin: operation timed out", "Remove coin: operation timed out"}));
    EXPECT_EQ(wack_count(), 0);
}

/* Bob is one of the user's own nyms issuing Gold; his ledger is in dir. */
struct own_issuer {
    nym_rec bob = {};
    pthing thing = {PT_ID, nullptr, 0, 0, 0, 0, &bob, PT_MINE};
    denom_rec *gold = nullptr;
    explicit own_issuer(const std::filesystem::path &dir) {
        snprintf(node_data_dir, sizeof node_data_dir, "%s", dir.string().c_str());
        snprintf(bob.name, NAME_LEN, "Bob");
        bob.thing = &thing;
        list_put(nym_list, &bob);
        gold = get_denom("Bob", "Gold", 1.0);
    }
    ~own_issuer() {
        if (gold) forget_denom(gold);
        list_take(nym_list, &bob);
    }
};

/* Verify and reissue through the server to the issuer (this same process
   answers as Bob), for amounts that only survive their six-decimal text. */
TEST_F(Ops, VerifyAndReissueThroughTheIssuer) {
    auto dir = fresh_test_dir("ops-mint");
    own_issuer is(dir);
    ASSERT_NE(is.gold, nullptr);
    op_request r = {};
    for (double amount : {0.1, 1e-6, 123456.789012}) {
        coin_rec *c = held(0, nullptr, amount);
        mint_issue_next(is.gold, c);
        list_put(r.coins, c);
    }
    is.thing.flags = 0;
    issuer_nym = &is.bob;
    char result[NAME_LEN];
    vorn_make_locale("Bob", "Bobs", result); /* Bob's requests now reach this session */

    run(verify_coins_op, r);
    ASSERT_EQ(fake.lists.size(), 1u);
    EXPECT_EQ(fake.lists[0].title, "VERIFY COINS (desktop)");
    EXPECT_EQ(fake.lists[0].lines, (lines{"Gold 0 ", "Gold 1 ", "Gold 2 "}));

    coin_rec stale = *coins[0];
    r = {};
    for (coin_rec *c : coins) list_put(r.coins, c);
    run(reissue_coins_op, r);
    EXPECT_EQ(fake.lists.back().title, "REISSUED COIN STATUS (desktop)");
    EXPECT_EQ(fake.lists.back().lines, (lines{"Gold 3 ", "Gold 4 ", "Gold 5 "}));
    is.thing.flags = PT_MINE;
    EXPECT_STREQ(check_coin("Gold", "Bob", "0", "0.100000"), "spent");
    EXPECT_STREQ(check_coin("Gold", "Bob", "5", "123456.789012"), nullptr);
    is.thing.flags = 0;

    /* The old serial again: refused and shown; a spent coin verifies so. */
    reissue_coin(&stale, result);
    EXPECT_STREQ(result, "spent");
    EXPECT_EQ(stale.serial, 0);
    verify_coin(&stale, result);
    EXPECT_STREQ(result, "spent");
    EXPECT_EQ(record_take(REC_ERROR), lines{"issuer: spent"});

    /* Offline: another's coin cannot be asked; an own coin still can. */
    issuer_nym = nullptr;
    vorn_disconnect();
    verify_coin(coins[1], result);
    EXPECT_STREQ(result, "no_resource");
    is.thing.flags = PT_MINE;
    verify_coin(coins[1], result);
    EXPECT_STREQ(result, "");
    EXPECT_EQ(wack_count(), 0);
}

/* The issuer's node answers in the name of its current nym, another than
   the nym asked: the reply still reaches the request by its number and
   title, so the reissued coin takes its new serial (the issuer has spent
   the old one). */
TEST_F(Ops, AReplyFromTheIssuersCurrentNymIsTaken) {
    auto dir = fresh_test_dir("ops-current");
    own_issuer is(dir);
    ASSERT_NE(is.gold, nullptr);
    coin_rec *c = held(0);
    mint_issue_next(is.gold, c);
    is.thing.flags = 0;
    issuer_nym = &is.bob;
    answer_as = "Carl";
    char result[NAME_LEN];
    vorn_make_locale("Bob", "Bobs", result); /* requests to Bob reach this session */
    vorn_make_locale("Carl", "Carls", result);
    verify_coin(c, result);
    EXPECT_STREQ(result, "");
    reissue_coin(c, result);
    EXPECT_STREQ(result, "");
    EXPECT_EQ(c->serial, 1);
    answer_as = nullptr;
    issuer_nym = nullptr;
    is.thing.flags = PT_MINE;
    EXPECT_STREQ(check_coin("Gold", "Bob", "0", "2.500000"), "spent");
    EXPECT_STREQ(check_coin("Gold", "Bob", "1", "2.500000"), nullptr);
    EXPECT_TRUE(record_take(REC_ERROR).empty());
    EXPECT_EQ(wack_count(), 0);
}

/* With no locale entered the switch sends nothing and is done at once. */
TEST_F(Ops, SwitchWithNoEnteredLocale) {
    nym_rec bea = {};
    snprintf(bea.name, NAME_LEN, "Bea");
    pthing bea_thing = {PT_ID, nullptr, 0, 0, 0, 0, &bea, PT_MINE};
    bea.thing = &bea_thing;
    list_put(nym_list, &bea);
    sent();
    op_request r = {};
    r.nym_a = &bea;
    run(switch_nym_op, r);
    EXPECT_TRUE(sent().empty());
    ASSERT_EQ(fake.done.size(), 1u);
    EXPECT_EQ(fake.done[0].first, DONE_NYM_SWITCHED);
    list_take(nym_list, &bea);
}

class SilentSearchOps : public Ops {
protected:
    SilentSearchOps() { limits.silent = {"list_locale"}; }
};

/* An Empty whose search gets no answer leaves the locale it entered for
   the work and shows it as not entered, as it truly is. */
TEST_F(SilentSearchOps, EmptyLeavesWhenItsSearchFails) {
    char result[NAME_LEN];
    vorn_make_locale("Ann", "Home", result);
    locale_rec *home = known("Home", false);
    sent();
    run(empty_locale_op, for_locale(home));
    lines out = sent();
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back().rfind("cmd=\"leave_locale\"", 0), 0u) << out.back();
    EXPECT_FALSE(home->thing->flags & PT_PRESENT);
    EXPECT_EQ(record_take(REC_ERROR), lines{"Search locale: operation timed out"});
}

/* ---- The issuer's mends ------------------------------------------------------------ */

/* Another node reissued a copy of the user's own coin first: the user's
   own reissue of the same serial is refused, so one old serial gives one
   new one. */
TEST_F(Ops, OneOldSerialGivesOneNewSerial) {
    auto dir = fresh_test_dir("ops-race");
    own_issuer is(dir);
    ASSERT_NE(is.gold, nullptr);
    coin_rec *c = held(0);
    mint_issue_next(is.gold, c); /* serial 0 */
    std::string request = "cmd=\"msg\" seq=\"1\" id=\"Eve\" dest=\"Bob\" title=\"reissue_rqst\" denomination=\"Gold\" "
                          "issuer=\"Bob\" serial=\"0\" amount=\"2.500000\"\n";
    {
        std::lock_guard<std::recursive_mutex> g(ui_lock);
        answer_reissue(parse_attrs(&request[0])); /* Eve's copy becomes serial 1 */
    }
    char result[NAME_LEN];
    reissue_coin(c, result);
    EXPECT_STREQ(result, "spent");
    EXPECT_EQ(c->serial, 0);
    EXPECT_STREQ(check_coin("Gold", "Bob", "1", "2.500000"), nullptr);
    EXPECT_STREQ(check_coin("Gold", "Bob", "2", "2.500000"), "unknown_serial");
    EXPECT_EQ(record_take(REC_ERROR), lines{"issuer: spent"});
}

/* Erase spends the user's own coin only once it is out of its locale: a
   removal the server refuses keeps the coin there with its serial valid; a
   coin the server gave out is spent and erased; a ledger that cannot take
   the spend keeps the coin, valid. */
TEST_F(Ops, EraseSpendsAnOwnCoinOnlyOnceItIsOutOfItsLocale) {
    auto dir = fresh_test_dir("ops-erase");
    own_issuer is(dir);
    ASSERT_NE(is.gold, nullptr);
    char result[NAME_LEN];
    vorn_make_locale("Ann", "Home", result);
    vorn_enter_locale("Ann", "Home", result);
    locale_rec *home = known("Home", true);
    coin_rec *ghost = held(0), *real = held(0), *kept = held(0);
    for (coin_rec *c : {ghost, real, kept}) mint_issue_next(is.gold, c); /* serials 0, 1, 2 */
    {
        std::lock_guard<std::recursive_mutex> g(ui_lock);
        coin_to_locale(ghost->thing, home->thing); /* shown in Home; the server does not hold it */
    }
    step_add_coin(ref_of(home), ref_of(real), result);
    ASSERT_STREQ(result, "");
    record_take(REC_ERROR);
    for (coin_rec *c : {ghost, real}) {
        op_request r = for_locale(home);
        list_put(r.coins, c);
        run(erase_coins_op, r);
    }
    EXPECT_EQ(in(home->coins), coins_v{ghost});
    EXPECT_STREQ(check_coin("Gold", "Bob", "0", "2.500000"), nullptr);
    EXPECT_STREQ(check_coin("Gold", "Bob", "1", "2.500000"), "spent");
    EXPECT_EQ(record_take(REC_ERROR), lines{"Remove coin: coin not found"});

    plat_fault_after(0, true); /* every write fails from here */
    op_request r = {};
    list_put(r.coins, kept);
    run(erase_coins_op, r);
    plat_fault_after(-1);
    EXPECT_EQ(in(coin_list), coins_v{kept});
    EXPECT_STREQ(check_coin("Gold", "Bob", "2", "2.500000"), nullptr);
    lines boxes = record_take(REC_ERROR);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back(), "The coin stays: its spend cannot be written to the mint file");
}

/* The issuer answers after the holder stopped waiting: it has spent the
   old serial, so the coin takes the new one when the answer comes. */
TEST_F(Ops, AReissueAnswerAfterTheWaitStillReachesTheCoin) {
    auto dir = fresh_test_dir("ops-late");
    own_issuer is(dir);
    coin_rec *c = held(0);
    mint_issue_next(is.gold, c);
    is.thing.flags = 0; /* the holder is not the issuer; this process answers as Bob */
    issuer_nym = &is.bob;
    answer_late = true;
    char result[NAME_LEN];
    vorn_make_locale("Bob", "Bobs", result);
    reissue_coin(c, result);
    EXPECT_STREQ(result, "timeout");
    EXPECT_EQ(c->serial, 0);
    ASSERT_TRUE(wait_until([] { return late_request != nullptr; }));
    {
        std::lock_guard<std::recursive_mutex> g(ui_lock);
        is.thing.flags = PT_MINE;
        answer_reissue(late_request);
        late_request = nullptr;
        is.thing.flags = 0;
    }
    EXPECT_TRUE(wait_until([c] {
        std::lock_guard<std::recursive_mutex> g(ui_lock);
        return c->serial == 1;
    }));
    bool logged = false;
    for (const std::string &l : record_take(REC_LOG)) logged |= l.rfind("late reissue answer", 0) == 0;
    EXPECT_TRUE(logged);
    answer_late = false;
    issuer_nym = nullptr;
}

/* ---- Reputation ----------------------------------------------------------------------- */

std::string file_text(const std::filesystem::path &p) {
    std::string s;
    plat_read_file(p.string().c_str(), s);
    return s;
}

/* One rep_data record, as vantry writes it. */
std::string rep_record(const char *name, int32_t a, int32_t b, int32_t c, int32_t d, double gv, double bv) {
    repdata_rec r = {{}, a, b, c, d, gv, bv, 0, 0};
    snprintf(r.name, sizeof r.name, "%s", name);
    unsigned char bytes[REPDATA_RECORD];
    repdata_encode(r, bytes);
    return std::string(reinterpret_cast<char *>(bytes), sizeof bytes);
}

TEST(RepRole, TheReportLineAndWhatMayGoIntoIt) {
    plat_time t = {};
    t.hour = 9;
    t.minute = 5;
    t.second = 7;
    t.day = 4;
    t.month = 7;
    t.year = 2004;
    std::string text;
    const std::string long63(63, 'x'), long64(64, 'x');
    const char *n63 = long63.c_str(), *n64 = long64.c_str();
    ASSERT_TRUE(rep_report_text(t, "Alice", "Bob", "12.500000", "y", &text));
    EXPECT_EQ(text, "Reputation Report Database, V1.0\n{ 9 5 7 4 7 2004\t\"Alice\"\t\"Bob\"\t12.500000\tAu-gm\tOK }\n");
    const struct {
        const char *satisfied;
        const char *outcome;
    } outcomes[] = {{"yes", "OK"}, {"y", "OK"}, {"n", "NG"}, {"no", "NG"}, {"Y", "NG"}, {"", "NG"}};
    for (auto &o : outcomes) {
        ASSERT_TRUE(rep_report_text(t, "A", "B", "1", o.satisfied, &text));
        EXPECT_NE(text.find(std::string("\t") + o.outcome + " }"), std::string::npos) << o.satisfied;
    }
    /* Nothing from another participant may add a line or a field. */
    const struct {
        const char *witness, *subject, *value;
        bool taken;
    } rows[] = {
        {"A", "B", "0", true},          {"A", "B", "12.5", true},       {"A", "B", "-1", false},
        {"A", "B", "1e5", false},       {"A", "B", "", false},          {"A", "B", ".5", false},
        {"A", "B", "5.", false},        {"A", "B", "1.2.3", false},     {"A", "B", "1\tUSD", false},
        {"A", "B", "1 }\n{ 1", false}, {"A\"\t\"X", "B", "1", false}, {"A", "B\nx", "1", false},
        {"A", "B\r", "1", false},      {"A b", "B-c", "1", true},
        /* vantry trims blanks and keeps 63 characters: a name it would
           store otherwise is another's name. */
        {"Ann ", "B", "1", false},      {" Ann", "B", "1", false},      {"A", "Bob ", "1", false},
        {"A", " Bob", "1", false},      {n63, n63, "1", true},          {n64, "B", "1", false},
        {"A", n64, "1", false},
    };
    for (auto &r : rows)
        EXPECT_EQ(rep_report_text(t, r.witness, r.subject, r.value, "y", &text), r.taken)
            << r.witness << "|" << r.subject << "|" << r.value;
}

class Rep : public Ops {
protected:
    std::filesystem::path dir;
    void SetUp() override {
        Ops::SetUp();
        dir = fresh_test_dir("ops-rep");
        snprintf(node_data_dir, sizeof node_data_dir, "%s", dir.string().c_str());
        snprintf(settings.spool_dir, NAME_LEN, "%s", dir.string().c_str());
        snprintf(settings.rep_server, NAME_LEN, "Carol");
        rep_running = true;
        report_count = 0;
        fake.reps.clear();
        char result[NAME_LEN];
        vorn_make_locale("Ann", "Home", result);   /* Ann sends from here */
        vorn_make_locale("Carol", "Carols", result); /* and Carol, the reputation server, is held here too */
        std::string data = rep_record("Ann", 1, 2, 3, 4, 5, 6) + rep_record("Eve", 0, 0, 0, 0, 0, 0) +
                           rep_record("Bob", 7, 1, 2, 3, 12.345, 0.5);
        plat_write_file((dir / "rep_data").string().c_str(), data.data(), data.size());
        sent();
        record_take(REC_ERROR);
    }
    void TearDown() override {
        rep_running = false;
        rep_set_spool_limits(REP_SPOOL_MAX_UNREAD, REP_SPOOL_MIN_FREE);
        settings = node_settings();
        Ops::TearDown();
    }
    std::vector<std::string> spooled() const {
        std::vector<std::string> names;
        EXPECT_TRUE(plat_list_dir(dir.string().c_str(), "report_", ".txt", names));
        return names;
    }
    std::filesystem::path report_file(int n) const {
        return dir / ("report_" + std::to_string(n + static_cast<int>(vorn_session.load())) + ".txt");
    }
};

/* Reports through the server are written one file each, named from the
   session; a witness that is not the sender is refused and nothing is
   written; questions are answered from rep_data with two decimals. */
TEST_F(Rep, RelayedReportsAndQuestions) {
    char result[NAME_LEN];
    rep_client_report("Ann", "Bob", 5.5, true, result);
    EXPECT_STREQ(result, "");
    rep_client_report("Ann", "Eve", 1, false, result);
    EXPECT_STREQ(result, "");
    std::string first = file_text(report_file(0)), second = file_text(report_file(1));
    EXPECT_NE(first.find("\t\"Ann\"\t\"Bob\"\t5.500000\tAu-gm\tOK }\n"), std::string::npos) << first;
    EXPECT_NE(second.find("\t\"Eve\"\t1.000000\tAu-gm\tNG }"), std::string::npos) << second;
    EXPECT_EQ(first.rfind("Reputation Report Database, V1.0\n{ ", 0), 0u);

    rep_client_report("Zed", "Bob", 1, true, result); /* sent by Ann */
    EXPECT_STREQ(result, "no_auth");
    EXPECT_FALSE(std::filesystem::exists(report_file(2)));
    EXPECT_EQ(record_take(REC_ERROR), lines{"reputation server: not authorized for attempted action"});

    bool local = true;
    sent();
    Llist *reply = rep_client_query("Bob", result, &local);
    EXPECT_FALSE(local);
    ASSERT_NE(reply, nullptr);
    EXPECT_STREQ(attr_value(reply, "goodsent"), "2");
    EXPECT_STREQ(attr_value(reply, "badsent"), "3");
    EXPECT_STREQ(attr_value(reply, "goodrcvd"), "7");
    EXPECT_STREQ(attr_value(reply, "badrcvd"), "1");
    EXPECT_STREQ(attr_value(reply, "goodval"), "12.35");
    EXPECT_STREQ(attr_value(reply, "badval"), "0.50");
    release_attrs(reply);
    bool joined = false; /* the figures follow the title without a blank; a blank ends the line */
    for (const std::string &l : sent())
        joined |= l.find("title=\"rep_query_rply\"goodsent=\"2\"") != std::string::npos &&
                  l.substr(l.size() - 3) == "\" \n";
    EXPECT_TRUE(joined);

    reply = rep_client_query("Nobody", result, &local);
    ASSERT_NE(reply, nullptr);
    EXPECT_STREQ(attr_value(reply, "rep_error"), "ID_not_found");
    release_attrs(reply);

    op_request check = {};
    nym_rec bob = {};
    snprintf(bob.name, NAME_LEN, "Bob");
    bob.thing = pthing_new(&bob, PT_ID); /* on the desktop: the check reads its name */
    bob.thing->data = &bob;
    list_put(nym_list, &bob);
    check.nym_a = &bob;
    run(check_rep_op, check);
    ASSERT_EQ(fake.reps.size(), 1u);
    EXPECT_EQ(fake.reps[0], (lines{"Bob", "2", "3", "7", "1", "12.35", "0.50"}));

    /* The role stopped: questions and reports from others are refused. */
    rep_running = false;
    run(check_rep_op, check);
    rep_client_report("Ann", "Bob", 1, true, result);
    EXPECT_STREQ(result, "request_refused");
    EXPECT_EQ(record_take(REC_ERROR), (lines{"Reputation server: request refused",
                                             "reputation server: request refused"}));
    EXPECT_EQ(fake.reps.size(), 1u);
    list_take(nym_list, &bob);
    rm_pthing(bob.thing);
}

/* A sender whose nym is "Ann " reports in its own name, which vantry
   would store as Ann's: refused, and no file is written. */
TEST_F(Rep, AReportInAnothersNameByItsBlanksIsRefused) {
    char result[NAME_LEN];
    name_copy(me.name, "Ann ");
    vorn_make_locale("Ann ", "Annex", result); /* "Ann " is a nym of its own to the server */
    ASSERT_STREQ(result, "");
    rep_client_report("Ann ", "Bob", 1000, false, result);
    EXPECT_STREQ(result, "request_refused");
    std::vector<std::string> reports;
    ASSERT_TRUE(plat_list_dir(dir.string().c_str(), "report_", ".txt", reports));
    EXPECT_TRUE(reports.empty());
    name_copy(me.name, "Ann");
}

/* The node plays the reputation server with one of its own nyms: reports
   and questions go straight to the role, nothing is sent. */
TEST_F(Rep, TheOwnRoleAnswersWithoutTheServer) {
    nym_rec carol = {};
    snprintf(carol.name, NAME_LEN, "Carol");
    pthing carol_thing = {PT_ID, nullptr, 0, 0, 0, 0, &carol, PT_MINE};
    carol.thing = &carol_thing;
    list_put(nym_list, &carol);
    char result[NAME_LEN];
    rep_client_report("Ann", "Bob", 2, true, result);
    EXPECT_STREQ(result, "");
    EXPECT_NE(file_text(report_file(0)).find("\"Ann\"\t\"Bob\"\t2.000000\tAu-gm\tOK"), std::string::npos);
    bool local = false;
    EXPECT_EQ(rep_client_query("Ann", result, &local), nullptr);
    EXPECT_TRUE(local);
    ASSERT_EQ(fake.reps.size(), 1u);
    EXPECT_EQ(fake.reps[0], (lines{"Ann", "3", "4", "1", "2", "5.00", "6.00"}));
    rep_client_query("Nobody", result, &local);
    EXPECT_EQ(sent(), lines{});
    EXPECT_EQ(record_take(REC_ERROR), lines{"reputation check: Nym not found"});

    std::filesystem::remove(dir / "rep_data");
    rep_client_query("Ann", result, &local);
    auto boxes = record_take(REC_ERROR);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].rfind("Can't open data file ", 0), 0u) << boxes[0];
    EXPECT_EQ(boxes[1], "reputation check: failed for unknown reason");
    list_take(nym_list, &carol);
}

/* A spool directory that vantry does not empty fills no disk: once it
   holds the bound of unread reports, or its disk is short of the margin,
   the next report is refused with "no_resource" and nothing is written. */
TEST_F(Rep, AFullSpoolRefusesReportsAndWritesNothing) {
    char result[NAME_LEN];
    rep_client_report("Ann", "Bob", 1, true, result);
    rep_client_report("Ann", "Eve", 1, true, result);
    ASSERT_EQ(spooled().size(), 2u);
    const struct {
        size_t max_unread;
        uint64_t min_free;
        bool taken;
    } rows[] = {{3, 0, true}, {3, 0, false}, {100, UINT64_MAX, false}};
    for (auto &r : rows) {
        rep_set_spool_limits(r.max_unread, r.min_free);
        size_t before = spooled().size();
        rep_client_report("Ann", "Bob", 2, true, result);
        EXPECT_STREQ(result, r.taken ? "" : "no_resource") << r.max_unread;
        EXPECT_EQ(spooled().size(), before + (r.taken ? 1 : 0)) << r.max_unread;
        lines refusal = {"reputation server: no resources for attempted action"};
        EXPECT_EQ(record_take(REC_ERROR), r.taken ? lines{} : refusal) << r.max_unread;
    }
    /* vantry took them in: reports are welcome again. */
    for (const std::string &n : spooled()) std::filesystem::remove(dir / n);
    rep_client_report("Ann", "Bob", 3, true, result);
    EXPECT_STREQ(result, "no_resource"); /* the disk is still short */
    rep_set_spool_limits(100, 0);
    rep_client_report("Ann", "Bob", 3, true, result);
    EXPECT_STREQ(result, "");
    EXPECT_EQ(spooled().size(), 1u);
}

/* A report the node's own role refuses is said in a box, with why; no
   file is written and nothing is sent. */
TEST_F(Rep, TheOwnRoleSaysWhyItRefusesAReport) {
    nym_rec carol = {};
    snprintf(carol.name, NAME_LEN, "Carol");
    pthing carol_thing = {PT_ID, nullptr, 0, 0, 0, 0, &carol, PT_MINE};
    carol.thing = &carol_thing;
    list_put(nym_list, &carol);
    const std::string long64(64, 'x');
    const struct {
        const char *witness, *subject;
        double value;
        uint64_t min_free;
        const char *box;
    } rows[] = {
        {"Ann", "Bob ", 1, 0, "The report on Bob  was not taken: the subject's name begins or ends with a blank."},
        {long64.c_str(), "Bob", 1, 0, "The report on Bob was not taken: the witness's name is longer than the 63 "
                                      "characters vantry keeps."},
        {"Ann", "Bob", 1e100, 0, "The report on Bob was not taken: its value is not a plain decimal number."},
        {"Ann", "Bob", 1, UINT64_MAX, "The report on Bob was not taken: the disk of the spool directory is nearly full ("},
    };
    char result[NAME_LEN];
    for (auto &r : rows) {
        rep_set_spool_limits(REP_SPOOL_MAX_UNREAD, r.min_free);
        rep_client_report(r.witness, r.subject, r.value, true, result);
        EXPECT_STREQ(result, "");
        lines boxes = record_take(REC_ERROR);
        EXPECT_EQ(boxes.size(), 1u) << r.box;
        EXPECT_EQ(boxes.empty() ? std::string() : boxes[0].substr(0, strlen(r.box)), r.box);
    }
    EXPECT_TRUE(spooled().empty());
    EXPECT_EQ(sent(), lines{});
    list_take(nym_list, &carol);
}

/* The report values the picked coins in gold grams, a coin picked twice
   counting twice; "Rep NG" says "n"; a cancelled pick sends nothing. */
TEST_F(Rep, TheReportValuesThePickedCoins) {
    denom_rec *gold = get_denom("Bob", "Gold", 1.0), *tin = get_denom("Eve", "Tin", 3.0);
    ASSERT_TRUE(gold && tin);
    coin_rec *a = held(1, nullptr, 2.5), *b = held(2, nullptr, 1);
    snprintf(b->denom, NAME_LEN, "Tin");
    snprintf(b->issuer, NAME_LEN, "Eve");
    nym_rec bob = {};
    snprintf(bob.name, NAME_LEN, "Bob");
    sent();
    const struct {
        std::vector<coin_rec *> picked;
        uint32_t flags;
        const char *value, *satisfied;
    } rows[] = {{{a, b}, OP_SATISFIED, "5.500000", "y"}, {{}, 0, "0.000000", "n"}, {{b, b}, 0, "6.000000", "n"}};
    for (auto &r : rows) {
        fake.pick_nym = "Bob";
        for (coin_rec *c : r.picked) list_put(fake.pick_coins, new_coin_ref(c));
        op_request req = {};
        req.flags = r.flags;
        run(rep_report_op, req);
        lines out = sent();
        ASSERT_FALSE(out.empty());
        EXPECT_NE(out[0].find(std::string("value=\"") + r.value + "\" satisfied=\"" + r.satisfied + "\"\n"),
                  std::string::npos)
            << out[0];
    }
    fake.pick_nym = nullptr; /* a locale clicked */
    list_put(fake.pick_coins, new_coin_ref(a));
    run(rep_report_op, op_request{});
    EXPECT_TRUE(sent().empty());

    /* A picked coin erased before the nym click, and a 7.0 coin made in its
       place at the same address: no report goes out, and the user is told. */
    fake.pick_nym = "Bob";
    list_put(fake.pick_coins, new_coin_ref(a));
    remake(a, 0, 7.0);
    record_take(REC_ERROR);
    run(rep_report_op, op_request{});
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(record_take(REC_ERROR), lines{"A coin picked for the report is gone: no report was sent"});
    forget_denom(gold);
    forget_denom(tin);
}

} // namespace
