/*
 * The stand-in server's answers without sockets: every request with its
 * acknowledgement and error words, the content list's key order, notices
 * to the other nyms present, relays, and who holds a nym.
 */
#include <gtest/gtest.h>

#include "node/proto/frame.h"
#include "tools/vornd/pgstore.h"
#include "tools/vornd/rules.h"

/* Beside vout, where the comparisons look for them. */
bool operator==(const vout &a, const vout &b) { return a.session == b.session && a.text == b.text; }
// GoogleTest calls this for a failed comparison, which then shows the session and its text, as in
// "1: cmd=...".
void PrintTo(const vout &o, std::ostream *os) { *os << o.session << ": " << o.text; }

namespace {

using outs = std::vector<vout>;

// GoogleTest builds a new fixture object for each test, so locales, nym holders and the clock in
// st start afresh and no test depends on another.
class Vornd : public ::testing::Test {
protected:
    vornd_state st;
    /* Session s sends text; returns what goes out. */
    outs ask(int s, const std::string &text, std::string *refused = nullptr) {
        outs out;
        // The return value is the reason for a refusal, separate from the answers in out. An
        // answer with an error word can come with an empty reason, as loc_not_found does. A caller
        // that passes no refused therefore also checks that the reason is empty.
        std::string r = vornd_request(st, s, text.c_str(), out);
        if (refused) *refused = r;
        else EXPECT_EQ(r, "") << text;
        return out;
    }
    // The text ends in a newline, as the expected answers do. A test that adds attributes has to
    // take it off first.
    static std::string cmd(const char *c, int seq, const char *id, const char *loc) {
        return std::string("cmd=\"") + c + "\" seq=\"" + std::to_string(seq) + "\" id=\"" + id + "\" locale=\"" + loc +
               "\"\n";
    }
    static std::string coin(const char *c, int seq, const char *id, const char *loc, int serial, const char *amount) {
        return std::string("cmd=\"") + c + "\" seq=\"" + std::to_string(seq) + "\" id=\"" + id + "\" locale=\"" + loc +
               "\" type=\"coin\" denomination=\"Gold\" issuer=\"Ann\" serial=\"" + std::to_string(serial) +
               "\" amount=\"" + amount + "\"\n";
    }
    // Comparing with this also checks that nobody else was sent anything.
    static outs one(int s, const std::string &t) { return {{s, t}}; }
};

// The rows run in order on one state, and each builds on those before it: the coin added by seq 7
// makes seq 8 a duplicate and keeps seq 9 from destroying the locale. Seq 11 removes with amount
// 1.5 the coin added with 1.500000, so the amounts need not match as text. A row moved or added in
// the middle changes the answers after it.
TEST_F(Vornd, LocaleRequestsWithTheirErrorWords) {
    struct row {
        std::string text;
        std::string answer;
    } rows[] = {
        {cmd("enter_locale", 1, "Ann", "Home"), "cmd=\"ack_enter_locale\" seq=\"1\" error=\"loc_not_found\"\n"},
        {cmd("make_locale", 2, "Ann", "Home"), "cmd=\"ack_make_locale\" seq=\"2\"\n"},
        {cmd("make_locale", 3, "Ann", "Home"), "cmd=\"ack_make_locale\" seq=\"3\" error=\"exists\"\n"},
        {cmd("leave_locale", 4, "Ann", "Home"), "cmd=\"ack_leave_locale\" seq=\"4\" error=\"not_present\"\n"},
        {cmd("enter_locale", 5, "Ann", "Home"), "cmd=\"ack_enter_locale\" seq=\"5\"\n"},
        {cmd("enter_locale", 6, "Ann", "Home"), "cmd=\"ack_enter_locale\" seq=\"6\" error=\"present\"\n"},
        {coin("add_msg", 7, "Ann", "Home", 3, "1.500000"), "cmd=\"ack_added_msg\" seq=\"7\"\n"},
        {coin("add_msg", 8, "Ann", "Home", 3, "1.500000"), "cmd=\"ack_added_msg\" seq=\"8\" error=\"exists\"\n"},
        {cmd("destroy_locale", 9, "Ann", "Home"), "cmd=\"ack_destroy_locale\" seq=\"9\" error=\"locale_not_empty\"\n"},
        {coin("remove_msg", 10, "Ann", "Home", 4, "1.500000"),
         "cmd=\"ack_removed_msg\" seq=\"10\" error=\"msg_not_found\"\n"},
        {coin("remove_msg", 11, "Ann", "Home", 3, "1.5"), "cmd=\"ack_removed_msg\" seq=\"11\"\n"},
        {coin("add_msg", 12, "Ann", "Nowhere", 3, "1.5"), "cmd=\"ack_added_msg\" seq=\"12\" error=\"loc_not_found\"\n"},
        {cmd("destroy_locale", 13, "Ann", "Home"), "cmd=\"ack_destroy_locale\" seq=\"13\"\n"}, /* the asker may stay */
        {cmd("destroy_locale", 14, "Ann", "Home"), "cmd=\"ack_destroy_locale\" seq=\"14\" error=\"loc_not_found\"\n"},
        {cmd("list_locale", 15, "Ann", "Home"), "cmd=\"locale_content_list\" seq=\"15\" error=\"loc_not_found\"\n"},
    };
    for (auto &r : rows) EXPECT_EQ(ask(1, r.text), one(1, r.answer)) << r.text;
    /* What the store is given to keep: the changes done, none refused. */
    std::vector<std::string> kept;
    // Only adding and removing a coin have a serial to print; the other kinds show the locale
    // alone.
    for (const vchange &c : st.changes)
        kept.push_back(std::to_string(c.kind) + " " + c.locale +
                       (c.kind == VCH_ADD || c.kind == VCH_REMOVE ? " " + std::to_string(c.coin.serial) : ""));
    // Four of the fifteen requests leave a change: seq 2 makes Home, 7 adds coin 3, 11 removes it
    // and 13 destroys Home. Seq 5 succeeds as well but leaves none, so entering a locale is not
    // something the store is given.
    EXPECT_EQ(kept, (std::vector<std::string>{"0 Home", "2 Home 3", "3 Home 3", "1 Home"}));
}

/* A coin's serial is one a node can name (its 32-bit numbers from 0):
   another would lie in its locale for ever, the locale never destroyed. */
TEST_F(Vornd, ACoinWithASerialNoNodeCanNameIsRefused) {
    ask(1, cmd("make_locale", 1, "Ann", "Home"));
    ask(1, cmd("enter_locale", 2, "Ann", "Home"));
    int seq = 3;
    // 4294967297 is 2^32 + 1 and would pass as 1 if cut to 32 bits; 2147483648 is one above the
    // largest signed 32-bit number; the last has too many digits even for 64 bits. "12x" checks
    // that trailing characters are not ignored.
    for (const char *serial : {"4294967297", "2147483648", "-1", "abc", "", "12x", "99999999999999999999"}) {
        std::string text = cmd("add_msg", seq, "Ann", "Home");
        // Takes off the newline so that the coin's attributes continue the same message. coin()
        // cannot write these serials because it takes an int.
        text.pop_back();
        text += std::string(" type=\"coin\" denomination=\"Gold\" issuer=\"Ann\" serial=\"") + serial +
                "\" amount=\"1.000000\"\n";
        // The sender still gets an acknowledgement with its own seq, so a bad serial does not
        // leave it waiting for an answer.
        EXPECT_EQ(ask(1, text), one(1, "cmd=\"ack_added_msg\" seq=\"" + std::to_string(seq) +
                                            "\" error=\"request_refused\"\n"))
            << serial;
        seq++;
    }
    // 2147483647 is 2^31 - 1, the top of the range, and must be accepted.
    EXPECT_EQ(ask(1, coin("add_msg", 20, "Ann", "Home", 2147483647, "1.000000")),
              one(1, "cmd=\"ack_added_msg\" seq=\"20\"\n"));
    ask(1, coin("remove_msg", 21, "Ann", "Home", 2147483647, "1.000000"));
    // A locale with a coin in it cannot be destroyed, so this success also shows that none of the
    // refused coins was stored. Ann's presence does not prevent it.
    EXPECT_EQ(ask(1, cmd("destroy_locale", 22, "Ann", "Home")), one(1, "cmd=\"ack_destroy_locale\" seq=\"22\"\n"));
}

TEST_F(Vornd, ContentListNoticesAndCoinsBetweenSessions) {
    ask(1, cmd("make_locale", 1, "Ann", "Market"));
    ask(1, cmd("enter_locale", 2, "Ann", "Market"));
    ask(1, coin("add_msg", 3, "Ann", "Market", 7, "2.000000"));
    outs o = ask(2, cmd("enter_locale", 1, "Bob", "Market"));
    // The order of the answers is compared too: the asker's acknowledgement comes first, then the
    // notices to the others. A notice carries no seq, since it answers no request.
    EXPECT_EQ(o, (outs{{2, "cmd=\"ack_enter_locale\" seq=\"1\"\n"},
                       {1, "cmd=\"id_entered_locale\" id=\"Bob\" locale=\"Market\"\n"}}));
    // Nyms come before coins in the list, and the asker is in it. Listing sends no notice to Ann's
    // session.
    EXPECT_EQ(ask(2, cmd("list_locale", 2, "Bob", "Market")),
              one(2, "cmd=\"locale_content_list\" seq=\"2\" type=\"id\" id=\"Ann\" type=\"id\" id=\"Bob\" "
                     "type=\"coin\" denomination=\"Gold\" issuer=\"Ann\" serial=\"7\" amount=\"2.000000\"\n"));
    // Ann issued and added this coin, yet Bob may remove it: being present is enough.
    o = ask(2, coin("remove_msg", 3, "Bob", "Market", 7, "2.000000"));
    EXPECT_EQ(o, (outs{{2, "cmd=\"ack_removed_msg\" seq=\"3\"\n"},
                       {1, "cmd=\"id_removed_msg\" id=\"Bob\" locale=\"Market\" type=\"coin\" denomination=\"Gold\" "
                           "issuer=\"Ann\" serial=\"7\" amount=\"2.000000\"\n"}}));
    // Speech has no seq and gets no acknowledgement; the only thing sent is what the other session
    // hears.
    o = ask(1, "cmd=\"say_at_locale\" id=\"Ann\" locale=\"Market\" utterance=\"hi there\"\n");
    EXPECT_EQ(o, one(2, "cmd=\"heard_at_locale\" id=\"Ann\" locale=\"Market\" utterance=\"hi there\"\n"));
    o = ask(2, cmd("leave_locale", 4, "Bob", "Market"));
    EXPECT_EQ(o, (outs{{2, "cmd=\"ack_leave_locale\" seq=\"4\"\n"},
                       {1, "cmd=\"id_left_locale\" id=\"Bob\" locale=\"Market\"\n"}}));
    /* Coins move only for a nym present there. */
    EXPECT_EQ(ask(2, coin("add_msg", 5, "Bob", "Market", 8, "1.0")),
              one(2, "cmd=\"ack_added_msg\" seq=\"5\" error=\"not_present\"\n"));
}

TEST_F(Vornd, ANymBelongsToTheSessionThatFirstUsedIt) {
    // Making a locale is enough to bind Ann to session 1, although she has not entered it. Session
    // 2 is then refused the name for entering and for messages alike.
    ask(1, cmd("make_locale", 1, "Ann", "Home"));
    EXPECT_EQ(ask(2, cmd("enter_locale", 9, "Ann", "Home")),
              one(2, "cmd=\"ack_enter_locale\" seq=\"9\" error=\"bad_id\"\n"));
    // A failed msg is answered by a msg with reply="y" and the same seq, not by an ack_ command.
    EXPECT_EQ(ask(2, "cmd=\"msg\" seq=\"4\" id=\"Ann\" dest=\"Bob\" title=\"verify_rqst\"\n"),
              one(2, "cmd=\"msg\" seq=\"4\" reply=\"y\" error=\"bad_id\"\n"));

    /* When the session ends its nyms leave, the others are told, and the
       nym is free again. */
    ask(1, cmd("enter_locale", 2, "Ann", "Home"));
    ask(2, cmd("enter_locale", 3, "Bob", "Home"));
    outs out;
    vornd_session_gone(st, 1, out);
    EXPECT_EQ(out, one(2, "cmd=\"id_left_locale\" id=\"Ann\" locale=\"Home\"\n"));
    // Session 3 can take the name at once, and Home is still there: the end of a session removes
    // its nyms, not the locales they made.
    EXPECT_EQ(ask(3, cmd("enter_locale", 1, "Ann", "Home")), (outs{{3, "cmd=\"ack_enter_locale\" seq=\"1\"\n"},
                                                                   {2, "cmd=\"id_entered_locale\" id=\"Ann\" locale=\"Home\"\n"}}));
}

/* A dropped session's nyms are held for its address for the grace, then
   free to anyone; a session that ended by itself holds nothing. */
TEST_F(Vornd, ADroppedSessionsNymsAreHeldForItsAddressForTheGrace) {
    const uint32_t A = 0x0100007F, B = 0x0200007F;
    // Sessions 1 and 3 share address A, 2 and 4 share B, so each later request comes either from
    // the dropped session's address or from the other one.
    st.from = {{1, A}, {2, B}, {3, A}, {4, B}};
    ask(1, cmd("make_locale", 1, "Ann", "Home"));
    ask(1, cmd("make_locale", 2, "Cid", "Away"));
    outs out;
    st.now_ms = 1000;
    // The last argument marks the session as dropped, which starts the hold on both Ann and Cid at
    // 1000.
    vornd_session_gone(st, 1, out, true);
    std::string refused;
    // The last millisecond of the hold: session 2 on address B is refused with a reason, while
    // session 3 on address A takes Ann back at the same moment.
    st.now_ms = 1000 + VORND_GRACE_MS - 1;
    EXPECT_EQ(ask(2, cmd("enter_locale", 1, "Ann", "Home"), &refused), one(2, "cmd=\"ack_enter_locale\" seq=\"1\" error=\"bad_id\"\n"));
    EXPECT_NE(refused.find("held for the address"), std::string::npos);
    EXPECT_EQ(ask(3, cmd("enter_locale", 1, "Ann", "Home")), one(3, "cmd=\"ack_enter_locale\" seq=\"1\"\n"));
    // The hold ends exactly at 1000 + VORND_GRACE_MS, so session 4 gets Cid from the other
    // address.
    st.now_ms = 1000 + VORND_GRACE_MS;
    EXPECT_EQ(ask(4, cmd("enter_locale", 1, "Cid", "Away")), one(4, "cmd=\"ack_enter_locale\" seq=\"1\"\n"));
    vornd_session_gone(st, 4, out);
    EXPECT_EQ(ask(2, cmd("enter_locale", 2, "Cid", "Away")), one(2, "cmd=\"ack_enter_locale\" seq=\"2\"\n"));
    // Session 3 has taken Ann back and the grace has run out, so no hold may still keep her from
    // address B.
    EXPECT_TRUE(st.grace.empty() || !vornd_graced_away(st, "Ann", B));
}

TEST_F(Vornd, ASessionEndingTakesAllItsNymsOutAndTellsTheOthersOfEach) {
    ask(1, cmd("make_locale", 1, "Ann", "Home"));
    ask(1, cmd("make_locale", 2, "Ann", "Away"));
    ask(2, cmd("enter_locale", 1, "Bob", "Home"));
    // Cid enters before Ann, though Ann sorts first and was used first by make_locale. The order
    // of the leave notices below thus follows the order of entering.
    for (const char *n : {"Cid", "Ann"}) {
        ask(1, cmd("enter_locale", 3, n, "Home"));
        ask(1, cmd("enter_locale", 4, n, "Away"));
    }
    outs out;
    vornd_session_gone(st, 1, out);
    // Only Home gives notices, as Bob is the one nym left to tell. Both nyms leave Away too, but
    // nobody else is there, and the ended session is sent nothing about its own nyms.
    EXPECT_EQ(out, (outs{{2, "cmd=\"id_left_locale\" id=\"Cid\" locale=\"Home\"\n"},
                         {2, "cmd=\"id_left_locale\" id=\"Ann\" locale=\"Home\"\n"}}));
    EXPECT_EQ(ask(2, cmd("list_locale", 2, "Bob", "Home")),
              one(2, "cmd=\"locale_content_list\" seq=\"2\" type=\"id\" id=\"Bob\"\n"));
    // Both maps are keyed by nym. An entry left in holder would keep the name from other sessions,
    // and one left in where would still place the nym in a locale.
    EXPECT_TRUE(st.holder.count("Bob") && !st.holder.count("Ann") && !st.holder.count("Cid"));
    EXPECT_TRUE(st.where.count("Bob") && !st.where.count("Ann") && !st.where.count("Cid"));
    /* A locale destroyed by the nym present there leaves no trace of it. */
    ask(2, cmd("enter_locale", 5, "Bob", "Away"));
    EXPECT_EQ(ask(2, cmd("destroy_locale", 3, "Bob", "Away")), one(2, "cmd=\"ack_destroy_locale\" seq=\"3\"\n"));
    EXPECT_EQ(ask(2, cmd("leave_locale", 4, "Bob", "Home")), one(2, "cmd=\"ack_leave_locale\" seq=\"4\"\n"));
    // Bob was in Away when he destroyed it and has now left Home. If destroying had not taken Away
    // out of his entry, the entry would still exist here.
    EXPECT_FALSE(st.where.count("Bob"));
}

/* Each nym entering is told to every nym present: the crowd is bounded
   (its nyms here from as many sessions as it takes). */
TEST_F(Vornd, ALocaleHoldsABoundedCrowd) {
    // Fills one session up to its own limit of nyms before using the next: k from 0 to
    // VORND_MAX_NYMS - 1 gives session 1, and VORND_MAX_NYMS gives session 2. N0 makes the hall on
    // session 1, the same session that enters it as N0 in the loop.
    auto session = [](size_t k) { return 1 + static_cast<int>(k / VORND_MAX_NYMS); };
    ask(1, cmd("make_locale", 1, "N0", "Hall"));
    for (size_t k = 0; k < VORND_MAX_PRESENT; k++) {
        std::string n = "N" + std::to_string(k);
        // Only the first answer is compared, because the notices to the nyms already present
        // follow it and grow in number with k.
        ASSERT_EQ(ask(session(k), cmd("enter_locale", 2, n.c_str(), "Hall")).at(0).text,
                  "cmd=\"ack_enter_locale\" seq=\"2\"\n");
    }
    std::string refused;
    EXPECT_EQ(ask(100, cmd("enter_locale", 3, "Late", "Hall"), &refused),
              one(100, "cmd=\"ack_enter_locale\" seq=\"3\" error=\"no_resource\"\n"));
    // The client sees only the word no_resource; the nym, the locale and the count are in the
    // returned reason. The 1000 in this text is VORND_MAX_PRESENT, so changing that constant means
    // changing this line.
    EXPECT_EQ(refused, "refused nym \"Late\" at \"Hall\": the locale holds 1000 nyms (no_resource)");
    // N7 must leave through the session that holds it. The freed place lets Late in, so the limit
    // counts the nyms present and not all that ever entered.
    ask(session(7), cmd("leave_locale", 4, "N7", "Hall"));
    EXPECT_EQ(ask(100, cmd("enter_locale", 5, "Late", "Hall")).at(0).text, "cmd=\"ack_enter_locale\" seq=\"5\"\n");
}

TEST_F(Vornd, MessagesAreRelayedUnchangedAndRepliesFindTheAsker) {
    ask(5, cmd("make_locale", 1, "Ann", "Shop")); /* Ann is on session 5 */
    std::string rq = "cmd=\"msg\" seq=\"12\" id=\"Bob\" dest=\"Ann\" title=\"verify_rqst\" denomination=\"Gold\" "
                     "issuer=\"Ann\" serial=\"1\" amount=\"1.000000\"\n";
    // The first message from Bob also binds him to session 6, and that is how the reply to "Bob"
    // finds its way. Neither nym has entered a locale: a relay needs only a session that holds the
    // addressee.
    EXPECT_EQ(ask(6, rq), one(5, rq));
    std::string reply = "cmd=\"msg\" seq=\"12\" id=\"Ann\" dest=\"Bob\" reply=\"y\" title=\"verify_rply\"\n";
    EXPECT_EQ(ask(5, reply), one(6, reply));
    // With no session holding the addressee, the asker gets the reply itself, with its own seq and
    // the missing nym as id.
    EXPECT_EQ(ask(6, "cmd=\"msg\" seq=\"13\" id=\"Bob\" dest=\"Nobody\" title=\"rep_query\"\n"),
              one(6, "cmd=\"msg\" seq=\"13\" reply=\"y\" id=\"Nobody\" error=\"ID_not_found\"\n"));
}

TEST_F(Vornd, RefusedTexts) {
    struct row {
        std::string text, refused;
        size_t answers;
    } rows[] = {
        {"not a message", "refused: not an attribute message", 0},
        {"cmd=\"frobnicate\" id=\"Ann\"\n", "refused: unknown cmd \"frobnicate\"", 0},
        {"cmd=\"make_locale\" seq=\"1\" locale=\"X\"\n", "refused: make_locale without id", 1},
        {"cmd=\"enter_locale\" id=\"" + std::string(200, 'A') + "\"\n", "refused: not an attribute message", 0},
    };
    // A known command without an id still gets an answer, while an unknown one or a text that does
    // not parse gets none. The 200-letter id makes the whole text count as no attribute message.
    for (auto &r : rows) {
        std::string refused;
        outs o = ask(1, r.text, &refused);
        EXPECT_EQ(refused, r.refused);
        EXPECT_EQ(o.size(), r.answers);
    }
    // None of the refused texts may leave a trace, the make_locale without an id included.
    EXPECT_TRUE(st.locales.empty());
}

TEST_F(Vornd, FramesAreCheckedBeforeTheirText) {
    std::string make = "cmd=\"make_locale\" seq=\"1\" id=\"Ann\" locale=\"X\"\n";
    struct row {
        uint32_t type, session;
        std::string data, refused;
        size_t answers;
    } rows[] = {
        {MT_ATTRS, 0x20, make + '\0', "refused frame with session id 0x00000020", 0},
        {MT_ALERT, 0x10, make + '\0', "refused frame of type 1", 0},
        {MT_ATTRS, 0x10, make, "", 1},                 /* no zero byte: the text ends with the data */
        {MT_ATTRS, 0x10, std::string("cmd=\"x\"\0garbage", 16), "refused: unknown cmd \"x\"", 0},
    };
    // The last row passes a length because a plain string constructor would stop at the zero byte:
    // 7 characters of cmd="x", the zero, 7 of garbage and the literal's own closing zero make 16.
    // Its refusal names cmd "x", so what follows the first zero byte is not read as text.
    for (auto &r : rows) {
        msghdr h = {r.type, static_cast<uint32_t>(r.data.size()), 0, r.session, nullptr};
        outs out;
        // The frame comes in on session 1, whose frames must carry session id 0x10. The first row
        // has a good type and text and fails on the id alone; the second has the right id and
        // fails on its type.
        EXPECT_EQ(vornd_frame(st, 1, 0x10, h, r.data, out), r.refused);
        EXPECT_EQ(out.size(), r.answers);
    }
}

/* --db names PostgreSQL by a libpq URI; anything else is an SQLite file. A
   build without libpq (the Windows one) refuses a URI, saying why. */
TEST(VorndDb, AConnectionUriNamesPostgreSQLAndABuildWithoutItSaysSo) {
    EXPECT_TRUE(vpg_is_uri("postgresql://vornd@127.0.0.1:5432/vornd"));
    EXPECT_TRUE(vpg_is_uri("postgres://db/vornd"));
    EXPECT_FALSE(vpg_is_uri("vornd.db"));
    // The scheme with its "://" is what counts: a file name that merely starts with postgresql
    // stays an SQLite file.
    EXPECT_FALSE(vpg_is_uri("postgresql.db"));
    // The URI checks above hold in every build; what follows applies only to one without libpq,
    // where opening must give null and a reason.
    if (vpg_built()) GTEST_SKIP() << "this build has libpq; test_vornd_shared tests it";
    std::string said, why;
    EXPECT_EQ(vpg_open("postgresql://vornd@127.0.0.1:1/vornd", vpg_settings(), &said, &why), nullptr);
    EXPECT_NE(why.find("built without PostgreSQL"), std::string::npos) << why;
}

} // namespace
