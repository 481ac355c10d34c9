/*
 * The report list: time order, the placement among equal times, the
 * duplicate rule, partial loads, reload, saving (whole or not at all), and
 * the database file that a partial load must not let a save destroy.
 */
#include <cstring>

#include <algorithm>

#include "tests/common/llist_mem_test.h"
#include "vfix.h"

namespace {

TEST_F(VantryTest, LoadKeepsOrderAndSortsSwappedLines) {
    put("in.txt", db_text({line(1, 0, 0, "a", "b"), line(2, 0, 0, "c", "d"), line(3, 0, 0, "e", "f")}));
    ASSERT_TRUE(load_database("in.txt", false));
    EXPECT_EQ(order(), "a>b c>d e>f");
    vdb_shutdown();
    vdb_init();
    put("sw.txt", db_text({line(3, 0, 0, "e", "f"), line(1, 0, 0, "a", "b"), line(2, 0, 0, "c", "d")}));
    ASSERT_TRUE(load_database("sw.txt", false));
    EXPECT_EQ(order(), "a>b c>d e>f");
}

/* Among equal times the later-read record goes first; an equal record is dropped. */
TEST_F(VantryTest, EqualTimesAndDuplicates) {
    put("eq.txt", db_text({line(5, 0, 0, "x", "y"), line(5, 0, 0, "p", "q"), line(1, 0, 0, "a", "b"),
                           line(9, 0, 0, "z", "z")}));
    ASSERT_TRUE(load_database("eq.txt", false));
    EXPECT_EQ(order(), "a>b p>q x>y z>z");
    int reports = vdb.REPORTS, nyms = vdb.NYMS;
    double tvalue = vdb.TVALUE;
    /* p>q is the record that follows the place of an equal p>q: dropped. */
    put("dup.txt", db_text({line(5, 0, 0, "p", "q")}));
    ASSERT_TRUE(load_database("dup.txt", false));
    EXPECT_EQ(order(), "a>b p>q x>y z>z");
    EXPECT_EQ(vdb.REPORTS, reports);
    EXPECT_EQ(vdb.NYMS, nyms);
    EXPECT_EQ(vdb.TVALUE, tvalue);
    /* x>y repeats a record of that second that is not the first of its
       run: dropped all the same, in a file and one by one. */
    put("dup2.txt", db_text({line(5, 0, 0, "x", "y")}));
    ASSERT_TRUE(load_database("dup2.txt", false));
    EXPECT_EQ(order(), "a>b p>q x>y z>z");
    report again = {};
    std::string xy = line(5, 0, 0, "x", "y");
    ASSERT_EQ(parse_report_line(xy.c_str(), xy.size(), &again), REP_OK);
    EXPECT_FALSE(insert_report(&again));
    EXPECT_EQ(vdb.REPORTS, reports);
    /* A file whose own records of one second repeat holds each once. */
    put("self.txt", db_text({line(7, 0, 0, "a", "b"), line(7, 0, 0, "c", "d"), line(7, 0, 0, "a", "b"),
                             line(7, 0, 0, "c", "d")}));
    ASSERT_TRUE(load_database("self.txt", false));
    EXPECT_EQ(order(), "a>b p>q x>y c>d a>b z>z");
    ASSERT_TRUE(load_database("self.txt", false));
    EXPECT_EQ(order(), "a>b p>q x>y c>d a>b z>z");
    /* Any field that differs makes another report. */
    put("diff.txt", db_text({line(5, 0, 0, "x", "y", "2")}));
    ASSERT_TRUE(load_database("diff.txt", false));
    EXPECT_EQ(vdb.REPORTS, reports + 3);
}

/* Every way of placing records must give exactly what the one-by-one walk
   from the end gives, equal times and duplicates included: a whole file
   into an empty list (placed together), and records into a list that
   already holds some (placed through the time index). */
TEST_F(VantryTest, PlacementMatchesTheWalk) {
    std::vector<std::string> lines;
    unsigned seed = 7;
    auto rnd = [&seed]() { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int i = 0; i < 400; i++) {
        std::string w = "w" + std::to_string(rnd() % 5);
        lines.push_back(line(static_cast<int>(rnd() % 3), 0, static_cast<int>(rnd() % 4), w.c_str(), "s",
                             std::to_string(rnd() % 3).c_str()));
    }
    put("shuf.txt", db_text(lines));
    put("seed.txt", db_text({line(1, 0, 2, "w1", "s", "1"), line(0, 0, 0, "w0", "s", "0"), line(2, 0, 3, "q", "s")}));
    auto run = [](bool walk, bool preload) {
        vdb_shutdown();
        vdb_init();
        if (walk) vdb.in_order = false;
        if (preload) {
            EXPECT_TRUE(load_database("seed.txt", false));
        }
        EXPECT_TRUE(load_database("shuf.txt", false));
        return order() + " / " + std::to_string(vdb.REPORTS) + " " + std::to_string(vdb.NYMS) + " " +
               std::to_string(vdb.GOOD) + " " + std::to_string(vdb.TVALUE);
    };
    std::string together = run(false, false);
    EXPECT_EQ(together, run(true, false));
    EXPECT_EQ(run(false, true), run(true, true));
    EXPECT_LT(vdb.REPORTS, 403); /* some lines were duplicates */
}

/* A file whose many equal times build the time index and whose later,
   earlier line turns the load into one sorted placement: the links the
   index pointed at are gone, so later records must not be placed by it. */
TEST_F(VantryTest, SortedLoadLeavesNoStaleTimeIndex) {
    for (bool later_line : {false, true}) {
        vdb_shutdown();
        vdb_init();
        std::vector<std::string> lines;
        for (int i = 0; i < 70; i++) lines.push_back(line(1, 0, 0, ("w" + std::to_string(i)).c_str(), "s"));
        lines.push_back(line(0, 0, 0, "early", "s"));
        if (later_line) lines.push_back(line(2, 0, 0, "late", "s"));
        put("many.txt", db_text(lines));
        ASSERT_TRUE(load_database("many.txt", false));
        int reports = vdb.REPORTS;
        /* One record between the two times, and one equal to the first
           record of the crowded second (the last one read): dropped. */
        put("merge.txt", db_text({line(0, 30, 0, "mid", "s"), line(1, 0, 0, "w69", "s")}));
        ASSERT_TRUE(load_database("merge.txt", false));
        EXPECT_EQ(vdb.REPORTS, reports + 1) << later_line;
        std::vector<std::string> names;
        for (Llink *k = vdb.reports->first; k; k = k->next) {
            if (k->prev) {
                EXPECT_FALSE(stored_key(stored_at(k)) < stored_key(stored_at(k->prev))) << later_line;
            }
            names.push_back(stored_at(k)->witness_nym->name);
        }
        ASSERT_GE(names.size(), 3u);
        EXPECT_EQ(names[0], "early");
        EXPECT_EQ(names[1], "mid");
        EXPECT_EQ(names[2], "w69");
        EXPECT_EQ(std::count(names.begin(), names.end(), "w69"), 1) << later_line;
    }
}

TEST_F(VantryTest, FaultyLineKeepsEarlierRecords) {
    put("f.txt", db_text({line(1, 0, 0, "a", "b"), line(2, 0, 0, "c", "d"), line(3, 0, 0, "e", "f"),
                          line(4, 0, 0, "g", "h"), "{ broken", line(6, 0, 0, "i", "j")}));
    EXPECT_FALSE(load_database("f.txt", false));
    EXPECT_EQ(said(), std::vector<std::string>{"DATA FILE f.txt, LINE 5: missing line delimiter"});
    EXPECT_EQ(order(), "a>b c>d e>f g>h");
    EXPECT_EQ(vdb.REPORTS, 4);
}

TEST_F(VantryTest, MissingFileIsQuietFailure) {
    EXPECT_FALSE(load_database("nothing.txt", false));
    EXPECT_TRUE(said().empty());
    EXPECT_EQ(vdb.REPORTS, 0);
}

TEST_F(VantryTest, SaveThenLoadGivesTheSameRecords) {
    put(DB_FILE, db_text({line(1, 2, 3, "Ann Lee", "Bob", "0.1234567", "EURO", "NG", 1, 2, 2005),
                          line(4, 5, 6, "Bob", "Vantry", "40", "Au-gm"), line(7, 8, 9, "c", "d", "1e6", "Au-oz")}));
    ASSERT_TRUE(load_main_database());
    ASSERT_TRUE(save_database(DB_FILE));
    std::string first = get(DB_FILE);
    EXPECT_EQ(first.rfind("Reputation Report Database, V1.0" PLAT_EOL PLAT_EOL "\t#" PLAT_EOL, 0), 0u);
    EXPECT_NE(first.find("\t#" PLAT_EOL PLAT_EOL "{ 1 2 3 1 2 2005\t\"Ann Lee\"\t\"Bob\"\t0.123457\tEURO\tNG }" PLAT_EOL), std::string::npos);
    int reports = vdb.REPORTS, nyms = vdb.NYMS, payments = vdb.payments;
    double tvalue = vdb.TVALUE;
    reload_database();
    EXPECT_EQ(vdb.REPORTS, reports);
    EXPECT_EQ(vdb.NYMS, nyms);
    EXPECT_EQ(vdb.payments, payments);
    EXPECT_DOUBLE_EQ(vdb.TVALUE, tvalue);
    ASSERT_TRUE(save_database(DB_FILE));
    EXPECT_EQ(get(DB_FILE), first);
    /* Every comment line begins with a tab and '#'. */
    size_t at = first.find(PLAT_EOL PLAT_EOL) + 2 * strlen(PLAT_EOL);
    size_t end = first.find(PLAT_EOL PLAT_EOL, at);
    for (size_t p = at; p < end; p = first.find(PLAT_EOL, p) + strlen(PLAT_EOL))
        EXPECT_EQ(first.compare(p, 2, "\t#"), 0) << first.substr(p, 20);
}

TEST_F(VantryTest, SavingAnEmptyListWritesHeaderAndComments) {
    ASSERT_TRUE(save_database(DB_FILE));
    std::string s = get(DB_FILE);
    EXPECT_EQ(s.find('{', s.find("OK|NG }") + 7), std::string::npos);
    EXPECT_EQ(get(STATS_FILE).size(), 0u);
    ASSERT_TRUE(load_database(DB_FILE, false));
    EXPECT_EQ(vdb.REPORTS, 0);
}

TEST_F(VantryTest, SaveToAnUnwritablePlaceSaysSo) {
    EXPECT_FALSE(save_database("no/such/dir/x.txt"));
    EXPECT_EQ(said(), std::vector<std::string>{"Can't open no/such/dir/x.txt for output"});
    EXPECT_FALSE(plat_file_exists(STATS_FILE));
}

/* A save that fails at any step leaves the previous file whole. */
TEST_F(VantryTest, FailedSaveLeavesThePreviousFile) {
    put(DB_FILE, db_text({line(1, 0, 0, "a", "b")}));
    ASSERT_TRUE(load_main_database());
    ASSERT_TRUE(save_database(DB_FILE));
    std::string before = get(DB_FILE);
    for (int i = 0; i < 200; i++) {
        report r;
        new_report(&r);
        snprintf(r.witness, sizeof r.witness, "w%d", i);
        r.value = 1;
        append_report(&r);
    }
    said();
    for (long step = 0; step < 3; step++) {
        plat_fault_after(step);
        EXPECT_FALSE(save_database(DB_FILE));
        EXPECT_EQ(get(DB_FILE), before) << step;
        EXPECT_EQ(said().size(), 1u);
    }
    plat_fault_after(-1);
    ASSERT_TRUE(save_database(DB_FILE));
    EXPECT_NE(get(DB_FILE), before);
    /* No temporary is left behind. */
    std::vector<std::string> names;
    ASSERT_TRUE(plat_list_dir(".", ".~", ".tmp", names));
    EXPECT_TRUE(names.empty());
}

/* A database that stops at a faulty line is kept whole under another
   name before anything can overwrite it, and the operator is told. */
TEST_F(VantryTest, PartialLoadKeepsTheUnreadRecords) {
    std::string text = db_text({line(1, 0, 0, "a", "b"), "{ bad", line(3, 0, 0, "lost", "not")});
    put(DB_FILE, text);
    EXPECT_FALSE(load_main_database());
    auto msgs = said();
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0], "DATA FILE Reputations.txt, LINE 2: missing line delimiter");
    std::vector<std::string> kept;
    ASSERT_TRUE(plat_list_dir(".", "Reputations-unread-", ".txt", kept));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(msgs[1].find(kept[0]), std::string::npos);
    EXPECT_EQ(get(kept[0]), text);
    /* The automatic save may now rewrite the database; the rest is safe. */
    ASSERT_TRUE(save_database(DB_FILE));
    EXPECT_EQ(get(kept[0]), text);
}

