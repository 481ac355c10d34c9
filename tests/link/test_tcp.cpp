/*
 * The TCP transport against a scripted peer on loopback: the connect
 * sequence with its handshake, whole frames both ways, frames that arrive
 * in pieces, and every failure with its log line.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "node/seam.h"
#include "node/link/tcp.h"
#include "peer.h"
#include "tests/support/record.h"

namespace {

using lines = std::vector<std::string>;

class Tcp : public ::testing::Test {
protected:
    peer a, b;
    void SetUp() override {
        record_clear_all();
        ASSERT_EQ(tcp_init(), 1);
        tcp_connected = false;
        tcp_session_sock = NET_NONE;
    }
    void TearDown() override {
        peer_join(a);
        peer_join(b);
    }
    /* A client socket connected to peer a. */
    net_sock client() {
        net_sock s = tcp_mk_sock(0, nullptr);
        EXPECT_NE(s, NET_NONE);
        EXPECT_EQ(tcp_connect(s, "127.0.0.1", a.port), 1);
        return s;
    }
    static void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }
};

/* The well-known port's side of the handshake: checks the request and
   answers with `reply` (a privcon naming `priv_port`, or anything else). */
static std::function<void(net_sock)> privcon_answer(uint32_t type, uint16_t priv_port, uint32_t *seen_session) {
    return [=](net_sock c) {
        msghdr h;
        std::string data;
        if (!read_frame(c, &h, &data)) return;
        *seen_session = h.type == MT_PRIVCON && h.len == 0 && h.port == 0 ? h.session : 0xFFFFFFFF;
        send_all(c, frame_bytes(type, h.session, "", priv_port));
    };
}

TEST_F(Tcp, ConnectSequenceOpensThePrivateConnection) {
    std::string got;
    msghdr gh = {};
    ASSERT_TRUE(peer_start(b, [&](net_sock c) { read_frame(c, &gh, &got); }));
    uint32_t seen = 0;
    ASSERT_TRUE(peer_start(a, privcon_answer(MT_PRIVCON, b.port, &seen)));
    net_sock s = tcp_connect_server("127.0.0.1", a.port, 0x0D1482A0);
    ASSERT_NE(s, NET_NONE);
    EXPECT_FALSE(tcp_connected); /* until the session takes the socket */
    tcp_session_open(s);
    EXPECT_TRUE(tcp_connected);
    EXPECT_EQ(tcp_session_sock, s);
    EXPECT_EQ(record_take(REC_LOG), (lines{"reached server\n", "New session established\n"}));

    const char text[] = "dest=\"Bob\"\n";
    msghdr h = {MT_ATTRS, sizeof text, 0, 0x0D1482A0, nullptr};
    EXPECT_EQ(tcp_send(s, &h, text), 1);
    peer_join(b);
    EXPECT_EQ(seen, 0x0D1482A0u);
    EXPECT_EQ(gh.type, MT_ATTRS);
    EXPECT_EQ(gh.session, 0x0D1482A0u);
    EXPECT_EQ(gh.port, 0);
    EXPECT_EQ(got, std::string(text, sizeof text)); /* with its zero byte */
    tcp_close(s);
}

TEST_F(Tcp, PrivconPortBytesAreNetworkOrder) {
    /* Bytes 0x1F 0x90 name port 8080. */
    std::string head = frame_bytes(MT_PRIVCON, 1, "", 8080);
    EXPECT_EQ(static_cast<unsigned char>(head[8]), 0x1F);
    EXPECT_EQ(static_cast<unsigned char>(head[9]), 0x90);
    if (!peer_start(b, [](net_sock) {}, 8080)) GTEST_SKIP() << "port 8080 is taken here";
    uint32_t seen = 0;
    ASSERT_TRUE(peer_start(a, privcon_answer(MT_PRIVCON, 8080, &seen)));
    net_sock s = tcp_connect_server("127.0.0.1", a.port, 16);
    EXPECT_NE(s, NET_NONE); /* it reached the peer listening on 8080 */
    tcp_close(s);
}

