/*
 * The session with its receive thread and inbox, against the stand-in
 * server on loopback and against a scripted peer for the frames vornd
 * never sends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "node/link/session.h"
#include "node/link/tcp.h"
#include "peer.h"
#include "tests/support/fixture.h"
#include "tests/support/record.h"
#include "tools/vornd/server.h"

namespace {

using lines = std::vector<std::string>;

class Session : public ::testing::Test {
protected:
    vornd_server *server = nullptr;
    std::thread serving;
    lines log;
    FILE *server_log = nullptr;

    void SetUp() override {
        record_clear_all();
        server_log = tmpfile();
        server = vornd_listen("127.0.0.1", 0, server_log);
        ASSERT_NE(server, nullptr);
        serving = std::thread(vornd_serve, server);
    }
    void TearDown() override {
        vorn_session_end();
        wait_until([] { return !mbox_valid(&vorn_recv_holder); });
        stop_server();
        fclose(server_log);
        while (msghdr *m = inbox_take()) inbox_free(m);
    }
    /* A scripted server's public port a: takes the node's session request,
       keeps its session id in id and sends the node on to b. */
    static bool send_to_private(peer &a, const peer &b, std::atomic<uint32_t> &id) {
        return peer_start(a, [&](net_sock c) {
            msghdr h;
            std::string d;
            if (!read_frame(c, &h, &d)) return;
            id = h.session;
            send_all(c, frame_bytes(MT_PRIVCON, h.session, "", b.port));
        });
    }
    void stop_server() {
        if (!server) return;
        vornd_stop(server);
        serving.join();
        vornd_free(server);
        server = nullptr;
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(vornd_port(server)); }
    bool logged(const std::string &line, int ms = 5000) {
        return wait_until(
            [&] {
                for (auto &l : record_take(REC_LOG)) log.push_back(l);
                return std::find(log.begin(), log.end(), line) != log.end();
            },
            ms);
    }
    std::string server_said() {
        fflush(server_log);
        rewind(server_log);
        std::string s;
        char buf[512];
        while (fgets(buf, sizeof buf, server_log)) s += buf;
        return s;
    }
};

TEST_F(Session, ConnectsSendsAndQueuesAnswers) {
    ASSERT_EQ(vorn_connect(host().c_str()), VORN_CONNECTED);
    ASSERT_TRUE(tcp_connected);
    EXPECT_EQ(vorn_session % 16, 0u);
    EXPECT_LT(vorn_session, 0x10000000u);
    EXPECT_TRUE(logged("THBZZZZZT! welcome to vornd, the stand-in Vorn server\n"));
    EXPECT_EQ(std::count(log.begin(), log.end(), "New session established\n"), 1);

    const char *text = "cmd=\"make_locale\" seq=\"0\" id=\"J. Doe\" locale=\"Home\"\n";
    vorn_send(text);
    ASSERT_TRUE(wait_until([] { return inbox_count() == 1; }));
    msghdr *m = inbox_take();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->type, MT_ATTRS);
    EXPECT_EQ(m->session, vorn_session.load());
    EXPECT_STREQ(m->data, "cmd=\"ack_make_locale\" seq=\"0\"\n");
    inbox_free(m);
    EXPECT_TRUE(logged("cmd=\"ack_make_locale\" seq=\"0\"\n"));
    auto at = std::find(log.begin(), log.end(), "TO SERVER: ");
    ASSERT_NE(at, log.end());
    EXPECT_EQ(*(at + 1), text);
    EXPECT_NE(std::find(log.begin(), log.end(), "FROM SERVER: "), log.end());
}

TEST_F(Session, ByeEndsTheSessionAndSendsAreThenDropped) {
    vorn_connect(host().c_str());
    ASSERT_TRUE(tcp_connected);
    stop_server();
    EXPECT_TRUE(logged("Server terminated session\n"));
    EXPECT_FALSE(tcp_connected);
    EXPECT_TRUE(wait_until([] { return !mbox_valid(&vorn_recv_holder); }));
    record_take(REC_LOG);
    vorn_send("cmd=\"make_locale\" seq=\"1\" id=\"J. Doe\" locale=\"Home\"\n");
    EXPECT_TRUE(record_take(REC_LOG).empty()); /* dropped without a word */
}

TEST_F(Session, DisconnectEndsTheReceiveThread) {
    vorn_connect(host().c_str());
    ASSERT_TRUE(tcp_connected);
    ASSERT_TRUE(logged("THBZZZZZT! welcome to vornd, the stand-in Vorn server\n"));
    vorn_disconnect();
    EXPECT_FALSE(tcp_connected);
    EXPECT_TRUE(logged("Client aborted old session"));
    EXPECT_TRUE(wait_until([] { return !mbox_valid(&vorn_recv_holder); }));
    EXPECT_TRUE(wait_until([&] { return server_said().find(": ended") != std::string::npos; }));
}

