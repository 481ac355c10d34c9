/*
 * What the node's dialogs show and check, without windows: list lines,
 * the verify status, the total, the mint parameters (and that a minted
 * amount verifies), the reputation-server settings' checks, the version
 * resource and the help text.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "node/desktop/dialogs.h"
#include "tests/economy/efix.h"

namespace {

coin_rec coin(const char *denom, const char *issuer, int serial, double amount) {
    coin_rec c = {};
    snprintf(c.denom, NAME_LEN, "%s", denom);
    snprintf(c.issuer, NAME_LEN, "%s", issuer);
    c.serial = serial;
    c.amount = amount;
    return c;
}

TEST(DialogText, ListLines) {
    coin_rec c = coin("Goldbarren", "J. Doe", 42, 1.5);
    denom_rec d = {};
    snprintf(d.name, NAME_LEN, "Gold");
    snprintf(d.issuer, NAME_LEN, "J. Doe");
    char b[512];
    dlg_coin_line(&c, b, sizeof b);
    EXPECT_STREQ(b, "Goldbarren\t1.500");
    dlg_verify_line("SPENT", &c, b, sizeof b);
    EXPECT_STREQ(b, "SPENT\tGoldbarr\t\t1.500\t000042\tJ. Doe");
    dlg_show_line(&c, b, sizeof b);
    EXPECT_STREQ(b, "Goldbarr\t\t1.500\t000042\tJ. Doe");
    c.serial = 1234567;
    dlg_show_line(&c, b, sizeof b);
    EXPECT_STREQ(b, "Goldbarr\t\t1.500\t1234567\tJ. Doe");
    dlg_denom_line(&d, b, sizeof b);
    EXPECT_STREQ(b, "Gold\t(J. Doe)");
    dlg_denom_entry(&d, b, sizeof b);
    EXPECT_STREQ(b, " Gold    (J. Doe)");
    denom_rec raw = d; /* a combo box would draw these as boxes */
    snprintf(raw.name, NAME_LEN, "Sil\tver\x01");
    snprintf(raw.issuer, NAME_LEN, "Ann\r\n");
    dlg_denom_entry(&raw, b, sizeof b);
    EXPECT_STREQ(b, " Sil ver     (Ann  )");
    /* Both headers begin with a blank, which sorts before every line. */
    EXPECT_STREQ(DLG_VERIFY_HEADER, " \tDENOMINATION\tVALUE\tSERIAL\tISSUER");
    EXPECT_STREQ(DLG_SHOW_HEADER, " DENOMINATION\tVALUE\tSERIAL\tISSUER");
}

TEST(DialogText, VerifyStatusOfEachWord) {
    const char *rows[][2] = {{"", "OK"},          {"tampered", "FAKE"}, {"spent", "SPENT"},
                             {"Spent", "???"},    {"unknown_serial", "???"}, {"timeout", "???"},
                             {"no_resource", "???"}};
    for (auto &r : rows) EXPECT_STREQ(dlg_verify_status(r[0]), r[1]) << r[0];
    EXPECT_STREQ(dlg_verify_status(nullptr), "OK");
}

TEST(DialogText, TotalOnlyForOneDenomination) {
    coin_rec a = coin("Gold", "J. Doe", 1, 1.25), b = coin("Gold", "J. Doe", 2, 2.5);
    coin_rec other_issuer = coin("Gold", "Mallory", 3, 1.0), other_name = coin("Silver", "J. Doe", 4, 1.0);
    char t[64];
    Llist *l = llist_create();
    dlg_total_text(l, t, sizeof t);
    EXPECT_STREQ(t, "TOTAL: 0.000");
    dlg_total_text(nullptr, t, sizeof t);
    EXPECT_STREQ(t, "TOTAL: 0.000");
    list_put(l, &a);
    list_put(l, &b);
    dlg_total_text(l, t, sizeof t);
    EXPECT_STREQ(t, "TOTAL: 3.750");
    /* None of these denominations is known to the node: still no sum of
       two different ones. */
    for (coin_rec *odd : {&other_issuer, &other_name}) {
        list_put(l, odd);
        dlg_total_text(l, t, sizeof t);
        EXPECT_STREQ(t, "") << odd->denom << " " << odd->issuer;
        list_take(l, odd);
    }
    llist_free(l);
}

