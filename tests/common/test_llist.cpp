/*
 * The linked list, driven from a table: each row runs one operation on a
 * fresh fixture and states the result, the exact diagnostic on standard
 * output, and both lists afterwards. Every row also checks the list
 * invariants (count, first/last, prev/next symmetry, list pointers).
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "common/llist.h"
#include "llist_mem_test.h"

namespace {

/* A: links 0 1 2; B: link 3; link 4 free; E empty. */
struct Fx {
    // The values tell a reader which slot is meant, but the tests identify a data word by its
    // address. That is why the row that searches for a copy of d[1], also 11, expects no match.
    int d[5] = {10, 11, 12, 13, 14};
    Llist *a = nullptr, *b = nullptr, *e = nullptr;
    // These pointers stay set after a link is released, so code that walks k may meet a released
    // record and has to look at its magic before handing it to the library.
    Llink *k[5] = {};

    // Nothing here checks for a null result, so a fixture must not be built while a failure armed
    // with llist_mem_fail_after is still pending.
    Fx() {
        a = llist_create();
        b = llist_create();
        e = llist_create();
        // Link i carries the address of d[i], which lets a row expect "d1" from getdata on k[1]
        // and "k1" from linkof on &d[1].
        for (int i = 0; i < 5; i++) k[i] = llist_newlink(&d[i]);
        for (int i = 0; i < 3; i++) llist_append(a, k[i]);
        // k[4] is left out of both loops on purpose: insertion rows need one link that belongs to
        // no list.
        llist_append(b, k[3]);
    }
    // Cleans up whatever state a row left behind. Free links are released one by one here, while
    // links still in a list are left to llist_free below, because llist_freelink refuses a linked
    // link and prints a diagnostic.
    ~Fx() {
        // The magic test skips a link the row has already released, such as k[4] in the first row.
        // Reading the tag of such a record works because the test memory layer keeps it until the
        // program ends.
        for (Llink *l : k)
            if (l && l->magic == LLINK_MAGIC && !l->list) llist_freelink(l);
        // Freeing a header also releases the links still in it, so this finishes the work for the
        // links passed over above.
        for (Llist *l : {a, b, e})
            if (l && l->magic == LLIST_MAGIC) llist_free(l);
    }
    // These two casts give the library a live, non-null pointer with the wrong kind of tag. The
    // "bogus" rows that use them therefore exercise the tag check, where a null pointer would
    // exercise just the null case.
    Llink *as_link(Llist *l) { return reinterpret_cast<Llink *>(l); }
    Llist *as_list(Llink *l) { return reinterpret_cast<Llist *>(l); }

    /* Names a result pointer the way the table writes it. */
    std::string name(const void *p) {
        // Null is answered before any comparison, so a null result can't be mistaken for a fixture
        // member that happens to be null.
        if (!p) return "null";
        // Addresses are compared and nothing is dereferenced, so a link that the row has just
        // released can still be named, as "k4" is after a successful llist_freelink.
        for (int i = 0; i < 5; i++)
            if (p == k[i]) return "k" + std::to_string(i);
        if (p == a) return "A";
        if (p == b) return "B";
        if (p == e) return "E";
        for (int i = 0; i < 5; i++)
            if (p == &d[i]) return "d" + std::to_string(i);
        // No row expects this text, so a pointer from outside the fixture makes the comparison
        // fail instead of passing unnoticed.
        return "?";
    }