TEST_F(VantryTest, ReloadStartsOverButKeepsTheTree) {
    put(DB_FILE, db_text({line(1, 0, 0, "alpha", "beta")}));
    ASSERT_TRUE(load_main_database());
    put(DB_FILE, db_text({line(1, 0, 0, "gamma", "delta")}));
    reload_database();
    EXPECT_EQ(order(), "gamma>delta");
    EXPECT_EQ(vdb.NYMS, 3);
    EXPECT_EQ(nym("alpha"), nullptr);
    EXPECT_STREQ(nymtree_complete("al"), "alpha");
    /* Nyms made again after a Reload take their names' places in the
       tree, and leave it when they go. */
    reload_database();
    ASSERT_NE(nym("gamma"), nullptr);
    EXPECT_STREQ(nym("gamma")->name, "gamma");
    delete_report(vdb.reports->first);
    EXPECT_EQ(nymtree_complete("gam"), nullptr);
    EXPECT_STREQ(nymtree_complete("al"), "alpha");
    EXPECT_TRUE(said().empty());
}

TEST_F(VantryTest, AddAppendsAtTheEndAndDeleteFollows) {
    put("x.txt", db_text({line(1, 0, 0, "a", "b"), line(3, 0, 0, "c", "d")}));
    ASSERT_TRUE(load_database("x.txt", false));
    report r;
    new_report(&r);
    r.time.year = 2005; /* earlier than everything: still appended */
    strcpy(r.witness, "e");
    strcpy(r.subject, "f");
    r.value = 1;
    Llink *k = append_report(&r);
    EXPECT_EQ(order(), "a>b c>d e>f");
    EXPECT_EQ(vdb.THIS, 3);
    /* From now on loads place records by the walk from the end. */
    put("y.txt", db_text({line(2, 0, 0, "g", "h")}));
    ASSERT_TRUE(load_database("y.txt", false));
    EXPECT_EQ(order(), "a>b c>d e>f g>h");
    EXPECT_EQ(delete_report(k), vdb.reports->last);
    EXPECT_EQ(order(), "a>b c>d g>h");
    EXPECT_EQ(nym("e"), nullptr);
}

} // namespace

