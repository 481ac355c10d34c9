/*
 * vornd against clients that misbehave, over real sockets on loopback:
 * handles running out, private ports asked for and never used, a node
 * that never reads, a session ending with many nyms, frames announced and
 * never sent, messages of too many pairs, amounts a node cannot read
 * back, locales filled past what a content list can carry, replies to
 * nyms that are gone, texts meant to forge log lines, a flood of talk,
 * an issuer's serials stored first by someone else, a dropped node's nyms
 * claimed by another, and a few addresses trying to fill a locale or the
 * whole server. Each time the well-behaved nodes must go on being served.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "common/net.h"
#include "node/proto/attr.h"
#include "node/proto/frameio.h"
#include "tools/vornd/server.h"
#include "tools/vornd/rules.h"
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

/* Reads until the answer with that seq (texts on the way skipped). */
std::string answer(node &n, int seq) {
    std::string t, want = "seq=\"" + std::to_string(seq) + "\"";
    while (read_text(n, &t))
        if (t.find(want) != std::string::npos) return t;
    return "(no answer)";
}

/* Sends and returns the answer with that seq. */
std::string ask(node &n, const std::string &text, int seq) {
    if (!send_text(n, text)) return "(not sent)";
    return answer(n, seq);
}

/* Requests sent as a node that does not wait for its answers sends them,
   in batches; request k carries seq first + k. The answers in order. */
std::vector<std::string> ask_all(node &n, const std::vector<std::string> &texts, int first) {
    const size_t BATCH = 250;
    std::vector<std::string> out;
    for (size_t k = 0; k < texts.size(); k += BATCH) {
        std::string batch;
        for (size_t j = k; j < texts.size() && j < k + BATCH; j++) batch += text_frame(n, texts[j]);
        if (!send_within(n.s, batch)) return out;
        for (size_t j = k; j < texts.size() && j < k + BATCH; j++) out.push_back(answer(n, first + static_cast<int>(j)));
    }
    return out;
}

std::string ack_text(const char *cmd, int seq, const char *error = nullptr) {
    return std::string("cmd=\"") + cmd + "\" seq=\"" + std::to_string(seq) + "\"" +
           (error ? std::string(" error=\"") + error + "\"" : "") + "\n";
}

/* The texts of a content list's entries of one type ("id" or "coin"). */
size_t listed(const std::string &list, const char *type) {
    size_t n = 0;
    std::string t = std::string("type=\"") + type + "\"";
    for (size_t at = list.find(t); at != std::string::npos; at = list.find(t, at + 1)) n++;
    return n;
}

class Hostile : public ::testing::Test {
protected:
    rough_log *said = rough_log_open();
    vornd_server *server = nullptr;
    std::thread serving;
    std::deque<node> nodes; /* references stay valid as nodes join */