    /* The list's links by index, checking every invariant on the way. */
    std::string order(Llist *l) {
        // The text holds the link numbers from first to last, separated by spaces: A starts as "0
        // 1 2", and an empty list gives an empty string.
        std::string out;
        unsigned n = 0;
        // Starts as null because the first link must have no predecessor. After that it trails x
        // by one link, so each step checks the back pointer against the link just visited.
        Llink *prev = nullptr;
        for (Llink *x = l->first; x; x = x->next) {
            EXPECT_EQ(x->prev, prev);
            EXPECT_EQ(x->list, l);
            EXPECT_EQ(x->magic, LLINK_MAGIC);
            if (!out.empty()) out += " ";
            // Drops the leading letter, so "k4" becomes "4". A foreign link is named "?" and adds
            // nothing after the separator, which still makes the text differ from the expected
            // one.
            out += name(x).substr(1);
            prev = x;
            // The fixture has five links, so a walk that reaches an eleventh must be going round a
            // cycle. Without this stop a damaged next pointer would hang the test instead of
            // failing it.
            if (++n > 10) break;
        }
        // When the walk ends, prev is the final link visited, or null if there was none, and the
        // header's last must agree in both cases.
        EXPECT_EQ(l->last, prev);
        EXPECT_EQ(l->count, n);
        EXPECT_EQ(l->first == nullptr, l->count == 0);
        return out;
    }
};

// One line of the table. The text fields are compared exactly, so a changed word in a diagnostic
// breaks the rows that state it.
struct Row {
    const char *what;
    // Returns an untyped pointer so that links, headers and data words fit one signature. Rows
    // that test a number or several conditions turn the outcome into a known pointer, for example
    // returning A when the count is 3 and null otherwise.
    std::function<const void *(Fx &)> op;
    const char *result;
    // Standard output of the operation alone, newline included. An empty string demands silence,
    // which is how rows tell a quiet null, such as the first of an empty list, from a refusal.
    const char *said;
    // Both lists are stated even for refused operations, to prove that a refusal changed nothing.
    // The contents of E have no column, so rows that insert into it check the outcome through
    // their result.
    const char *a_after;
    const char *b_after;
};

