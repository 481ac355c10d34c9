/*
 * vantry at scale: a database of 1,000,000 reports naming 100,000 nyms,
 * and one of 500,000 reports naming 1,000,000 distinct 63-character nyms
 * (as a spool fed by other nodes can bring). Each measure is compared, in
 * the same run, with the plainest work on the same bytes:
 *   load in time order   <= 3 x reading the file and splitting its lines into tokens
 *   load shuffled        <= 3 x the load in time order
 *   save (database, rep_data, page) <= 3 x writing the same bytes in one buffered loop
 *   load of the 1,000,000 nyms <= 4 x reading and splitting that file,
 *     in a process whose peak memory stays within 1.5 GB
 *
 * What a load costs depends on what the machine gives it: each page the
 * load touches first is a page fault, which on some virtual machines costs
 * tens of microseconds, and transparent huge pages (granted or not by the
 * system's setting and its free memory) turn 512 of them into one. So the
 * paired loads run twice: as the system gives them, and in a process of
 * their own with huge pages turned off; each ratio is printed with the
 * huge pages granted and the page faults of both sides, and both runs must
 * meet the limits. Exits non-zero when a ratio is missed.
 */
#include <benchmark/benchmark.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench/ratio.h"
#include "common/platform.h"
#include "vantry/vdb.h"

namespace {

const int RECORDS = 1000000;
const int NYMS = 100000;
const int WIDE_RECORDS = 500000; /* each names two nyms no other names */
const char ORDERED[] = "ordered.txt", SHUFFLED[] = "shuffled.txt", WIDE[] = "many-nyms.txt";
std::filesystem::path work;

/* A time as the database writes it, from seconds since the first. */
void put_time(char *buf, size_t size, long long s) {
    int sec = s % 60, min = (s / 60) % 60, hour = (s / 3600) % 24;
    long long days = s / 86400;
    int day = 1 + days % 28, month = 1 + (days / 28) % 12, year = 2010 + static_cast<int>(days / 336);
    snprintf(buf, size, "{ %d %d %d %d %d %d", hour, min, sec, day, month, year);
}

/* 63 characters, distinct for each n: the number spread through letters. */
std::string wide_name(std::mt19937 &rng, unsigned n) {
    static const char chars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-";
    std::string name(63, ' ');
    for (int i = 0; i < 63; i++) name[i] = chars[rng() % 64];
    for (int i = 0; i < 4; i++) name[10 + i * 12] = chars[(n >> (6 * i)) & 63]; /* distinct */
    return name;
}

void make_wide_file() {
    std::mt19937 rng(7);
    std::string text = "Reputation Report Database, V1.0\n";
    text.reserve(static_cast<size_t>(WIDE_RECORDS) * 180);
    long long t = 0;
    char when[64], tail[64];
    for (unsigned i = 0; i < static_cast<unsigned>(WIDE_RECORDS); i++) {
        t += rng() % 40;
        put_time(when, sizeof when, t);
        snprintf(tail, sizeof tail, "%u.%06u\tAu-gm\t%s }\n", static_cast<unsigned>(rng() % 5000),
                 static_cast<unsigned>(rng() % 1000000), (rng() % 4) ? "OK" : "NG");
        text += when;
        text += "\t\"" + wide_name(rng, 2 * i) + "\"\t\"" + wide_name(rng, 2 * i + 1) + "\"\t";
        text += tail;
    }
    plat_write_file(WIDE, text.data(), text.size());
}

void make_files() {
    work = std::filesystem::temp_directory_path() / "vantry-bench";
    std::filesystem::create_directories(work);
    std::filesystem::current_path(work);
    make_wide_file();
    std::mt19937 rng(42);
    std::vector<std::string> lines;
    lines.reserve(RECORDS);
    const char *cur[] = {"Ag-gm", "Ag-oz", "Au-gm", "Au-oz", "USD", "EURO"};
    long long t = 0;
    for (int i = 0; i < RECORDS; i++) {
        t += rng() % 40;
        char when[64], buf[256];
        put_time(when, sizeof when, t);
        snprintf(buf, sizeof buf, "%s\t\"nym number %06u\"\t\"nym number %06u\"\t%u.%06u\t%s\t%s }\n",
                 when, static_cast<unsigned>(rng() % NYMS),
                 static_cast<unsigned>(rng() % NYMS), static_cast<unsigned>(rng() % 5000),
                 static_cast<unsigned>(rng() % 1000000), cur[rng() % 6], (rng() % 4) ? "OK" : "NG");
        lines.push_back(buf);
    }
    std::string head = "Reputation Report Database, V1.0\n";
    std::string in_order = head, shuffled = head;
    for (const auto &l : lines) in_order += l;
    std::shuffle(lines.begin(), lines.end(), rng);
    for (const auto &l : lines) shuffled += l;
    plat_write_file(ORDERED, in_order.data(), in_order.size());
    plat_write_file(SHUFFLED, shuffled.data(), shuffled.size());
    for (const char *n : {"rep_prefix.html", "rep_infix1.html", "rep_infix2.html", "rep_infix3.html",
                          "rep_postfix.html"}) {
        std::string src;
        plat_read_file((std::string(TESK_SOURCE_DIR) + "/vantry/web/" + n).c_str(), src);
        plat_write_file(n, src.data(), src.size());
    }
}

/* The plain loop: read the file, cut it into lines, split each line into
   its tokens (kept as views in a vector, as a parser would use them). */
size_t read_and_split(const char *file) {
    std::vector<std::string_view> tokens;
    size_t count = 0;
    {
        std::string data;
        plat_read_file(file, data);
        size_t pos = 0;
        while (pos < data.size()) {
            size_t eol = data.find('\n', pos);
            if (eol == std::string::npos) eol = data.size();
            tokens.clear();
            size_t i = pos;
            while (i < eol) {
                while (i < eol && (data[i] == ' ' || data[i] == '\t')) i++;
                size_t start = i;
                while (i < eol && data[i] != ' ' && data[i] != '\t') i++;
                if (i > start) tokens.emplace_back(data.data() + start, i - start);
            }
            count += tokens.size();
            pos = eol + 1;
        }
    }
    return count;
}

void BM_read_and_split(benchmark::State &state) {
    for (auto _ : state) benchmark::DoNotOptimize(read_and_split(ORDERED));
}

void load_bench(benchmark::State &state, const char *file) {
    for (auto _ : state) {
        vdb_init();
        bool ok = load_database(file, true);
        state.PauseTiming();
        if (!ok || vdb.REPORTS != RECORDS) state.SkipWithError("load did not read every record");
        vdb_shutdown();
        state.ResumeTiming();
    }
}

void BM_load_in_order(benchmark::State &state) { load_bench(state, ORDERED); }
void BM_load_shuffled(benchmark::State &state) { load_bench(state, SHUFFLED); }

void BM_save(benchmark::State &state) {
    vdb_init();
    load_database(ORDERED, true);
    for (auto _ : state) {
        save_database("saved.txt");
        publish_html("Reputations.html");
    }
    vdb_shutdown();
}

/* The same bytes the save wrote, in one buffered write loop per file. */
void BM_write_same_bytes(benchmark::State &state) {
    std::vector<std::string> files(3);
    plat_read_file("saved.txt", files[0]);
    plat_read_file("rep_data", files[1]);
    plat_read_file("Reputations.html", files[2]);
    for (auto _ : state) {
        for (size_t i = 0; i < files.size(); i++) {
            FILE *f = fopen(("plain" + std::to_string(i)).c_str(), "wb");
            const std::string &s = files[i];
            for (size_t at = 0; at < s.size(); at += 65536)
                fwrite(s.data() + at, 1, std::min<size_t>(65536, s.size() - at), f);
            fflush(f);
            fsync(fileno(f));
            fclose(f);
        }
    }
}

BENCHMARK(BM_read_and_split)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_load_in_order)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_load_shuffled)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_save)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_write_same_bytes)->Unit(benchmark::kMillisecond)->Iterations(3);