TEST_F(Tcp, ConnectSequenceFailures) {
    uint32_t seen = 0;
    ASSERT_TRUE(peer_start(a, privcon_answer(MT_ATTRS, 1, &seen)));
    EXPECT_EQ(tcp_connect_server("127.0.0.1", a.port, 32), NET_NONE);
    EXPECT_EQ(record_take(REC_LOG), (lines{"reached server\n", "bad msgtype\n"}));
    EXPECT_FALSE(tcp_connected);
    peer_join(a);

    /* The private port refuses: nothing listens there any more. */
    uint16_t dead;
    net_sock t = tcp_mk_sock(0, &dead);
    net_close(t);
    ASSERT_TRUE(peer_start(a, privcon_answer(MT_PRIVCON, dead, &seen)));
    EXPECT_EQ(tcp_connect_server("127.0.0.1", a.port, 32), NET_NONE);
    EXPECT_EQ(record_take(REC_LOG), (lines{"reached server\n", "connect failed\n", "bad priv connect\n"}));
    peer_join(a);

    /* The server closes instead of answering. */
    ASSERT_TRUE(peer_start(a, [](net_sock) {}));
    EXPECT_EQ(tcp_connect_server("127.0.0.1", a.port, 32), NET_NONE);
    EXPECT_EQ(record_take(REC_LOG), (lines{"reached server\n", "tcp_receive header failed retries\n", "bad read\n"}));

    /* No server at all, and a name that does not resolve. */
    EXPECT_EQ(tcp_connect_server("127.0.0.1", dead, 32), NET_NONE);
    EXPECT_EQ(record_take(REC_LOG), lines{"connect failed\n"});
    EXPECT_EQ(tcp_connect_server("no-such-host.invalid", 52999, 32), NET_NONE);
    EXPECT_EQ(record_take(REC_LOG), lines{"gethostbyname failed\n"});
    EXPECT_FALSE(tcp_connected);
}

/* A server that accepts and then stays silent, before or inside the
   reply, must not hold the connect sequence (and with it the node's
   start-up) beyond its bounded waits. */
TEST_F(Tcp, ConnectGivesUpOnAServerThatStaysSilent) {
    const std::string silences[] = {"", frame_bytes(MT_PRIVCON, 32, "").substr(0, 10)};
    for (const std::string &first : silences) {
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        ASSERT_TRUE(peer_start(a, [first, released](net_sock c) {
            send_all(c, first);
            released.wait();
        }));
        auto done = std::async(std::launch::async, [&] { return tcp_connect_server("127.0.0.1", a.port, 32); });
        bool returned = done.wait_for(std::chrono::seconds(6 * TCP_CONNECT_WAIT_MS / 1000)) == std::future_status::ready;
        release.set_value();
        EXPECT_TRUE(returned) << "still waiting for the private-connection reply";
        EXPECT_EQ(done.get(), NET_NONE);
        EXPECT_FALSE(tcp_connected);
        EXPECT_EQ(record_take(REC_LOG), (lines{"reached server\n", "tcp_receive header failed\n", "bad read\n"}));
        peer_join(a);
    }
}

TEST_F(Tcp, FramesArriveWholeFromPieces) {
    ASSERT_TRUE(peer_start(a, [](net_sock c) {
        std::string f = frame_bytes(MT_ATTRS, 7, "0123456789");
        send_all(c, f.substr(0, 9)); /* the header in two pieces */
        pause();
        send_all(c, f.substr(9, 14)); /* the rest of it and three data bytes */
        pause();
        send_all(c, f.substr(23, 4));
        pause();
        send_all(c, f.substr(27));
        send_all(c, frame_bytes(MT_ALERT, 7, "")); /* zero length */
    }));
    net_sock s = client();
    msghdr h;
    ASSERT_EQ(tcp_receive(s, &h), 1);
    EXPECT_EQ(h.type, MT_ATTRS);
    EXPECT_EQ(h.len, 10u);
    EXPECT_EQ(h.session, 7u);
    EXPECT_EQ(std::string(h.data, h.len), "0123456789");
    EXPECT_EQ(h.data[10], '\0'); /* a text always ends inside the buffer */
    tcp_free(&h);
    ASSERT_EQ(tcp_receive(s, &h), 1);
    EXPECT_EQ(h.type, MT_ALERT);
    EXPECT_EQ(h.len, 0u);
    ASSERT_NE(h.data, nullptr);
    EXPECT_STREQ(h.data, "");
    tcp_free(&h);
    EXPECT_TRUE(record_take(REC_LOG).empty());
    tcp_close(s);
}