// Rows don't depend on each other, since each runs on its own fixture, but a row's position
// becomes part of its test name, so inserting one renames those after it.
const Row rows[] = {
    /* Creation and release */
    {"freelink of a free link", [](Fx &f) { return llist_freelink(f.k[4]) ? f.k[4] : nullptr; }, "k4", "", "0 1 2", "3"},
    {"freelink of a linked link", [](Fx &f) { return llist_freelink(f.k[1]); }, "null",
     "llist_freelink: link was still in a list\n", "0 1 2", "3"},
    {"freelink of null", [](Fx &) { return llist_freelink(nullptr); }, "null", "llist_freelink: bogus link pointer\n", "0 1 2", "3"},
    {"free of a link", [](Fx &f) { return llist_free(f.as_list(f.k[0])); }, "null", "llist_free: bogus header pointer\n", "0 1 2", "3"},

    /* Insertion */
    {"append free link", [](Fx &f) { return llist_append(f.a, f.k[4]); }, "k4", "", "0 1 2 4", "3"},
    {"append to empty", [](Fx &f) { return llist_append(f.e, f.k[4]) && f.e->first == f.k[4] && f.e->last == f.k[4] ? f.k[4] : nullptr; }, "k4", "", "0 1 2", "3"},
    {"append link of another list", [](Fx &f) { return llist_append(f.a, f.k[3]); }, "null",
     "llist_append: link was already in a list\n", "0 1 2", "3"},
    {"append to bogus header", [](Fx &f) { return llist_append(f.as_list(f.k[0]), f.k[4]); }, "null",
     "llist_append: bogus header pointer\n", "0 1 2", "3"},
    {"append a header as link", [](Fx &f) { return llist_append(f.a, f.as_link(f.b)); }, "null",
     "llist_append: bogus link pointer\n", "0 1 2", "3"},
    {"append null to null: header first", [](Fx &) { return llist_append(nullptr, nullptr); }, "null",
     "llist_append: bogus header pointer\n", "0 1 2", "3"},
    {"prepend", [](Fx &f) { return llist_prepend(f.a, f.k[4]); }, "k4", "", "4 0 1 2", "3"},
    {"prepend linked", [](Fx &f) { return llist_prepend(f.b, f.k[0]); }, "null",
     "llist_prepend: link was already in a list\n", "0 1 2", "3"},
    {"insert_after middle", [](Fx &f) { return llist_insert_after(f.k[4], f.k[1]); }, "k4", "", "0 1 4 2", "3"},
    {"insert_after last becomes last", [](Fx &f) { return llist_insert_after(f.k[4], f.k[2]); }, "k4", "", "0 1 2 4", "3"},
    {"insert_after other list", [](Fx &f) { return llist_insert_after(f.k[4], f.k[3]); }, "k4", "", "0 1 2", "3 4"},
    {"insert_after linked insert", [](Fx &f) { return llist_insert_after(f.k[3], f.k[0]); }, "null",
     "llist_insert_after: insert link was already in a list\n", "0 1 2", "3"},
    {"insert_after bogus afterp", [](Fx &f) { return llist_insert_after(f.k[4], nullptr); }, "null",
     "llist_insert_after: bogus afterp pointer\n", "0 1 2", "3"},
    {"insert_after free afterp", [](Fx &f) {
         // This case needs two free links, one to insert and one to serve as the anchor, and the
         // fixture has just k[4] to spare.
         Llink *x = llist_newlink(nullptr);
         const void *r = llist_insert_after(f.k[4], x);
         // The fixture doesn't know x and would not release it. A successful release prints
         // nothing, so the captured text still holds the insertion diagnostic alone.
         llist_freelink(x);
         return r; }, "null", "llist_insert_after: after link was not in a list\n", "0 1 2", "3"},
    {"insert_after bogus link first", [](Fx &f) { return llist_insert_after(nullptr, f.as_link(f.a)); }, "null",
     "llist_insert_after: bogus link pointer\n", "0 1 2", "3"},
    {"insert_before first prepends", [](Fx &f) { return llist_insert_before(f.k[4], f.k[0]); }, "k4", "", "4 0 1 2", "3"},
    {"insert_before middle", [](Fx &f) { return llist_insert_before(f.k[4], f.k[2]); }, "k4", "", "0 1 4 2", "3"},
    {"insert_before bogus beforep", [](Fx &f) { return llist_insert_before(f.k[4], f.as_link(f.a)); }, "null",
     "llist_insert_before: bogus beforep pointer\n", "0 1 2", "3"},
    {"insert_before linked insert", [](Fx &f) { return llist_insert_before(f.k[0], f.k[3]); }, "null",
     "llist_insert_before: insert link was already in a list\n", "0 1 2", "3"},
    {"insert_before free beforep", [](Fx &f) {
         // As with insert_after, a second free link serves as the anchor; with a linked one the
         // insertion would succeed.
         Llink *x = llist_newlink(nullptr);
         const void *r = llist_insert_before(f.k[4], x);
         llist_freelink(x);
         return r; }, "null", "llist_insert_before: before link was not in a list\n", "0 1 2", "3"},
    {"insert_nth 0 prepends", [](Fx &f) { return llist_insert_nth(f.a, f.k[4], 0); }, "k4", "", "4 0 1 2", "3"},
    {"insert_nth count appends", [](Fx &f) { return llist_insert_nth(f.a, f.k[4], 3); }, "k4", "", "0 1 2 4", "3"},
    {"insert_nth 1", [](Fx &f) { return llist_insert_nth(f.a, f.k[4], 1); }, "k4", "", "0 4 1 2", "3"},
    {"insert_nth count+1 leaves link free", [](Fx &f) { return llist_insert_nth(f.a, f.k[4], 4) || f.k[4]->list ? f.k[0] : nullptr; }, "null", "", "0 1 2", "3"},
    {"insert_nth negative", [](Fx &f) { return llist_insert_nth(f.a, f.k[4], -1); }, "null", "", "0 1 2", "3"},
    {"insert_nth 0 on empty", [](Fx &f) { return llist_insert_nth(f.e, f.k[4], 0); }, "k4", "", "0 1 2", "3"},
    {"insert_nth link checks before header", [](Fx &) { return llist_insert_nth(nullptr, nullptr, 0); }, "null",
     "llist_insert_nth: bogus link pointer\n", "0 1 2", "3"},
    {"insert_nth linked link before header", [](Fx &f) { return llist_insert_nth(nullptr, f.k[0], 0); }, "null",
     "llist_insert_nth: insert link was already in a list\n", "0 1 2", "3"},
    {"insert_nth bogus header", [](Fx &f) { return llist_insert_nth(f.as_list(f.k[0]), f.k[4], 0); }, "null",
     "llist_insert_nth: bogus header pointer\n", "0 1 2", "3"},

    /* Navigation */
    {"first", [](Fx &f) { return llist_first(f.a); }, "k0", "", "0 1 2", "3"},
    {"last", [](Fx &f) { return llist_last(f.a); }, "k2", "", "0 1 2", "3"},
    {"first of empty", [](Fx &f) { return llist_first(f.e); }, "null", "", "0 1 2", "3"},
    {"last of empty", [](Fx &f) { return llist_last(f.e); }, "null", "", "0 1 2", "3"},
    {"first of a link", [](Fx &f) { return llist_first(f.as_list(f.k[0])); }, "null", "llist_first: bogus header pointer\n", "0 1 2", "3"},
    {"last of null", [](Fx &) { return llist_last(nullptr); }, "null", "llist_last: bogus header pointer\n", "0 1 2", "3"},
    {"after", [](Fx &f) { return llist_after(f.k[0]); }, "k1", "", "0 1 2", "3"},
    {"after last", [](Fx &f) { return llist_after(f.k[2]); }, "null", "", "0 1 2", "3"},
    {"after free", [](Fx &f) { return llist_after(f.k[4]); }, "null", "llist_after: after link was not in a list\n", "0 1 2", "3"},
    {"after bogus", [](Fx &f) { return llist_after(f.as_link(f.a)); }, "null", "llist_after: bogus after pointer\n", "0 1 2", "3"},
    {"before", [](Fx &f) { return llist_before(f.k[2]); }, "k1", "", "0 1 2", "3"},
    {"before first", [](Fx &f) { return llist_before(f.k[0]); }, "null", "", "0 1 2", "3"},
    {"before free", [](Fx &f) { return llist_before(f.k[4]); }, "null", "llist_before: before link was not in a list\n", "0 1 2", "3"},
    {"before bogus", [](Fx &) { return llist_before(nullptr); }, "null", "llist_before: bogus before pointer\n", "0 1 2", "3"},
    {"cnext middle", [](Fx &f) { return llist_cnext(f.k[1]); }, "k2", "", "0 1 2", "3"},
    {"cnext last wraps", [](Fx &f) { return llist_cnext(f.k[2]); }, "k0", "", "0 1 2", "3"},
    {"cnext only link", [](Fx &f) { return llist_cnext(f.k[3]); }, "k3", "", "0 1 2", "3"},
    {"cnext free", [](Fx &f) { return llist_cnext(f.k[4]); }, "null", "llist_cnext: after link was not in a list\n", "0 1 2", "3"},
    {"cnext bogus", [](Fx &) { return llist_cnext(nullptr); }, "null", "llist_cnext: bogus after pointer\n", "0 1 2", "3"},
    {"nth 0", [](Fx &f) { return llist_nth(f.a, 0); }, "k0", "", "0 1 2", "3"},
    {"nth 2", [](Fx &f) { return llist_nth(f.a, 2); }, "k2", "", "0 1 2", "3"},
    {"nth count", [](Fx &f) { return llist_nth(f.a, 3); }, "null", "", "0 1 2", "3"},
    {"nth 0 of empty", [](Fx &f) { return llist_nth(f.e, 0); }, "null", "", "0 1 2", "3"},
    {"nth bogus", [](Fx &) { return llist_nth(nullptr, 0); }, "null", "llist_nth: bogus header pointer\n", "0 1 2", "3"},
    {"cnt", [](Fx &f) { return llist_cnt(f.a) == 3 ? f.a : nullptr; }, "A", "", "0 1 2", "3"},
    {"cnt bogus is 0", [](Fx &f) { return llist_cnt(f.as_list(f.k[0])) == 0 ? f.a : nullptr; }, "A",
     "llist_cnt: bogus header pointer\n", "0 1 2", "3"},
    {"hdrof", [](Fx &f) { return llist_hdrof(f.k[3]); }, "B", "", "0 1 2", "3"},
    {"hdrof free", [](Fx &f) { return llist_hdrof(f.k[4]); }, "null", "llist_hdrof: link was not in a list\n", "0 1 2", "3"},
    {"hdrof header", [](Fx &f) { return llist_hdrof(f.as_link(f.a)); }, "null", "llist_hdrof: bogus link pointer\n", "0 1 2", "3"},
    {"linkof", [](Fx &f) { return llist_linkof(f.a, &f.d[1]); }, "k1", "", "0 1 2", "3"},
    {"linkof by identity, not content", [](Fx &f) {
         // Holds 11 just like d[1] but lives at another address, so a null result shows that the
         // search compares pointers and not the values behind them.
         int same = f.d[1];
         return llist_linkof(f.a, &same); }, "null", "", "0 1 2", "3"},
    {"linkof null data", [](Fx &f) {
         // Null is a legal data word that can be searched for. Links 0 and 1 keep non-null data,
         // so the match has to be k[2].
         llist_setdata(f.k[2], nullptr);
         return llist_linkof(f.a, nullptr); }, "k2", "", "0 1 2", "3"},
    {"linkof bogus", [](Fx &f) { return llist_linkof(nullptr, &f.d[0]); }, "null", "llist_linkof: bogus header pointer\n", "0 1 2", "3"},
    {"nextlinkof finds a later twin", [](Fx &f) {
         // Now k[0] and k[2] carry the same data word. The search begins behind k[0], passes k[1],
         // whose word is &d[1], and stops at k[2].
         llist_setdata(f.k[2], &f.d[0]);
         return llist_nextlinkof(&f.d[0], f.k[0]); }, "k2", "", "0 1 2", "3"},
    {"nextlinkof starts after the link", [](Fx &f) { return llist_nextlinkof(&f.d[1], f.k[1]); }, "null", "", "0 1 2", "3"},
    {"nextlinkof bogus", [](Fx &f) { return llist_nextlinkof(&f.d[0], nullptr); }, "null",
     "llist_nextlinkof: bogus after pointer\n", "0 1 2", "3"},

    /* Removal */
    {"rmlink first", [](Fx &f) { return llist_rmlink(f.k[0]); }, "k0", "", "1 2", "3"},
    {"rmlink middle", [](Fx &f) { return llist_rmlink(f.k[1]); }, "k1", "", "0 2", "3"},
    {"rmlink last", [](Fx &f) { return llist_rmlink(f.k[2]); }, "k2", "", "0 1", "3"},
    {"rmlink only", [](Fx &f) { return llist_rmlink(f.k[3]); }, "k3", "", "0 1 2", ""},
    {"rmlink free", [](Fx &f) { return llist_rmlink(f.k[4]); }, "null", "llist_rmlink: link not in a list\n", "0 1 2", "3"},
    {"rmlink bogus", [](Fx &f) { return llist_rmlink(f.as_link(f.a)); }, "null", "llist_rmlink: bogus link pointer\n", "0 1 2", "3"},
    {"rmfirst", [](Fx &f) { return llist_rmfirst(f.a); }, "k0", "", "1 2", "3"},
    {"rmfirst empty", [](Fx &f) { return llist_rmfirst(f.e); }, "null", "", "0 1 2", "3"},
    {"rmfirst bogus", [](Fx &) { return llist_rmfirst(nullptr); }, "null", "llist_rmfirst: bogus header pointer\n", "0 1 2", "3"},
    {"rmlast", [](Fx &f) { return llist_rmlast(f.a); }, "k2", "", "0 1", "3"},
    {"rmlast only", [](Fx &f) { return llist_rmlast(f.b); }, "k3", "", "0 1 2", ""},
    {"rmlast empty", [](Fx &f) { return llist_rmlast(f.e); }, "null", "", "0 1 2", "3"},
    {"rmlast bogus", [](Fx &f) { return llist_rmlast(f.as_list(f.k[1])); }, "null", "llist_rmlast: bogus header pointer\n", "0 1 2", "3"},
    {"rmafter", [](Fx &f) { return llist_rmafter(f.k[0]); }, "k1", "", "0 2", "3"},
    {"rmafter to last", [](Fx &f) { return llist_rmafter(f.k[1]); }, "k2", "", "0 1", "3"},
    {"rmafter last", [](Fx &f) { return llist_rmafter(f.k[2]); }, "null", "", "0 1 2", "3"},
    {"rmafter free", [](Fx &f) { return llist_rmafter(f.k[4]); }, "null", "llist_rmafter: link not in a list\n", "0 1 2", "3"},
    {"rmafter bogus", [](Fx &) { return llist_rmafter(nullptr); }, "null", "llist_rmafter: bogus link pointer\n", "0 1 2", "3"},
    {"rmbefore", [](Fx &f) { return llist_rmbefore(f.k[2]); }, "k1", "", "0 2", "3"},
    {"rmbefore to first", [](Fx &f) { return llist_rmbefore(f.k[1]); }, "k0", "", "1 2", "3"},
    {"rmbefore first", [](Fx &f) { return llist_rmbefore(f.k[0]); }, "null", "", "0 1 2", "3"},
    {"rmbefore free", [](Fx &f) { return llist_rmbefore(f.k[4]); }, "null", "llist_rmbefore: link not in a list\n", "0 1 2", "3"},
    {"rmbefore bogus", [](Fx &f) { return llist_rmbefore(f.as_link(f.b)); }, "null", "llist_rmbefore: bogus link pointer\n", "0 1 2", "3"},
    {"rmnth 0", [](Fx &f) { return llist_rmnth(f.a, 0); }, "k0", "", "1 2", "3"},
    {"rmnth 1", [](Fx &f) { return llist_rmnth(f.a, 1); }, "k1", "", "0 2", "3"},
    {"rmnth last", [](Fx &f) { return llist_rmnth(f.a, 2); }, "k2", "", "0 1", "3"},
    {"rmnth count", [](Fx &f) { return llist_rmnth(f.a, 3); }, "null", "", "0 1 2", "3"},
    {"rmnth 0 of empty", [](Fx &f) { return llist_rmnth(f.e, 0); }, "null", "", "0 1 2", "3"},
    {"rmnth negative", [](Fx &f) { return llist_rmnth(f.a, -2); }, "null", "", "0 1 2", "3"},
    {"rmnth bogus", [](Fx &) { return llist_rmnth(nullptr, 0); }, "null", "llist_rmnth: bogus header pointer\n", "0 1 2", "3"},

    /* Data words */
    {"setdata on a free link", [](Fx &f) { return llist_setdata(f.k[4], &f.d[0]) && llist_getdata(f.k[4]) == &f.d[0] ? f.k[4] : nullptr; },
     "k4", "", "0 1 2", "3"},
    {"setdata bogus", [](Fx &f) { return llist_setdata(f.as_link(f.a), &f.d[0]); }, "null", "llist_setdata: bogus link pointer\n", "0 1 2", "3"},
    {"getdata", [](Fx &f) { return llist_getdata(f.k[1]); }, "d1", "", "0 1 2", "3"},
    {"getdata bogus", [](Fx &) { return llist_getdata(nullptr); }, "null", "llist_getdata: bogus link pointer\n", "0 1 2", "3"},
    {"hdrdata round trip", [](Fx &f) { return llist_sethdrdata(f.a, -7) && llist_gethdrdata(f.a) == -7 ? f.a : nullptr; }, "A", "", "0 1 2", "3"},
    {"sethdrdata bogus", [](Fx &f) { return llist_sethdrdata(f.as_list(f.k[0]), 1); }, "null", "llist_sethdrdata: bogus header pointer\n", "0 1 2", "3"},
    {"gethdrdata bogus is 0", [](Fx &f) { return llist_gethdrdata(nullptr) == 0 ? f.a : nullptr; }, "A",
     "llist_gethdrdata: bogus header pointer\n", "0 1 2", "3"},
};