TEST_F(Session, ReconnectDropsTheOldInbox) {
    vorn_connect(host().c_str());
    vorn_send("cmd=\"make_locale\" seq=\"0\" id=\"J. Doe\" locale=\"A\"\n");
    ASSERT_TRUE(wait_until([] { return inbox_count() == 1; }));
    vorn_disconnect();
    ASSERT_TRUE(wait_until([] { return !mbox_valid(&vorn_recv_holder); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(2)); /* a later clock for a new id */
    vorn_connect(host().c_str());
    EXPECT_EQ(inbox_count(), 0);
    EXPECT_TRUE(tcp_connected);
}

TEST_F(Session, NoServerLeavesTheNodeUnconnected) {
    uint16_t dead;
    net_sock t = tcp_mk_sock(0, &dead);
    net_close(t);
    EXPECT_EQ(vorn_connect(("127.0.0.1:" + std::to_string(dead)).c_str()), VORN_UNCONNECTED);
    EXPECT_FALSE(tcp_connected);
    EXPECT_TRUE(record_take(REC_INFO).empty()); /* the shell tells the user */
    EXPECT_FALSE(mbox_valid(&vorn_recv_holder) && vorn_recv_holder.running);
}

TEST_F(Session, ReceiveThreadChecksEveryFrame) {
    peer a, b;
    std::atomic<uint32_t> id{0};
    ASSERT_TRUE(peer_start(b, [&](net_sock c) {
        uint32_t s = id;
        send_all(c, frame_bytes(MT_BYE, s + 16, "")); /* another session's bye: dropped */
        send_all(c, frame_bytes(MT_ATTRS, s + 16, std::string("cmd=\"x\"\0", 8)));
        send_all(c, frame_bytes(7, s, ""));
        send_all(c, frame_bytes(MT_ALERT, s, std::string("hello\0", 6)));
        send_all(c, frame_bytes(MT_ATTRS, s, std::string("cmd=\"ack_make_locale\" seq=\"3\"\n\0", 31)));
        send_all(c, frame_bytes(MT_BYE, s, ""));
        char x;
        net_recv(c, &x, 1); /* until the node closes */
    }));
    ASSERT_TRUE(send_to_private(a, b, id));
    vorn_connect(("127.0.0.1:" + std::to_string(a.port)).c_str());
    EXPECT_TRUE(logged("Server terminated session\n"));
    peer_join(a);
    peer_join(b);
    for (auto &l : record_take(REC_LOG)) log.push_back(l);
    lines want = {"bogus session id from server\n", "bogus session id from server\n", "bogus msg type from server",
                  "THBZZZZZT! hello\n", "FROM SERVER: ", "cmd=\"ack_make_locale\" seq=\"3\"\n",
                  "Server terminated session\n"};
    auto from = std::find(log.begin(), log.end(), "New session established\n");
    ASSERT_NE(from, log.end());
    EXPECT_EQ(lines(from + 1, log.end()), want);
    EXPECT_EQ(inbox_count(), 1);
    EXPECT_FALSE(tcp_connected);
}

/* A server that sends as fast as it can fills the socket, not the node:
   while nothing is taken the inbox stays at its bound (256 messages, or
   16 MiB: four of the longest frames), every frame comes in order once they
   are taken, and a frame beyond the node's bound ends the session. */
TEST_F(Session, AFloodIsReadNoFasterThanTheNodeHandles) {
    const int small = 2000, longest = 8;
    const size_t most_small = 256, most_longest = (16u << 20) / NODE_FRAME_MAX;
    peer a, b;
    std::atomic<uint32_t> id{0};
    auto text_of = [](int i, size_t size) {
        std::string text = "cmd=\"x\" n=\"" + std::to_string(i) + "\" pad=\"";
        text += std::string(size - text.size() - 3, 'p') + "\"\n";
        text.push_back('\0');
        return text;
    };
    ASSERT_TRUE(peer_start(b, [&](net_sock c) {
        uint32_t s = id;
        for (int i = 0; i < small; i++) send_all(c, frame_bytes(MT_ATTRS, s, text_of(i, 64)));
        for (int i = small; i < small + longest; i++) send_all(c, frame_bytes(MT_ATTRS, s, text_of(i, NODE_FRAME_MAX)));
        send_all(c, frame_bytes(MT_ATTRS, s, std::string(NODE_FRAME_MAX + 1, 'x')));
        char x;
        net_recv(c, &x, 1); /* until the node closes */
    }));
    ASSERT_TRUE(send_to_private(a, b, id));
    vorn_trace = false;
    vorn_connect(("127.0.0.1:" + std::to_string(a.port)).c_str());
    ASSERT_TRUE(wait_until([&] { return static_cast<size_t>(inbox_count()) >= most_small; }));
    /* What the server sent meanwhile waits in the socket. */
    EXPECT_FALSE(wait_until([&] { return static_cast<size_t>(inbox_count()) > most_small; }, 2000));
    for (int i = 0; i < small + longest; i++) {
        if (i == small) {
            EXPECT_FALSE(wait_until([&] { return static_cast<size_t>(inbox_count()) > most_longest; }, 2000));
        }
        msghdr *m = nullptr;
        ASSERT_TRUE(wait_until([&] { return (m = inbox_take()) != nullptr; })) << i;
        EXPECT_LE(static_cast<size_t>(inbox_count()), i < small ? most_small : most_longest) << i;
        std::string head(m->data, 20);
        EXPECT_EQ(head.rfind("cmd=\"x\" n=\"" + std::to_string(i) + "\"", 0), 0u) << head;
        inbox_free(m);
    }
    EXPECT_TRUE(logged("tcp_receive len " + std::to_string(NODE_FRAME_MAX + 1) + " beyond " +
                       std::to_string(NODE_FRAME_MAX) + "\n"));
    vorn_trace = true;
    vorn_session_end();
    peer_join(a);
    peer_join(b);
    EXPECT_EQ(inbox_count(), 0);
}

} // namespace
