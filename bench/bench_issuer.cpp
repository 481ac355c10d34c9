/*
 * An issuer answering other nodes: 10,000 verify requests and 10,000
 * reissue requests of one denomination whose coin log already holds
 * 100,000 coins, each request parsed from its text and answered as the
 * node does (the reply formed; sending is the link's). The cost per answer
 * must stay flat (the last thousand at most twice the first thousand) and
 * a reissue answer within three times the bare mint-file patches it needs
 * (the spent flag, the new entry, the next serial, and the log's growth
 * every sixteen coins), replayed by plat_patch_file alone on a copy of the
 * file.
 *
 * The reputation server's questions on a rep_data of 1,000,000 nyms
 * (128 MB): the answer about the last nym, which reads the whole file,
 * within three times a bare read of the file once (to its end in 1 MiB
 * pieces, nothing looked at), and the answer about the first nym reading
 * no more than the reader's first piece (64 KiB). Both are timed in
 * alternating rounds (the median), with the file in the page cache for
 * both, as it is after vantry writes it.
 *
 * Prints the page faults beside each ratio; exits non-zero when one is
 * missed.
 */
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/lebytes.h"
#include "common/platform.h"
#include "common/repdata.h"
#include "node/economy/mint.h"
#include "node/economy/records.h"
#include "node/proto/attr.h"
#include "node/desktop/desktop.h"
#include "node/ops/issuer.h"
#include "node/ops/ops.h"
#include "node/reputation/role.h"
#include "own_ledger.h"

/* The seams of the operations the issuer's file is linked with; the
   answers use none of them. */
bool op_done(unsigned, op_request *) { return true; }
void op_on_ui(const std::function<void()> &fn) { fn(); }
void ui_forget_locale(pthing *) {}
void ui_choose_coins(const char *, Llist *, Llist *&) {}
void ui_show_verify(const char *, Llist *, const std::vector<std::string> &) {}
void ui_show_coins(const char *, Llist *) {}
void ui_erase_coin(coin_rec *) {}
void node_exit(int code) { exit(code); }
void ui_show_rep(const char *, const char *const *) {}

namespace {

const int LOG_COINS = 100000, REQUESTS = 10000, BLOCK = 1000;

long faults() {
    rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_minflt + ru.ru_majflt;
}

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

/* The ledger of "Gold" by Ann with LOG_COINS valid coins of 1.0. */
void write_full_ledger(const std::filesystem::path &dir) {
    denom_rec d = {};
    snprintf(d.name, NAME_LEN, "Gold");
    snprintf(d.issuer, NAME_LEN, "Ann");
    mint_file_name(d.name, d.issuer, d.file, sizeof d.file);
    d.exrate = 1.0;
    d.serial = LOG_COINS;
    d.size = LOG_COINS * COINLOG_ENTRY;
    std::vector<coinlog_entry> log(LOG_COINS);
    for (int i = 0; i < LOG_COINS; i++) log[i] = {i, 1.0, 1};
    d.logbuf = log.data();
    std::string bytes = mint_encode(&d);
    plat_write_file((dir / d.file).string().c_str(), bytes.data(), bytes.size());
}

std::string request(const char *title, int seq, int serial) {
    char t[512];
    snprintf(t, sizeof t,
             "cmd=\"msg\" seq=\"%d\" id=\"Bob\" dest=\"Ann\" title=\"%s\" denomination=\"Gold\" issuer=\"Ann\" "
             "serial=\"%d\" amount=\"1.000000\"\n",
             seq, title, serial);
    return t;
}

/* Answers the requests in blocks; the time of each block. */
std::vector<double> answer_all(const std::vector<std::string> &texts, void (*answer)(Llist *)) {
    std::vector<double> blocks;
    for (size_t b = 0; b < texts.size(); b += BLOCK) {
        auto t0 = std::chrono::steady_clock::now();
        for (size_t i = b; i < b + BLOCK; i++) {
            std::string t = texts[i];
            answer(parse_attrs(&t[0]));
        }
        blocks.push_back(ms_since(t0));
    }
    return blocks;
}

/* The patches REQUESTS reissues make, by plat_patch_file alone, on a copy. */
double bare_patches(const std::filesystem::path &copy) {
    std::string p = copy.string();
    std::string flag(4, '\0'), entry(COINLOG_ENTRY, '\0'), serial(4, '\0'), room(16 * COINLOG_ENTRY, '\0');
    int32_t size = LOG_COINS * COINLOG_ENTRY;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < REQUESTS; i++) {
        int32_t next = LOG_COINS + i;
        plat_patch_file(p.c_str(), mint_entry_at(i) + COINLOG_AT_FLAGS, flag.data(), 4);
        if (next * COINLOG_ENTRY >= size) { /* the log grows by sixteen entries */
            plat_patch_file(p.c_str(), MINT_HEADER + static_cast<uint64_t>(size), room.data(), room.size());
            size += COINLOG_CHUNK;
            plat_patch_file(p.c_str(), MINT_AT_SIZE, serial.data(), 4);
        }
        plat_patch_file(p.c_str(), mint_entry_at(next), entry.data(), entry.size());
        plat_patch_file(p.c_str(), MINT_AT_SERIAL, serial.data(), 4);
    }
    return ms_since(t0);
}

