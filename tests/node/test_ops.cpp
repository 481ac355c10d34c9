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
#include <future>
#include <mutex>
#include <thread>

#include "node/link/dispatch.h"
#include "node/link/requests.h"
#include "node/link/session.h"
#include "node/economy/mint.h"
#include "node/shell/desktop.h"
#include "node/shell/issuer.h"
#include "node/shell/node_ids.h"
#include "node/shell/ops.h"
#include "tests/link/vornd_fixture.h"

namespace {

/* Held by whatever plays the user-interface thread at the moment: the
   worker's calls and the drain's handlers take turns, as on the node. */
std::recursive_mutex ui_lock;
std::vector<std::pair<unsigned, op_request>> done;
std::vector<std::string> forgotten;

/* What the dialogs were given. */
struct shown_list {
    std::string title;
    std::vector<std::string> lines;
};
std::vector<shown_list> dialogs;
int choose_at_most = 1000;

void coin_into(coin_rec *c, locale_rec *l) {
    list_take(coin_list, c);
    list_put(l->coins, c);
    c->locale = l;
}

void coin_out(coin_rec *c) {
    list_take(c->locale->coins, c);
    c->locale = nullptr;
    list_put(coin_list, c);
}

std::string coin_words(const coin_rec *c, const std::string &word) {
    return std::string(c->denom) + " " + std::to_string(c->serial) + " " + word;
}

} // namespace

/* The added coin moves into its locale, as the main window would do it. */
bool op_done(unsigned msg, op_request *req) {
    std::lock_guard<std::recursive_mutex> g(ui_lock);
    done.push_back({msg, *req});
    if (msg == MSG_COIN_ADDED && coin_alive(req->coin)) coin_into(req->coin, req->locale);
    return true;
}
void op_on_ui(const std::function<void()> &fn) {
    std::lock_guard<std::recursive_mutex> g(ui_lock);
    fn();
}
void ui_forget_locale(pthing *l) { forgotten.push_back(static_cast<locale_rec *>(l->data)->name); }

void ui_choose_coins(const char *title, Llist *source, Llist *&chosen) {
    shown_list d = {title, {}};
    int n = 0;
    llist_each(source, [&](void *c) {
        if (n++ < choose_at_most) list_put(chosen, c);
    });
    dialogs.push_back(d);
}
void ui_show_verify(const char *title, Llist *coins, const std::vector<std::string> &words) {
    shown_list d = {title, {}};
    size_t i = 0;
    llist_each(coins, [&](void *c) { d.lines.push_back(coin_words(static_cast<coin_rec *>(c), words.at(i++))); });
    dialogs.push_back(d);
}
void ui_show_coins(const char *title, Llist *coins) {
    shown_list d = {title, {}};
    llist_each(coins, [&](void *c) { d.lines.push_back(coin_words(static_cast<coin_rec *>(c), "")); });
    dialogs.push_back(d);
}
void ui_erase_coin(coin_rec *c) { list_take(coin_list, c); }

namespace {

using lines = std::vector<std::string>;

/* The removed coin comes out onto the desktop before the requester wakes. */
void on_removed(Llist *list) {
    op_request req;
    if (wack_peek(attr_int(list, "seq"), &req) && !attr_value(list, "error") && coin_alive(req.coin) &&
        req.coin->locale)
        coin_out(req.coin);
    on_ack(list);
}

/* The issuer's side in this same process: the request was sent for a coin
   of Bob, who is made the user's own nym for the answer alone (the worker
   waits meanwhile). */
nym_rec *issuer_nym;
/* Set: the issuer answers a reissue without the new serial. */
bool reply_without_serial;

void answer_without_serial(Llist *list) {
    attr_msg m;
    attr_add_s(&m, "cmd", "msg");
    attr_add_s(&m, "seq", attr_value(list, "seq"));
    attr_add_s(&m, "id", "Bob");
    attr_add_s(&m, "dest", attr_value(list, "id"));
    attr_add_s(&m, "reply", "y");
    vorn_send(attr_end(&m).c_str());
    release_attrs(list);
}

void on_msg(Llist *list) {
    if (attr_value(list, "reply")) return on_reply(list);
    const char *title = attr_value(list, "title");
    if (reply_without_serial && title && strcmp(title, "reissue_rqst") == 0) return answer_without_serial(list);
    if (issuer_nym) issuer_nym->thing->flags |= PT_MINE;
    if (title && strcmp(title, "verify_rqst") == 0) answer_verify(list);
    else if (title && strcmp(title, "reissue_rqst") == 0) answer_reissue(list);
    else release_attrs(list);
    if (issuer_nym) issuer_nym->thing->flags &= ~PT_MINE;
}

const mail_entry answers[] = {
    {"ack_make_locale", on_ack},  {"ack_enter_locale", on_ack},   {"ack_leave_locale", on_ack},
    {"ack_added_msg", on_ack},    {"ack_removed_msg", on_removed}, {"locale_content_list", on_ack},
    {"ack_destroy_locale", on_ack}, {"msg", on_msg},              {nullptr, nullptr},
};

class Ops : public VorndDrain {
protected:
    nym_rec me = {};
    std::vector<locale_rec *> locales;
    coin_rec coin = {};
    vornd_limits limits;

