/*
 * vantry at scale: a database of 1,000,000 reports naming 100,000 nyms.
 * Each measure is compared, in the same run, with the plainest work on the
 * same bytes:
 *   load in time order   <= 3 x reading the file and splitting its lines into tokens
 *   load shuffled        <= 3 x the load in time order
 *   save (database, rep_data, page) <= 3 x writing the same bytes in one buffered loop
 * and the peak memory of the loaded database is reported. Exits non-zero
 * when a ratio is missed.
 */
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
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
std::filesystem::path work;

void make_files() {
    work = std::filesystem::temp_directory_path() / "vantry-bench";
    std::filesystem::create_directories(work);
    std::filesystem::current_path(work);
    std::mt19937 rng(42);
    std::vector<std::string> lines;
    lines.reserve(RECORDS);
    const char *cur[] = {"Ag-gm", "Ag-oz", "Au-gm", "Au-oz", "USD", "EURO"};
    long long t = 0;
    for (int i = 0; i < RECORDS; i++) {
        t += rng() % 40;
        long long s = t;
        int sec = s % 60, min = (s / 60) % 60, hour = (s / 3600) % 24;
        long long days = s / 86400;
        int day = 1 + days % 28, month = 1 + (days / 28) % 12, year = 2010 + static_cast<int>(days / 336);
        char buf[256];
        snprintf(buf, sizeof buf, "{ %d %d %d %d %d %d\t\"nym number %06u\"\t\"nym number %06u\"\t%u.%06u\t%s\t%s }\n",
                 hour, min, sec, day, month, year, static_cast<unsigned>(rng() % NYMS),
                 static_cast<unsigned>(rng() % NYMS), static_cast<unsigned>(rng() % 5000),
                 static_cast<unsigned>(rng() % 1000000), cur[rng() % 6], (rng() % 4) ? "OK" : "NG");
        lines.push_back(buf);
    }
    std::string head = "Reputation Report Database, V1.0\n";
    std::string in_order = head, shuffled = head;
    for (const auto &l : lines) in_order += l;
    std::shuffle(lines.begin(), lines.end(), rng);
    for (const auto &l : lines) shuffled += l;
    plat_write_file("ordered.txt", in_order.data(), in_order.size());
    plat_write_file("shuffled.txt", shuffled.data(), shuffled.size());
    for (const char *n : {"rep_prefix.html", "rep_infix1.html", "rep_infix2.html", "rep_infix3.html",
                          "rep_postfix.html"}) {
        std::string src;
        plat_read_file((std::string(TESK_SOURCE_DIR) + "/vantry/web/" + n).c_str(), src);
        plat_write_file(n, src.data(), src.size());
    }
}

/* The plain loop: read the file, cut it into lines, split each line into
   its tokens (kept as views in a vector, as a parser would use them). */
size_t read_and_split() {
    std::vector<std::string_view> tokens;
    size_t count = 0;
    {
        std::string data;
        plat_read_file("ordered.txt", data);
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
    for (auto _ : state) benchmark::DoNotOptimize(read_and_split());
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

void BM_load_in_order(benchmark::State &state) { load_bench(state, "ordered.txt"); }
void BM_load_shuffled(benchmark::State &state) { load_bench(state, "shuffled.txt"); }

void BM_save(benchmark::State &state) {
    vdb_init();
    load_database("ordered.txt", true);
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


/* The load against the plain loop, taken in turns within one run, so a
   machine whose speed drifts weighs both sides alike. */
double paired_load_ratio(int rounds) {
    double split = 0, load = 0;
    for (int i = 0; i < rounds; i++) {
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(read_and_split());
        auto t1 = std::chrono::steady_clock::now();
        vdb_init();
        load_database("ordered.txt", true);
        auto t2 = std::chrono::steady_clock::now();
        vdb_shutdown();
        split += std::chrono::duration<double>(t1 - t0).count();
        load += std::chrono::duration<double>(t2 - t1).count();
    }
    printf("paired, %d rounds: read and split %.0f ms, load in order %.0f ms a round\n", rounds, split * 1000 / rounds,
           load * 1000 / rounds);
    return load / split;
}

bool check(const char *what, double ratio, double limit) {
    bool ok = ratio <= limit;
    printf("%-48s %6.2f  (limit %.1f)  %s\n", what, ratio, limit, ok ? "met" : "MISSED");
    return ok;
}

} // namespace

/* Run as a process of its own, so nothing but the load counts. */
int load_only(const char *file) {
    vdb_init();
    load_database(file, true);
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    printf("%ld\n", ru.ru_maxrss);
    return 0;
}

double peak_memory_mb() {
    std::string cmd = std::filesystem::read_symlink("/proc/self/exe").string() + " --load-only ordered.txt";
    FILE *p = popen(cmd.c_str(), "r");
    long kb = 0;
    if (p) {
        if (fscanf(p, "%ld", &kb) != 1) kb = 0;
        pclose(p);
    }
    return kb / 1024.0;
}

int main(int argc, char **argv) {
    if (argc == 3 && std::string(argv[1]) == "--load-only") return load_only(argv[2]);
    benchmark::Initialize(&argc, argv);
    make_files();
    ratio_reporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);

    double paired = paired_load_ratio(6);
    double peak = peak_memory_mb();

    auto t = [&rep](const char *n) { return rep.ms[std::string(n) + "/iterations:3"]; };
    bool ok = true;
    printf("%-48s %6.2f  (separate runs, for reference)\n", "load in order / read and split", t("BM_load_in_order") / t("BM_read_and_split"));
    ok &= check("load in order / read and split, paired", paired, 3.0);
    ok &= check("load shuffled / load in order", t("BM_load_shuffled") / t("BM_load_in_order"), 3.0);
    ok &= check("save / write the same bytes", t("BM_save") / t("BM_write_same_bytes"), 3.0);
    printf("peak memory of a process that loads the 1,000,000 records: %.0f MB (aim below 400)\n", peak);
    std::filesystem::current_path("/");
    std::filesystem::remove_all(work);
    return ok ? 0 : 1;
}
