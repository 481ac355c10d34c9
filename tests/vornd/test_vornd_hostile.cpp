/*
 * vornd against clients that misbehave, over real sockets on loopback:
 * handles running out, private ports asked for and never used, a node
 * that never reads, a session ending with many nyms, frames announced and
 * never sent, messages of too many pairs, amounts a node cannot read
 * back, locales filled past what a content list can carry, replies to
 * nyms that are gone, and texts meant to forge log lines. Each time the
 * well-behaved nodes must go on being served.
 */
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "common/net.h"
#include "node/proto/attr.h"
#include "node/proto/frameio.h"
#include "tools/vornd/server.h"
#include "tools/vornd/vornd.h"
#include "rough.h"

namespace {

/* How long anything the server should do may take before a test fails. */
const int WAIT_MS = 5000;

struct node {
    uint32_t id = 0x10;
    net_sock s = NET_NONE;
};

/* A socket bound to a loopback address of the test's choosing, connected
   to the server's port. */
net_sock connect_from(const char *from, uint16_t port) {
    net_sock s = net_tcp();
    uint32_t addr;
    net_resolve("127.0.0.1", &addr);
    if (s == NET_NONE || !net_bind(s, from, 0) || !net_connect(s, addr, port)) {
        net_close(s);
        return NET_NONE;
    }
    return s;
}

/* The next frame, waiting at most ms for it to begin. */
bool read_frame_within(net_sock s, msghdr *h, std::string *data, int ms = WAIT_MS) {
    return net_wait(s, ms) && frameio_read(s, h, data) == FRAMEIO_OK;
}

/* The next attribute text. */
bool read_text(node &n, std::string *text, int ms = WAIT_MS) {
    msghdr h;
    std::string data;
    while (read_frame_within(n.s, &h, &data, ms))
        if (h.type == MT_ATTRS) {
            *text = data.c_str();
            return true;
        }
    return false;
}

/* Reads until a text beginning with `start`. */
bool await_text(node &n, const std::string &start, int ms = WAIT_MS) {
    std::string t;
    while (read_text(n, &t, ms))
        if (t.compare(0, start.size(), start) == 0) return true;
    return false;
}

bool closed_within(net_sock s, int ms = WAIT_MS) { return rough_closed_within(s, ms); }
bool send_within(net_sock s, const std::string &bytes, int ms = WAIT_MS) { return rough_send_within(s, bytes, ms); }

/* A frame header alone, announcing len bytes. */
std::string header(uint32_t type, uint32_t len, uint32_t session) {
    msghdr h = {type, len, 0, session, nullptr};
    unsigned char head[FRAME_HEADER];
    frame_encode(&h, head);
    return std::string(reinterpret_cast<char *>(head), FRAME_HEADER);
}

std::string text_frame(const node &n, const std::string &text) {
    return frameio_bytes(MT_ATTRS, n.id, text + std::string(1, '\0'));
}

bool send_text(node &n, const std::string &text) { return send_within(n.s, text_frame(n, text)); }

std::string request(const char *cmd, int seq, const std::string &id, const std::string &loc) {
    return std::string("cmd=\"") + cmd + "\" seq=\"" + std::to_string(seq) + "\" id=\"" + id + "\" locale=\"" + loc +
           "\"\n";
}

std::string coin(int seq, const std::string &id, const std::string &loc, const std::string &denom, int serial,
                 const std::string &amount) {
    return "cmd=\"add_msg\" seq=\"" + std::to_string(seq) + "\" id=\"" + id + "\" locale=\"" + loc +
           "\" type=\"coin\" denomination=\"" + denom + "\" issuer=\"Ann\" serial=\"" + std::to_string(serial) +
           "\" amount=\"" + amount + "\"\n";
}

/* Sends and returns the answer with that seq (texts on the way skipped). */
std::string ask(node &n, const std::string &text, int seq) {
    std::string t;
    if (!send_text(n, text)) return "(not sent)";
    std::string want = "seq=\"" + std::to_string(seq) + "\"";
    while (read_text(n, &t))
        if (t.find(want) != std::string::npos) return t;
    return "(no answer)";
}

class Hostile : public ::testing::Test {
protected:
    rough_log *said = rough_log_open();
    vornd_server *server = nullptr;
    std::thread serving;
    std::deque<node> nodes; /* references stay valid as nodes join */

