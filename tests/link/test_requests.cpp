/*
 * Requests that wait for their answer: sequence numbers, wire forms and
 * results against the stand-in server, with a thread in the place of the
 * user-interface thread's inbox drain; time-outs and late answers; the
 * answer handlers storing into their wack in one hold of its lock.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "node/link/requests.h"
#include "node/link/tcp.h"
#include "vornd_fixture.h"

namespace {

using lines = std::vector<std::string>;

const mail_entry answers[] = {
    {"ack_make_locale", on_ack},  {"ack_enter_locale", on_ack}, {"ack_leave_locale", on_ack},
    {"ack_destroy_locale", on_ack}, {"coin_status", on_coin_status}, {nullptr, nullptr},
};

class Requests : public VorndDrain {
protected:
    void SetUp() override { start(answers); }
};

TEST_F(Requests, LocaleRequestsWithTheirNumbersAndResults) {
    char result[NAME_LEN] = "stale";
    /* Unconnected: success at once, nothing sent. */
    vorn_make_locale("Ann", "Home", result);
    EXPECT_STREQ(result, "");
    EXPECT_TRUE(sent().empty());

    ASSERT_EQ(vorn_connect(host().c_str()), VORN_CONNECTED);
    struct {
        void (*request)(const char *, const char *, char *);
        const char *locale, *result, *text;
    } rows[] = {
        {vorn_make_locale, "Home", "", "cmd=\"make_locale\" seq=\"#\" id=\"Ann\" locale=\"Home\"\n"},
        {vorn_make_locale, "Home", "exists", "cmd=\"make_locale\" seq=\"#\" id=\"Ann\" locale=\"Home\"\n"},
        {vorn_enter_locale, "Nowhere", "loc_not_found", "cmd=\"enter_locale\" seq=\"#\" id=\"Ann\" locale=\"Nowhere\"\n"},
        {vorn_enter_locale, "Home", "", "cmd=\"enter_locale\" seq=\"#\" id=\"Ann\" locale=\"Home\"\n"},
        {vorn_enter_locale, "Home", "present", "cmd=\"enter_locale\" seq=\"#\" id=\"Ann\" locale=\"Home\"\n"},
        {vorn_leave_locale, "Home", "", "cmd=\"leave_locale\" seq=\"#\" id=\"Ann\" locale=\"Home\"\n"},
        /* "not_present" is not passed on: the nym has left either way. */
        {vorn_leave_locale, "Home", "", "cmd=\"leave_locale\" seq=\"#\" id=\"Ann\" locale=\"Home\"\n"},
        {vorn_destroy_locale, "Home", "", "cmd=\"destroy_locale\" seq=\"#\" id=\"Ann\" locale=\"Home\"\n"},
        {vorn_destroy_locale, "Home", "loc_not_found", "cmd=\"destroy_locale\" seq=\"#\" id=\"Ann\" locale=\"Home\"\n"},
    };
    std::vector<int32_t> seqs;
    for (auto &r : rows) {
        r.request("Ann", r.locale, result);
        EXPECT_STREQ(result, r.result) << r.text;
        EXPECT_EQ(no_seq(sent(), &seqs), lines{r.text});
    }
    EXPECT_EQ(wack_count(), 0);
    EXPECT_TRUE(record_take(REC_ERROR).empty());

    /* Across a reconnect too, every request has a number of its own. */
    vorn_disconnect();
    ASSERT_TRUE(wait_until([] { return !mbox_valid(&vorn_recv_holder); }));
    ASSERT_EQ(vorn_connect(host().c_str()), VORN_CONNECTED);
    vorn_make_locale("Ann", "Market", result);
    EXPECT_STREQ(result, "");
    EXPECT_EQ(no_seq(sent(), &seqs), lines{"cmd=\"make_locale\" seq=\"#\" id=\"Ann\" locale=\"Market\"\n"});
    EXPECT_TRUE(distinct(seqs));

    vorn_say_at_locale("Ann", "Market", "hi");
    EXPECT_EQ(sent(), lines{"cmd=\"say_at_locale\" id=\"Ann\" locale=\"Market\" utterance=\"hi\"\n"});
}

/* The numbers are drawn at random (a relayed reply is matched by its
   number, so no other node may foretell one): many outstanding requests
   have positive numbers below 2^31, all different, none following the one
   made before it. */