// Adds nothing to the parameter support. The lists live in an Fx inside the test body, where their
// construction can be placed before the output capture.
class LlistRow : public ::testing::TestWithParam<Row> {};

TEST_P(LlistRow, ResultDiagnosticAndLists) {
    const Row &r = GetParam();
    // Built before the capture begins, so anything printed while setting up can't end up in the
    // text compared with the row.
    Fx f;
    testing::internal::CaptureStdout();
    const void *got = r.op(f);
    // The capture ends before the first expectation, because the test framework reports failures
    // on standard output and they would otherwise be swallowed.
    std::string said = testing::internal::GetCapturedStdout();
    // Comparing names instead of raw pointers makes a failure readable: it shows "k2" against "k4"
    // rather than two addresses.
    EXPECT_EQ(f.name(got), r.result);
    EXPECT_EQ(said, r.said);
    EXPECT_EQ(f.order(f.a), r.a_after);
    EXPECT_EQ(f.order(f.b), r.b_after);
    // The returned text is dropped; the call is made for the invariant checks inside order. Some
    // rows put k[4] into E, so its contents differ from row to row.
    f.order(f.e);
    /* A removed link comes back free. */
    for (Llink *k : f.k)
        if (k->list == nullptr) {
            // This also covers links whose insertion was refused and were never in a list. In the
            // row that releases k[4] it reads a released record, which depends on the memory layer
            // keeping it.
            EXPECT_EQ(k->next, nullptr);
            EXPECT_EQ(k->prev, nullptr);
        }
}

