/*
 * rep_data's records: what vantry writes reads back whole; the bytes are
 * little-endian on any host; a file is searched by whole records only,
 * never past its end, with a cut last record and a name without its zero
 * byte passed over; a file is read from its start only as far as the
 * record asked for.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/platform.h"
#include "common/repdata.h"
#include "tests/support/fixture.h"

namespace {

repdata_rec rec(const std::string &name, int32_t a, int32_t b, int32_t c, int32_t d, double gv, double bv,
                int32_t refs = 0, double bal = 0) {
    repdata_rec r = {{}, a, b, c, d, gv, bv, refs, bal};
    memcpy(r.name, name.data(), std::min(name.size(), sizeof r.name - 1));
    return r;
}

std::string bytes_of(const repdata_rec &r) {
    unsigned char out[REPDATA_RECORD];
    repdata_encode(r, out);
    return std::string(reinterpret_cast<char *>(out), sizeof out);
}

/* The file's bytes in a heap block of exactly their size, so that the
   address sanitizer sees any read past the end. */
struct exact {
    std::unique_ptr<unsigned char[]> p;
    size_t n;
    explicit exact(const std::string &b) : p(new unsigned char[b.size() ? b.size() : 1]), n(b.size()) {
        memcpy(p.get(), b.data(), b.size());
    }
};

bool find(const std::string &file, const char *name, repdata_rec *out) {
    exact e(file);
    return repdata_find(e.p.get(), e.n, name, out);
}

void expect_same(const repdata_rec &a, const repdata_rec &b, const std::string &why) {
    EXPECT_STREQ(a.name, b.name) << why;
    EXPECT_EQ(a.good_rcvd, b.good_rcvd) << why;
    EXPECT_EQ(a.bad_rcvd, b.bad_rcvd) << why;
    EXPECT_EQ(a.good_sent, b.good_sent) << why;
    EXPECT_EQ(a.bad_sent, b.bad_sent) << why;
    EXPECT_EQ(a.good_val, b.good_val) << why;
    EXPECT_EQ(a.bad_val, b.bad_val) << why;
    EXPECT_EQ(a.refcount, b.refcount) << why;
    EXPECT_EQ(a.balance, b.balance) << why;
}

TEST(RepData, RecordsReadBackWhole) {
    const repdata_rec rows[] = {
        rec("Ann", 1, 2, 3, 4, 5.5, 6.25, 7, -0.125),
        rec("", 0, 0, 0, 0, 0, 0),
        rec("B", INT32_MIN, INT32_MAX, -1, 0, -1e300, 1e-300, INT32_MAX, 62.45),
        rec(std::string(63, 'x'), 9, 9, 9, 9, 9, 9),
    };
    for (const repdata_rec &r : rows) {
        std::string b = bytes_of(r);
        repdata_rec back;
        ASSERT_TRUE(repdata_decode(reinterpret_cast<const unsigned char *>(b.data()), &back)) << r.name;
        expect_same(back, r, r.name);
    }
    /* A longer name is cut to 63 characters and still ends. */
    repdata_rec longer = rec("", 1, 0, 0, 0, 0, 0);
    memset(longer.name, 'y', sizeof longer.name); /* no zero byte at all */
    std::string b = bytes_of(longer);
    EXPECT_EQ(std::string(b.c_str()), std::string(63, 'y'));
    repdata_rec back;
    ASSERT_TRUE(find(b, std::string(63, 'y').c_str(), &back));
    EXPECT_EQ(back.good_rcvd, 1);
}

/* Every figure at its place, lowest byte first, reserved bytes zero:
   what the node read in host order before, pinned for every host. */
TEST(RepData, TheBytesAreLittleEndian) {
    std::string b = bytes_of(rec("Bob", 0x01020304, -2, 3, 4, 1.0, -2.0, 0x0A0B0C0D, 0.5));
    ASSERT_EQ(b.size(), 128u);
    auto at = [&](size_t i) { return static_cast<unsigned char>(b[i]); };
    EXPECT_EQ(b.substr(0, 4), std::string("Bob\0", 4));
    EXPECT_EQ(b.substr(4, 60), std::string(60, '\0'));
    EXPECT_EQ(at(64), 0x04);
    EXPECT_EQ(at(67), 0x01);
    EXPECT_EQ(b.substr(68, 4), "\xfe\xff\xff\xff");
    EXPECT_EQ(at(72), 3);
    EXPECT_EQ(at(76), 4);
    EXPECT_EQ(b.substr(80, 8), std::string("\0\0\0\0\0\0\xf0\x3f", 8));  /* 1.0 */
    EXPECT_EQ(b.substr(88, 8), std::string("\0\0\0\0\0\0\0\xc0", 8));    /* -2.0 */
    EXPECT_EQ(b.substr(96, 16), std::string(16, '\0'));
    EXPECT_EQ(b.substr(112, 4), "\x0d\x0c\x0b\x0a");
    EXPECT_EQ(b.substr(116, 4), std::string(4, '\0'));
    EXPECT_EQ(b.substr(120, 8), std::string("\0\0\0\0\0\0\xe0\x3f", 8)); /* 0.5 */

    /* A record written highest byte first (by a writer in host order on
       such a host) reads as those bytes say in this file's order. */
    std::string be = b;
    memcpy(&be[64], "\0\0\0\x07", 4);
    memcpy(&be[80], "\x3f\xf0\0\0\0\0\0\0", 8);
    repdata_rec r;
    ASSERT_TRUE(find(be, "Bob", &r));
    EXPECT_EQ(r.good_rcvd, 0x07000000);
    EXPECT_NE(r.good_val, 1.0);
}