/* Mint parameters over a list of two denominations. */
class MintParams : public Economy {
protected:
    denom_rec *gold = nullptr, *silver = nullptr;
    void SetUp() override {
        Economy::SetUp();
        nym("J. Doe");
        gold = get_denom("J. Doe", "Gold", 1.0);
        silver = get_denom("Mallory", "Silver", 1.0);
        ASSERT_TRUE(gold && silver);
    }
};

/* Design's rate: only a finite number above 0 is taken (as its leading
   number, like every number typed into a dialog). */
TEST(DialogText, DesignRefusesARateThatIsNotAPositiveNumber) {
    const struct {
        const char *text;
        bool taken;
        double rate;
    } rows[] = {
        {"-1", false, 0},   {"nan", false, 0}, {"inf", false, 0},      {"-inf", false, 0},
        {"0", false, 0},    {"-0", false, 0},  {"1e999", false, 0},   {"abc", false, 0},
        {"", false, 0},     {"2.5", true, 2.5}, {" 1e-3x", true, 0.001}, {"31.1", true, 31.1},
    };
    for (auto &r : rows) {
        double rate = -7;
        const char *refused = dlg_rate_read(r.text, &rate);
        EXPECT_EQ(refused == nullptr, r.taken) << r.text;
        EXPECT_EQ(rate, r.taken ? r.rate : -7) << r.text; /* a refused text sets nothing */
        EXPECT_STREQ(refused, r.taken ? nullptr : DLG_BAD_RATE) << r.text;
    }
}

TEST_F(MintParams, RefusedTexts) {
    struct {
        int index;
        const char *value;
    } rows[] = {{-1, "1.00"}, {2, "1.00"}, {0, "0"}, {0, "abc"}, {0, "-1"}, {0, ""},
                {0, "inf"},   {0, "nan"},  {0, "1e-7"} /* nothing left with six decimals */};
    for (auto &r : rows) {
        mint_params p = {};
        EXPECT_FALSE(mint_params_read(denom_list, r.index, r.value, "1", &p)) << r.index << " " << r.value;
    }
    mint_params p = {};
    Llist *none = llist_create();
    EXPECT_FALSE(mint_params_read(none, 0, "1.00", "1", &p));
    EXPECT_FALSE(mint_params_read(nullptr, 0, "1.00", "1", &p));
    llist_free(none);
}

TEST_F(MintParams, DenominationValueAndRepeat) {
    struct {
        int index;
        const char *value, *repeat;
        const char *name;
        double amount;
        int count;
    } rows[] = {
        {0, "1.00", "1", "Gold", 1.0, 1},
        {1, " 2.5", "3", "Silver", 2.5, 3},
        {0, "7", "abc", "Gold", 7.0, 0},
        {0, "7", "-4", "Gold", 7.0, 0},
        {0, "0.1234567", "1", "Gold", 0.123457, 1}, /* rounded to what travels */
        {0, "2.0000004", "1", "Gold", 2.0, 1},
    };
    for (auto &r : rows) {
        mint_params p = {};
        ASSERT_TRUE(mint_params_read(denom_list, r.index, r.value, r.repeat, &p)) << r.value;
        EXPECT_STREQ(p.name, r.name);
        EXPECT_STREQ(p.issuer, r.index ? "Mallory" : "J. Doe");
        EXPECT_EQ(p.value, r.amount) << r.value;
        EXPECT_EQ(p.repeat, r.count) << r.repeat;
    }
}

/* A coin minted with the amount the dialog gives verifies with the
   amount text a verify request carries ("%f"). */
