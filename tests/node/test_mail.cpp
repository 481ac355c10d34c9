/*
 * What the server sends, through the node's own table of received
 * messages, natively and without windows: answers reach their request,
 * content lists and notices change the records, late answers still move
 * the coin, relayed requests are answered through a real server, and a
 * word the table does not know is said so. The test thread plays the
 * user-interface thread under the fake's lock, as the drain does.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "node/economy/mint.h"
#include "node/economy/pthing.h"
#include "node/link/requests.h"
#include "node/link/session.h"
#include "node/link/wack.h"
#include "node/mail/mail.h"
#include "node/desktop/keep.h"
#include "node/desktop/late.h"
#include "node/desktop/nodefile.h"
#include "node/ops/issuer.h"
#include "node/desktop/objects.h"
#include "node/ops/ops.h"
#include "node/desktop/talk.h"
#include "common/platform.h"
#include "tests/link/vornd_fixture.h"
#include "tests/vornd/vclient.h"
#include "tests/support/node_fake.h"

namespace {

using lines = std::vector<std::string>;

class Mail : public VorndDrain {
protected:
    std::filesystem::path dir;
    vornd_limits limits;

    void SetUp() override {
        fake_reset();
        dir = fresh_test_dir("mail");
        name_copy(node_data_dir, dir.string().c_str());
        start_with(mail_from_vorn, limits, &fake.ui);
        {
            std::lock_guard<std::recursive_mutex> g(fake.ui);
            set_current_nym(make_nym("Ann", "MYIDENTITY", 0, 0));
        }
        ASSERT_EQ(vorn_connect(host().c_str()), VORN_CONNECTED);
        char result[NAME_LEN];
        vorn_make_locale("Ann", "Annex", result); /* Ann's relayed mail reaches this session */
        sent();
        record_clear_all();
    }
    void TearDown() override {
        stop();
        std::lock_guard<std::recursive_mutex> g(fake.ui);
        fake_reset();
        free_all_denoms();
        std::filesystem::remove_all(dir);
    }
    /* One received message, handled as the drain handles it. */
    static void feed(const std::string &text) {
        std::lock_guard<std::recursive_mutex> g(fake.ui);
        std::string t = text;
        mail_from_vorn(&t[0]);
    }
    static locale_rec *locale(const char *name, bool entered) {
        std::lock_guard<std::recursive_mutex> g(fake.ui);
        pthing *p = make_locale(name, 0, 0);
        if (entered) open_presence(p);
        return static_cast<locale_rec *>(p->data);
    }
    static coin_rec *coin(int32_t serial, locale_rec *in = nullptr) {
        std::lock_guard<std::recursive_mutex> g(fake.ui);
        coin_rec *c = static_cast<coin_rec *>(make_coin("Gold", "Bob", serial, 2.5)->data);
        if (in) coin_to_locale(c->thing, in->thing);
        return c;
    }
    static lines names(Llist *l) {
        lines out;
        llist_each(l, [&](void *d) { out.push_back(static_cast<nym_rec *>(d)->name); });
        return out;
    }
    static std::vector<int32_t> serials(Llist *l) {
        std::vector<int32_t> out;
        llist_each(l, [&](void *d) { out.push_back(static_cast<coin_rec *>(d)->serial); });
        return out;
    }
    static std::string seq_of(const wack *w) { return std::to_string(w->seq); }
};

/* One coin of Ann's Gold at 2.5, minted with d (Ann is the user's nym). */
coin_rec mint_gold(denom_rec *d) {
    coin_rec c = {};
    name_copy(c.denom, "Gold");
    name_copy(c.issuer, "Ann");
    c.amount = 2.5;
    mint_issue_next(d, &c);
    return c;
}

/* A request to the server, answered by cmd. */
wack_expect server_answer(const char *cmd) { return {cmd, nullptr, {nullptr, nullptr}}; }

const char *const gold = "denomination=\"Gold\" issuer=\"Bob\" amount=\"2.500000\"";

/* Each answer stores its word in the wack of its seq and wakes it; an
   answer whose request no longer waits is said so once. */