bool flat(const char *what, const std::vector<double> &blocks, long faults_seen) {
    for (size_t b = 0; b < blocks.size(); b++)
        printf("%s %5zu-%5zu  %8.1f ms  (%.3f ms an answer)\n", what, b * BLOCK, (b + 1) * BLOCK - 1, blocks[b],
               blocks[b] / BLOCK);
    double ratio = blocks.back() / blocks.front();
    bool ok = ratio <= 2.0;
    char label[96];
    snprintf(label, sizeof label, "%s: last thousand / first thousand", what);
    printf("%-52s %6.2f  (limit 2.0)  %s   [page faults %ld]\n", label, ratio, ok ? "met" : "MISSED", faults_seen);
    return ok;
}

const int REP_NYMS = 1000000, REP_ROUNDS = 7;

std::string rep_nym(int i) { return "nym " + std::to_string(i); }

void write_rep_data(const std::filesystem::path &dir) {
    std::string bytes(static_cast<size_t>(REP_NYMS) * REPDATA_RECORD, '\0');
    for (int i = 0; i < REP_NYMS; i++) {
        repdata_rec r = {};
        snprintf(r.name, sizeof r.name, "%s", rep_nym(i).c_str());
        r.good_rcvd = i;
        repdata_encode(r, reinterpret_cast<unsigned char *>(&bytes[static_cast<size_t>(i) * REPDATA_RECORD]));
    }
    plat_write_file((dir / "rep_data").string().c_str(), bytes.data(), bytes.size());
}