TEST_F(Tcp, ReceiveFailures) {
    struct row {
        std::string bytes;
        const char *line;
    } rows[] = {
        {"", "tcp_receive header failed retries\n"},
        {std::string(12, '\0'), "tcp_receive header bad len\n"},
        {frame_bytes(MT_ATTRS, 1, "").replace(4, 4, std::string("\x0A\0\0\0", 4)) + "abc",
         "tcp_receive data failed retries\n"},
        /* A length no server sends: the stream is out of step. */
        {frame_bytes(MT_ATTRS, 1, "").replace(4, 4, std::string("\xFF\xFF\xFF\x7F", 4)),
         "tcp_receive len 2147483647 beyond 4194304\n"},
        /* One to read past, cut short. */
        {frame_bytes(MT_ATTRS, 1, "").replace(4, 4, std::string("\x00\x00\x50\x00", 4)) + std::string(70000, 'x'),
         "tcp_receive data failed retries\n"},
    };
    for (auto &r : rows) {
        std::string bytes = r.bytes;
        ASSERT_TRUE(peer_start(a, [bytes](net_sock c) { send_all(c, bytes); }));
        net_sock s = client();
        msghdr h;
        EXPECT_EQ(tcp_receive(s, &h), 0) << r.line;
        EXPECT_EQ(h.data, nullptr);
        EXPECT_EQ(record_take(REC_LOG), lines{r.line});
        tcp_close(s);
        peer_join(a);
    }
}

/* A frame over the bound is read past in pieces and dropped; the frame
   after it is received whole. One at the bound is taken. */
TEST_F(Tcp, AFrameOverTheBoundIsReadPast) {
    ASSERT_TRUE(peer_start(a, [](net_sock c) {
        send_all(c, frame_bytes(MT_ATTRS, 1, std::string(5u << 20, 'x')));
        send_all(c, frame_bytes(MT_ATTRS, 1, std::string(NODE_FRAME_MAX, 'y')));
        send_all(c, frame_bytes(MT_ATTRS, 1, std::string("cmd=\"ack_make_locale\" seq=\"7\"\n\0", 31)));
    }));
    net_sock s = client();
    msghdr h;
    EXPECT_EQ(tcp_receive(s, &h), TCP_READ_PAST);
    EXPECT_EQ(h.data, nullptr);
    EXPECT_EQ(record_take(REC_LOG), lines{"tcp_receive len 5242880 beyond 4194304: read past and dropped\n"});
    ASSERT_EQ(tcp_receive(s, &h), 1);
    EXPECT_EQ(h.len, NODE_FRAME_MAX);
    tcp_free(&h);
    ASSERT_EQ(tcp_receive(s, &h), 1);
    EXPECT_STREQ(h.data, "cmd=\"ack_make_locale\" seq=\"7\"\n");
    tcp_free(&h);
    EXPECT_TRUE(record_take(REC_LOG).empty());
    tcp_close(s);
}

TEST_F(Tcp, ClosingAnotherSocketKeepsTheConnectedFlag) {
    ASSERT_TRUE(peer_start(a, [](net_sock) {}));
    net_sock s = client();
    net_sock other = tcp_mk_sock(0, nullptr);
    tcp_session_sock = s;
    tcp_connected = true;
    tcp_close(other);
    EXPECT_TRUE(tcp_connected);
    tcp_close(s);
    EXPECT_FALSE(tcp_connected);
    EXPECT_EQ(tcp_session_sock, NET_NONE);
}

TEST_F(Tcp, SendToAClosedPeerFailsWithItsLine) {
    ASSERT_TRUE(peer_start(a, [](net_sock) {}));
    net_sock s = client();
    peer_join(a);
    std::string big(1 << 20, 'x');
    msghdr h = {MT_ATTRS, static_cast<uint32_t>(big.size()), 0, 1, nullptr};
    int ok = 1;
    for (int i = 0; i < 20 && ok; i++) ok = tcp_send(s, &h, big.data());
    EXPECT_EQ(ok, 0);
    auto log = record_take(REC_LOG);
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(log.back() == "socket send header failed\n" || log.back() == "socket send data failed\n" ||
                log.back() == "tcp_send data bad length\n")
        << log.back();
    tcp_close(s);
}

} // namespace
