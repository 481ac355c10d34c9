/*
 * The session with its receive thread and inbox, against the stand-in
 * server on loopback and against a scripted peer for the frames vornd
 * never sends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "node/link/reconnect.h"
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
        reconnect_join();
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

/* The server ends the session (a bye, here as it stops): the node drops
   what it would send meanwhile and reconnects by itself, after a pause
   that grows, to the server started again on the same port. */
TEST_F(Session, AByeLosesTheSessionAndTheNodeReconnects) {
    ASSERT_EQ(vorn_connect(host().c_str()), VORN_CONNECTED);
    uint16_t port = vornd_port(server);
    uint64_t regained = vorn_regained();
    uint32_t first = vorn_session;
    stop_server();
    EXPECT_TRUE(logged("Server terminated session\n"));
    EXPECT_TRUE(logged("The session with the server is lost; reconnecting\n"));
    EXPECT_FALSE(tcp_connected);
    EXPECT_EQ(vorn_link(), VORN_LINK_LOST);
    EXPECT_FALSE(vorn_offline());
    vorn_send("cmd=\"make_locale\" seq=\"1\" id=\"J. Doe\" locale=\"Home\"\n");
    EXPECT_TRUE(logged("reconnect: no session yet; next try in 1.0 s\n", 20000)); /* no server yet */
    EXPECT_EQ(std::count(log.begin(), log.end(), "TO SERVER: "), 0); /* dropped */

    server = vornd_listen("127.0.0.1", port, server_log);
    ASSERT_NE(server, nullptr);
    serving = std::thread(vornd_serve, server);
    ASSERT_TRUE(wait_until([&] { return vorn_link() == VORN_LINK_UP; }, 60000));
    EXPECT_EQ(vorn_regained(), regained + 1);
    EXPECT_TRUE(tcp_connected);
    EXPECT_NE(vorn_session.load(), first);
    EXPECT_TRUE(logged("Connected to the server again\n"));
    vorn_send("cmd=\"make_locale\" seq=\"1\" id=\"J. Doe\" locale=\"Home\"\n");
    EXPECT_TRUE(wait_until([] { return inbox_count() == 1; }));
}

/* The pause before each try: half a second, doubling, at most 30. */
TEST(Reconnect, ThePauseGrows) {
    const int want[] = {500, 1000, 2000, 4000, 8000, 16000, 30000, 30000};
    for (int i = 0; i < 8; i++) EXPECT_EQ(reconnect_pause_ms(i), want[i]) << i;
    EXPECT_EQ(reconnect_pause_ms(1000), 30000);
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
    /* Ended by the node itself: no reconnect. */
    EXPECT_EQ(vorn_link(), VORN_LINK_OFFLINE);
    EXPECT_EQ(std::count(log.begin(), log.end(), "The session with the server is lost; reconnecting\n"), 0);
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
    const std::string lost = "The session with the server is lost; reconnecting\n";
    EXPECT_TRUE(logged(lost));
    EXPECT_FALSE(tcp_connected);
    vorn_disconnect(); /* no reconnect to the scripted peer */
    peer_join(a);
    peer_join(b);
    lines want = {"bogus session id from server\n", "bogus session id from server\n", "bogus msg type from server",
                  "THBZZZZZT! hello\n", "FROM SERVER: ", "cmd=\"ack_make_locale\" seq=\"3\"\n",
                  "Server terminated session\n", lost};
    auto from = std::find(log.begin(), log.end(), "New session established\n");
    auto to = std::find(log.begin(), log.end(), lost);
    ASSERT_NE(from, log.end());
    ASSERT_NE(to, log.end());
    EXPECT_EQ(lines(from + 1, to + 1), want);
    EXPECT_EQ(inbox_count(), 1);
}

/* A frame over the node's bound (here 5 MiB, announced and sent) is read
   past and logged; the answer after it is taken and the session goes on.
   A peer that closes in the middle of a frame, or announces a length no
   server sends, ends the session: it is lost and the node reconnects. */