TEST_F(Mail, AnswersReachTheirRequest) {
    for (const char *cmd : {"ack_make_locale", "ack_enter_locale", "ack_leave_locale", "ack_lock_locale",
                            "ack_destroy_locale", "ack_added_msg", "locale_content_list"}) {
        wack *w = new_wack(server_answer(cmd));
        name_copy(w->request.name, "Nowhere");
        feed(std::string("cmd=\"") + cmd + "\" seq=\"" + seq_of(w) + "\" error=\"loc_not_found\"\n");
        EXPECT_TRUE(wack_wait(w, 0)) << cmd;
        EXPECT_STREQ(w->request.error, "loc_not_found") << cmd;
        rm_wack(w);
        feed(std::string("cmd=\"") + cmd + "\" seq=\"99999\"\n");
        EXPECT_EQ(record_take(REC_ERROR), lines{std::string("wack seq 99999 not found, cmd ") + cmd + "\n"});
    }
    wack *w = new_wack(server_answer("ack_added_msg")); /* the server's coin_status answers any of its requests */
    feed("cmd=\"coin_status\" seq=\"" + seq_of(w) + "\" status=\"VALID\"\n");
    EXPECT_TRUE(wack_wait(w, 0));
    EXPECT_EQ(w->status, 1u);
    rm_wack(w);
}

/* The removed coin is on the desktop before the requester wakes; a refused
   remove leaves it and says why. */
TEST_F(Mail, ARemoveAnswerMovesTheCoinOut) {
    locale_rec *home = locale("Home", true);
    coin_rec *c = coin(1, home);
    for (const char *error : {"msg_not_found", ""}) {
        wack *w = new_wack(server_answer("ack_removed_msg"));
        w->request.coin = c;
        w->request.coin_id = c->id;
        std::string e = error[0] ? std::string(" error=\"") + error + "\"" : "";
        feed("cmd=\"ack_removed_msg\" seq=\"" + seq_of(w) + "\"" + e + "\n");
        EXPECT_TRUE(wack_wait(w, 0));
        EXPECT_STREQ(w->request.error, error);
        EXPECT_EQ(c->locale, error[0] ? home : nullptr) << error;
        rm_wack(w);
    }
    EXPECT_EQ(record_take(REC_ERROR), lines{"Remove coin: coin not found"});
    EXPECT_EQ(serials(coin_list), std::vector<int32_t>{1});
}

/* A content list makes the node's view of the locale the server's: new
   presences and coins come, those no longer there go; the user's own nym
   is bracketed and current. A locale the server no longer holds is
   forgotten; one the node did not know is made. */
TEST_F(Mail, AContentListSyncsTheLocale) {
    locale_rec *home = locale("Home", true);
    coin_rec *gone = coin(9, home);
    {
        std::lock_guard<std::recursive_mutex> g(fake.ui);
        add_presence(home, "Old", false, 0, 0);
    }
    (void)gone;
    wack *w = new_wack(server_answer("locale_content_list"));
    name_copy(w->request.name, "Home");
    feed("cmd=\"locale_content_list\" seq=\"" + seq_of(w) +
         "\" type=\"id\" id=\"Ann\" type=\"id\" id=\"Bob\" type=\"coin\" " + gold + " serial=\"1\"\n");
    EXPECT_TRUE(wack_wait(w, 0));
    EXPECT_STREQ(w->request.error, "");
    rm_wack(w);
    EXPECT_EQ(names(home->present), (lines{"Ann", "Bob"}));
    nym_rec *ann = static_cast<nym_rec *>(home->present->first->data);
    EXPECT_EQ(ann->thing->flags & (PT_MINE | PT_CURRENT | PT_IN_LOCALE), PT_MINE | PT_CURRENT | PT_IN_LOCALE);
    EXPECT_EQ(fake.holder[ann->thing], home->thing); /* shown in the Presence window */
    EXPECT_EQ(serials(home->coins), std::vector<int32_t>{1});
    EXPECT_EQ(list_count(coin_list), 0); /* the coin that left the locale was erased */

    /* Not entered: the presences wait hidden. */
    locale_rec *attic = locale("Attic", false);
    w = new_wack(server_answer("locale_content_list"));
    name_copy(w->request.name, "Attic");
    feed("cmd=\"locale_content_list\" seq=\"" + seq_of(w) + "\" type=\"id\" id=\"Bob\"\n");
    rm_wack(w);
    ASSERT_EQ(names(attic->present), lines{"Bob"});
    EXPECT_FALSE(fake.shown[static_cast<nym_rec *>(attic->present->first->data)->thing]);

    /* Gone from the server: forgotten; unknown to the node: made. */
    for (const char *name : {"Attic", "Cellar"}) {
        w = new_wack(server_answer("locale_content_list"));
        name_copy(w->request.name, name);
        std::string e = strcmp(name, "Attic") == 0 ? " error=\"loc_not_found\"" : "";
        feed("cmd=\"locale_content_list\" seq=\"" + seq_of(w) + "\"" + e + "\n");
        rm_wack(w);
    }
    EXPECT_EQ(find_locale("Attic"), nullptr);
    EXPECT_NE(find_locale("Cellar"), nullptr);
    EXPECT_TRUE(record_take(REC_ERROR).empty());
}

