/*
 * Publishing the statistics: rep_data, the binary file the node reads to
 * answer reputation questions, and Reputations.html, the page for a
 * scrolling display, assembled from the operator's five template pieces.
 * Both replace the previous file only when complete.
 */
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/platform.h"
#include "common/repdata.h"
#include "vantry/vantry_ui.h"
#include "vdb.h"

// Both outputs start from vdb.stat_list and walk it link by link, so they show the nyms in name
// order once order_stats has run after a load. write_rep_data encodes each record into fixed-size
// bytes and hands the whole buffer over in one write. publish_html opens an atomic output, lets
// assemble_page alternate template pieces with generated text in a page_out, then commits or
// aborts. The counters and records are only read here.
static_assert(REP_NAME_SIZE <= REPDATA_NAME, "a nym's name fits rep_data's name field");

// The record starts zeroed and at most REP_NAME_SIZE - 1 name bytes are copied, so the name field
// keeps a terminating zero even if both sizes are equal. payrefs is not written: a nym that only
// made payments goes out with refcount 0.
void encode_stats(const nym_stats *n, unsigned char out[REPDATA_RECORD]) {
    repdata_rec r = {};
    memcpy(r.name, n->name, strnlen(n->name, REP_NAME_SIZE - 1));
    r.good_rcvd = n->RCVOK;
    r.bad_rcvd = n->RCVNG;
    r.good_sent = n->SNDOK;
    r.bad_sent = n->SNDNG;
    r.good_val = n->VALOK;
    r.bad_val = n->VALNG;
    r.refcount = n->refcount;
    r.balance = n->Bal;
    repdata_encode(r, out);
}

bool write_rep_data() {
    std::string bytes;
    bytes.reserve(static_cast<size_t>(vdb.NYMS) * REPDATA_RECORD);
    unsigned char rec[REPDATA_RECORD];
    for (Llink *k = vdb.stat_list->first; k; k = k->next) {
        encode_stats(static_cast<nym_stats *>(k->data), rec);
        bytes.append(reinterpret_cast<char *>(rec), sizeof rec);
    }
    const plat_piece all = {bytes.data(), bytes.size(), "Can't open %s for output"};
    return plat_write_said(STATS_FILE, &all, 1, "Can't open %s for output", "Can't open %s for output", vantry_msg);
}

/* A value cut to an integer towards zero, kept within int. */
static int cut_int(double v) {
    // Only NaN differs from itself. It and values beyond int must be caught before the cast, which
    // is undefined for them: 3e9 gives INT_MAX, -2.7 gives -2.
    if (!(v == v)) return 0;
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);
}

static void put_int(std::string &out, long long v) {
    // The longest 64-bit value takes 19 digits and a sign, so to_chars cannot run out of room and
    // its error code needs no look.
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, static_cast<size_t>(res.ptr - buf));
}

/* Names come from other participants: nothing in them may become markup. */
static void put_html_text(std::string &out, const char *s) {
    // The run before the first special character is copied at once; for a name without any, the
    // loop below starts at the terminator and does nothing.
    size_t plain = strcspn(s, "<>&\"'");
    out.append(s, plain);
    for (s += plain; *s; s++) {
        switch (*s) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += *s;
        }
    }
}

static void put_cell(std::string &out, const char *width, long long v) {
    out += "<td width=";
    out += width;
    out += "% align=\"right\">";
    put_int(out, v);
    out += "</td>";
}

static void put_rows(std::string &out) {
    for (Llink *k = vdb.stat_list->first; k; k = k->next) {
        const nym_stats *n = static_cast<const nym_stats *>(k->data);
        out += "<tr><td width=45% align=\"left\"> ";
        put_html_text(out, n->name);
        out += " </td>";
        put_cell(out, "8", n->RCVOK);
        put_cell(out, "8", n->RCVNG);
        put_cell(out, "10", cut_int(n->VALOK));
        put_cell(out, "10", cut_int(n->VALNG));
        put_cell(out, "8", n->SNDOK);
        put_cell(out, "8", n->SNDNG);
        out += "</tr>";
    }
}

/* One piece of the page being assembled; flushes in large chunks. */
struct page_out {
    plat_afile *f;
    std::string buf;
    bool ok;