    /* The server, starting from `before` when given (kept in memory). */
    void start(const vornd_limits &lim = vornd_limits(), vornd_state *before = nullptr) {
        server = vornd_listen("127.0.0.1", 0, rough_log_file(said), lim);
        ASSERT_NE(server, nullptr);
        if (before) vornd_keep(server, nullptr, std::move(*before));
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
    /* A node's session from `from`: the handshake, then the welcome.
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
        EXPECT_TRUE(net_bind(n.s, from, 0) && net_connect(n.s, addr, h.port));
        EXPECT_TRUE(read_frame_within(n.s, &h, &d) && h.type == MT_ALERT) << "no welcome";
        return n;
    }
    /* A session refused once its connection is made: what the server says
       first (a text the node logs), empty when it says nothing before it
       ends the session. */
    std::string refused_join(uint32_t id, const char *from) {
        net_sock first = connect_from(from, vornd_port(server));
        msghdr h;
        std::string d, alert;
        bool ok = first != NET_NONE && frameio_send(first, MT_PRIVCON, id, "") && read_frame_within(first, &h, &d) &&
                  h.type == MT_PRIVCON;
        net_close(first);
        if (!ok) return "(no private port)";
        net_sock s = net_tcp();
        uint32_t addr;
        net_resolve("127.0.0.1", &addr);
        if (net_bind(s, from, 0) && net_connect(s, addr, h.port) && read_frame_within(s, &h, &d) && h.type == MT_ALERT)
            alert = d.c_str();
        bool ended = read_frame_within(s, &h, &d) && h.type == MT_BYE && closed_within(s);
        net_close(s);
        return ended ? alert : "(not ended: " + alert + ")";
    }
};

/* Each vornd behind a balancer hands out private ports from a range of its
   own; with every port of it taken, the connection gets none and is told
   so in the log, and the server goes on. */
TEST_F(Hostile, PrivatePortsComeFromTheServersRange) {
    net_sock probe = net_tcp();
    uint16_t low = 0;
    ASSERT_TRUE(net_bind(probe, "127.0.0.1", 0) && net_bound_port(probe, &low));
    net_close(probe);
    if (low > 65533) low = 65533;
    vornd_limits lim;
    lim.private_low = low;
    lim.private_high = low + 2;
    lim.private_wait_ms = 200; /* a port not come to is free again soon */
    start(lim);
    auto private_port = [&](uint32_t id) {
        net_sock first = connect_from("127.0.0.1", vornd_port(server));
        msghdr h = {};
        std::string d;
        bool ok = frameio_send(first, MT_PRIVCON, id, "") && read_frame_within(first, &h, &d) && h.type == MT_PRIVCON;
        net_close(first);
        return ok ? static_cast<int>(h.port) : 0;
    };
    for (uint32_t id = 0x10; id < 0x50; id += 0x10) {
        int port = private_port(id);
        EXPECT_GE(port, low);
        EXPECT_LE(port, low + 2);
        EXPECT_TRUE(logged("id 0x000000" + std::to_string(id / 16) + "0 never came to port " + std::to_string(port)));
    }
    std::vector<net_sock> taken;
    for (int p = low; p <= low + 2; p++) {
        net_sock s = net_tcp();
        if (net_bind(s, "127.0.0.1", static_cast<uint16_t>(p)) && net_listen(s)) taken.push_back(s);
        else net_close(s);
    }
    EXPECT_EQ(private_port(0x60), 0);
    EXPECT_TRUE(logged("connection: no private port"));
    for (net_sock s : taken) net_close(s);
}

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

/* A locale whose content list is long (400 coins of the longest
   denomination, about 90 KB), laid down by s alone so no one is told. */
void fill_locale(node &s, const std::string &sname, const std::string &loc) {
    ASSERT_EQ(ask(s, request("make_locale", 1, sname, loc), 1), ack_text("ack_make_locale", 1));
    ASSERT_EQ(ask(s, request("enter_locale", 2, sname, loc), 2), ack_text("ack_enter_locale", 2));
    std::vector<std::string> adds;
    for (int k = 0; k < 400; k++) adds.push_back(coin(10 + k, sname, loc, std::string(127, 'D'), k, "1.000000"));
    ASSERT_EQ(ask_all(s, adds, 10).back(), ack_text("ack_added_msg", 409));
}

/* r asks for the list over and over and reads nothing, until vornd
   drops it for what it does not take. */
void never_read(node &r, const std::string &rname, const std::string &loc, rough_log *said) {
    std::string lists;
    for (int k = 0; k < 64; k++) lists += text_frame(r, request("list_locale", 100 + k, rname, loc));
    for (int round = 0; round < 64 && !rough_log_wait(said, "): dropped", 0); round++)
        ASSERT_TRUE(send_within(r.s, lists)) << "the server stopped reading before dropping the session";
}

/* A node that asks and never reads its answers is dropped for its own
   queue, and the others go on being served. */
TEST_F(Hostile, ANodeThatNeverReadsIsDroppedAndHoldsUpNoOne) {
    start();
    const std::string loc(127, 'L'), rname = "Reader", sname(127, 'S');
    node &r = join(0x60, "127.0.0.1", 4096);
    node &s = join(0x70);
    fill_locale(s, sname, loc);
    ASSERT_EQ(ask(r, request("enter_locale", 2, rname, loc), 2), ack_text("ack_enter_locale", 2));
    never_read(r, rname, loc, said);
    EXPECT_EQ(ask(s, request("make_locale", 3, sname, "Elsewhere"), 3), ack_text("ack_make_locale", 3));
    EXPECT_TRUE(logged("session 1 (id 0x00000060): dropped"));
    EXPECT_TRUE(closed_within(r.s));
    ASSERT_TRUE(logged("session 1 (id 0x00000060): ended"));
    std::string list = ask(s, request("list_locale", 4, sname, loc), 4);
    EXPECT_EQ(listed(list, "id"), 1u) << "the dropped node's nym still present";
}

/* The nyms of a dropped node wait for it: from another address they are
   refused ("bad_id"), so no one answers in their name; from its own
   address the node takes them back. */
TEST_F(Hostile, ADroppedNodesNymsWaitForItsAddress) {
    start();
    const std::string loc = "Home";
    node &victim = join(0x60, "127.0.0.1", 4096);
    node &s = join(0x70);
    fill_locale(s, "Sam", loc);
    ASSERT_EQ(ask(victim, request("enter_locale", 2, "Bob", loc), 2), ack_text("ack_enter_locale", 2));
    never_read(victim, "Bob", loc, said);
    ASSERT_TRUE(logged("session 1 (id 0x00000060): ended")) << rough_log_text(said);
    node &eve = join(0x80, "127.0.0.2");
    EXPECT_EQ(ask(eve, request("enter_locale", 1, "Bob", loc), 1), ack_text("ack_enter_locale", 1, "bad_id"));
    EXPECT_TRUE(logged("refused nym \"Bob\": held for the address of its dropped session (bad_id)"));
    /* A verify request to the nym reaches no one meanwhile: its asker hears at once. */
    std::string verify = "cmd=\"msg\" seq=\"2\" id=\"Eve\" dest=\"Bob\" title=\"verify\"\n";
    EXPECT_NE(ask(eve, verify, 2).find("ID_not_found"), std::string::npos);
    node &back = join(0x90, "127.0.0.1");
    EXPECT_EQ(ask(back, request("enter_locale", 1, "Bob", loc), 1), ack_text("ack_enter_locale", 1));
}

/* A session that floods a locale with talk is slowed to its share, and
   the node that hears it is kept: it is sent no more than the share, and
   stays served. Talk to an empty locale reaches no one and costs nothing. */
TEST_F(Hostile, TalkPastTheSendersShareSlowsTheSenderNotTheHearer) {
    vornd_limits lim;
    lim.send_rate = 200;
    lim.send_burst = 20;
    start(lim);
    node &h = join(0x60);
    node &f = join(0x70, "127.0.0.2");
    ASSERT_EQ(ask(h, request("make_locale", 1, "Bob", "Home"), 1), ack_text("ack_make_locale", 1));
    ASSERT_EQ(ask(h, request("enter_locale", 2, "Bob", "Home"), 2), ack_text("ack_enter_locale", 2));
    ASSERT_EQ(ask(f, request("make_locale", 1, "Eve", "Alone"), 1), ack_text("ack_make_locale", 1));
    ASSERT_EQ(ask(f, request("enter_locale", 2, "Eve", "Alone"), 2), ack_text("ack_enter_locale", 2));
    auto talk = [&](const char *loc, int n) {
        std::string burst;
        for (int k = 0; k < n; k++)
            burst += text_frame(f, "cmd=\"say_at_locale\" id=\"Eve\" locale=\"" + std::string(loc) +
                                       "\" utterance=\"" + std::string(127, 'u') + "\"\n");
        return send_within(f.s, burst);
    };
    ASSERT_TRUE(talk("Alone", 500));
    ASSERT_EQ(listed(ask(f, request("list_locale", 3, "Eve", "Alone"), 3), "id"), 1u);
    EXPECT_EQ(rough_log_text(said).find("slowed"), std::string::npos) << "talk heard by no one was slowed";

    ASSERT_EQ(ask(f, request("enter_locale", 4, "Eve", "Home"), 4), ack_text("ack_enter_locale", 4));
    ASSERT_TRUE(await_text(h, "cmd=\"id_entered_locale\""));
    const int SAID = 420; /* burst 20, then 400 at 200 a second: 2 s at least, on any machine */
    auto began = std::chrono::steady_clock::now();
    std::thread sender([&] { EXPECT_TRUE(talk("Home", SAID)); });
    int heard = 0;
    while (heard < SAID && await_text(h, "cmd=\"heard_at_locale\"")) heard++;
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    sender.join();
    EXPECT_EQ(heard, SAID);
    EXPECT_GE(took, (SAID - lim.send_burst) / static_cast<double>(lim.send_rate) * 0.95);
    EXPECT_TRUE(logged("session 2 (id 0x00000070): slowed: it makes vornd send others more than 200 messages a second"));
    EXPECT_EQ(rough_log_text(said).find("dropped"), std::string::npos);
    EXPECT_EQ(ask(h, request("list_locale", 3, "Bob", "Home"), 3).find("error"), std::string::npos);
}

TEST_F(Hostile, ASessionOfManyNymsEndsWithoutHoldingUpOthers) {
    start();
    node &a = join(0x80);
    node &a2 = join(0x88);
    node &b = join(0x90);
    ASSERT_EQ(ask(b, request("make_locale", 1, "Bob", "Meet"), 1), "cmd=\"ack_make_locale\" seq=\"1\"\n");
    ASSERT_EQ(ask(b, request("enter_locale", 2, "Bob", "Meet"), 2), "cmd=\"ack_enter_locale\" seq=\"2\"\n");
    /* The server as full of locales as it may be: a's nyms (as many as a
       session may hold) and a2's make as many as each may. */
    const int NYMS = static_cast<int>(VORND_MAX_LOCALES_ALL / VORND_MAX_MADE) - 1;
    std::vector<std::string> makes[2];
    for (int j = 0; j < NYMS * static_cast<int>(VORND_MAX_MADE); j++) {
        int nym = j / static_cast<int>(VORND_MAX_MADE);
        makes[nym >= static_cast<int>(VORND_MAX_NYMS)].push_back(
            request("make_locale", 10 + j, "A" + std::to_string(nym), "L" + std::to_string(j)));
    }
    ASSERT_EQ(makes[0].size(), VORND_MAX_NYMS * VORND_MAX_MADE);
    for (int k = 0; k < 2; k++) {
        int first = 10 + (k ? static_cast<int>(makes[0].size()) : 0);
        for (const std::string &t : ask_all(k ? a2 : a, makes[k], first))
            ASSERT_EQ(t.find("error"), std::string::npos) << t;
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

/* Anyone may store any record, so no one can make another's coin
   unstorable: an attacker's records of the issuer's next serials, in a
   locale of its own, keep none of the real coins out of another locale.
   One locale holds one record of a coin: the same again there is
   refused, another amount is another record. */
TEST_F(Hostile, NoOneCanBlockAnothersCoins) {
    start();
    node &eve = join(0x200, "127.0.0.2");
    node &bob = join(0x210);
    ASSERT_EQ(ask(eve, request("make_locale", 1, "Eve", "Squat"), 1), ack_text("ack_make_locale", 1));
    ASSERT_EQ(ask(eve, request("enter_locale", 2, "Eve", "Squat"), 2), ack_text("ack_enter_locale", 2));
    std::vector<std::string> squat;
    for (int serial = 3; serial < 103; serial++) squat.push_back(coin(10 + serial, "Eve", "Squat", "Gold", serial, "0.000001"));
    for (const std::string &said : ask_all(eve, squat, 13)) ASSERT_EQ(said.find("error"), std::string::npos) << said;
    ASSERT_EQ(ask(bob, request("make_locale", 1, "Bob", "Home"), 1), ack_text("ack_make_locale", 1));
    ASSERT_EQ(ask(bob, request("enter_locale", 2, "Bob", "Home"), 2), ack_text("ack_enter_locale", 2));
    for (int serial : {3, 4, 50})
        EXPECT_EQ(ask(bob, coin(serial, "Bob", "Home", "Gold", serial, "1.000000"), serial), ack_text("ack_added_msg", serial))
            << "serial " << serial;
    EXPECT_EQ(ask(bob, coin(60, "Bob", "Home", "Gold", 3, "1.000000"), 60), ack_text("ack_added_msg", 60, "exists"));
    EXPECT_EQ(ask(bob, coin(61, "Bob", "Home", "Gold", 3, "2.000000"), 61), ack_text("ack_added_msg", 61));
    std::string list = ask(bob, request("list_locale", 62, "Bob", "Home"), 62);
    EXPECT_EQ(listed(list, "coin"), 4u) << list;
    /* A serial no node can name again would make the locale undestroyable. */
    std::string wide = coin(63, "Bob", "Home", "Gold", 0, "1.000000");
    wide.replace(wide.find("serial=\"0\""), 10, "serial=\"4294967297\"");
    EXPECT_EQ(ask(bob, wide, 63), ack_text("ack_added_msg", 63, "request_refused"));
}

/* One address as many nyms as it can be: a session holds VORND_MAX_NYMS
   nyms at most, an address keeps VORND_SESSIONS_PER_ADDRESS sessions
   open at most and has VORND_MAX_PRESENT_PER_ADDRESS nyms present at one
   locale at most, so filling a locale takes many addresses. A session's
   end frees its place and its nyms. */
TEST_F(Hostile, FewAddressesCannotFillALocale) {
    start();
    node &good = join(0x300);
    ASSERT_EQ(ask(good, request("make_locale", 1, "Gus", "Home"), 1), ack_text("ack_make_locale", 1));
    std::vector<node *> many;
    for (int k = 0; k < VORND_SESSIONS_PER_ADDRESS; k++) many.push_back(&join(0x400 + 16 * k, "127.0.0.2"));
    EXPECT_EQ(refused_join(0x500, "127.0.0.2"), "no_resource: 8 sessions are open from this address");
    EXPECT_TRUE(logged("connection: id 0x00000500 from 127.0.0.2 refused: 8 sessions open from it (no_resource)"));
    for (int k = 0; k < 4; k++) many.push_back(&join(0x700 + 16 * k, "127.0.0.3"));
    size_t in = 0;
    for (size_t k = 0; k < many.size(); k++) {
        /* the first as the attacker did: 1,000 nyms in one session */
        size_t tries = k == 0 ? 1000 : VORND_MAX_NYMS, took = 0;
        std::vector<std::string> enters;
        for (size_t j = 0; j < tries; j++)
            enters.push_back(request("enter_locale", static_cast<int>(10 + j),
                                     "X" + std::to_string(k) + "_" + std::to_string(j), "Home"));
        std::vector<std::string> said = ask_all(*many[k], enters, 10);
        ASSERT_EQ(said.size(), tries);
        for (size_t j = 0; j < tries; j++) {
            int seq = static_cast<int>(10 + j);
            bool ok = said[j] == ack_text("ack_enter_locale", seq);
            took += ok;
            EXPECT_TRUE(ok || said[j] == ack_text("ack_enter_locale", seq, "no_resource")) << said[j];
        }
        in += took;
    }
    EXPECT_EQ(in, 2 * VORND_MAX_PRESENT_PER_ADDRESS);
    EXPECT_TRUE(logged("(id 0x00000400): refused nym \"X0_64\": the session holds 64 nyms (no_resource)"));
    EXPECT_TRUE(logged("(id 0x00000410): refused nym \"X1_0\" at \"Home\": its address has 32 nyms there (no_resource)"));
    EXPECT_EQ(ask(good, request("enter_locale", 2, "Gus", "Home"), 2), ack_text("ack_enter_locale", 2));
    std::string list = ask(good, request("list_locale", 3, "Gus", "Home"), 3);
    EXPECT_EQ(listed(list, "id"), in + 1);

    net_close(many[0]->s);
    many[0]->s = NET_NONE;
    ASSERT_TRUE(logged("session 2 (id 0x00000400): ended"));
    node &again = join(0x600, "127.0.0.2");
    EXPECT_EQ(ask(again, request("enter_locale", 1, "X0_0", "Home"), 1), ack_text("ack_enter_locale", 1));
}

/* A server that others have nearly filled, as a restart reads it back:
   `locales` locales ("Home" and "Away" among them, each nym of others
   having made as many as it may) holding `coins` coins; Home holds coins
   1 to 5 of "Gold", the rest fill whole locales. */
vornd_state filled_by_others(size_t locales, size_t coins) {
    vornd_state st;
    std::vector<vlocale *> made;
    for (size_t i = 0; i < locales; i++) {
        std::string loc = i == 0 ? "Home" : i == 1 ? "Away" : "F" + std::to_string(i);
        made.push_back(&vornd_put_locale(st, loc, "O" + std::to_string(i / VORND_MAX_MADE)));
    }
    for (size_t k = 0; k < coins; k++) {
        size_t i = k < 5 ? 0 : 2 + (k - 5) / VORND_MAX_COINS;
        vornd_put_coin(st, *made.at(i), {"Gold", "Ann", static_cast<long>(k + 1), 1.0});
    }
    return st;
}

/* One client making locales and coins: a nym makes VORND_MAX_MADE
   locales at most (still counted after its session ends, until one of
   them is destroyed), and the server holds VORND_MAX_LOCALES_ALL locales
   and VORND_MAX_COINS_ALL coins at most. The nodes already there go on
   being served: they enter, list, talk and move the coins that exist. */
TEST_F(Hostile, OneClientCannotGrowTheServerWithoutBound) {
    vornd_state before = filled_by_others(VORND_MAX_LOCALES_ALL - VORND_MAX_MADE - 50, VORND_MAX_COINS_ALL - 20);
    start(vornd_limits(), &before);
    node &m = join(0x700, "127.0.0.2");
    std::vector<std::string> makes;
    for (size_t j = 0; j <= VORND_MAX_MADE; j++)
        makes.push_back(request("make_locale", static_cast<int>(10 + j), "Mal", "M" + std::to_string(j)));
    std::vector<std::string> said = ask_all(m, makes, 10);
    ASSERT_EQ(said.size(), makes.size());
    for (size_t j = 0; j < VORND_MAX_MADE; j++) EXPECT_EQ(said[j], ack_text("ack_make_locale", static_cast<int>(10 + j)));
    EXPECT_EQ(said.back(), ack_text("ack_make_locale", static_cast<int>(10 + VORND_MAX_MADE), "no_resource"));
    EXPECT_TRUE(logged("(id 0x00000700): refused locale \"M100\": nym \"Mal\" has made 100 locales (no_resource)"));

    /* Still counted once the session has ended; a locale destroyed is
       one less. */
    net_close(m.s);
    m.s = NET_NONE;
    ASSERT_TRUE(logged("(id 0x00000700): ended"));
    node &m2 = join(0x710, "127.0.0.2");
    EXPECT_EQ(ask(m2, request("make_locale", 1, "Mal", "M100"), 1), ack_text("ack_make_locale", 1, "no_resource"));
    EXPECT_EQ(ask(m2, request("destroy_locale", 2, "Mal", "M0"), 2), ack_text("ack_destroy_locale", 2));
    EXPECT_EQ(ask(m2, request("make_locale", 3, "Mal", "M100"), 3), ack_text("ack_make_locale", 3));

    /* The server's own bounds: 50 locales more, 20 coins more. */
    makes.clear();
    for (int j = 0; j <= 50; j++) makes.push_back(request("make_locale", 10 + j, "Mel", "N" + std::to_string(j)));
    said = ask_all(m2, makes, 10);
    ASSERT_EQ(said.size(), makes.size());
    for (int j = 0; j < 50; j++) EXPECT_EQ(said[j], ack_text("ack_make_locale", 10 + j));
    EXPECT_EQ(said.back(), ack_text("ack_make_locale", 60, "no_resource"));
    EXPECT_TRUE(logged("refused locale \"N50\": the server holds 10000 locales (no_resource)"));
    ASSERT_EQ(ask(m2, request("enter_locale", 100, "Mel", "N0"), 100), ack_text("ack_enter_locale", 100));
    std::vector<std::string> adds;
    for (int j = 0; j <= 20; j++) adds.push_back(coin(200 + j, "Mel", "N0", "Lead", j, "1.000000"));
    said = ask_all(m2, adds, 200);
    ASSERT_EQ(said.size(), adds.size());
    for (int j = 0; j < 20; j++) EXPECT_EQ(said[j], ack_text("ack_added_msg", 200 + j));
    EXPECT_EQ(said.back(), ack_text("ack_added_msg", 220, "no_resource"));
    EXPECT_TRUE(logged("refused coin in \"N0\": the server holds 100000 coins (no_resource)"));

    /* A node from elsewhere: in, a look, a word, and a coin moved. */
    node &good = join(0x800);
    EXPECT_EQ(ask(good, request("enter_locale", 1, "Gus", "Home"), 1), ack_text("ack_enter_locale", 1));
    std::string list = ask(good, request("list_locale", 2, "Gus", "Home"), 2);
    EXPECT_EQ(listed(list, "coin"), 5u) << list;
    ASSERT_TRUE(send_text(good, "cmd=\"msg\" seq=\"3\" id=\"Gus\" dest=\"Mel\" title=\"rep_query\"\n"));
    EXPECT_TRUE(await_text(m2, "cmd=\"msg\" seq=\"3\" id=\"Gus\" dest=\"Mel\""));
    std::string out = coin(4, "Gus", "Home", "Gold", 1, "1.000000");
    out.replace(5, 7, "remove_msg");
    EXPECT_EQ(ask(good, out, 4), ack_text("ack_removed_msg", 4));
    EXPECT_EQ(ask(good, request("enter_locale", 5, "Gus", "Away"), 5), ack_text("ack_enter_locale", 5));
    EXPECT_EQ(ask(good, coin(6, "Gus", "Away", "Gold", 1, "1.000000"), 6), ack_text("ack_added_msg", 6));
    /* What is new waits until something makes room. */
    EXPECT_EQ(ask(good, request("make_locale", 7, "Gus", "Mine"), 7), ack_text("ack_make_locale", 7, "no_resource"));
}

} // namespace