TEST_F(Session, AFrameOverTheBoundIsReadPastAndTheSessionGoesOn) {
    const std::string answer("cmd=\"ack_make_locale\" seq=\"3\"\n\0", 31);
    struct {
        const char *what;
        std::function<std::string(uint32_t)> bytes; /* what the peer sends, then it waits for the node */
        bool closes;                                 /* the peer closes after sending */
        const char *line;                            /* the receive's log line */
        bool goes_on;
    } rows[] = {
        {"5 MiB frame, then an answer",
         [&](uint32_t s) { return frame_bytes(MT_ATTRS, s, std::string(5u << 20, 'x')) + frame_bytes(MT_ATTRS, s, answer); },
         false, "tcp_receive len 5242880 beyond 4194304: read past and dropped\n", true},
        {"half a frame, then close",
         [&](uint32_t s) { return frame_bytes(MT_ATTRS, s, answer).substr(0, 30); }, true,
         "tcp_receive data failed retries\n", false},
        {"a huge length, then close",
         [&](uint32_t s) { return frame_bytes(MT_ATTRS, s, "").replace(4, 4, std::string("\xF0\xFF\xFF\xFF", 4)); },
         true, "tcp_receive len 4294967280 beyond 4194304\n", false},
        {"a length to read past, then close",
         [&](uint32_t s) { return frame_bytes(MT_ATTRS, s, "").replace(4, 4, std::string("\x00\x00\x00\x01", 4)) + "abc"; },
         true, "tcp_receive data failed retries\n", false},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(r.what);
        peer a, b;
        std::atomic<uint32_t> id{0};
        std::function<std::string(uint32_t)> bytes = r.bytes;
        bool closes = r.closes;
        ASSERT_TRUE(peer_start(b, [&id, bytes, closes](net_sock c) {
            send_all(c, bytes(id));
            if (closes) return;
            char x;
            net_recv(c, &x, 1); /* until the node closes */
        }));
        ASSERT_TRUE(send_to_private(a, b, id));
        vorn_trace = false;
        log.clear();
        ASSERT_EQ(vorn_connect(("127.0.0.1:" + std::to_string(a.port)).c_str()), VORN_CONNECTED);
        EXPECT_TRUE(logged(r.line));
        if (r.goes_on) {
            ASSERT_TRUE(wait_until([] { return inbox_count() == 1; }));
            msghdr *m = inbox_take();
            EXPECT_STREQ(m->data, answer.c_str());
            inbox_free(m);
            EXPECT_TRUE(tcp_connected);
            EXPECT_EQ(vorn_link(), VORN_LINK_UP);
        } else {
            EXPECT_TRUE(logged("The session with the server is lost; reconnecting\n"));
            EXPECT_EQ(vorn_link(), VORN_LINK_LOST);
            EXPECT_FALSE(tcp_connected);
        }
        vorn_trace = true;
        vorn_disconnect();
        reconnect_join();
        peer_join(a);
        peer_join(b);
        while (msghdr *m = inbox_take()) inbox_free(m);
    }
}

/* A server that sends as fast as it can fills the socket, not the node:
   while nothing is taken the inbox stays at its bound (4096 messages, or
   16 MiB: four of the longest frames), every frame comes in order once they
   are taken, and a frame beyond the node's bound is read past. */
TEST_F(Session, AFloodIsReadNoFasterThanTheNodeHandles) {
    const int small = 6000, longest = 8;
    const size_t most_small = 4096, most_longest = (16u << 20) / NODE_FRAME_MAX;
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
                       std::to_string(NODE_FRAME_MAX) + ": read past and dropped\n"));
    vorn_trace = true;
    vorn_session_end();
    peer_join(a);
    peer_join(b);
    EXPECT_EQ(inbox_count(), 0);
}

/* Messages relayed from other nodes are taken before the talk and notices
   queued ahead of them, in their own order; the rest keep theirs. */
TEST_F(Session, RelayedMessagesAreTakenAheadOfAFlood) {
    peer a, b;
    std::atomic<uint32_t> id{0};
    std::atomic<bool> sent{false};
    const int talk = 200;
    ASSERT_TRUE(peer_start(b, [&](net_sock c) {
        uint32_t s = id;
        auto text = [](const std::string &t) { return t + std::string(1, '\0'); };
        for (int i = 0; i < talk; i++)
            send_all(c, frame_bytes(MT_ATTRS, s, text("cmd=\"heard_at_locale\" n=\"" + std::to_string(i) + "\"\n")));
        send_all(c, frame_bytes(MT_ATTRS, s, text("cmd=\"msg\" seq=\"1\" title=\"verify_rqst\"\n")));
        send_all(c, frame_bytes(MT_ATTRS, s, text("cmd=\"msgx\" n=\"late\"\n"))); /* not relayed */
        send_all(c, frame_bytes(MT_ATTRS, s, text("cmd=\"msg\" seq=\"2\" reply=\"y\"\n")));
        sent = true;
        char x;
        net_recv(c, &x, 1); /* until the node closes */
    }));
    ASSERT_TRUE(send_to_private(a, b, id));
    vorn_trace = false;
    vorn_connect(("127.0.0.1:" + std::to_string(a.port)).c_str());
    ASSERT_TRUE(wait_until([&] { return sent && inbox_count() == talk + 3; }));
    std::vector<std::string> heads;
    while (msghdr *m = inbox_take()) {
        heads.push_back(m->data);
        inbox_free(m);
    }
    ASSERT_EQ(heads.size(), static_cast<size_t>(talk + 3));
    auto starts = [](const std::string &t, const std::string &head) { return t.rfind(head, 0) == 0; };
    EXPECT_TRUE(starts(heads[0], "cmd=\"msg\" seq=\"1\"")) << heads[0];
    EXPECT_TRUE(starts(heads[1], "cmd=\"msg\" seq=\"2\"")) << heads[1];
    for (int i = 0; i < talk; i++)
        EXPECT_TRUE(starts(heads[2 + i], "cmd=\"heard_at_locale\" n=\"" + std::to_string(i) + "\"")) << heads[2 + i];
    EXPECT_TRUE(starts(heads.back(), "cmd=\"msgx\"")) << heads.back();
    vorn_trace = true;
    vorn_session_end();
    peer_join(a);
    peer_join(b);
}

} // namespace
