/*
 * The published page in a real browser: headless Chromium loads the
 * Reputations.html that publish_html made from the shipped pieces, runs
 * its script for a few seconds of virtual time, and the resulting page
 * must hold every nym's row and have scrolled.
 */
#include <cstdio>
#include <regex>

#include "vfix.h"

namespace {

std::string browser_dom(const std::filesystem::path &page, const std::filesystem::path &profile) {
    std::string cmd = "chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run "
                      "--disable-background-networking --disable-component-update --disable-sync "
                      "--user-data-dir='" + profile.string() + "' --virtual-time-budget=3000 --dump-dom 'file://" +
                      page.string() + "' 2>/dev/null";
    std::string out;
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

TEST_F(VantryTest, PageShowsEveryNymAndScrolls) {
    for (const char *n : {"rep_prefix.html", "rep_infix1.html", "rep_infix2.html", "rep_infix3.html",
                          "rep_postfix.html"})
        std::filesystem::copy_file(std::filesystem::path(TESK_SOURCE_DIR) / "vantry/web" / n, n);
    for (int i = 0; i < 30; i++) {
        char w[32], s[32];
        snprintf(w, sizeof w, "Nym %02d", i);
        snprintf(s, sizeof s, "Nym %02d", (i + 1) % 30);
        report r = make_report(w, s, i + 1, 3);
        append_report(&r);
    }
    ASSERT_TRUE(publish_html(PAGE_FILE));
    std::string dom = browser_dom(dir / PAGE_FILE, dir / "profile");
    ASSERT_FALSE(dom.empty()) << "chromium did not run";
    for (int i = 0; i < 30; i++) {
        char cell[64];
        snprintf(cell, sizeof cell, "> Nym %02d </td>", i);
        size_t count = 0;
        for (size_t p = dom.find(cell); p != std::string::npos; p = dom.find(cell, p + 1)) count++;
        EXPECT_EQ(count, 4u) << cell;
    }
    std::smatch m;
    ASSERT_TRUE(std::regex_search(dom, m, std::regex("data-scrolled=\"([0-9]+)\"")));
    EXPECT_GT(std::stoi(m[1]), 0);
    EXPECT_NE(dom.find("Transaction Statistics"), std::string::npos);
}

} // namespace