// Builds a test name from the row's position and description. The position keeps names unique even
// if two descriptions match; the first row becomes "0_freelink_of_a_free_link".
std::string row_name(const testing::TestParamInfo<Row> &info) {
    std::string s = std::to_string(info.index) + "_";
    // Characters other than letters and digits become underscores, since the framework doesn't
    // accept spaces or signs in names. The cast matters because isalnum is undefined for negative
    // char values.
    for (const char *p = info.param.what; *p; p++) s += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return s;
}

INSTANTIATE_TEST_SUITE_P(Table, LlistRow, ::testing::ValuesIn(rows), row_name);

TEST(Llist, NewHeaderIsEmpty) {
    Llist *l = llist_create();
    // An assertion rather than an expectation, as the lines below read through the pointer.
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->magic, LLIST_MAGIC);
    EXPECT_EQ(l->count, 0u);
    EXPECT_EQ(l->hdrdata, 0);
    EXPECT_EQ(l->first, nullptr);
    EXPECT_EQ(l->last, nullptr);
    Llink *k = llist_newlink(nullptr);
    EXPECT_EQ(k->magic, LLINK_MAGIC);
    EXPECT_EQ(k->list, nullptr);
    // This link never joined the list, so freeing the header would not release it.
    llist_freelink(k);
    llist_free(l);
}

