/*
 * Publishing: rep_data byte by byte, the page from its five pieces
 * (parameters, rows, totals, escaping, missing pieces).
 */
#include <cstring>

#include "vfix.h"

namespace {

// Adds a few reports, has the statistics file and the page written, and checks both against values
// worked out by hand. The binary file is decoded at fixed offsets by le32 and led, which put
// little-endian numbers together byte by byte and so don't lean on the machine's own order. The
// page is compared as text, mostly with short markers for its five pieces, which have to be in
// place before publish_html is called. said() gives the messages shown since it was last asked.
int32_t le32(const std::string &b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return static_cast<int32_t>(v);
}

double led(const std::string &b, size_t at) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; i--) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    // The bits are copied, not cast: a cast would turn the integer's value into a double instead
    // of reading its bytes as one.
    double d;
    memcpy(&d, &v, sizeof d);
    return d;
}

// cur is an index into currency_table; the tests here use 3 for Au-gm, 4 for Au-oz and 5 for USD.
void add(const char *w, const char *s, double v, int cur, int ok) {
    report r = make_report(w, s, v, cur, ok);
    append_report(&r);
}

TEST_F(VantryTest, RepDataLayout) {
    add("Alice", "Bob", 100, 5, 1);   /* 0.25 g */
    add("Bob", "Alice", 3, 3, 0);     /* 3 g NG */
    add("Alice", "Bob", 2, 4, 1);     /* 62.2 g */
    ASSERT_TRUE(write_rep_data());
    std::string b = get(STATS_FILE);
    ASSERT_EQ(b.size(), 3u * 128); /* Alice, Bob, Vantry in name order */
    EXPECT_EQ(std::string(b.c_str()), "Alice");
    EXPECT_EQ(std::string(b.c_str() + 128), "Bob");
    EXPECT_EQ(std::string(b.c_str() + 256), "Vantry");
    size_t bob = 128;
    EXPECT_EQ(le32(b, bob + 64), 2);  /* RCVOK */
    EXPECT_EQ(le32(b, bob + 68), 0);  /* RCVNG */
    EXPECT_EQ(le32(b, bob + 72), 0);  /* SNDOK */
    EXPECT_EQ(le32(b, bob + 76), 1);  /* SNDNG */
    // Bob is the subject of two OK reports: 100 USD at 0.0025 is 0.25, 2 Au-oz at 31.1 is 62.2,
    // together 62.45 grams.
    EXPECT_DOUBLE_EQ(led(b, bob + 80), 62.45);
    EXPECT_DOUBLE_EQ(led(b, bob + 88), 0.0);
    EXPECT_EQ(led(b, bob + 96), 0.0);
    EXPECT_EQ(led(b, bob + 104), 0.0);
    // Two reports name Bob as subject and one as witness.
    EXPECT_EQ(le32(b, bob + 112), 3); /* refcount */
    // Bob is the witness of one report; Alice, the witness of two, has twice this figure below.
    EXPECT_DOUBLE_EQ(led(b, bob + 120), 0.025);
    EXPECT_DOUBLE_EQ(led(b, 0 + 88), 3.0);  /* Alice VALNG */
    EXPECT_DOUBLE_EQ(led(b, 0 + 120), 0.05); /* Alice Bal */
    // "Alice" fills bytes 0 to 4; the rest of the 64-byte name field must be zero, so stray memory
    // in the file would show.
    for (size_t i = 5; i < 64; i++) EXPECT_EQ(b[i], '\0');
}

// Short markers make it visible where each piece ends and the generated text begins, which real
// markup would hide.
void pieces() {
    VantryTest::put("rep_prefix.html", "P|");
    VantryTest::put("rep_infix1.html", "|I1|");
    VantryTest::put("rep_infix2.html", "|I2|");
    VantryTest::put("rep_infix3.html", "|I3|");
    VantryTest::put("rep_postfix.html", "|PF");
}

size_t count_of(const std::string &hay, const std::string &needle) {
    size_t n = 0;
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) n++;
    return n;
}