/* Three records and a cut fourth: each found, the cut one and a name that
   fills its field without ending are not, and no length of the file makes
   the search read past its end. */
TEST(RepData, WholeRecordsOnly) {
    std::string file = bytes_of(rec("Ann", 1, 0, 0, 0, 0, 0)) + bytes_of(rec("Bob", 2, 0, 0, 0, 0, 0));
    std::string unended = bytes_of(rec("", 3, 0, 0, 0, 0, 0));
    memset(&unended[0], 'Z', 64);
    file += unended + bytes_of(rec("Cut", 4, 0, 0, 0, 0, 0)).substr(0, 100);
    ASSERT_EQ(file.size(), 3u * 128 + 100);

    repdata_rec r;
    ASSERT_TRUE(find(file, "Bob", &r));
    EXPECT_EQ(r.good_rcvd, 2);
    EXPECT_FALSE(find(file, "Cut", &r)) << "a cut record is not there";
    EXPECT_FALSE(find(file, std::string(64, 'Z').c_str(), &r));
    EXPECT_FALSE(find(file, std::string(63, 'Z').c_str(), &r));
    EXPECT_FALSE(find(file, "", &r));
    EXPECT_FALSE(find("", "Ann", &r));

    for (size_t n = 0; n <= file.size(); n++) {
        std::string part = file.substr(0, n);
        EXPECT_EQ(find(part, "Ann", &r), n >= 128) << n;
        EXPECT_EQ(find(part, "Bob", &r), n >= 256) << n;
        EXPECT_FALSE(find(part, "Cut", &r)) << n;
    }
}

/* The file read piece by piece: 1,200 records cross the reader's pieces
   of 512, so the first and last of a piece and of the file are all found,
   and an early record is found without reading the file to its end. */
class RepDataFile : public ::testing::Test {
protected:
    std::filesystem::path dir;
    std::string path;
    std::string file;
    static const int NYMS = 1200;
    void SetUp() override {
        dir = fresh_test_dir("repdata");
        path = (dir / "rep_data").string();
        for (int i = 0; i < NYMS; i++) file += bytes_of(rec("nym" + std::to_string(i), i, i + 1, 0, 0, i * 0.5, 0));
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    void write(const std::string &bytes) { ASSERT_TRUE(plat_write_file(path.c_str(), bytes.data(), bytes.size())); }
};

TEST_F(RepDataFile, FindsFirstMiddleLastAndMissing) {
    write(file);
    const uint64_t whole = file.size(), piece = 512 * REPDATA_RECORD;
    struct {
        int nym;
        uint64_t most_read; /* the bytes read: never past the piece that holds it */
    } rows[] = {{0, piece}, {511, piece}, {512, 2 * piece}, {600, 2 * piece}, {1023, 2 * piece}, {1024, whole},
                {NYMS - 1, whole}};
    for (auto &r : rows) {
        repdata_rec got;
        uint64_t read = 0;
        std::string name = "nym" + std::to_string(r.nym);
        ASSERT_EQ(repdata_lookup(path.c_str(), name.c_str(), &got, &read), REPDATA_FOUND) << name;
        expect_same(got, rec(name, r.nym, r.nym + 1, 0, 0, r.nym * 0.5, 0), name);
        EXPECT_EQ(read, r.most_read) << name;
    }
    repdata_rec got;
    uint64_t read = 0;
    EXPECT_EQ(repdata_lookup(path.c_str(), "nym1200", &got, &read), REPDATA_NOT_FOUND);
    EXPECT_EQ(read, whole);
    EXPECT_EQ(repdata_lookup(path.c_str(), "", &got), REPDATA_NOT_FOUND);
}

/* A cut last record is not there, whatever piece it falls in; a file
   shorter than one record holds nobody; no file, or a directory, cannot
   be read. */
TEST_F(RepDataFile, CutShortAndUnreadable) {
    repdata_rec got;
    for (size_t whole : {size_t(3), size_t(512), size_t(1200)}) {
        std::string bytes = file.substr(0, whole * REPDATA_RECORD - 1);
        write(bytes);
        std::string last = "nym" + std::to_string(whole - 1), before = "nym" + std::to_string(whole - 2);
        EXPECT_EQ(repdata_lookup(path.c_str(), last.c_str(), &got), REPDATA_NOT_FOUND) << whole;
        EXPECT_EQ(repdata_lookup(path.c_str(), before.c_str(), &got), REPDATA_FOUND) << whole;
    }
    for (size_t n : {size_t(0), size_t(1), REPDATA_RECORD - 1}) {
        write(file.substr(0, n));
        EXPECT_EQ(repdata_lookup(path.c_str(), "nym0", &got), REPDATA_NOT_FOUND) << n;
    }
    std::filesystem::remove(path);
    EXPECT_EQ(repdata_lookup(path.c_str(), "nym0", &got), REPDATA_CANT_READ);
    EXPECT_EQ(repdata_lookup(dir.string().c_str(), "nym0", &got), REPDATA_CANT_READ);
}

} // namespace