TEST(Llist, FreeReleasesLinksAndHeaderButNoData) {
    // The data lives on the stack, so a library that tried to free the data words would be handing
    // the heap addresses it never gave out.
    int data[3] = {1, 2, 3};
    Llist *l = llist_create();
    Llink *k[3];
    for (int i = 0; i < 3; i++) llist_append(l, k[i] = llist_newlink(&data[i]));
    // The counter runs for the whole program and includes what earlier tests released, so just the
    // difference means anything.
    int before = llist_mem_released();
    EXPECT_NE(llist_free(l), nullptr);
    // Three links and one header make four records. A higher number would mean something else was
    // released too, a lower one that a record was lost.
    EXPECT_EQ(llist_mem_released() - before, 4);
    EXPECT_EQ(l->magic, 0u); /* the test memory layer keeps the header readable */
    EXPECT_EQ(data[0] + data[1] + data[2], 6);
}

/* Released records have their tag cleared, so a stale pointer is refused
   as bogus rather than trusted. */
TEST(Llist, StalePointersAreBogus) {
    Llist *l = llist_create();
    Llink *k = llist_newlink(nullptr);
    // Two links take two different ways to become stale: k is released directly, while this one
    // goes down with its list.
    Llink *in = llist_newlink(nullptr);
    llist_append(l, in);
    ASSERT_NE(llist_freelink(k), nullptr);
    testing::internal::CaptureStdout();
    // Both refused calls share one capture, so the comparison below also fixes the order of their
    // messages.
    EXPECT_EQ(llist_append(l, k), nullptr);
    EXPECT_EQ(llist_freelink(k), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "llist_append: bogus link pointer\nllist_freelink: bogus link pointer\n");
    // The refused append must not have touched the header: the one link counted is the one
    // appended before.
    EXPECT_EQ(l->count, 1u);

    llist_free(l);
    testing::internal::CaptureStdout();
    // The header variable still holds the old address. The calls are refused by the cleared tag,
    // and reading that tag relies on the memory layer not having returned the record to the heap.
    EXPECT_EQ(llist_first(l), nullptr);
    EXPECT_EQ(llist_free(l), nullptr);
    // Nobody released this link by name, so the refusal shows that llist_free clears the tags of
    // the links it takes down, not just that of the header.
    EXPECT_EQ(llist_after(in), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "llist_first: bogus header pointer\nllist_free: bogus header pointer\n"
              "llist_after: bogus after pointer\n");
}