/* The plainest read of the file once: to its end, nothing looked at. */
uint64_t bare_read(const std::string &path) {
    static std::vector<char> piece(1u << 20);
    uint64_t total = 0;
    size_t got = 0;
    plat_rfile *f = plat_read_open(path.c_str());
    while (f && plat_read_next(f, piece.data(), piece.size(), &got) && got > 0) total += got;
    plat_read_close(f);
    return total;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

/* A question as the serving node answers it; false when the figures are
   not the nym's. */
bool ask(int nym) {
    rep_numbers n = {};
    return read_rep_data(rep_nym(nym).c_str(), &n) == nullptr && n.good_rcvd == nym;
}

bool rep_questions(const std::filesystem::path &dir) {
    write_rep_data(dir);
    std::string path = (dir / "rep_data").string();
    const uint64_t size = static_cast<uint64_t>(REP_NYMS) * REPDATA_RECORD;
    bool right = bare_read(path) == size && ask(0) && ask(REP_NYMS - 1); /* both warm the cache alike */
    std::vector<double> bare, last, first;
    long bare_faults = 0, last_faults = 0;
    for (int round = 0; round < REP_ROUNDS; round++) {
        long f0 = faults();
        auto t0 = std::chrono::steady_clock::now();
        right = bare_read(path) == size && right;
        bare.push_back(ms_since(t0));
        long f1 = faults();
        t0 = std::chrono::steady_clock::now();
        right = ask(REP_NYMS - 1) && right;
        last.push_back(ms_since(t0));
        long f2 = faults();
        t0 = std::chrono::steady_clock::now();
        right = ask(0) && right;
        first.push_back(ms_since(t0));
        bare_faults += f1 - f0;
        last_faults += f2 - f1;
    }
    repdata_rec r;
    uint64_t first_read = 0, last_read = 0;
    right = repdata_lookup(path.c_str(), rep_nym(0).c_str(), &r, &first_read) == REPDATA_FOUND && right;
    right = repdata_lookup(path.c_str(), rep_nym(REP_NYMS - 1).c_str(), &r, &last_read) == REPDATA_FOUND && right;
    if (!right) printf("a question on rep_data was answered wrongly\n");

    double ratio = median(last) / median(bare);
    bool near = ratio <= 3.0, early = first_read <= 64 * 1024;
    printf("rep_data of %d nyms (%llu bytes): bare read %.1f ms, last nym %.1f ms (%llu bytes read), "
           "first nym %.3f ms (%llu bytes read); medians of %d rounds\n",
           REP_NYMS, static_cast<unsigned long long>(size), median(bare), median(last),
           static_cast<unsigned long long>(last_read), median(first), static_cast<unsigned long long>(first_read),
           REP_ROUNDS);
    printf("%-52s %6.2f  (limit 3.0)  %s   [page faults %ld bare, %ld answers]\n",
           "last nym's answer / bare read of rep_data", ratio, near ? "met" : "MISSED", bare_faults, last_faults);
    printf("%-52s %6llu  (limit 65536)  %s   [%.5f of the file; %.4f of the bare read's time]\n",
           "bytes the first nym's answer read", static_cast<unsigned long long>(first_read),
           early ? "met" : "MISSED", static_cast<double>(first_read) / size, median(first) / median(bare));
    std::filesystem::remove(path);
    return right && near && early;
}

} // namespace

int main() {
    auto dir = bench_data_dir("tesk-bench-issuer");
    nym_rec ann = {};
    bench_own_nym(ann, "Ann");
    current_nym = &ann;
    write_full_ledger(dir);
    denom_rec *gold = get_denom("Ann", "Gold", 1.0);
    if (!gold || gold->serial != LOG_COINS) {
        fprintf(stderr, "the ledger of %d coins did not load\n", LOG_COINS);
        return 1;
    }
    std::filesystem::copy_file(dir / gold->file, dir / "copy.mnt");

    std::vector<std::string> verify, reissue;
    for (int i = 0; i < REQUESTS; i++) {
        verify.push_back(request("verify_rqst", i, (i * 7919) % LOG_COINS)); /* all over the log */
        reissue.push_back(request("reissue_rqst", REQUESTS + i, i));
    }
    long f0 = faults();
    std::vector<double> v = answer_all(verify, answer_verify);
    long f1 = faults();
    std::vector<double> r = answer_all(reissue, answer_reissue);
    long f2 = faults();
    double bare = bare_patches(dir / "copy.mnt");
    long f3 = faults();

    bool ok = flat("verify", v, f1 - f0);
    ok = flat("reissue", r, f2 - f1) && ok;
    double answers = 0;
    for (double b : r) answers += b;
    double ratio = answers / bare;
    bool near = ratio <= 3.0;
    printf("reissue answers %.1f ms, their bare patches %.1f ms (%.3f ms a reissue)\n", answers, bare, bare / REQUESTS);
    printf("%-52s %6.2f  (limit 3.0)  %s   [page faults %ld answers, %ld patches]\n",
           "reissue answers / bare mint-file patches", ratio, near ? "met" : "MISSED", f2 - f1, f3 - f2);
    ok = ok && near;
    ok = rep_questions(dir) && ok;
    if (gold->serial != LOG_COINS + REQUESTS) {
        printf("the reissues issued %d serials, not %d\n", gold->serial - LOG_COINS, REQUESTS);
        ok = false;
    }
    free_all_denoms();
    std::filesystem::remove_all(dir);
    return ok ? 0 : 1;
}