TEST_F(MintParams, AwkwardAmountsVerify) {
    for (const char *typed : {"0.1", "1e-6", "123456.789012", "0.1234567", "2.0000004", "98765.4321987"}) {
        mint_params p = {};
        ASSERT_TRUE(mint_params_read(denom_list, 0, typed, "1", &p)) << typed;
        coin_rec c = mint(gold, p.value);
        char serial[16], amount[NAME_LEN];
        snprintf(serial, sizeof serial, "%d", static_cast<int>(c.serial));
        snprintf(amount, sizeof amount, "%f", c.amount);
        EXPECT_STREQ(check_coin("Gold", "J. Doe", serial, amount), nullptr) << typed << " sent as " << amount;
    }
}

/* The VANTRY dialog's presses on settings of the test's own. */
class RepConfig : public ::testing::Test {
protected:
    std::filesystem::path dir;
    char name[NAME_LEN] = "", spool[NAME_LEN] = "";
    bool running = false;
    rep_config cfg = {name, spool, &running, 77};
    void SetUp() override {
        dir = fresh_test_dir("repconfig");
        record_clear_all();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    /* "Start" or "Stop" as the dialog presses it. */
    const char *press_start(const char *n, const char *s) {
        return rep_config_toggle(&cfg, rep_config_store(&cfg, REP_PRESS_START_STOP, n, s) == REP_FIELD_NONE);
    }
};

TEST_F(RepConfig, StartWithAWritableDirectory) {
    EXPECT_STREQ(press_start("Rep Server", dir.string().c_str()), "Stop");
    EXPECT_TRUE(running);
    EXPECT_STREQ(name, "Rep Server");
    EXPECT_EQ(std::string(spool), dir.string());
    EXPECT_TRUE(record_take(REC_ERROR).empty());
    EXPECT_TRUE(std::filesystem::is_empty(dir)); /* the test file is gone again */
    char caption[64];
    rep_config_caption(running, caption, sizeof caption);
    EXPECT_STREQ(caption, "Config as Reputation Server (RUNNING)");
    rep_config_caption(false, caption, sizeof caption);
    EXPECT_STREQ(caption, "Config as Reputation Server (NOT RUNNING)");
}

TEST_F(RepConfig, RefusalsLeaveTheRoleStopped) {
    std::string missing = (dir / "no" / "such").string();
    struct {
        const char *name;
        std::string spool;
        const char *box;
        rep_field bad;
    } rows[] = {
        {"Rep Server", missing, REP_CANT_SPOOL, REP_FIELD_SPOOL},
        {"Rep Server", "", REP_NO_SPOOL, REP_FIELD_SPOOL}, /* starting needs a directory */
        {"", dir.string(), REP_NO_NAME, REP_FIELD_NAME},
    };
    for (auto &r : rows) {
        snprintf(spool, NAME_LEN, "kept");
        EXPECT_EQ(rep_config_store(&cfg, REP_PRESS_START_STOP, r.name, r.spool.c_str()), r.bad) << r.box;
        EXPECT_STREQ(rep_config_toggle(&cfg, false), "Start") << r.box;
        EXPECT_FALSE(running);
        EXPECT_EQ(record_take(REC_ERROR), std::vector<std::string>{r.box});
    }
    EXPECT_STREQ(spool, dir.string().c_str()); /* the last row, with no name, stored its directory */
    EXPECT_STREQ(name, "Rep Server"); /* an empty name is never stored */
}

TEST_F(RepConfig, StopAlwaysStops) {
    running = true;
    snprintf(name, NAME_LEN, "Rep Server");
    EXPECT_STREQ(press_start("", ""), "Start");
    EXPECT_FALSE(running);
    EXPECT_EQ(record_take(REC_ERROR), std::vector<std::string>{REP_NO_NAME}); /* no directory asked of a stop */
    EXPECT_STREQ(name, "Rep Server");
}

/* Each box opens with the refusal's own words and names the field by its
   label. */
TEST(RepConfigText, BoxesNameTheirField) {
    struct {
        const char *box, *words, *field;
    } rows[] = {
        {REP_NO_NAME, "No name\n", "\"Server Name\""},
        {REP_NO_SPOOL, "No spool directory\n", "\"Spool Directory\""},
        {REP_CANT_SPOOL, "Can't access spool directory\n", "\"Spool Directory\""},
    };
    for (auto &r : rows) {
        EXPECT_EQ(std::string(r.box).rfind(r.words, 0), 0u) << r.box;
        EXPECT_NE(std::string(r.box).find(r.field), std::string::npos) << r.box;
    }
}

/* "OK" checks the directory only while the role runs (a refused one is
   not stored); with the role stopped the node only names its server, and
   the field is kept as typed. */
TEST_F(RepConfig, OkChecksTheDirectoryOnlyWhileTheRoleRuns) {
    std::string missing = (dir / "no" / "such").string();
    running = true;
    snprintf(spool, NAME_LEN, "old");
    EXPECT_EQ(rep_config_store(&cfg, REP_PRESS_OK, "Rep Server", ""), REP_FIELD_SPOOL);
    EXPECT_EQ(rep_config_store(&cfg, REP_PRESS_OK, "Rep Server", missing.c_str()), REP_FIELD_SPOOL);
    EXPECT_STREQ(spool, "old");
    EXPECT_EQ(record_take(REC_ERROR), (std::vector<std::string>{REP_NO_SPOOL, REP_CANT_SPOOL}));
    EXPECT_EQ(rep_config_store(&cfg, REP_PRESS_OK, "", ""), REP_FIELD_NAME); /* the first field at fault */
    EXPECT_EQ(record_take(REC_ERROR), (std::vector<std::string>{REP_NO_NAME, REP_NO_SPOOL}));
    EXPECT_TRUE(running);

    running = false;
    for (const std::string &typed : {std::string(), missing}) {
        EXPECT_EQ(rep_config_store(&cfg, REP_PRESS_OK, "Named Server", typed.c_str()), REP_FIELD_NONE) << typed;
        EXPECT_TRUE(record_take(REC_ERROR).empty()) << typed;
        EXPECT_EQ(std::string(spool), typed);
        EXPECT_STREQ(name, "Named Server");
    }
    EXPECT_FALSE(running);
}

/* A version resource's fixed part: signature, structure version, then
   the file version's high and low words. */
std::string version_bytes(uint32_t ms, size_t at) {
    std::string b(at, 'x');
    uint32_t words[] = {0xFEEF04BDu, 0x00010000u, ms, 0};
    b.append(reinterpret_cast<const char *>(words), sizeof words);
    return b;
}

TEST(DialogText, VersionFromTheResource) {
    double v = 0;
    std::string b = version_bytes(0x00010000u, 40);
    ASSERT_TRUE(dlg_version_read(b.data(), b.size(), &v));
    EXPECT_EQ(v, 1.0);
    b = version_bytes(0x00020019u, 92);
    ASSERT_TRUE(dlg_version_read(b.data(), b.size(), &v));
    EXPECT_DOUBLE_EQ(v, 2.25);
    b = version_bytes(0x00010000u, 40);
    EXPECT_FALSE(dlg_version_read(b.data(), 48, &v)); /* cut before the version */
    EXPECT_FALSE(dlg_version_read(b.data(), 40, &v));
}

TEST(DialogText, HelpTextLinesEndInCrLf) {
    std::filesystem::path dir = fresh_test_dir("help");
    std::string path = (dir / "tesk_help.txt").string();
    std::string in = "\nTESK\nnodes\r\nlast", out;
    ASSERT_TRUE(plat_write_file(path.c_str(), in.data(), in.size()));
    ASSERT_TRUE(dlg_help_text(path.c_str(), &out));
    EXPECT_EQ(out, "\r\nTESK\r\nnodes\r\nlast");
    EXPECT_FALSE(dlg_help_text((dir / "missing.txt").string().c_str(), &out));
    std::filesystem::remove_all(dir);
}

} // namespace