TEST(Llist, AllocationFailures) {
    // Zero makes the very next allocation fail. The failure happens once and then switches itself
    // off, which is why it is armed again before the second half.
    llist_mem_fail_after(0);
    // Both streams are captured because the two constructors report differently, and each half
    // also checks that the other stream stayed empty.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(llist_create(), nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "");
    // The reason is built with strerror because its wording depends on the platform; errno was set
    // to ENOMEM by the test memory layer.
    EXPECT_EQ(err, std::string("llist_create, malloc: ") + strerror(ENOMEM) + "\n");

    llist_mem_fail_after(0);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(llist_newlink(nullptr), nullptr);
    out = testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
    // Unlike llist_create, a failed link allocation is reported on standard output and without the
    // system's reason.
    EXPECT_EQ(out, "nofunc: out of memory\n");
    EXPECT_EQ(err, "");
}

/* A long random run of operations keeps every invariant. */
TEST(Llist, RandomWalkKeepsInvariants) {
    Fx f;
    // A fixed seed gives the same sequence on each run, so a failure can be reproduced.
    unsigned seed = 12345;
    // A linear congruential generator that relies on unsigned wraparound. The low bits of the
    // state are poor, the lowest merely alternating, so the upper ones are used. With 32-bit
    // unsigned the first draw is 54236, and modulo 5 that picks k[1].
    auto next = [&seed]() { return (seed = seed * 1103515245u + 12345u) >> 16; };
    // Many random steps are refused, such as appending a link that is already in a list, and would
    // flood the output with diagnostics.
    testing::internal::CaptureStdout();
    for (int i = 0; i < 5000; i++) {
        Llink *k = f.k[next() % 5];
        Llist *l = (next() & 1) ? f.a : f.b;
        // None of the cases releases a link or header, so the pointers in the fixture stay valid
        // through all 5000 steps.
        switch (next() % 8) {
        case 0: llist_append(l, k); break;
        case 1: llist_prepend(l, k); break;
        // The position runs from 0 to 4 while a list may be shorter, so refused positions are part
        // of the walk.
        case 2: llist_insert_nth(l, k, static_cast<int>(next() % 5)); break;
        // The anchor may be k itself. That has to be refused in either state: a linked k can't be
        // inserted again, and a free k can't be an anchor.
        case 3: llist_insert_after(k, f.k[next() % 5]); break;
        case 4: llist_insert_before(k, f.k[next() % 5]); break;
        case 5: llist_rmlink(k); break;
        case 6: llist_rmnth(l, static_cast<int>(next() % 4)); break;
        case 7: llist_rmbefore(k); break;
        }
    }
    // Throws the diagnostics away and restores standard output before the checks, whose failures
    // need to be visible.
    testing::internal::GetCapturedStdout();
    f.order(f.a);
    f.order(f.b);
    // Counted from the links' side, this catches a link that still claims a list but can't be
    // reached from it, which a walk from the header would miss. E takes no part in the walk, so
    // its count is left out.
    unsigned linked = 0;
    for (Llink *k : f.k) linked += k->list ? 1 : 0;
    EXPECT_EQ(linked, f.a->count + f.b->count);
}

} // namespace