/* A load into an empty list orders the nym statistics once at its end:
   the same order and index as one by one, names that share their first
   sixteen bytes and bytes above 127 included. */
TEST_F(VantryTest, LoadedNymsAreInByteOrder) {
    const char *names[] = {"nym number 0000102", "nym number 0000101", "Zed", "alpha", "\xC3\x84rger",
                           "nym number 000010", "B", "nym number 0000101x"};
    std::vector<std::string> lines;
    for (int i = 0; i < 8; i++) lines.push_back(line(1, 0, i, names[i], names[(i + 3) % 8]));
    put(DB_FILE, db_text(lines));
    ASSERT_TRUE(load_database(DB_FILE, true));
    std::vector<std::string> got;
    for (Llink *k = vdb.stat_list->first; k; k = k->next) got.push_back(static_cast<nym_stats *>(k->data)->name);
    std::vector<std::string> want(names, names + 8);
    want.push_back("Vantry");
    std::sort(want.begin(), want.end(), [](const std::string &a, const std::string &b) {
        return strcmp(a.c_str(), b.c_str()) < 0;
    });
    EXPECT_EQ(got, want);
    EXPECT_EQ(vdb.nym_order.size(), want.size());
    for (auto &n : want) EXPECT_NE(nym(n.c_str()), nullptr) << n;
    /* Later nyms go straight to their place. */
    report r = make_report("Mid", "nym number 0000100", 1, 5, 1);
    append_report(&r);
    got.clear();
    for (Llink *k = vdb.stat_list->first; k; k = k->next) got.push_back(static_cast<nym_stats *>(k->data)->name);
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end(), [](const std::string &a, const std::string &b) {
        return strcmp(a.c_str(), b.c_str()) < 0;
    }));
    EXPECT_EQ(got.size(), want.size() + 2);
}