    void SetUp() override {
        start(answers, limits, &ui_lock);
        done.clear();
        forgotten.clear();
        dialogs.clear();
        choose_at_most = 1000;
        snprintf(me.name, NAME_LEN, "Ann");
        current_nym = &me;
        ASSERT_EQ(vorn_connect(host().c_str()), VORN_CONNECTED);
        snprintf(coin.denom, NAME_LEN, "Gold");
        snprintf(coin.issuer, NAME_LEN, "Bob");
        coin.serial = 4;
        coin.amount = 2.5;
        list_put(coin_list, &coin);
    }
    void TearDown() override {
        stop();
        for (locale_rec *l : locales) {
            list_take(locale_list, l);
            list_take(present_list, l);
            if (l->coins) llist_free(l->coins);
            delete l->thing;
            delete l;
        }
        if (coin_list) llist_free(coin_list);
        coin_list = nullptr;
        for (coin_rec *c : coins) {
            delete c->thing;
            delete c;
        }
        current_nym = nullptr;
    }
    std::vector<coin_rec *> coins;
    /* A coin of Bob's Gold on the desktop, or in a locale. */
    coin_rec *held(int32_t serial, locale_rec *in = nullptr, double amount = 2.5) {
        coin_rec *c = new coin_rec();
        snprintf(c->denom, NAME_LEN, "Gold");
        snprintf(c->issuer, NAME_LEN, "Bob");
        c->serial = serial;
        c->amount = amount;
        c->thing = new pthing{PT_COIN, nullptr, 0, 0, 0, 0, c, 0};
        list_put(coin_list, c);
        if (in) coin_into(c, in);
        coins.push_back(c);
        return c;
    }
    /* Runs an operation on a thread of its own, as start_op does; false
       when it has not ended within ms. */
    static bool run(op_fn op, op_request req, int ms = 30000) {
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
            if (d != &coin) out.push_back(static_cast<coin_rec *>(d));
        });
        return out;
    }
    locale_rec *known(const char *name, bool entered) {
        locale_rec *l = new locale_rec();
        snprintf(l->name, NAME_LEN, "%s", name);
        l->thing = new pthing{PT_LOCALE, nullptr, 0, 0, 0, 0, l, entered ? PT_PRESENT : 0u};
        list_put(locale_list, l);
        if (entered) list_put(present_list, l);
        locales.push_back(l);
        return l;
    }
    static std::string req(const char *cmd, int32_t seq, const char *locale) {
        return vorn_locale_text(cmd, seq, "Ann", locale);
    }
};

