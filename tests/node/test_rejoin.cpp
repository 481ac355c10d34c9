/*
 * A lost session with the server, against the stand-in server on
 * loopback: the node says so in its title, reaches the server again by
 * itself once it is back on its port, claims its nyms and enters its
 * locales again (the server lists it present, the Presence window shows
 * what the fresh list says), and a request made meanwhile goes through
 * once the session is back; while the server stays away, a request ends
 * with "timeout" within its time-out, and one already waiting when the
 * session was lost stops waiting at once. The test's drain thread plays
 * the user-interface thread, with the window's timer tick after each look
 * at the inbox.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "node/economy/pthing.h"
#include "node/link/requests.h"
#include "node/mail/mail.h"
#include "node/desktop/objects.h"
#include "node/ops/ops.h"
#include "node/ops/rejoin.h"
#include "tests/link/vornd_fixture.h"
#include "tests/support/node_fake.h"
#include "tests/vornd/vclient.h"

namespace {

using lines = std::vector<std::string>;

class Rejoin : public VorndDrain {
protected:
    vornd_limits limits;
    uint16_t port = 0;

    void SetUp() override {
        fake_reset();
        tick = rejoin_poll;
        start_with(mail_from_vorn, limits, &fake.ui);
        port = vornd_port(server);
        {
            std::lock_guard<std::recursive_mutex> g(fake.ui);
            set_current_nym(make_nym("Ann", "MYIDENTITY", 0, 0));
        }
        ASSERT_EQ(vorn_connect(host().c_str()), VORN_CONNECTED);
    }
    void TearDown() override {
        stop();
        wait_until([] { return ops_running() == 0; }, 60000);
        std::lock_guard<std::recursive_mutex> g(fake.ui);
        fake_reset();
    }
    static std::string title() {
        std::lock_guard<std::recursive_mutex> g(fake.ui);
        return fake.title;
    }
    /* The server back on its port, holding what its database kept: the
       locales named (presences and nym holders end with the sessions). */
    void restart(const std::vector<std::string> &locales) {
        vornd_state kept;
        for (const std::string &l : locales) vornd_put_locale(kept, l, "Ann");
        serve_on(port, &kept);
        ASSERT_NE(server, nullptr);
    }
    /* A runs on a thread of its own, as a worker does. */
    template <typename F> static std::future<std::string> worker(F f) {
        return std::async(std::launch::async, [f] {
            char result[NAME_LEN] = "unset";
            f(result);
            return std::string(result);
        });
    }
    static bool ended(std::future<std::string> &f, int ms = 60000) {
        return f.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
    }
};

