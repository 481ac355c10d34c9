/*
 * Table dispatch of received messages: each command word reaches its one
 * handler with the parsed list; what does not parse, lacks the key or is
 * not in the table is refused and freed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "node/proto/attr.h"
#include "node/link/dispatch.h"

namespace {

std::vector<std::string> seen;

void on_a(Llist *l) {
    seen.push_back(std::string("a:") + attr_value(l, "seq"));
    release_attrs(l);
}
void on_b(Llist *l) {
    seen.push_back(std::string("b:") + attr_value(l, "seq"));
    release_attrs(l);
}

const mail_entry table[] = {{"ack_a", on_a}, {"ack_b", on_b}, {"dropped", nullptr}, {nullptr, nullptr}};

TEST(Dispatch, EachWordReachesItsHandler) {
    struct {
        const char *text, *key;
        bool taken;
        std::vector<std::string> calls;
    } rows[] = {
        {"cmd=\"ack_a\" seq=\"1\"\n", "cmd", true, {"a:1"}},
        {"seq=\"2\" cmd=\"ack_b\"\n", "cmd", true, {"b:2"}},
        {"cmd=\"dropped\" seq=\"3\"\n", "cmd", true, {}},
        {"cmd=\"ack_c\" seq=\"4\"\n", "cmd", false, {}},
        {"cmd=\"ACK_A\" seq=\"5\"\n", "cmd", false, {}}, /* byte for byte */
        {"seq=\"6\"\n", "cmd", false, {}},
        {"cmd=\"ack_a\" seq=\"7\n", "cmd", false, {}}, /* does not parse */
        {"cmd=\"msg\" title=\"ack_b\" seq=\"8\"\n", "title", true, {"b:8"}},
    };
    for (auto &r : rows) {
        seen.clear();
        std::string text = r.text;
        EXPECT_EQ(mail_dispatch(table, r.key, &text[0]), r.taken) << r.text;
        EXPECT_EQ(seen, r.calls) << r.text;
    }
    EXPECT_EQ(mail_lookup(table, "ack_b")->handler, on_b);
    EXPECT_EQ(mail_lookup(table, "zzz"), nullptr);
}

} // namespace