TEST_F(Ops, SearchOrderAndResults) {
    char result[NAME_LEN];
    vorn_make_locale("Ann", "Home", result);
    ASSERT_STREQ(result, "");
    known("Home", false);
    sent();

    /* Known, not entered: enter, list, leave; the list's number the lowest. */
    int32_t s = wack_next_seq();
    vorn_sync_locale("Ann", "Home", result);
    EXPECT_STREQ(result, "");
    EXPECT_EQ(sent(), (lines{req("enter_locale", s + 1, "Home"), req("list_locale", s, "Home"),
                             req("leave_locale", s + 2, "Home")}));

    /* Not known to the node and already present on the server: "present"
       goes on with the listing. */
    vorn_enter_locale("Ann", "Home", result);
    list_take(locale_list, locales[0]);
    sent();
    s = wack_next_seq();
    vorn_sync_locale("Ann", "Home", result);
    EXPECT_STREQ(result, "");
    EXPECT_EQ(sent(), (lines{req("enter_locale", s + 1, "Home"), req("list_locale", s, "Home"),
                             req("leave_locale", s + 2, "Home")}));
    list_put(locale_list, locales[0]);

    /* A known locale the server no longer holds is forgotten. */
    known("Gone", false);
    vorn_sync_locale("Ann", "Gone", result);
    EXPECT_STREQ(result, "loc_not_found");
    EXPECT_EQ(forgotten, lines{"Gone"});

    /* Entered: only the list. */
    vorn_enter_locale("Ann", "Home", result);
    locales[0]->thing->flags |= PT_PRESENT;
    sent();
    s = wack_next_seq();
    vorn_sync_locale("Ann", "Home", result);
    EXPECT_STREQ(result, "");
    EXPECT_EQ(sent(), lines{req("list_locale", s, "Home")});
    EXPECT_EQ(wack_count(), 0);
}

TEST_F(Ops, CoinRequestsAndTheSwitch) {
    char result[NAME_LEN];
    vorn_make_locale("Ann", "Home", result);
    vorn_enter_locale("Ann", "Home", result);
    locale_rec *home = known("Home", true);
    sent();

    vorn_add_msg(home, &coin, result);
    EXPECT_STREQ(result, "");
    int32_t s = wack_next_seq() - 1;
    EXPECT_EQ(sent(), lines{"cmd=\"add_msg\" seq=\"" + std::to_string(s) +
                            "\" id=\"Ann\" locale=\"Home\" type=\"coin\" denomination=\"Gold\" issuer=\"Bob\" "
                            "serial=\"4\" amount=\"2.500000\"\n"});
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, static_cast<unsigned>(MSG_COIN_ADDED));
    EXPECT_EQ(done[0].second.coin, &coin);
    EXPECT_EQ(done[0].second.locale, home);

    vorn_add_msg(home, &coin, result);
    EXPECT_STREQ(result, "exists");
    EXPECT_EQ(done.size(), 1u); /* a refused add moves nothing */
    vorn_remove_msg(home, &coin, result);
    EXPECT_STREQ(result, "");
    vorn_remove_msg(home, &coin, result);
    EXPECT_STREQ(result, "msg_not_found");

    /* A locale the node does not know: nothing is sent. */
    locale_rec stray = {};
    snprintf(stray.name, NAME_LEN, "Nowhere");
    sent();
    vorn_add_msg(&stray, &coin, result);
    EXPECT_STREQ(result, "loc_not_found");
    EXPECT_TRUE(sent().empty());

    /* The switch: Ann leaves, Bea enters every entered locale. */
    vorn_switch_id("Ann", "Bea", result);
    EXPECT_STREQ(result, "");
    s = wack_next_seq();
    EXPECT_EQ(sent(), (lines{vorn_locale_text("leave_locale", s - 2, "Ann", "Home"),
                             vorn_locale_text("enter_locale", s - 1, "Bea", "Home")}));
    vorn_switch_id("Ann", "Bea", result); /* Bea is there already */
    EXPECT_STREQ(result, "present");
    EXPECT_EQ(record_take(REC_ERROR), lines{"enter locale: already present at locale"});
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
    vorn_add_msg(home, twin, result);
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
    choose_at_most = 1;
    run(fetch_coins_op, for_locale(home));
    EXPECT_EQ(in(home->coins), coins_v{ghost});
    EXPECT_EQ(dialogs.back().title, "FETCH COINS");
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
    vorn_add_msg(home, real, result);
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
    int32_t s = wack_next_seq();
    run(erase_locale_op, for_locale(home));
    lines out = sent();
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.front(), req("enter_locale", s, "Home"));
    EXPECT_EQ(out.back(), req("destroy_locale", wack_next_seq() - 1, "Home"));
    for (const std::string &t : out) EXPECT_EQ(t.find("leave_locale"), std::string::npos) << t;
    ASSERT_FALSE(done.empty());
    EXPECT_EQ(done.back().first, static_cast<unsigned>(MSG_LOCALE_ERASED));
    EXPECT_STREQ(done.back().second.error, "");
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
    vorn_add_msg(home, c, result); /* the done message puts it into Home */
    ASSERT_STREQ(result, "");
    ASSERT_EQ(in(home->coins), coins_v{c});
    sent();

    op_request r = for_locale(home);
    list_put(r.coins, c);
    run(erase_coins_op, r);
    lines out = sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].rfind("cmd=\"remove_msg\"", 0), 0u) << out[0];
    EXPECT_TRUE(in(coin_list).empty()); /* erased from the desktop */
    vorn_remove_msg(home, c, result);
    EXPECT_STREQ(result, "msg_not_found"); /* gone from the server too */

    nym_rec a = {}, b = {}, a2 = {};
    snprintf(a.name, NAME_LEN, "Eve");
    snprintf(b.name, NAME_LEN, "Bob");
    snprintf(a2.name, NAME_LEN, "Eve");
    record_take(REC_INFO);
    op_request same = {}, other = {};
    same.nym_a = &a;
    same.nym_b = &a2;
    other.nym_a = &a;
    other.nym_b = &b;
    run(compare_nyms_op, same);
    run(compare_nyms_op, other);
    EXPECT_EQ(record_take(REC_INFO), (lines{"Nyms are the SAME", "Nyms are DIFFERENT"}));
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