/* Notices about a locale where the nym is present: who comes and goes,
   coins added and removed, and talk; a notice for a locale the node did
   not show as entered shows it so. */
TEST_F(Mail, NoticesChangeTheEnteredLocale) {
    /* Not while the node only passes through it: its leave follows. */
    pass_begin("Home");
    feed("cmd=\"id_entered_locale\" locale=\"Home\" id=\"Bob\"\n");
    pass_end("Home");
    pthing *l = find_locale("Home");
    ASSERT_NE(l, nullptr);
    EXPECT_FALSE(l->flags & PT_PRESENT);
    feed("cmd=\"id_entered_locale\" locale=\"Home\" id=\"Bob\"\n");
    locale_rec *home = static_cast<locale_rec *>(l->data);
    EXPECT_TRUE(l->flags & PT_PRESENT);
    EXPECT_EQ(names(home->present), lines{"Bob"});
    feed("cmd=\"id_entered_locale\" locale=\"Home\" id=\"Bob\"\n"); /* once only */
    EXPECT_EQ(names(home->present), lines{"Bob"});

    std::string added = std::string("cmd=\"id_added_msg\" locale=\"Home\" id=\"Bob\" type=\"coin\" ") + gold +
                        " serial=\"3\"\n";
    feed(added);
    feed(added);
    EXPECT_EQ(serials(home->coins), std::vector<int32_t>{3});
    feed(std::string("cmd=\"id_removed_msg\" locale=\"Home\" id=\"Bob\" type=\"coin\" ") + gold + " serial=\"3\"\n");
    EXPECT_EQ(list_count(home->coins), 0);
    EXPECT_EQ(list_count(coin_list), 0);

    feed("cmd=\"heard_at_locale\" locale=\"Home\" id=\"Bob\" utterance=\"hi\"\n");
    feed("cmd=\"heard_at_locale\" locale=\"Home\" id=\"Carol\" utterance=\"yo\"\n");
    EXPECT_EQ(fake.talk, (lines{"Bob@Home: hi", "Carol@Home: yo"}));
    EXPECT_EQ(names(home->present), (lines{"Bob", "Carol"}));
    feed("cmd=\"id_left_locale\" locale=\"Home\" id=\"Bob\"\n");
    EXPECT_EQ(names(home->present), lines{"Carol"});
    EXPECT_TRUE(record_take(REC_ERROR).empty());
}

/* Coin notices handled in one drain reach the locale as each coin's net
   change, at the drain's end: a coin added and taken out again makes no
   window, one taken out and put back keeps its own, a repeated add is
   one; and a message of another kind sees the notices before it put in. */