/* ---- what the run was given ---- */

long page_faults() {
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_minflt + ru.ru_majflt;
}

/* Anonymous memory of this process now on huge pages, in kB. */
long huge_kb() {
    std::ifstream in("/proc/self/smaps_rollup");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("AnonHugePages:", 0) == 0) return atol(line.c_str() + 14);
    return -1;
}

std::string thp_setting() {
    std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string line;
    std::getline(in, line);
    size_t a = line.find('['), b = line.find(']');
    return a == std::string::npos || b == std::string::npos ? "unknown" : line.substr(a + 1, b - a - 1);
}

bool huge_pages_off() { return prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0) == 1; }

/* The load against the plain loop on the same file, taken in turns within
   one run, so a machine whose speed drifts weighs both sides alike. Each
   round is a process of its own, as a load at start-up is: memory an
   earlier round gave back and the process kept (llist's pool of links)
   would spare a later load the page faults that the plain loop, whose
   buffer goes back to the system, pays every time. */
struct paired_result {
    double split_ms, load_ms; /* a round */
    long split_faults, load_faults; /* a round */
    long huge_mb;             /* on huge pages once loaded, the most seen */
    bool whole;
};

/* One round, in this process: the plain loop and the load, the one or
   the other first; *reports is what the load counted. */
paired_result paired_round(const char *file, bool load_first, int *reports) {
    paired_result r{0, 0, 0, 0, 0, true};
    auto split = [&] {
        long f0 = page_faults();
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(read_and_split(file));
        r.split_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        r.split_faults = page_faults() - f0;
    };
    if (!load_first) split();
    long f0 = page_faults();
    auto t0 = std::chrono::steady_clock::now();
    vdb_init();
    load_database(file, true);
    r.load_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    r.load_faults = page_faults() - f0;
    r.huge_mb = huge_kb() / 1024;
    *reports = vdb.REPORTS;
    vdb_shutdown();
    if (load_first) split();
    return r;
}

int paired_only(const char *file, bool load_first) {
    int reports = 0;
    paired_result r = paired_round(file, load_first, &reports);
    printf("%f %f %ld %ld %ld %d\n", r.split_ms, r.load_ms, r.split_faults, r.load_faults, r.huge_mb, reports);
    return 0;
}