TEST_F(Requests, NumbersAreDrawnAtRandomAndNeverShared) {
    std::vector<wack *> ws;
    std::vector<int32_t> seqs;
    for (int i = 0; i < 2000; i++) {
        ws.push_back(new_wack({"ack_make_locale", nullptr, {nullptr, nullptr}}));
        seqs.push_back(ws.back()->seq);
    }
    EXPECT_TRUE(distinct(seqs));
    int following = 0;
    for (size_t i = 1; i < seqs.size(); i++) following += seqs[i] == seqs[i - 1] + 1;
    EXPECT_EQ(following, 0);
    for (wack *w : ws) rm_wack(w);
    EXPECT_EQ(wack_count(), 0);
}

/* A request that gets no answer ends with "timeout" and its line; the
   answer that comes later finds no wack and says so. */
TEST_F(Requests, TimeOutThenALateAnswer) {
    wack *w = new_wack({"ack_enter_locale", nullptr, {nullptr, nullptr}});
    int32_t seq = w->seq;
    char result[NAME_LEN];
    vorn_send_wait(w, vorn_locale_text("enter_locale", seq, "Ann", "Home"), 30, "vorn_enter_locale TIMEOUT\n", result);
    rm_wack(w);
    EXPECT_STREQ(result, "timeout");
    auto log = record_take(REC_LOG);
    EXPECT_NE(std::find(log.begin(), log.end(), "vorn_enter_locale TIMEOUT\n"), log.end());

    std::string late = "cmd=\"ack_enter_locale\" seq=\"" + std::to_string(seq) + "\"\n";
    EXPECT_TRUE(mail_dispatch(answers, "cmd", &late[0]));
    EXPECT_EQ(record_take(REC_ERROR),
              lines{"wack seq " + std::to_string(seq) + " not found, cmd ack_enter_locale\n"});
    rm_wack(w = nullptr);
    EXPECT_EQ(record_take(REC_ERROR), lines{"rm_wack: not found"});
}

/* Each handler stores what its answer carries and wakes the requester. */
TEST_F(Requests, AnswersAreStoredAndWakeTheirRequest) {
    struct {
        std::string text; /* %d: the wack's seq */
        const char *ack; /* what the wack waits for; null: a reply from Bob */
        const char *error;
        uint32_t status;
        bool reply;
    } rows[] = {
        {"cmd=\"ack_enter_locale\" seq=\"%d\" error=\"present\"\n", "ack_enter_locale", "present", 0, false},
        /* The server's coin_status answers whatever it was asked. */
        {"cmd=\"coin_status\" seq=\"  %d\" status=\"VALID\"\n", "ack_added_msg", "", 1, false},
        {"cmd=\"coin_status\" seq=\"+%d\" status=\"INVALID\" error=\"spent\"\n", "ack_removed_msg", "spent", 2, false},
        {"cmd=\"coin_status\" seq=\"%dx\" status=\"maybe\"\n", "locale_content_list", "", 0, false},
        /* The server's refusal of a relayed request: no title. */
        {"cmd=\"msg\" seq=\"%d\" reply=\"y\" serial=\"12\" error=\"ID_not_found\"\n", nullptr, "ID_not_found", 0, true},
        {"cmd=\"msg\" seq=\"%d\" id=\"Bob\" reply=\"y\" title=\"verify_rply\" serial=\"12\"\n", nullptr, "", 0, true},
        /* Bob's node answers in the name of its current nym. */
        {"cmd=\"msg\" seq=\"%d\" id=\"Carl\" reply=\"y\" title=\"verify_rply\" serial=\"12\"\n", nullptr, "", 0, true},
    };
    for (auto &r : rows) {
        wack *w = new_wack({r.ack, r.ack ? nullptr : "Bob", {"verify_rply", nullptr}});
        char text[256];
        snprintf(text, sizeof text, r.text.c_str(), static_cast<int>(w->seq));
        Llist *list = parse_attrs(text);
        ASSERT_NE(list, nullptr) << text;
        if (r.reply) on_reply(list);
        else if (strncmp(text, "cmd=\"coin", 9) == 0) on_coin_status(list);
        else on_ack(list);
        EXPECT_TRUE(wack_wait(w, 0)) << text;
        EXPECT_FALSE(wack_wait(w, 0)) << "the event resets itself";
        EXPECT_STREQ(w->request.error, r.error) << text;
        EXPECT_EQ(w->status, r.status) << text;
        if (r.reply) {
            ASSERT_NE(w->request.coins, nullptr);
            EXPECT_STREQ(attr_value(w->request.coins, "serial"), "12");
            release_attrs(w->request.coins);
        } else {
            EXPECT_EQ(w->request.coins, nullptr);
        }
        rm_wack(w);
    }
    EXPECT_TRUE(record_take(REC_ERROR).empty());
}

