/*
 * Attribute messages: the parser's cases (items in order, exact keys and
 * values, or no list at all), lookups and removal, the writer, and the
 * frame header by byte.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "node/proto/attr.h"
#include "node/proto/frame.h"

namespace {

using pairs = std::vector<std::pair<std::string, std::string>>;

/* The items of a parse, or a single ("NO LIST", "") when there is none. */
pairs parse(const std::string &text) {
    // The parser gets a writable buffer, and the items may point into it, so the copy must outlive
    // the list. The strings in out are copies of their own and stay valid after release_attrs.
    std::string copy = text;
    Llist *l = parse_attrs(&copy[0]);
    // A refused text gives null, not an empty list, and the marker pair keeps the two apart in the
    // table.
    if (!l) return {{"NO LIST", ""}};
    pairs out;
    for (Llink *k = llist_first(l); k; k = llist_after(k)) {
        const attr *a = static_cast<const attr *>(llist_getdata(k));
        out.emplace_back(a->key, a->value);
    }
    release_attrs(l);
    return out;
}

struct Row {
    const char *what;
    std::string text;
    pairs items;
};

// Must stay equal to the marker that parse returns.
const pairs NONE = {{"NO LIST", ""}};

class AttrParse : public ::testing::TestWithParam<Row> {};

TEST_P(AttrParse, Items) { EXPECT_EQ(parse(GetParam().text), GetParam().items) << GetParam().what; }

// One bad piece refuses the whole message: in "a="1" tail" the first pair is sound, yet no list
// comes back. Keys and values hold at most 127 characters, and longer ones are refused, not cut.
INSTANTIATE_TEST_SUITE_P(Table, AttrParse, ::testing::Values(
    Row{"three pairs and a newline", "cmd=\"ack_make_locale\" seq=\"12\" error=\"exists\"\n",
        {{"cmd", "ack_make_locale"}, {"seq", "12"}, {"error", "exists"}}},
    Row{"no blank between pairs", "a=\"1\"b=\"2\"", {{"a", "1"}, {"b", "2"}}},
    Row{"blank before = stays in the key", "cmd =\"x\"", {{"cmd ", "x"}}},
    Row{"leading blanks skipped", "  \t cmd=\"x\"", {{"cmd", "x"}}},
    Row{"empty value", "k=\"\"", {{"k", ""}}},
    Row{"anything between = and the quote is ignored", "k= junk \"v\"", {{"k", "v"}}},
    Row{"values keep blanks, = and line breaks", "k=\"a b=c\nd\"", {{"k", "a b=c\nd"}}},
    Row{"duplicates kept in order", "type=\"id\" id=\"A\" type=\"id\" id=\"B\"",
        {{"type", "id"}, {"id", "A"}, {"type", "id"}, {"id", "B"}}},
    Row{"no cmd is still a message", "witness=\"w\"", {{"witness", "w"}}},
    Row{"last value unclosed", "a=\"1\" b=\"2", NONE},
    Row{"trailing characters without =", "a=\"1\" tail", NONE},
    Row{"text ends after =", "a=", NONE},
    Row{"no quote after =", "a=1", NONE},
    Row{"empty text", "", NONE},
    Row{"whitespace only", " \n\t ", NONE},
    Row{"127-character key and value fit", std::string(127, 'k') + "=\"" + std::string(127, 'v') + "\"",
        {{std::string(127, 'k'), std::string(127, 'v')}}},
    Row{"a 128-character value is refused", "a=\"1\" b=\"" + std::string(128, 'v') + "\"", NONE},
    Row{"a 128-character key is refused", std::string(128, 'k') + "=\"v\"", NONE}
));

TEST(Attr, LookupsAndRemoval) {
    char text[] = "type=\"id\" id=\"A\" type=\"id\" id=\"B\"";
    Llist *l = parse_attrs(text);
    ASSERT_NE(l, nullptr);
    EXPECT_STREQ(attr_value(l, "id"), "A");
    // Keys are compared with their case.
    EXPECT_EQ(attr_value(l, "ID"), nullptr);
    EXPECT_EQ(attr_value(nullptr, "id"), nullptr);
    // The number is a position, and later items move up after a removal. Removing position 0 twice
    // takes out the first type and id, leaving type and id="B".
    free_attrs(l, 0);
    free_attrs(l, 0);
    EXPECT_STREQ(attr_value(l, "id"), "B");
    free_attrs(l, 5); /* no such item: nothing */
    EXPECT_EQ(llist_cnt(l), 2u);
    // Position 1 is now id="B", the last id in the list.
    free_attrs(l, 1);
    EXPECT_EQ(attr_value(l, "id"), nullptr);
    // -1 removes every item but keeps the list itself, which still has to be released.
    free_attrs(l, -1);
    EXPECT_EQ(llist_cnt(l), 0u);
    release_attrs(l);
}

TEST(Attr, Writer) {
    attr_msg m;
    attr_add_s(&m, "cmd", "enter_locale");
    attr_add_d(&m, "seq", -12);
    attr_add_s(&m, "id", "J. \"Doe\"");
    attr_add_f(&m, "amount", 1.0);
    // The writer drops the quotes inside J. "Doe", because the parser would take the first of them
    // as the end of the value. Fractions get six decimals, and attr_end adds the newline.
    EXPECT_EQ(attr_end(&m), "cmd=\"enter_locale\" seq=\"-12\" id=\"J. Doe\" amount=\"1.000000\"\n");
    std::string copy = m.text;
    Llist *l = parse_attrs(&copy[0]);
    ASSERT_NE(l, nullptr);
    EXPECT_STREQ(attr_value(l, "id"), "J. Doe");
    EXPECT_STREQ(attr_value(l, "amount"), "1.000000");
    release_attrs(l);
}

// The header is 20 bytes in five groups of four: type, length, port, session and a last one that
// is always written as zero. Numbers go low byte first, so 0x01020304 becomes 4, 3, 2, 1; the port
// alone goes high byte first.
TEST(Frame, HeaderBytes) {
    msghdr h{MT_ATTRS, 0x01020304, 0, 0x0D1482A0, nullptr};
    unsigned char b[FRAME_HEADER];
    frame_encode(&h, b);
    const unsigned char want[FRAME_HEADER] = {3, 0, 0, 0, 4, 3, 2, 1, 0, 0, 0, 0, 0xA0, 0x82, 0x14, 0x0D, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<unsigned char>(b, b + 20), std::vector<unsigned char>(want, want + 20));

    /* A privcon reply names its port in network order in bytes 8 and 9. */
    const unsigned char reply[FRAME_HEADER] = {0, 0, 0, 0, 0, 0, 0, 0, 0x1F, 0x90, 0xAA, 0xBB, 7, 0, 0, 0, 9, 9, 9, 9};
    msghdr r;
    // 0x1F90 is 8080. The bytes 0xAA and 0xBB behind the port are ignored, and the four nines at
    // the end never become a data pointer.
    frame_decode(reply, &r);
    EXPECT_EQ(r.type, MT_PRIVCON);
    EXPECT_EQ(r.port, 8080);
    EXPECT_EQ(r.session, 7u);
    EXPECT_EQ(r.len, 0u);
    EXPECT_EQ(r.data, nullptr);
    msghdr back{MT_PRIVCON, 0, 8080, 7, nullptr};
    frame_encode(&back, b);
    EXPECT_EQ(b[8], 0x1F);
    EXPECT_EQ(b[9], 0x90);
}

} // namespace