/* Verify and reissue through the server to the issuer (this same process
   answers as Bob), for amounts that only survive their six-decimal text. */
TEST_F(Ops, VerifyAndReissueThroughTheIssuer) {
    auto dir = fresh_test_dir("ops-mint");
    snprintf(node_data_dir, sizeof node_data_dir, "%s", dir.string().c_str());
    nym_rec bob = {};
    snprintf(bob.name, NAME_LEN, "Bob");
    pthing bob_thing = {PT_ID, nullptr, 0, 0, 0, 0, &bob, PT_MINE};
    bob.thing = &bob_thing;
    list_put(nym_list, &bob);
    denom_rec *gold = get_denom("Bob", "Gold", 1.0);
    ASSERT_NE(gold, nullptr);
    op_request r = {};
    for (double amount : {0.1, 1e-6, 123456.789012}) {
        coin_rec *c = held(0, nullptr, amount);
        mint_issue_next(gold, c);
        list_put(r.coins, c);
    }
    bob_thing.flags = 0;
    issuer_nym = &bob;
    char result[NAME_LEN];
    vorn_make_locale("Bob", "Bobs", result); /* Bob's requests now reach this session */

    run(verify_coins_op, r);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, "VERIFY COINS (desktop)");
    EXPECT_EQ(dialogs[0].lines, (lines{"Gold 0 ", "Gold 1 ", "Gold 2 "}));

    coin_rec stale = *coins[0];
    r = {};
    for (coin_rec *c : coins) list_put(r.coins, c);
    run(reissue_coins_op, r);
    EXPECT_EQ(dialogs.back().title, "REISSUED COIN STATUS (desktop)");
    EXPECT_EQ(dialogs.back().lines, (lines{"Gold 3 ", "Gold 4 ", "Gold 5 "}));
    bob_thing.flags = PT_MINE;
    EXPECT_STREQ(check_coin("Gold", "Bob", "0", "0.100000"), "spent");
    EXPECT_STREQ(check_coin("Gold", "Bob", "5", "123456.789012"), nullptr);
    bob_thing.flags = 0;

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
    bob_thing.flags = PT_MINE;
    verify_coin(coins[1], result);
    EXPECT_STREQ(result, "");
    list_take(nym_list, &bob);
    forget_denom(gold);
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
    r.thing = &bea_thing;
    run(switch_nym_op, r);
    EXPECT_TRUE(sent().empty());
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, static_cast<unsigned>(MSG_NYM_SWITCHED));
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

} // namespace