TEST_F(Mail, CoinNoticesOfADrainPutOnlyTheirNetChange) {
    locale_rec *home = locale("Home", true);
    auto notice = [](const char *cmd, int serial) {
        std::lock_guard<std::recursive_mutex> g(fake.ui);
        std::string t = std::string("cmd=\"") + cmd + "\" locale=\"Home\" id=\"Bob\" type=\"coin\" " + gold +
                        " serial=\"" + std::to_string(serial) + "\"\n";
        mail_from_vorn_sliced(&t[0], 40);
    };
    std::lock_guard<std::recursive_mutex> g(fake.ui);
    notice("id_added_msg", 1);
    mail_settle();
    ASSERT_EQ(serials(home->coins), std::vector<int32_t>{1});
    pthing *one = static_cast<coin_rec *>(home->coins->first->data)->thing;
    int made = fake.made;

    notice("id_added_msg", 2);
    notice("id_removed_msg", 2);
    notice("id_removed_msg", 1);
    notice("id_added_msg", 1);
    notice("id_added_msg", 3);
    notice("id_added_msg", 3);
    notice("id_removed_msg", 4); /* never there */
    EXPECT_EQ(serials(home->coins), std::vector<int32_t>{1}); /* nothing yet */
    mail_settle();
    EXPECT_EQ(serials(home->coins), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(fake.made, made + 1);
    EXPECT_EQ(static_cast<coin_rec *>(home->coins->first->data)->thing, one);

    notice("id_removed_msg", 3);
    notice("id_added_msg", 5);
    feed("cmd=\"id_entered_locale\" locale=\"Home\" id=\"Carol\"\n");
    EXPECT_EQ(serials(home->coins), (std::vector<int32_t>{1, 5}));
    EXPECT_EQ(list_count(coin_list), 0);
    EXPECT_TRUE(record_take(REC_ERROR).empty());
}

/* The own talk window holds only what the keyboard typed: a heard text
   naming the user's nym is not put there (it would go out again), and a
   nym switch keeps the typing state with the window's text, so the next
   keystroke sends one character and not the whole line again. */
TEST_F(Mail, TheOwnTalkWindowSendsOnlyWhatIsTyped) {
    locale_rec *home = locale("Home", true);
    nym_rec *marker = nullptr;
    {
        std::lock_guard<std::recursive_mutex> g(fake.ui);
        marker = add_presence(home, "Ann", true, 5, 5);
    }
    ASSERT_NE(marker, nullptr);
    feed("cmd=\"heard_at_locale\" locale=\"Home\" id=\"Ann\" utterance=\"echo\"\n");
    EXPECT_TRUE(fake.talk.empty());

    std::string text = "hello";
    talk_state st = {0, 0, 0};
    for (size_t i = 1; i <= text.size(); i++) talk_typed(text.substr(0, i), 0, &st);
    static int window;
    marker->talk_hwnd = marker->talk_edit = &window;
    marker->talk_state[0] = st.lines;
    marker->talk_state[1] = st.length;
    marker->talk_state[2] = st.last_len;
    {
        std::lock_guard<std::recursive_mutex> g(fake.ui);
        set_current_nym(make_nym("Bea", "MYIDENTITY", 0, 0));
    }
    nym_rec *now = static_cast<nym_rec *>(home->present->first->data);
    ASSERT_EQ(names(home->present), lines{"Bea"});
    EXPECT_EQ(now->talk_hwnd, &window);
    talk_state kept = {now->talk_state[0], now->talk_state[1], now->talk_state[2]};
    EXPECT_EQ(talk_typed("hellox", 0, &kept), lines{"x"});
    now->talk_hwnd = now->talk_edit = nullptr;
}

/* While Empty or Erase works in a locale it entered (the flag set, the
   locale still an icon) a presence that arrives is made hidden at (0, 0),
   not shown inside the icon. */
TEST_F(Mail, PresencesStayHiddenWhileTheLocaleIsOnlyFlagged) {
    locale_rec *home = locale("Home", false);
    home->thing->flags |= PT_PRESENT;
    feed("cmd=\"id_entered_locale\" locale=\"Home\" id=\"Bob\"\n");
    ASSERT_EQ(names(home->present), lines{"Bob"});
    pthing *bob = static_cast<nym_rec *>(home->present->first->data)->thing;
    EXPECT_FALSE(fake.shown[bob]);
    EXPECT_EQ(fake.holder.count(bob), 0u);
    EXPECT_EQ(bob->x, 0);
    EXPECT_EQ(bob->y, 0);
    home->thing->flags &= ~PT_PRESENT;
}

/* A coin request or a reissue that timed out is answered after all: the
   coin moves as it would have (a refusal moves nothing), and the reissued
   coin takes its new serial, each with a log line. */
TEST_F(Mail, LateAnswersStillMoveTheCoin) {
    locale_rec *home = locale("Home", true);
    coin_rec *c = coin(3);
    const struct {
        const char *cmd, *answer, *error;
        locale_rec *after;
    } rows[] = {
        {"add_msg", "ack_added_msg", "exists", nullptr},
        {"add_msg", "ack_added_msg", nullptr, home},
        {"remove_msg", "ack_removed_msg", nullptr, nullptr},
    };
    int32_t seq = 50000;
    for (auto &r : rows) {
        keep_late_coin({++seq, r.cmd, "Home", "Gold", "Bob", 3, 2.5});
        std::string e = r.error ? std::string(" error=\"") + r.error + "\"" : "";
        feed(std::string("cmd=\"") + r.answer + "\" seq=\"" + std::to_string(seq) + "\"" + e + "\n");
        EXPECT_EQ(c->locale, r.after) << r.cmd << " " << (r.error ? r.error : "");
    }
    lines log = record_take(REC_LOG);
    EXPECT_NE(std::find(log.begin(), log.end(), "late answer to add_msg 50002: the coin went into Home\n"), log.end());

    keep_late_coin({++seq, "reissue_rqst", "", "Gold", "Bob", 3, 2.5});
    feed("cmd=\"msg\" seq=\"" + std::to_string(seq) + "\" dest=\"Ann\" id=\"Bob\" reply=\"y\" title=\"reissue_rply\" " +
         gold + " serial=\"8\"\n");
    EXPECT_EQ(c->serial, 8);
    EXPECT_TRUE(record_take(REC_ERROR).empty());
}

/* Requests relayed from other nodes are answered through the server: the
   issuer's verify from its ledger, one without all its pairs refused, a
   question to a role that does not run refused; a reply reaches the
   relayed request waiting for it. */
TEST_F(Mail, RelayedRequestsAreAnswered) {
    denom_rec *d = nullptr;
    {
        std::lock_guard<std::recursive_mutex> g(fake.ui);
        d = get_denom("Ann", "Gold", 1.0);
        ASSERT_NE(d, nullptr);
        mint_gold(d); /* serial 0 */
    }
    const std::string head = "cmd=\"msg\" seq=\"5\" dest=\"Eve\" id=\"Ann\" reply=\"y\" title=";
    const struct {
        const char *request, *answer;
    } rows[] = {
        {"title=\"verify_rqst\" denomination=\"Gold\" issuer=\"Ann\" serial=\"0\" amount=\"2.500000\"",
         "\"verify_rply\"\n"},
        {"title=\"verify_rqst\" denomination=\"Gold\" issuer=\"Ann\" serial=\"1\" amount=\"2.500000\"",
         "\"verify_rply\" error=\"unknown_serial\"\n"},
        {"title=\"reissue_rqst\" denomination=\"Gold\"", "\"reissue_rply\" reiss_error=\"request_refused\"\n"},
        /* The role's refusal carries the report's title, whatever was asked. */
        {"title=\"rep_query\" subject=\"Bob\"", "\"rep_report\" rep_error=\"request_refused\"\n"},
    };
    for (auto &r : rows) {
        feed(std::string("cmd=\"msg\" seq=\"5\" id=\"Eve\" dest=\"Ann\" ") + r.request + "\n");
        EXPECT_EQ(sent(), lines{head + r.answer}) << r.request;
    }

    feed("cmd=\"msg\" seq=\"5\" id=\"Eve\" dest=\"Ann\" title=\"no_such_title\"\n");
    EXPECT_EQ(record_take(REC_ERROR), lines{"Bogus generic msg title"});
    EXPECT_TRUE(sent().empty());

    wack *w = new_wack({nullptr, "Bob", {"verify_rply", nullptr}});
    feed("cmd=\"msg\" seq=\"" + seq_of(w) + "\" dest=\"Ann\" id=\"Bob\" reply=\"y\" title=\"verify_rply\"\n");
    EXPECT_TRUE(wack_wait(w, 0));
    Llist *reply = rm_wack_reply(w);
    ASSERT_NE(reply, nullptr);
    EXPECT_STREQ(attr_value(reply, "title"), "verify_rply");
    release_attrs(reply);
}

/* The issuer's check of serials 0 to 3 of Gold by Ann at 2.5. */
lines gold_answers() {
    lines out;
    for (const char *serial : {"0", "1", "2", "3"}) {
        const char *word = check_coin("Gold", "Ann", serial, "2.500000");
        out.push_back(word ? word : "valid");
    }
    return out;
}

/* The mint files read again, as at a start. */
void restart_mint() {
    free_all_denoms();
    denom_list = llist_create();
    load_mint_files();
}

/* The issuer's ledger cannot be written from its n-th write on: a reissue
   is refused ("no_resource") or answered whole. Memory and file agree; after
   a restart the old serial is valid exactly when the refusal was sent, and
   the next serial minted was never handed out before. */
TEST_F(Mail, AnUnwritableLedgerRefusesTheReissueAndNoSerialIsHandedOutTwice) {
    const std::string request = "cmd=\"msg\" seq=\"5\" id=\"Eve\" dest=\"Ann\" title=\"reissue_rqst\" "
                                "denomination=\"Gold\" issuer=\"Ann\" serial=\"0\" amount=\"2.500000\"\n";
    std::lock_guard<std::recursive_mutex> g(fake.ui);
    for (long fail_at = 0; fail_at < 20; fail_at++) {
        plat_fault_after(-1);
        free_all_denoms();
        denom_list = llist_create();
        std::filesystem::remove(dir / "Gold_Ann.mnt");
        denom_rec *d = get_denom("Ann", "Gold", 1.0);
        ASSERT_NE(d, nullptr);
        coin_rec c = mint_gold(d); /* serial 0 */
        sent();
        plat_fault_after(fail_at, true);
        feed(request);
        plat_fault_after(-1);
        lines out = sent();
        ASSERT_EQ(out.size(), 1u) << fail_at;
        bool refused = out[0].find(" reiss_error=") != std::string::npos;
        int32_t given = -1;
        if (refused) {
            EXPECT_NE(out[0].find(" reiss_error=\"no_resource\"\n"), std::string::npos) << out[0];
        } else {
            std::string reply = out[0];
            Llist *l = parse_attrs(&reply[0]);
            given = attr_int(l, "serial");
            release_attrs(l);
        }
        lines in_memory = gold_answers();
        restart_mint();
        EXPECT_EQ(gold_answers(), in_memory) << fail_at;
        EXPECT_EQ(check_coin("Gold", "Ann", "0", "2.500000") == nullptr, refused) << fail_at;
        if (!refused) {
            EXPECT_STREQ(check_coin("Gold", "Ann", std::to_string(given).c_str(), "2.500000"), nullptr);
        }
        denom_rec *back = find_denom("Gold", "Ann");
        ASSERT_NE(back, nullptr);
        coin_rec next = c;
        mint_issue_next(back, &next);
        EXPECT_NE(next.serial, 0) << fail_at;
        EXPECT_NE(next.serial, given) << fail_at;
        record_clear_all();
        if (!refused) return;
    }
    ADD_FAILURE() << "the reissue never got through";
}

/* Erase spends a serial only for the coin the ledger issued: a copy with
   the right serial and another amount (what verify calls FAKE) leaves the
   genuine coin valid, on disk too; the genuine coin erased is spent; a
   second copy of a spent coin, and a coin of another's denomination,
   change no ledger. */
TEST_F(Mail, ErasingAForgedCopyLeavesTheGenuineCoinValid) {
    std::lock_guard<std::recursive_mutex> g(fake.ui);
    denom_rec *d = get_denom("Ann", "Gold", 1.0);
    ASSERT_NE(d, nullptr);
    mint_gold(d); /* serial 0 at 2.5 */
    struct {
        const char *issuer;
        double amount;
        const char *after; /* the ledger's answer on the genuine coin then */
    } rows[] = {
        {"Ann", 250.0, "valid"}, {"Ann", 2.5000001, "valid"}, {"Eve", 2.5, "valid"},
        {"Ann", 2.5, "spent"},   {"Ann", 2.5, "spent"},
    };
    for (auto &r : rows) {
        pthing *copy = make_coin("Gold", r.issuer, 0, r.amount);
        ASSERT_NE(copy, nullptr);
        EXPECT_TRUE(erase_coin_spent(copy)) << r.issuer << " " << r.amount;
        restart_mint();
        EXPECT_EQ(gold_answers()[0], r.after) << r.issuer << " " << r.amount;
    }
    EXPECT_EQ(list_count(coin_list), 0);
    EXPECT_TRUE(record_take(REC_ERROR).empty());
}

/* While the ledger cannot be written, the user's own reissue, New and
   Erase are refused, each with its box, and the ledger stays as it was. */
TEST_F(Mail, TheOwnReissueNewAndEraseAreRefusedWhileTheLedgerCannotBeWritten) {
    std::lock_guard<std::recursive_mutex> g(fake.ui);
    denom_rec *d = get_denom("Ann", "Gold", 1.0);
    ASSERT_NE(d, nullptr);
    mint_coins(d, 2.5, 1);
    ASSERT_EQ(list_count(coin_list), 1);
    coin_rec *c = static_cast<coin_rec *>(coin_list->first->data);
    record_clear_all();
    plat_fault_after(0, true);
    char result[NAME_LEN];
    reissue_own(c, result);
    EXPECT_STREQ(result, "no_resource");
    EXPECT_EQ(c->serial, 0);
    mint_coins(d, 1.0, 2);
    op_request r = {};
    list_put(r.coins, c);
    seal_request(r);
    erase_coins_op(&r);
    plat_fault_after(-1);
    EXPECT_EQ(serials(coin_list), std::vector<int32_t>{0});
    EXPECT_EQ(d->serial, 1);
    lines said;
    for (const std::string &b : record_take(REC_ERROR))
        if (b.rfind("save_coinlog:", 0) != 0) said.push_back(b);
    EXPECT_EQ(said, (lines{"issuer: no resources for attempted action",
                           "Minting stopped: the mint file cannot be written",
                           "The coin stays: its spend cannot be written to the mint file"}));
    restart_mint();
    EXPECT_EQ(gold_answers(), (lines{"valid", "unknown_serial", "unknown_serial", "unknown_serial"}));
}

/* 300 coins of denominations the node does not know, naming its own nym
   as their issuer, arrive in a content list, and one more by a notice:
   they are shown as another's coins, no mint file is written and no own
   denomination made. Design still makes one. */
TEST_F(Mail, CoinsNamingTheNodesNymMakeNoMintFile) {
    locale_rec *home = locale("Home", true);
    wack *w = new_wack(server_answer("locale_content_list"));
    name_copy(w->request.name, "Home");
    std::string list = "cmd=\"locale_content_list\" seq=\"" + seq_of(w) + "\" type=\"id\" id=\"Ann\"";
    for (int i = 0; i < 300; i++) {
        char name[16];
        snprintf(name, sizeof name, "Junk%05d", i);
        list += std::string(" type=\"coin\" denomination=\"") + name + "\" issuer=\"Ann\" serial=\"0\" amount=\"1.000000\"";
    }
    feed(list + "\n");
    rm_wack(w);
    feed("cmd=\"id_added_msg\" locale=\"Home\" id=\"Mallory\" type=\"coin\" denomination=\"Junk00300\" "
         "issuer=\"Ann\" serial=\"0\" amount=\"1.000000\"\n");
    std::lock_guard<std::recursive_mutex> g(fake.ui);
    EXPECT_EQ(list_count(home->coins), 301);
    std::vector<std::string> files;
    ASSERT_TRUE(plat_list_dir(dir.string().c_str(), "", ".mnt", files));
    EXPECT_EQ(files, std::vector<std::string>{});
    int own = 0;
    llist_each(denom_list, [&](void *data) {
        const denom_rec *d = static_cast<const denom_rec *>(data);
        own += d->file[0] || d->logbuf;
    });
    EXPECT_EQ(own, 0);
    EXPECT_STREQ(check_coin("Junk00000", "Ann", "0", "1.000000"), "unknown_denom");
    EXPECT_TRUE(record_take(REC_ERROR).empty());

    denom_rec *d = get_denom("Ann", "Junk00000", 1.0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(find_denom("Junk00000", "Ann"), d);
    EXPECT_TRUE(std::filesystem::exists(dir / "Junk00000_Ann.mnt"));
    mint_coins(d, 1.0, 1);
    EXPECT_STREQ(check_coin("Junk00000", "Ann", "0", "1.000000"), nullptr);
    EXPECT_TRUE(record_take(REC_ERROR).empty());
}

/* A command word the table does not know is said so; the two the node
   has no use for are dropped without a word. */
TEST_F(Mail, WordsOutsideTheTable) {
    feed("cmd=\"ack_say_at_locale\" seq=\"1\"\n");
    feed("cmd=\"msg_contents\" seq=\"1\"\n");
    EXPECT_TRUE(record_take(REC_ERROR).empty());
    feed("cmd=\"no_such_word\"\n");
    feed("not a message");
    EXPECT_EQ(record_take(REC_ERROR), (lines{"mail_from_vorn: bad format", "mail_from_vorn: bad format"}));
}

/* The drain's form: a content list adds a slice of its records per call
   (here one, with no time to spare), no other mail is taken meanwhile,
   and the request waiting for the list is answered only when all are
   added; a locale forgotten midway ends the work, still answered. */
TEST_F(Mail, AContentListIsAddedInSlicesAndAnsweredWhenWhole) {
    locale_rec *home = locale("Home", true);
    auto list_for = [](const wack *w) {
        std::string t = "cmd=\"locale_content_list\" seq=\"" + std::to_string(w->seq) + "\" type=\"id\" id=\"Zed\"";
        for (int s = 1; s <= 3; s++)
            t += std::string(" type=\"coin\" ") + gold + " serial=\"" + std::to_string(s) + "\"";
        return t + "\n";
    };
    wack *w = new_wack(server_answer("locale_content_list"));
    name_copy(w->request.name, "Home");
    int slices = 0;
    {
        std::lock_guard<std::recursive_mutex> g(fake.ui);
        std::string t = list_for(w);
        mail_from_vorn_sliced(&t[0], 0);
        EXPECT_TRUE(mail_busy());
        EXPECT_EQ(names(home->present), lines{"Zed"});
        EXPECT_TRUE(serials(home->coins).empty());
        EXPECT_FALSE(wack_wait(w, 0));
        while (mail_busy() && slices < 100) {
            mail_continue(0);
            slices++;
        }
    }
    EXPECT_EQ(slices, 4); /* three coins, then the end */
    EXPECT_TRUE(wack_wait(w, 0));
    EXPECT_EQ(serials(home->coins), (std::vector<int32_t>{1, 2, 3}));
    rm_wack(w);

    locale_rec *attic = locale("Attic", true);
    w = new_wack(server_answer("locale_content_list"));
    name_copy(w->request.name, "Attic");
    {
        std::lock_guard<std::recursive_mutex> g(fake.ui);
        std::string t = list_for(w);
        mail_from_vorn_sliced(&t[0], 0);
        forget_locale(attic->thing);
        mail_continue(0);
        EXPECT_FALSE(mail_busy());
    }
    EXPECT_TRUE(wack_wait(w, 0));
    rm_wack(w);
}

/* A server that commits a store or a fetch and dies before it answers,
   and a node that is killed and started again meanwhile: its journal
   keeps the request, and the start settles it by fetching the coin again. */
class UnansweredMail : public Mail {
protected:
    void SetUp() override {
        Mail::SetUp();
        std::lock_guard<std::recursive_mutex> g(fake.ui);
        keep_start();
    }
    void TearDown() override {
        keep_stop();
        flights_reset();
        Mail::TearDown();
    }
    /* An operation as the user starts it, to its end. */
    static void run(op_fn op, locale_rec *l, coin_rec *c) {
        op_request r = {};
        {
            std::lock_guard<std::recursive_mutex> g(fake.ui);
            r.locale = l;
            list_put(r.coins, c);
            seal_request(r);
        }
        op(&r);
    }
    static void look(const char *name) {
        op_request r = {};
        r.flags = OP_QUIET;
        name_copy(r.name, name);
        lookup_locale_op(&r);
    }
    /* The node killed (nothing folded, nothing freed in order) and started
       again in its directory: what it knows now is what its files say. */
    static void restart() {
        std::lock_guard<std::recursive_mutex> g(fake.ui);
        keep_stop();
        flights_reset();
        fake_reset();
        free_all_locales();
        free_all_coins();
        free_all_nyms();
        ASSERT_EQ(load_data_file(nullptr, false), DATA_LOADED);
        keep_start();
    }
    /* Another node, present in Home, lays a coin of the same four pairs
       there: anyone who saw the coin can. */
    void lay_twin(int32_t serial) {
        vclient eve;
        eve.id = 0x5EED;
        ASSERT_TRUE(vclient_connect(eve, vornd_port(server), 5000));
        EXPECT_NE(vclient_ask(eve, "enter_locale", "id=\"Eve\" locale=\"Home\"", 5000), "");
        std::string added = vclient_ask(eve, "add_msg",
                                        "id=\"Eve\" locale=\"Home\" type=\"coin\" denomination=\"Gold\" "
                                        "issuer=\"Bob\" serial=\"" + std::to_string(serial) + "\" amount=\"2.500000\"",
                                        5000);
        EXPECT_NE(added.find("ack_added_msg"), std::string::npos) << added;
        EXPECT_EQ(added.find("error"), std::string::npos) << added;
        net_close(eve.s);
    }
};

/* A store whose answer never came: after the restart the coin is on the
   desktop (the journal kept it), the settling takes it out of Home on the
   server, and it is in one place. */
TEST_F(UnansweredMail, AStoreWhoseAnswerNeverCameEndsOnTheDesktopOnceAfterARestart) {
    char result[NAME_LEN];
    vorn_make_locale("Ann", "Home", result);
    locale_rec *home = locale("Home", false);
    coin_rec *c = coin(1);
    vornd_set_unanswered(server, {"add_msg"});
    run(store_coins_op, home, c);
    EXPECT_EQ(flights_open(), 1);
    restart();
    EXPECT_EQ(serials(coin_list), std::vector<int32_t>{1});
    EXPECT_EQ(flights_open(), 1);
    vornd_set_unanswered(server, {});
    settle_op(nullptr);
    EXPECT_EQ(flights_open(), 0);
    look("Home");
    pthing *h = find_locale("Home");
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(serials(static_cast<locale_rec *>(h->data)->coins).empty());
    EXPECT_EQ(serials(coin_list), std::vector<int32_t>{1});
}

/* A fetch whose answer never came, the node restarted: the coin, which
   it showed only in Home, is on the desktop once after the settling,
   whether Home then holds nothing of it or a peer's twin (which comes out
   with it, never hiding the real one). */
TEST_F(UnansweredMail, AFetchWhoseAnswerNeverCameEndsOnTheDesktopOnceWithOrWithoutATwin) {
    for (bool twin : {false, true}) {
        SCOPED_TRACE(twin ? "a twin in Home" : "Home empty");
        char result[NAME_LEN];
        vorn_make_locale("Ann", "Home", result);
        locale_rec *home = locale("Home", false);
        coin_rec *c = coin(1);
        run(store_coins_op, home, c);
        ASSERT_EQ(c->locale, home);
        vornd_set_unanswered(server, {"remove_msg"});
        run(fetch_coins_op, home, c);
        EXPECT_EQ(serials(home->coins), std::vector<int32_t>{1}); /* told nothing, the node shows it there */
        if (twin) lay_twin(1);
        restart();
        EXPECT_TRUE(serials(coin_list).empty());
        vornd_set_unanswered(server, {});
        settle_op(nullptr);
        EXPECT_EQ(flights_open(), 0);
        EXPECT_EQ(serials(coin_list), std::vector<int32_t>{1});
        look("Home");
        pthing *h = find_locale("Home");
        ASSERT_NE(h, nullptr);
        EXPECT_TRUE(serials(static_cast<locale_rec *>(h->data)->coins).empty());
        {
            std::lock_guard<std::recursive_mutex> g(fake.ui);
            free_all_coins();
            forget_locale(h);
        }
        vorn_destroy_locale("Ann", "Home", result);
        EXPECT_STREQ(result, "");
    }
}

} // namespace
