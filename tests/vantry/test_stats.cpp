/*
 * Nym statistics and the nym tree: counting, payments, uncounting and
 * recounting (with the references that keep a nym alive), name cleaning,
 * and completion.
 */
#include <cstring>

#include <random>
#include <set>

#include "vfix.h"

namespace {

/* Every nym's refcount equals the regular records that name it, and
   payrefs the payments it sent. */
void check_references() {
    std::map<nym_stats *, int> refs, pays;
    for (Llink *k = vdb.reports->first; k; k = k->next) {
        stored_report *r = stored_at(k);
        if (r->subject_nym == vdb.server_nym) pays[r->witness_nym]++;
        else {
            refs[r->witness_nym]++;
            refs[r->subject_nym]++;
        }
    }
    int n = 0;
    for (Llink *k = vdb.stat_list->first; k; k = k->next, n++) {
        nym_stats *s = static_cast<nym_stats *>(k->data);
        EXPECT_EQ(s->refcount, refs[s]) << s->name;
        EXPECT_EQ(s->payrefs, pays[s]) << s->name;
        if (k->next) {
            EXPECT_LT(strcmp(s->name, static_cast<nym_stats *>(k->next->data)->name), 0);
        }
    }
    EXPECT_EQ(n, vdb.NYMS);
    for (auto &p : refs) EXPECT_NE(llist_linkof(vdb.stat_list, p.first), nullptr);
    for (auto &p : pays) EXPECT_NE(llist_linkof(vdb.stat_list, p.first), nullptr);
}

TEST_F(VantryTest, CountingAnOkReport) {
    report r = make_report("A", "B", 100, 5, 1);
    append_report(&r);
    nym_stats *a = nym("A"), *b = nym("B");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->SNDOK, 1);
    EXPECT_EQ(a->refcount, 1);
    EXPECT_DOUBLE_EQ(a->Bal, 0.025);
    EXPECT_EQ(b->RCVOK, 1);
    EXPECT_DOUBLE_EQ(b->VALOK, 0.25);
    EXPECT_EQ(b->refcount, 1);
    EXPECT_EQ(vdb.REPORTS, 1);
    EXPECT_EQ(vdb.GOOD, 1);
    EXPECT_DOUBLE_EQ(vdb.TVALUE, 0.25);
    EXPECT_EQ(vdb.NYMS, 3);
    EXPECT_EQ(vdb.THIS, 1);
    EXPECT_NE(nym("Vantry"), nullptr);
    EXPECT_EQ(record_take(REC_CONTROL), (std::vector<std::string>{"new witness", "new subject", "balance 0.025"}));

    report ng = make_report("A", "C", 2, 3, 0);
    record_clear_all();
    append_report(&ng);
    /* A was known already. */
    EXPECT_EQ(record_take(REC_CONTROL), (std::vector<std::string>{"new subject", "balance 0.050"}));
    EXPECT_EQ(nym("A")->SNDNG, 1);
    EXPECT_EQ(nym("C")->RCVNG, 1);
    EXPECT_DOUBLE_EQ(nym("C")->VALNG, 2.0);
    EXPECT_EQ(vdb.BAD, 1);
    check_references();
}

TEST_F(VantryTest, PaymentToTheServerNym) {
    report first = make_report("A", "B", 1);
    append_report(&first);
    double tvalue = vdb.TVALUE;
    report pay = make_report("A", "Vantry", 40, 3);
    Llink *k = append_report(&pay);
    nym_stats *a = nym("A");
    EXPECT_DOUBLE_EQ(a->Bal, 0.025 - 40);
    EXPECT_EQ(vdb.REPORTS, 2);
    EXPECT_EQ(vdb.payments, 1);
    EXPECT_EQ(vdb.GOOD, 1);
    EXPECT_EQ(vdb.BAD, 0);
    EXPECT_DOUBLE_EQ(vdb.TVALUE, tvalue);
    EXPECT_EQ(a->refcount, 1);
    EXPECT_EQ(a->SNDOK, 1);
    EXPECT_EQ(nym("Vantry")->RCVOK, 0);
    check_references();

    /* Deleting the regular report must not free A while the payment names it. */
    delete_report(vdb.reports->first);
    ASSERT_NE(nym("A"), nullptr);
    check_references();
    /* Deleting the payment refunds it and lets A go. */
    delete_report(k);
    EXPECT_EQ(nym("A"), nullptr);
    EXPECT_EQ(vdb.payments, 0);
    EXPECT_EQ(vdb.REPORTS, 0);
    EXPECT_NE(nym("Vantry"), nullptr); /* the server nym stays */
    check_references();
}

TEST_F(VantryTest, CleaningNames) {
    char a[] = "A\t  b\"c'd\\e   f";
    EXPECT_STREQ(clean_nym_name(a), "A bcde f");
    char b[] = " lead ";
    EXPECT_STREQ(clean_nym_name(b), " lead ");
    char c[] = "' Bob \\"; /* blanks the cleaning brings to an end go: a saved name reads back trimmed */
    EXPECT_STREQ(clean_nym_name(c), "Bob");
    report r = make_report("Ann\t\tLee", "B'o", 1);
    append_report(&r);
    EXPECT_NE(nym("Ann Lee"), nullptr);
    EXPECT_NE(nym("Bo"), nullptr);
    EXPECT_STREQ(stored_at(vdb.reports->last)->witness_nym->name, "Ann Lee");
}