    void flush_if_big() {
        if (ok && buf.size() >= (1 << 16)) flush();
    }
    // A failed write sticks in ok: later calls write nothing more but still empty the buffer. The
    // file itself is closed by publish_html, not here.
    void flush() {
        if (ok) ok = plat_atomic_write(f, buf.data(), buf.size());
        buf.clear();
    }
};

// False means only that the piece could not be read, which is reported here; a failed write shows
// up in p.ok instead.
static bool copy_piece(page_out &p, const char *piece, const char *failure) {
    std::string bytes;
    if (!plat_read_file(piece, bytes)) {
        vantry_msg(failure);
        return false;
    }
    p.buf += bytes;
    p.flush_if_big();
    return true;
}

static bool assemble_page(page_out &p) {
    char line[256];
    if (!copy_piece(p, "rep_prefix.html", "can't open prefix html")) return false;
    p.buf += "\n\n//\n// Runtime Parameters to the scrolling Javascript.\n//\n";
    snprintf(line, sizeof line, "var swidth =\t%d\t// Scroll window width.\n", 800);
    p.buf += line;
    snprintf(line, sizeof line, "var sheight =\t%d\t// Scroll window height.\n", 475);
    p.buf += line;
    snprintf(line, sizeof line, "var sspeed =\t%d\t// Scrolling speed.\n", 3);
    p.buf += line;
    snprintf(line, sizeof line, "var swidth =\t%d\t// Scroll window width.\n", 800);
    p.buf += line;
    // The height grows with the number of nyms: 10 nyms give 10 * 108 + 324 = 1404.
    snprintf(line, sizeof line, "var dheight =\t%d\t// Scroll content height.\n", vdb.NYMS * 108 + 324);
    p.buf += line;

    if (!copy_piece(p, "rep_infix1.html", "can't open infix1 html")) return false;
    /* The rows go out four times over; they are made once. */
    std::string rows;
    put_rows(rows);
    for (int i = 0; i < 4; i++) {
        p.buf += rows;
        p.flush_if_big();
    }

    if (!copy_piece(p, "rep_infix2.html", "can't open infix2 html")) return false;
    plat_time t;
    plat_now_local(&t);
    char when[64];
    // %.2d sets a minimum of two digits: 7 prints as 07, and a longer number is not cut.
    snprintf(when, sizeof when, "%.2d:%.2d   -   %.2d/%.2d/%.2d", t.hour, t.minute, t.day, t.month, t.year);
    snprintf(line, sizeof line,
             "<p align=center> <font size=5 color=\"black\"> <b>Transaction Statistics %s </b></font></p>\n", when);
    p.buf += line;

    if (!copy_piece(p, "rep_infix3.html", "can't open infix3 html")) return false;
    /* With no reports there is no average: it shows 0. */
    int average = vdb.REPORTS > 0 ? cut_int(vdb.TVALUE / vdb.REPORTS) : 0;
    // REPORTS includes payments, while GOOD, BAD and TVALUE do not, so it can exceed GOOD + BAD,
    // and payments lower the average. The average is cut after dividing: 10.9 over 4 reports shows
    // 2.
    const long long cells[6] = {vdb.NYMS, vdb.REPORTS, vdb.GOOD, vdb.BAD, cut_int(vdb.TVALUE), average};
    for (long long c : cells) {
        snprintf(line, sizeof line, "\t\t\t<td width=16%% align=\"center\"><b> %lld </b></td>\n", c);
        p.buf += line;
    }
    return copy_piece(p, "rep_postfix.html", "can't open postfix html");
}

bool publish_html(const char *path) {
    page_out p{plat_atomic_open(path), std::string(), true};
    if (!p.f) {
        vantry_msg("can't open output html");
        return false;
    }
    p.buf.reserve(1 << 17);
    // No message here: copy_piece has already named the piece that failed.
    if (!assemble_page(p)) {
        plat_atomic_abort(p.f);
        return false;
    }
    // The last flush must come before ok is read, since it can fail too and a short page would
    // then be committed.
    p.flush();
    bool ok = p.ok;
    if (ok) ok = plat_atomic_commit(p.f);
    else plat_atomic_abort(p.f);
    if (!ok) vantry_msg("can't write output html");
    return ok;
}