TEST_F(Rejoin, TheNodeReconnectsAndEntersItsLocalesAgain) {
    char result[NAME_LEN];
    vorn_make_locale("Ann", "Home", result);
    ASSERT_STREQ(result, "");
    locale_rec *home = nullptr;
    {
        std::lock_guard<std::recursive_mutex> g(fake.ui);
        home = static_cast<locale_rec *>(make_locale("Home", 0, 0)->data);
        make_nym("Cyd", "MYIDENTITY", 0, 0); /* another own nym, used on no session yet */
    }
    op_request r = {};
    r.locale = home;
    {
        std::lock_guard<std::recursive_mutex> g(fake.ui);
        seal_request(r);
    }
    enter_locale_op(&r);
    ASSERT_STREQ(r.error, "");
    {
        std::lock_guard<std::recursive_mutex> g(fake.ui);
        ASSERT_TRUE(home->thing->flags & PT_PRESENT);
        add_presence(home, "Zed", false, 0, 0); /* leaves while the node is away */
    }
    EXPECT_EQ(title(), "Vorn - Ann");

    stop_server();
    EXPECT_TRUE(wait_until([] { return title() == "Vorn - Ann (reconnecting)"; }));
    EXPECT_EQ(vorn_link(), VORN_LINK_LOST);
    /* Made while the server is away: it waits for the session to be back. */
    auto market = worker([](char *res) { vorn_make_locale("Ann", "Market", res); });
    EXPECT_FALSE(ended(market, 200));

    restart({"Home"});
    ASSERT_TRUE(ended(market)) << "the request never ended";
    EXPECT_EQ(market.get(), "");
    EXPECT_TRUE(wait_until([] { return title() == "Vorn - Ann"; }, 60000));
    ASSERT_TRUE(wait_until(
        [&] {
            std::lock_guard<std::recursive_mutex> g(fake.ui);
            return ops_running() == 0 && find_presence("Zed", home) == nullptr;
        },
        60000));
    {
        std::lock_guard<std::recursive_mutex> g(fake.ui);
        EXPECT_TRUE(home->thing->flags & PT_PRESENT);
        EXPECT_NE(find_presence("Ann", home), nullptr);
    }

    /* What the server now says, asked by another node. */
    vclient bob;
    bob.id = 0x7770;
    const int MS = 10000;
    ASSERT_TRUE(vclient_connect(bob, port, MS));
    std::string list = vclient_ask(bob, "list_locale", "id=\"Bob\" locale=\"Home\"", MS);
    EXPECT_NE(list.find("type=\"id\" id=\"Ann\""), std::string::npos) << list;
    EXPECT_NE(vclient_ask(bob, "make_locale", "id=\"Bob\" locale=\"Market\"", MS).find("error=\"exists\""),
              std::string::npos);
    EXPECT_NE(vclient_ask(bob, "leave_locale", "id=\"Cyd\" locale=\"Home\"", MS).find("error=\"bad_id\""),
              std::string::npos)
        << "Cyd is not the node's again";
    net_close(bob.s);
    EXPECT_EQ(wack_count(), 0);
    lines log = record_take(REC_LOG);
    EXPECT_NE(std::find(log.begin(), log.end(), "The session with the server is lost; reconnecting\n"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "Connected to the server again\n"), log.end());
    EXPECT_TRUE(record_take(REC_ERROR).empty());
}

class SilentRejoin : public Rejoin {
protected:
    SilentRejoin() { limits.silent = {"destroy_locale"}; }
};

/* The server goes and stays away: a request waiting for its answer stops
   waiting at once (here one that would wait a minute), one made meanwhile
   ends with "timeout" within its own time-out; the title keeps saying so. */
TEST_F(SilentRejoin, WhileTheServerStaysAwayRequestsEndWithTimeout) {
    auto waiting = worker([](char *res) {
        wack *w = new_wack({"ack_destroy_locale", nullptr, {nullptr, nullptr}});
        vorn_send_wait(w, vorn_locale_text("destroy_locale", w->seq, "Ann", "Home"), 60000,
                       "vorn_destroy_locale TIMEOUT\n", res);
        rm_wack(w);
    });
    ASSERT_TRUE(wait_until([] { return wack_count() == 1; }));
    ASSERT_TRUE(wait_until([this] {
        fflush(server_log);
        rewind(server_log);
        char buf[512];
        while (fgets(buf, sizeof buf, server_log))
            if (strstr(buf, "silent to destroy_locale")) return true;
        return false;
    }));
    auto start = std::chrono::steady_clock::now();
    stop_server();
    ASSERT_TRUE(ended(waiting, 30000)) << "still waiting after the session was lost";
    EXPECT_EQ(waiting.get(), "timeout");

    auto later = worker([](char *res) { vorn_make_locale("Ann", "Market", res); });
    ASSERT_TRUE(ended(later, 40000));
    EXPECT_EQ(later.get(), "timeout");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(WACK_SERVER_MS));
    EXPECT_EQ(title(), "Vorn - Ann (reconnecting)");
    lines log = record_take(REC_LOG);
    EXPECT_NE(std::find(log.begin(), log.end(), "vorn_make_locale TIMEOUT\n"), log.end());
    EXPECT_EQ(wack_count(), 0);
}

} // namespace