TEST_F(VantryTest, DeletingTheOnlyReportOfANym) {
    report r1 = make_report("A", "B", 1), r2 = make_report("A", "C", 1);
    append_report(&r1);
    Llink *k = append_report(&r2);
    EXPECT_EQ(vdb.NYMS, 4);
    delete_report(k);
    EXPECT_EQ(nym("C"), nullptr);
    EXPECT_EQ(nymtree_complete("C"), nullptr);
    EXPECT_EQ(vdb.NYMS, 3);
    EXPECT_EQ(nym("A")->refcount, 1);
    EXPECT_TRUE(said().empty());
    check_references();
}

TEST_F(VantryTest, SameNymInBothRoles) {
    report r = make_report("Selfie", "Selfie", 4);
    Llink *k = append_report(&r);
    EXPECT_EQ(nym("Selfie")->refcount, 2);
    delete_report(k);
    EXPECT_EQ(nym("Selfie"), nullptr);
    EXPECT_TRUE(said().empty());
}

/* Update moves the figures to the new nyms and keeps every reference right,
   whatever the record was and becomes. */
TEST_F(VantryTest, UpdateMovesFigures) {
    report base = make_report("A", "B", 100);
    Llink *k = append_report(&base);

    struct step { const char *w; const char *s; double v; int ok; };
    const step steps[] = {
        {"A", "C", 100, 1},      /* new subject: B goes */
        {"D", "C", 200, 0},      /* new witness, now NG */
        {"D", "Vantry", 4, 1},   /* becomes a payment */
        {"E", "Vantry", 8, 1},   /* payment by someone else */
        {"E", "F", 12, 1},       /* regular again */
        {"E\"", "F", 12, 1},     /* cleans to the same nym: kept, not made anew */
    };
    for (const step &st : steps) {
        report edit;
        report_of(stored_at(k), &edit);
        rep_copy_name(edit.witness, st.w, strlen(st.w));
        rep_copy_name(edit.subject, st.s, strlen(st.s));
        edit.value = st.v;
        edit.outcome = st.ok;
        update_report(k, &edit);
        check_references();
        EXPECT_EQ(vdb.REPORTS, 1);
    }
    EXPECT_EQ(nym("A"), nullptr);
    EXPECT_EQ(nym("B"), nullptr);
    EXPECT_EQ(nym("D"), nullptr);
    ASSERT_NE(nym("E"), nullptr);
    EXPECT_EQ(nym("E")->SNDOK, 1);
    EXPECT_DOUBLE_EQ(nym("F")->VALOK, 0.03);
    EXPECT_DOUBLE_EQ(nym("E")->Bal, 0.0); /* charged 8 USD = 0.02 and refunded */
    EXPECT_EQ(vdb.payments, 0);
    EXPECT_EQ(vdb.GOOD, 1);
    EXPECT_EQ(vdb.BAD, 0);
    EXPECT_DOUBLE_EQ(vdb.TVALUE, 0.03);
    EXPECT_TRUE(said().empty());
}

/* ---- the nym tree ---- */

TEST_F(VantryTest, TreeCompletion) {
    nymtree_add("Bob");
    nymtree_add("Bobby");
    EXPECT_STREQ(nymtree_complete("B"), "Bobby");
    EXPECT_STREQ(nymtree_complete("Bob"), "Bobby");
    nymtree_add("Anna");
    nymtree_add("Anne");
    EXPECT_EQ(nymtree_complete("Ann"), nullptr);
    EXPECT_STREQ(nymtree_complete("Anna"), "Anna");
    EXPECT_EQ(nymtree_complete("X"), nullptr);
    EXPECT_EQ(nymtree_complete(""), nullptr);
    EXPECT_EQ(nymtree_complete("Bobbyx"), nullptr);

    nymtree_delete("Bobby");
    EXPECT_STREQ(nymtree_complete("B"), "Bob");
    nymtree_add("Bobby");
    nymtree_delete("Bob");
    EXPECT_STREQ(nymtree_complete("Bo"), "Bobby");
    nymtree_delete("Bobby");
    EXPECT_EQ(nymtree_complete("B"), nullptr);
    EXPECT_EQ(vdb.tree.nodes[0].children, 1u); /* only the A branch is left */
    EXPECT_TRUE(said().empty());
}

/* Many names added and removed at random: every name present completes to
   itself, every removed one is gone, and the tree's lists stay whole. */