/* Loads into a list that already holds nyms: a few new ones go to their
   places one by one, many are ordered together; either way stat_list,
   nym_order and the tree agree, and the nyms already there keep their
   figures. */
TEST_F(VantryTest, MergedNymsJoinTheOrder) {
    std::vector<std::string> lines;
    for (int i = 0; i < 200; i++) {
        std::string w = "old " + std::to_string(i * 7919 % 200);
        lines.push_back(line(1, i / 60, i % 60, w.c_str(), "old subject"));
    }
    put("first.txt", db_text(lines));
    ASSERT_TRUE(load_database("first.txt", true));
    for (int many : {2, 150}) {
        lines.clear();
        for (int i = 0; i < many; i++) {
            std::string w = "new" + std::to_string(many) + " " + std::to_string(i * 31 % many);
            lines.push_back(line(5, 0, i % 60, w.c_str(), "old 3", "2.0", "USD", "OK", 6));
        }
        put("more.txt", db_text(lines));
        ASSERT_TRUE(load_database("more.txt", true));
        std::vector<std::string> got;
        for (Llink *k = vdb.stat_list->first; k; k = k->next) got.push_back(static_cast<nym_stats *>(k->data)->name);
        std::vector<std::string> ordered;
        for (const nym_stats *n : vdb.nym_order) ordered.push_back(n->name);
        EXPECT_EQ(got, ordered) << many;
        EXPECT_TRUE(std::is_sorted(got.begin(), got.end())) << many;
        EXPECT_EQ(static_cast<int>(got.size()), vdb.NYMS);
        std::string last = "new" + std::to_string(many) + " " + std::to_string(many - 1);
        EXPECT_STREQ(nymtree_complete(last.c_str()), last.c_str());
    }
    EXPECT_EQ(vdb.NYMS, 200 + 1 + 1 + 2 + 150);
    EXPECT_EQ(nym("old 3")->RCVOK, 152);
    EXPECT_EQ(nym("old subject")->RCVOK, 200);
}