TEST_F(VantryTest, PageFromPieces) {
    pieces();
    add("A", "B", 12.9, 3, 1);
    add("B", "<i>x&\"", 0.5, 3, 0);
    // A, B, the third name in its cleaned form, and Vantry, which no report names.
    ASSERT_EQ(vdb.NYMS, 4);
    ASSERT_TRUE(publish_html(PAGE_FILE));
    std::string page = get(PAGE_FILE);
    // rfind from position 0 can match only at the start, so this tests the page's opening. The
    // height grows by 108 for each nym: 756 for four here, 648 for three in the last test.
    EXPECT_EQ(page.rfind("P|\n\n//\n// Runtime Parameters to the scrolling Javascript.\n//\n"
                         "var swidth =\t800\t// Scroll window width.\n"
                         "var sheight =\t475\t// Scroll window height.\n"
                         "var sspeed =\t3\t// Scrolling speed.\n"
                         "var swidth =\t800\t// Scroll window width.\n"
                         "var dheight =\t756\t// Scroll content height.\n|I1|<tr>", 0), 0u);
    // Each of the four nyms has four rows, 4 * 4 = 16.
    EXPECT_EQ(count_of(page, "<tr>"), 16u);
    // B received 12.9 grams, shown as 12: the figure is cut, not rounded.
    EXPECT_NE(page.find("<tr><td width=45% align=\"left\"> B </td><td width=8% align=\"right\">1</td>"
                        "<td width=8% align=\"right\">0</td><td width=10% align=\"right\">12</td>"
                        "<td width=10% align=\"right\">0</td><td width=8% align=\"right\">0</td>"
                        "<td width=8% align=\"right\">1</td></tr>"), std::string::npos);
    /* A name cannot become markup: cleaning took the quote, escaping the rest. */
    EXPECT_NE(page.find("> &lt;i&gt;x&amp; </td>"), std::string::npos);
    EXPECT_EQ(page.find("<i>"), std::string::npos);
    size_t i2 = page.find("|I2|");
    ASSERT_NE(i2, std::string::npos);
    const std::string heading = "<p align=center> <font size=5 color=\"black\"> <b>Transaction Statistics ";
    EXPECT_EQ(page.compare(i2 + 4, heading.size(), heading), 0);
    // Four nyms, two reports, one OK, one NG. The sum 12.9 + 0.5 = 13.4 shows as 13, and the
    // average 6.7 as 6, so the average is taken from the uncut sum.
    EXPECT_NE(page.find("|I3|\t\t\t<td width=16% align=\"center\"><b> 4 </b></td>\n"
                        "\t\t\t<td width=16% align=\"center\"><b> 2 </b></td>\n"
                        "\t\t\t<td width=16% align=\"center\"><b> 1 </b></td>\n"
                        "\t\t\t<td width=16% align=\"center\"><b> 1 </b></td>\n"
                        "\t\t\t<td width=16% align=\"center\"><b> 13 </b></td>\n"
                        "\t\t\t<td width=16% align=\"center\"><b> 6 </b></td>\n|PF"), std::string::npos);
    EXPECT_EQ(page.substr(page.size() - 3), "|PF");
    EXPECT_TRUE(said().empty());
}

TEST_F(VantryTest, PageTimeLineAndEmptyAverage) {
    pieces();
    ASSERT_TRUE(publish_html(PAGE_FILE));
    std::string page = get(PAGE_FILE);
    plat_time t;
    plat_now_local(&t);
    char year[8];
    snprintf(year, sizeof year, "/%04u ", t.year);
    size_t at = page.find("Transaction Statistics ");
    ASSERT_NE(at, std::string::npos);
    // The searched heading is 23 characters long, so the time starts right after it: "hh:mm" takes
    // 0 to 4 and the separator 5 to 11.
    std::string when = page.substr(at + 23, 21);
    EXPECT_EQ(when.substr(5, 7), "   -   ") << when;
    EXPECT_EQ(when[2], ':');
    EXPECT_NE(page.find(year), std::string::npos);
    /* No reports: the average cell shows 0. */
    EXPECT_EQ(count_of(page, "<b> 0 </b>"), 6u);
}

TEST_F(VantryTest, MissingPiecesKeepThePreviousPage) {
    const char *names[] = {"rep_prefix.html", "rep_infix1.html", "rep_infix2.html", "rep_infix3.html",
                           "rep_postfix.html"};
    const char *msgs[] = {"can't open prefix html", "can't open infix1 html", "can't open infix2 html",
                          "can't open infix3 html", "can't open postfix html"};
    for (int i = 0; i < 5; i++) {
        // Each round writes all five pieces anew, so that only piece i is missing and msgs[i] is
        // the one message expected.
        pieces();
        put(PAGE_FILE, "old page");
        std::filesystem::remove(names[i]);
        EXPECT_FALSE(publish_html(PAGE_FILE));
        EXPECT_EQ(said(), std::vector<std::string>{msgs[i]});
        // The old text must survive, so the output may not be opened for writing until all pieces
        // have been read.
        EXPECT_EQ(get(PAGE_FILE), "old page");
    }
    pieces();
    // With every piece present, the missing directory is the only thing left to fail.
    EXPECT_FALSE(publish_html("no/dir/page.html"));
    EXPECT_EQ(said(), std::vector<std::string>{"can't open output html"});
}

TEST_F(VantryTest, ShippedPiecesMakeAPage) {
    for (const char *n : {"rep_prefix.html", "rep_infix1.html", "rep_infix2.html", "rep_infix3.html",
                          "rep_postfix.html"})
        std::filesystem::copy_file(std::filesystem::path(TESK_SOURCE_DIR) / "vantry/web" / n, n);
    add("Carol", "Dave", 10, 3, 1);
    ASSERT_TRUE(publish_html(PAGE_FILE));
    std::string page = get(PAGE_FILE);
    // Three nyms: Carol, Dave and Vantry.
    EXPECT_NE(page.find("var dheight =\t648\t"), std::string::npos);
    EXPECT_EQ(count_of(page, "> Carol </td>"), 4u);
    EXPECT_NE(page.find("</html>"), std::string::npos);
}

} // namespace