TEST_F(VantryTest, TreeUnderManyAddsAndDeletes) {
    std::mt19937 rng(7);
    std::set<std::string> present;
    for (int step = 0; step < 20000; step++) {
        char name[16];
        snprintf(name, sizeof name, "x%04u", static_cast<unsigned>(rng() % 3000));
        if (present.count(name) && rng() % 2) {
            nymtree_delete(name);
            present.erase(name);
        } else {
            nymtree_add(name);
            present.insert(name);
        }
    }
    for (unsigned i = 0; i < 3000; i++) {
        char name[16];
        snprintf(name, sizeof name, "x%04u", i);
        const char *got = nymtree_complete(name);
        if (present.count(name)) EXPECT_STREQ(got, name);
        else EXPECT_EQ(got, nullptr) << name;
    }
    EXPECT_TRUE(said().empty());
}

/* What a tree of one node per character completes: the longest name under
   the typed text when the names under it form one chain, else nothing. */
std::string chain_completion(const std::set<std::string> &names, const std::string &typed) {
    std::vector<std::string> under;
    for (auto it = names.lower_bound(typed); it != names.end() && it->compare(0, typed.size(), typed) == 0; ++it)
        under.push_back(*it);
    std::string longest;
    for (auto &n : under)
        if (n.size() > longest.size()) longest = n;
    for (auto &n : under)
        if (longest.compare(0, n.size(), n) != 0) return "";
    return longest;
}

/* Every text of one to six letters a and b. */
std::vector<std::string> ab_texts() {
    std::vector<std::string> out;
    for (int len = 1; len <= 6; len++)
        for (int bits = 0; bits < (1 << len); bits++) {
            std::string p;
            for (int i = 0; i < len; i++) p += (bits >> i & 1) ? 'b' : 'a';
            out.push_back(p);
        }
    return out;
}

/* Deletes a name the tree holds, adds one it does not. */
void toggle(std::set<std::string> &names, const std::string &name) {
    if (names.count(name)) {
        nymtree_delete(name.c_str());
        names.erase(name);
    } else {
        nymtree_add(name.c_str());
        names.insert(name);
    }
}

void expect_completions(const std::set<std::string> &names, const std::vector<std::string> &typed) {
    for (const std::string &p : typed) {
        const char *got = nymtree_complete(p.c_str());
        ASSERT_EQ(got ? std::string(got) : "", chain_completion(names, p)) << "typed " << p;
    }
}

/* Short names over two letters, added and removed at random, so paths
   part, join and fold all the time: every prefix completes exactly as a
   tree of one node per character would, and the shared paths keep the
   tree at most two nodes per name. */
TEST_F(VantryTest, TreeCompletesLikeACharacterTree) {
    std::mt19937 rng(11);
    std::set<std::string> present;
    std::vector<std::string> texts = ab_texts();
    for (int step = 0; step < 3000; step++) {
        toggle(present, texts[rng() % texts.size()]);
        if (step % 50 != 0) continue;
        expect_completions(present, texts);
        EXPECT_LE(vdb.tree.live, 2 * present.size() + 1);
    }
    EXPECT_TRUE(said().empty());
}

/* A load into an empty list builds the tree from the names in order and
   indexes it once: it completes, deletes and grows as one built name by
   name. */
TEST_F(VantryTest, TreeBuiltByALoadBehavesTheSame) {
    std::mt19937 rng(5);
    std::vector<std::string> texts = ab_texts();
    std::set<std::string> names = {"Vantry"};
    std::vector<std::string> lines;
    for (int i = 0; i < 40; i++) {
        const std::string &w = texts[rng() % texts.size()], &s = texts[rng() % texts.size()];
        names.insert(w);
        names.insert(s);
        lines.push_back(line(1, 0, i % 60, w.c_str(), s.c_str()));
    }
    put("ab.txt", db_text(lines));
    ASSERT_TRUE(load_database("ab.txt", true));
    expect_completions(names, texts);
    EXPECT_LE(vdb.tree.live, 2 * names.size() + 1);
    for (int step = 0; step < 200; step++) toggle(names, texts[rng() % texts.size()]);
    expect_completions(names, texts);
    EXPECT_TRUE(said().empty());
}

TEST_F(VantryTest, TreeMessages) {
    nymtree_add("Bobby");
    nymtree_add("");
    nymtree_delete("Bob");
    nymtree_delete("Bobbyz");
    nymtree_delete("Zed");
    EXPECT_EQ(said(), (std::vector<std::string>{"nymtree_add failed", "nymtree_delete: string mismatch",
                                                "nymtree_delete no expected char", "nymtree_delete no expected char"}));
    EXPECT_STREQ(nymtree_complete("B"), "Bobby");
    /* A node without children that holds no name is a broken tree. */
    nymtree_node &b = vdb.tree.nodes[vdb.tree.nodes[0].first_child];
    const char *saved = b.rep;
    b.rep = "Bobbyz";
    EXPECT_EQ(nymtree_complete("B"), nullptr);
    EXPECT_EQ(nymtree_complete("Bo"), nullptr);
    EXPECT_EQ(said(), (std::vector<std::string>{"nymtree_nextchar failed", "nymtree_nextchar failed"}));
    b.rep = saved;
}

} // namespace