/* The output of this program run again with these arguments. */
std::string run_self(const std::string &args) {
    std::string cmd = std::filesystem::read_symlink("/proc/self/exe").string() + " " + args;
    std::string out;
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

paired_result paired_load(const char *file, int records, int rounds) {
    paired_result r{0, 0, 0, 0, 0, true};
    for (int i = 0; i < rounds; i++) {
        std::string out = run_self(std::string(i % 2 ? "--paired-load-first " : "--paired ") + file);
        double split_ms = 0, load_ms = 0;
        long split_faults = 0, load_faults = 0, huge = 0;
        int reports = 0;
        if (sscanf(out.c_str(), "%lf %lf %ld %ld %ld %d", &split_ms, &load_ms, &split_faults, &load_faults, &huge,
                   &reports) != 6)
            r.whole = false;
        r.whole &= reports == records;
        r.split_ms += split_ms / rounds;
        r.load_ms += load_ms / rounds;
        r.split_faults += split_faults / rounds;
        r.load_faults += load_faults / rounds;
        r.huge_mb = std::max(r.huge_mb, huge);
    }
    return r;
}

bool check(const char *what, double ratio, double limit, const std::string &given = "") {
    bool ok = ratio <= limit;
    printf("%-52s %6.2f  (limit %.1f)  %-6s %s\n", what, ratio, limit, ok ? "met" : "MISSED", given.c_str());
    return ok;
}

bool check_paired(const char *what, const char *file, int records, double limit) {
    paired_result r = paired_load(file, records, 4);
    char given[256];
    snprintf(given, sizeof given, "[load %.0f ms, %ld faults, %ld MB on huge pages | split %.0f ms, %ld faults]",
             r.load_ms, r.load_faults, r.huge_mb, r.split_ms, r.split_faults);
    if (!r.whole) printf("%s: the load did not read every record\n", file);
    return check(what, r.load_ms / r.split_ms, limit, given) && r.whole;
}

} // namespace

/* Run as a process of its own, so nothing but the load counts. */
int load_only(const char *file) {
    vdb_init();
    load_database(file, true);
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    printf("%ld %ld\n", ru.ru_maxrss, huge_kb());
    return 0;
}

/* Peak memory (MB) of a process that loads the file, and its huge pages. */
double peak_memory_mb(const char *file, long *huge_mb) {
    long kb = 0, huge = 0;
    if (sscanf(run_self(std::string("--load-only ") + file).c_str(), "%ld %ld", &kb, &huge) != 2) kb = 0;
    *huge_mb = huge / 1024;
    return kb / 1024.0;
}

/* The checks that depend on what the machine gives: the paired loads and
   the peak memory. Run as given, then again with huge pages off. */
bool machine_checks() {
    printf("\n-- %s (transparent huge pages of the system: %s)\n",
           huge_pages_off() ? "huge pages turned off for this process" : "huge pages as the system gives them",
           thp_setting().c_str());
    bool ok = true;
    ok &= check_paired("load in order / read and split, paired", ORDERED, RECORDS, 3.0);
    ok &= check_paired("load of 1,000,000 nyms / read and split, paired", WIDE, WIDE_RECORDS, 4.0);
    long huge = 0;
    double peak = peak_memory_mb(ORDERED, &huge);
    printf("peak memory loading the 1,000,000 records: %.0f MB, %ld MB on huge pages (aim below 400)\n", peak, huge);
    peak = peak_memory_mb(WIDE, &huge);
    printf("peak memory loading the 1,000,000 nyms: %.0f MB, %ld MB on huge pages\n", peak, huge);
    ok &= check("peak memory loading the 1,000,000 nyms, GB", peak / 1024, 1.5);
    return ok;
}

/* The same checks in a child with transparent huge pages turned off
   (the setting is inherited by what it starts). */
bool machine_checks_without_huge_pages() {
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        if (prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0) perror("PR_SET_THP_DISABLE");
        bool ok = machine_checks();
        fflush(stdout);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int main(int argc, char **argv) {
    if (argc == 3 && std::string(argv[1]) == "--load-only") return load_only(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--paired") return paired_only(argv[2], false);
    if (argc == 3 && std::string(argv[1]) == "--paired-load-first") return paired_only(argv[2], true);
    benchmark::Initialize(&argc, argv);
    make_files();
    ratio_reporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);

    auto t = [&rep](const char *n) { return rep.ms[std::string(n) + "/iterations:3"]; };
    bool ok = true;
    printf("%-52s %6.2f  (separate runs, for reference)\n", "load in order / read and split",
           t("BM_load_in_order") / t("BM_read_and_split"));
    ok &= check("load shuffled / load in order", t("BM_load_shuffled") / t("BM_load_in_order"), 3.0);
    ok &= check("save / write the same bytes", t("BM_save") / t("BM_write_same_bytes"), 3.0);
    ok &= machine_checks();
    ok &= machine_checks_without_huge_pages();
    std::filesystem::current_path("/");
    std::filesystem::remove_all(work);
    return ok ? 0 : 1;
}
