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
#include <mutex>
#include <thread>

#include "node/link/dispatch.h"
#include "node/link/requests.h"
#include "node/link/session.h"
#include "node/shell/desktop.h"
#include "node/shell/node_ids.h"
#include "node/shell/ops.h"
#include "tests/support/fixture.h"
#include "tests/support/record.h"
#include "tools/vornd/server.h"

namespace {

std::mutex done_lock;
std::vector<std::pair<unsigned, op_request>> done;
std::vector<std::string> forgotten;

} // namespace

bool op_done(unsigned msg, op_request *req) {
    std::lock_guard<std::mutex> g(done_lock);
    done.push_back({msg, *req});
    return true;
}
void op_on_ui(const std::function<void()> &fn) { fn(); }
void ui_forget_locale(pthing *l) { forgotten.push_back(static_cast<locale_rec *>(l->data)->name); }

namespace {

using lines = std::vector<std::string>;

const mail_entry answers[] = {
    {"ack_make_locale", on_ack}, {"ack_enter_locale", on_ack}, {"ack_leave_locale", on_ack},
    {"ack_added_msg", on_ack},   {"ack_removed_msg", on_ack},  {"locale_content_list", on_ack},
    {nullptr, nullptr},
};

class Ops : public ::testing::Test {
protected:
    vornd_server *server = nullptr;
    std::thread serving, drain;
    std::atomic<bool> draining{true};
    FILE *server_log = nullptr;
    nym_rec me = {};
    std::vector<locale_rec *> locales;
    coin_rec coin = {};

    void SetUp() override {
        record_clear_all();
        done.clear();
        forgotten.clear();
        snprintf(me.name, NAME_LEN, "Ann");
        current_nym = &me;
        server_log = tmpfile();
        server = vornd_listen("127.0.0.1", 0, server_log);
        ASSERT_NE(server, nullptr);
        serving = std::thread(vornd_serve, server);
        drain = std::thread([this] {
            while (draining) {
                while (msghdr *m = inbox_take()) {
                    mail_dispatch(answers, "cmd", m->data);
                    inbox_free(m);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        ASSERT_EQ(vorn_connect(("127.0.0.1:" + std::to_string(vornd_port(server))).c_str()), VORN_CONNECTED);
        snprintf(coin.denom, NAME_LEN, "Gold");
        snprintf(coin.issuer, NAME_LEN, "Bob");
        coin.serial = 4;
        coin.amount = 2.5;
    }
    void TearDown() override {
        vorn_session_end();
        wait_until([] { return !mbox_valid(&vorn_recv_holder); });
        draining = false;
        drain.join();
        vornd_stop(server);
        serving.join();
        vornd_free(server);
        fclose(server_log);
        for (locale_rec *l : locales) {
            list_take(locale_list, l);
            list_take(present_list, l);
            delete l->thing;
            delete l;
        }
        current_nym = nullptr;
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
    static lines sent() {
        lines out, log = record_take(REC_LOG);
        for (size_t i = 0; i + 1 < log.size(); i++)
            if (log[i] == "TO SERVER: ") out.push_back(log[i + 1]);
        return out;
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