/* A load that finds no memory for a record stops there and says so, as
   at a faulty line: the database file is kept whole under another name,
   and no record is left out of a load that says it read the file. Each
   list allocation of the load fails in turn (the last line is out of
   order, so the sorted placement is tried too). */
TEST_F(VantryTest, LoadWithoutMemoryKeepsTheFile) {
    std::string text = db_text({line(1, 0, 0, "a", "b"), line(2, 0, 0, "c", "d"), line(3, 0, 0, "a", "Vantry"),
                                line(0, 0, 0, "e", "f")});
    put(DB_FILE, text);
    int refused = 0;
    for (int n = 0; n < 40; n++) {
        vdb_shutdown();
        vdb_init();
        std::vector<std::string> kept;
        ASSERT_TRUE(plat_list_dir(".", "Reputations-unread-", ".txt", kept));
        for (const std::string &k : kept) plat_delete(k.c_str());
        llist_mem_fail_after(n);
        bool ok = load_main_database();
        llist_mem_fail_after(-1);
        auto msgs = said();
        if (ok) {
            EXPECT_EQ(vdb.REPORTS, 4) << n;
            EXPECT_EQ(order(), "e>f a>b c>d a>Vantry") << n;
            EXPECT_TRUE(msgs.empty()) << n;
            continue;
        }
        refused++;
        ASSERT_EQ(msgs.size(), 2u) << n;
        EXPECT_EQ(msgs[0], "Out of memory: the rest of the file was not read") << n;
        kept.clear();
        ASSERT_TRUE(plat_list_dir(".", "Reputations-unread-", ".txt", kept));
        ASSERT_EQ(kept.size(), 1u) << n;
        EXPECT_EQ(get(kept[0]), text) << n;
    }
    EXPECT_GE(refused, 8); /* every link of a record or a nym the load made */
}