    void start(const vornd_limits &lim = vornd_limits()) {
        server = vornd_listen("127.0.0.1", 0, rough_log_file(said), lim);
        ASSERT_NE(server, nullptr);
        serving = std::thread(vornd_serve, server);
    }
    void TearDown() override {
        for (node &n : nodes) net_close(n.s);
        if (server) {
            vornd_stop(server);
            serving.join();
            vornd_free(server);
        }
        rough_log_close(said);
    }
    bool logged(const std::string &part) { return rough_log_wait(said, part, WAIT_MS); }
    /* A node's session: the handshake from `from`, then the welcome.
       rcvbuf > 0 shrinks the node's receive buffer first. */
    node &join(uint32_t id, const char *from = "127.0.0.1", int rcvbuf = 0) {
        nodes.push_back(node());
        node &n = nodes.back();
        n.id = id;
        net_sock first = connect_from(from, vornd_port(server));
        msghdr h;
        std::string d;
        bool ok = first != NET_NONE && frameio_send(first, MT_PRIVCON, id, "") && read_frame_within(first, &h, &d) &&
                  h.type == MT_PRIVCON;
        net_close(first);
        EXPECT_TRUE(ok) << "no private port for 0x" << std::hex << id;
        if (!ok) return n;
        n.s = net_tcp();
        if (rcvbuf > 0) rough_small_receive(n.s, rcvbuf);
        uint32_t addr;
        net_resolve("127.0.0.1", &addr);
        EXPECT_TRUE(net_connect(n.s, addr, h.port));
        EXPECT_TRUE(read_frame_within(n.s, &h, &d) && h.type == MT_ALERT) << "no welcome";
        return n;
    }
};

TEST_F(Hostile, AcceptingGoesOnAfterHandlesRanOut) {
    start();
    /* A session first: every path the server takes has run once, so the
       sanitizers need no handles of their own while there are none. */
    node &n = join(0x30);
    ASSERT_EQ(ask(n, request("make_locale", 1, "Ann", "Home"), 1), "cmd=\"ack_make_locale\" seq=\"1\"\n");
    net_sock waiting = net_tcp();
    {
        rough_handle_limit limit(16);
        std::vector<int> taken = rough_take_all();
        uint32_t addr;
        net_resolve("127.0.0.1", &addr);
        ASSERT_TRUE(net_connect(waiting, addr, vornd_port(server))); /* queued: the server has no handle for it */
        EXPECT_TRUE(logged("accept failed (error 24); trying again"));
        rough_give_back(taken);
    }
    /* Handles are free again: the waiting connection is taken and served. */
    msghdr h;
    std::string d;
    EXPECT_TRUE(frameio_send(waiting, MT_PRIVCON, 0x20, "") && read_frame_within(waiting, &h, &d) &&
                h.type == MT_PRIVCON);
    net_close(waiting);
    EXPECT_EQ(ask(n, request("make_locale", 2, "Ann", "Away"), 2), "cmd=\"ack_make_locale\" seq=\"2\"\n");
    node &m = join(0x40);
    EXPECT_EQ(ask(m, request("make_locale", 1, "Bob", "Yard"), 1), "cmd=\"ack_make_locale\" seq=\"1\"\n");
}

TEST_F(Hostile, AnAddressHoardingPrivatePortsIsRefusedWhileOthersAreServed) {
    rough_handle_limit limit(300); /* unbounded, the hoarder would use them all up */
    start();
    int given = 0;
    for (int i = 0; i < 400; i++) {
        net_sock s = connect_from("127.0.0.2", vornd_port(server));
        msghdr h;
        std::string d;
        bool answered = s != NET_NONE && frameio_send(s, MT_PRIVCON, 0x40, "") && read_frame_within(s, &h, &d);
        net_close(s);
        if (!answered) break;
        given++;
    }
    EXPECT_EQ(given, VORND_PENDING_PER_REQUESTER);
    EXPECT_TRUE(logged("requester 127.0.0.2 refused for 60 s: 64 connections pending"));
    /* Still refused, however it asks. */
    net_sock again = connect_from("127.0.0.2", vornd_port(server));
    EXPECT_TRUE(frameio_send(again, MT_PRIVCON, 0x40, ""));
    EXPECT_TRUE(closed_within(again));
    net_close(again);
    node &n = join(0x50);
    EXPECT_EQ(ask(n, request("make_locale", 1, "Ann", "Home"), 1), "cmd=\"ack_make_locale\" seq=\"1\"\n");
}

TEST_F(Hostile, ANodeThatNeverReadsIsDroppedAndHoldsUpNoOne) {
    start();
    const std::string loc(127, 'L'), rname = "Reader", sname(127, 'S');
    node &r = join(0x60, "127.0.0.1", 4096);
    node &s = join(0x70);
    ASSERT_EQ(ask(r, request("make_locale", 1, rname, loc), 1), "cmd=\"ack_make_locale\" seq=\"1\"\n");
    ASSERT_EQ(ask(r, request("enter_locale", 2, rname, loc), 2), "cmd=\"ack_enter_locale\" seq=\"2\"\n");
    ASSERT_EQ(ask(s, request("enter_locale", 1, sname, loc), 1), "cmd=\"ack_enter_locale\" seq=\"1\"\n");
    /* From here on r reads nothing; everything s says is told to r. */
    std::string say = text_frame(s, "cmd=\"say_at_locale\" id=\"" + sname + "\" locale=\"" + loc + "\" utterance=\"" +
                                        std::string(127, 'u') + "\"\n");
    std::string burst;
    while (burst.size() < (1u << 20)) burst += say;
    /* Until r has more queued than allowed, beyond what the sockets hold. */
    for (size_t sent = 0; sent < 8 * VORND_OUT_MAX && !rough_log_wait(said, "): dropped", 0); sent += burst.size())
        ASSERT_TRUE(send_within(s.s, burst)) << "the server stopped reading s";
    EXPECT_EQ(ask(s, request("make_locale", 2, sname, "Elsewhere"), 2), "cmd=\"ack_make_locale\" seq=\"2\"\n");
    EXPECT_TRUE(logged("session 1 (id 0x00000060): dropped"));
    EXPECT_TRUE(closed_within(r.s));
    EXPECT_EQ(ask(s, request("list_locale", 3, sname, loc), 3),
              "cmd=\"locale_content_list\" seq=\"3\" type=\"id\" id=\"" + sname + "\"\n");
}

TEST_F(Hostile, ASessionOfManyNymsEndsWithoutHoldingUpOthers) {
    start();
    node &a = join(0x80);
    node &b = join(0x90);
    ASSERT_EQ(ask(b, request("make_locale", 1, "Bob", "Meet"), 1), "cmd=\"ack_make_locale\" seq=\"1\"\n");
    ASSERT_EQ(ask(b, request("enter_locale", 2, "Bob", "Meet"), 2), "cmd=\"ack_enter_locale\" seq=\"2\"\n");
    /* a holds 10,000 nyms, each with a locale of its own. */
    const int NYMS = 10000, BATCH = 500;
    for (int k = 0; k < NYMS; k += BATCH) {
        std::string batch;
        for (int j = k; j < k + BATCH; j++)
            batch += text_frame(a, request("make_locale", j, "A" + std::to_string(j), "L" + std::to_string(j)));
        ASSERT_TRUE(send_within(a.s, batch));
        for (int j = k; j < k + BATCH; j++) {
            std::string t;
            ASSERT_TRUE(read_text(a, &t));
        }
    }
    ASSERT_EQ(ask(a, request("enter_locale", 1, "A0", "Meet"), 1), "cmd=\"ack_enter_locale\" seq=\"1\"\n");
    ASSERT_TRUE(await_text(b, "cmd=\"id_entered_locale\" id=\"A0\""));
    net_close(a.s);
    a.s = NET_NONE;
    /* Before the old walk over every locale for every nym would be done. */
    EXPECT_TRUE(await_text(b, "cmd=\"id_left_locale\" id=\"A0\" locale=\"Meet\"", 2000));
    EXPECT_EQ(ask(b, request("make_locale", 3, "Bob", "After"), 3), "cmd=\"ack_make_locale\" seq=\"3\"\n");
}

/* Frames announced and never sent in full: each connection is closed
   (at once, or after the silence allowed), and nothing is kept for it. */
TEST_F(Hostile, FramesAnnouncedAndNotSentCloseTheirConnection) {
    vornd_limits lim;
    lim.stall_ms = 300;
    start(lim);
    node &good = join(0xA0);
    struct row {
        bool session; /* on a session, or on the well-known port before asking */
        std::string bytes, said;
    } rows[] = {
        {false, header(MT_PRIVCON, FRAME_MAX_LEN, 0xB0), "connection: refused frame of length 16777216, closing"},
        {false, "", "connection: silent before asking for a session, closing"},
        {false, frameio_bytes(MT_PRIVCON, 0xB0, "").substr(0, 10), "connection: silent before asking for a session"},
        {true, header(MT_ATTRS, VORND_SESSION_MAX_LEN + 1, 0xB0),
         "(id 0x000000B0): refused frame of length 65537, closing"},
        {true, header(MT_ATTRS, 1000, 0xB0) + "cmd=\"make_",
         "(id 0x000000B0): silent in the middle of a frame, closing"},
    };
    for (auto &r : rows) {
        net_sock s = NET_NONE;
        if (r.session) s = join(0xB0).s;
        else s = connect_from("127.0.0.1", vornd_port(server));
        ASSERT_TRUE(send_within(s, r.bytes));
        EXPECT_TRUE(closed_within(s)) << r.said;
        EXPECT_TRUE(logged(r.said)) << r.said;
        if (!r.session) net_close(s);
    }
    EXPECT_EQ(ask(good, request("make_locale", 1, "Ann", "Home"), 1), "cmd=\"ack_make_locale\" seq=\"1\"\n");
}

TEST_F(Hostile, MessagesOfTooManyPairsAreRefused) {
    start();
    node &n = join(0xC0);
    auto with_pairs = [](int seq, int extra) {
        std::string t = "cmd=\"make_locale\" seq=\"" + std::to_string(seq) + "\" id=\"Ann\" locale=\"L" +
                        std::to_string(seq) + "\"";
        for (int i = 0; i < extra; i++) t += " a=\"\"";
        return t + "\n";
    };
    EXPECT_EQ(ask(n, with_pairs(1, VORND_MAX_PAIRS - 4), 1), "cmd=\"ack_make_locale\" seq=\"1\"\n");
    ASSERT_TRUE(send_text(n, with_pairs(2, VORND_MAX_PAIRS - 3)));
    EXPECT_TRUE(logged("(id 0x000000C0): refused: more than 64 pairs"));
    /* Never applied: its locale does not exist. */
    EXPECT_EQ(ask(n, request("list_locale", 3, "Ann", "L2"), 3),
              "cmd=\"locale_content_list\" seq=\"3\" error=\"loc_not_found\"\n");
}

TEST_F(Hostile, AmountsANodeCannotReadBackAreRefused) {
    start();
    node &n = join(0xD0);
    ASSERT_EQ(ask(n, request("make_locale", 1, "Ann", "Shop"), 1), "cmd=\"ack_make_locale\" seq=\"1\"\n");
    ASSERT_EQ(ask(n, request("enter_locale", 2, "Ann", "Shop"), 2), "cmd=\"ack_enter_locale\" seq=\"2\"\n");
    struct row {
        const char *amount, *error;
    } rows[] = {
        {"nan", "request_refused"},  {"-nan", "request_refused"}, {"inf", "request_refused"},
        {"1e300", "request_refused"}, {"abc", "request_refused"},  {"1.5x", "request_refused"},
        {"", "request_refused"},
        {"1.2345678", "request_refused"}, /* listed as 1.234568, it could never be removed */
        {"2.500000", nullptr},        {"1e20", nullptr},
    };
    int seq = 10;
    for (auto &r : rows) {
        std::string want = "cmd=\"ack_added_msg\" seq=\"" + std::to_string(seq) + "\"" +
                           (r.error ? std::string(" error=\"") + r.error + "\"" : "") + "\n";
        EXPECT_EQ(ask(n, coin(seq, "Ann", "Shop", "Gold", seq, r.amount), seq), want) << r.amount;
        seq++;
    }
    EXPECT_EQ(ask(n, request("list_locale", 30, "Ann", "Shop"), 30),
              "cmd=\"locale_content_list\" seq=\"30\" type=\"id\" id=\"Ann\" type=\"coin\" denomination=\"Gold\" "
              "issuer=\"Ann\" serial=\"18\" amount=\"2.500000\" type=\"coin\" denomination=\"Gold\" issuer=\"Ann\" "
              "serial=\"19\" amount=\"100000000000000000000.000000\"\n");
    /* Both come out again as listed, and the locale can go. */
    std::string out1 = coin(31, "Ann", "Shop", "Gold", 18, "2.500000"), out2 = coin(32, "Ann", "Shop", "Gold", 19,
                                                                                    "100000000000000000000.000000");
    out1.replace(5, 7, "remove_msg");
    out2.replace(5, 7, "remove_msg");
    EXPECT_EQ(ask(n, out1, 31), "cmd=\"ack_removed_msg\" seq=\"31\"\n");
    EXPECT_EQ(ask(n, out2, 32), "cmd=\"ack_removed_msg\" seq=\"32\"\n");
    EXPECT_EQ(ask(n, request("destroy_locale", 33, "Ann", "Shop"), 33), "cmd=\"ack_destroy_locale\" seq=\"33\"\n");
}

/* A locale full of coins with the longest names still lists in one frame
   a node accepts; the next coin is refused. */
TEST_F(Hostile, ALocaleHoldsNoMoreThanItsListCanCarry) {
    start();
    node &n = join(0xE0);
    const std::string loc(127, 'L'), nym(127, 'N'), denom(127, 'D');
    ASSERT_EQ(ask(n, request("make_locale", 1, nym, loc), 1), "cmd=\"ack_make_locale\" seq=\"1\"\n");
    ASSERT_EQ(ask(n, request("enter_locale", 2, nym, loc), 2), "cmd=\"ack_enter_locale\" seq=\"2\"\n");
    const int BATCH = 250;
    std::string amount = "1" + std::string(100, '0') + ".000000";
    for (int k = 0; k < static_cast<int>(VORND_MAX_COINS); k += BATCH) {
        std::string batch;
        for (int j = k; j < k + BATCH; j++) {
            std::string c = coin(j + 10, nym, loc, denom, 1000000000 + j, amount);
            c.replace(c.find("issuer=\"Ann\""), 12, "issuer=\"" + std::string(127, 'I') + "\"");
            batch += text_frame(n, c);
        }
        ASSERT_TRUE(send_within(n.s, batch));
        for (int j = k; j < k + BATCH; j++) {
            std::string t;
            ASSERT_TRUE(read_text(n, &t));
            ASSERT_EQ(t.find("error"), std::string::npos) << t;
        }
    }
    EXPECT_EQ(ask(n, coin(9, nym, loc, "Gold", 1, "1.000000"), 9),
              "cmd=\"ack_added_msg\" seq=\"9\" error=\"no_resource\"\n");
    ASSERT_TRUE(send_text(n, request("list_locale", 8, nym, loc)));
    msghdr h;
    std::string data;
    ASSERT_TRUE(read_frame_within(n.s, &h, &data));
    EXPECT_LE(h.len, FRAME_MAX_LEN);
    Llist *list = parse_attrs(&data[0]);
    ASSERT_NE(list, nullptr);
    int coins = 0;
    for (Llink *k = llist_first(list); k; k = llist_after(k))
        coins += std::string(static_cast<attr *>(llist_getdata(k))->value) == "coin";
    release_attrs(list);
    EXPECT_EQ(coins, static_cast<int>(VORND_MAX_COINS));
}

TEST_F(Hostile, AReplyWhoseDestinationIsGoneIsDropped) {
    start();
    node &n = join(0xF0);
    ASSERT_TRUE(send_text(n, "cmd=\"msg\" seq=\"5\" id=\"Ann\" dest=\"Gone\" reply=\"y\" title=\"verify_rply\"\n"));
    std::string t;
    ASSERT_TRUE(send_text(n, request("make_locale", 6, "Ann", "Home")));
    ASSERT_TRUE(read_text(n, &t));
    EXPECT_EQ(t, "cmd=\"ack_make_locale\" seq=\"6\"\n"); /* nothing came before it */
    EXPECT_TRUE(logged("(id 0x000000F0): dropped reply to missing nym \"Gone\""));
    /* A request to a missing nym is still answered at once. */
    EXPECT_EQ(ask(n, "cmd=\"msg\" seq=\"7\" id=\"Ann\" dest=\"Gone\" title=\"verify_rqst\"\n", 7),
              "cmd=\"msg\" seq=\"7\" reply=\"y\" id=\"Gone\" error=\"ID_not_found\"\n");
}

TEST_F(Hostile, ReceivedTextCannotForgeLogLines) {
    start();
    node &n = join(0x100);
    ASSERT_TRUE(send_text(n, "cmd=\"x\nsession 9 (id 0x00000090): ended\r\x1b[2J\\\" id=\"Ann\"\n"));
    EXPECT_EQ(ask(n, request("make_locale", 1, "Ann", "Home"), 1), "cmd=\"ack_make_locale\" seq=\"1\"\n");
    ASSERT_TRUE(logged("refused: unknown cmd"));
    std::string text = rough_log_text(said);
    EXPECT_NE(text.find("session 1 (id 0x00000100): refused: unknown cmd \"x\\nsession 9 (id 0x00000090): "
                        "ended\\r\\x1B[2J\\\\\"\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("\nsession 9"), std::string::npos);
}

} // namespace