/* An answer of another word than the request waits for, and a coin_status
   for a request relayed to another node (which only that node answers),
   change nothing: the request keeps waiting, and the log says why. */
TEST_F(Requests, WrongAnswersAreRefused) {
    wack *to_server = new_wack({"ack_added_msg", nullptr, {nullptr, nullptr}});
    wack *relayed = new_wack({nullptr, "Bob", {"verify_rply", nullptr}});
    record_take(REC_LOG);
    const struct {
        const char *text; /* %d: the wack's seq */
        wack *w;
        const char *log;
    } rows[] = {
        {"cmd=\"ack_enter_locale\" seq=\"%d\" error=\"present\"\n", to_server, "ack_enter_locale"},
        {"cmd=\"coin_status\" seq=\"%d\" status=\"VALID\"\n", relayed, "coin_status"},
    };
    for (auto &r : rows) {
        char text[256];
        snprintf(text, sizeof text, r.text, static_cast<int>(r.w->seq));
        Llist *list = parse_attrs(text);
        ASSERT_NE(list, nullptr) << text;
        if (strncmp(text, "cmd=\"coin", 9) == 0) on_coin_status(list);
        else on_ack(list);
        EXPECT_FALSE(wack_wait(r.w, 0)) << text;
        EXPECT_STREQ(r.w->request.error, "") << text;
        EXPECT_EQ(r.w->status, 0u) << text;
        EXPECT_EQ(record_take(REC_LOG), lines{std::string(r.log) + " " + std::to_string(r.w->seq) +
                                              " refused: it does not answer the request waiting under that number\n"});
    }
    rm_wack(to_server);
    rm_wack(relayed);
    EXPECT_TRUE(record_take(REC_ERROR).empty());
}

/* What does not answer a relayed request changes nothing: another title,
   another number, or a refusal in another nym's name; a reply to a
   request that waits for the server's own word neither. */
TEST_F(Requests, AForgedReplyIsRefused) {
    struct {
        const char *text; /* %d: the wack's seq */
        int flip;         /* a bit of the seq turned: another number */
        const char *error_box;
    } rows[] = {
        {"cmd=\"msg\" seq=\"%d\" id=\"Bob\" reply=\"y\" title=\"reissue_rply\" serial=\"12\"\n", 0, nullptr},
        {"cmd=\"msg\" seq=\"%d\" id=\"Bob\" reply=\"y\" reiss_error=\"spent\"\n", 0, nullptr},
        {"cmd=\"msg\" seq=\"%d\" id=\"Eve\" reply=\"y\" error=\"ID_not_found\"\n", 0, nullptr},
        {"cmd=\"msg\" seq=\"%d\" id=\"Bob\" reply=\"y\" title=\"verify_rply\"\n", 1, "wack seq %d not found, cmd msg\n"},
    };
    for (auto &r : rows) {
        wack *w = new_wack({nullptr, "Bob", {"verify_rply", nullptr}});
        char text[256], box[128] = "";
        snprintf(text, sizeof text, r.text, static_cast<int>(w->seq ^ r.flip));
        if (r.error_box) snprintf(box, sizeof box, r.error_box, static_cast<int>(w->seq ^ r.flip));
        on_reply(parse_attrs(text));
        EXPECT_FALSE(wack_wait(w, 0)) << text;
        EXPECT_EQ(w->request.coins, nullptr) << text;
        EXPECT_EQ(record_take(REC_ERROR), r.error_box ? lines{box} : lines{}) << text;
        rm_wack(w);
    }
    wack *w = new_wack({"ack_enter_locale", nullptr, {nullptr, nullptr}});
    std::string text = "cmd=\"msg\" seq=\"" + std::to_string(w->seq) + "\" id=\"Bob\" reply=\"y\" title=\"verify_rply\"\n";
    on_reply(parse_attrs(&text[0]));
    EXPECT_FALSE(wack_wait(w, 0));
    rm_wack(w);
}

} // namespace
