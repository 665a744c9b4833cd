// `jetdb dump` on a 100,000-customer file next to mdb-export on the same file
// in the same run, as whole processes: time and peak memory.
//
//   store_dump_bench [FILE] [RUNS]     (default: the shared big fixture, 5 runs)
//
// Measures, the median of RUNS runs each, stdout to /dev/null:
//   1. the dump inside this process (one read pass, dumpTable to a null stream);
//   2. `jetdb dump FILE tbcust`: wall time, CPU time (user + system) and peak
//      resident memory;
//   3. `mdb-export FILE tbcust`: the same.
// The two commands run in turn (jetdb, mdb-export, jetdb, ...), and the ratios
// are the medians of each pair's ratio, so that a machine whose load changes
// during the run moves both alike. CPU time is the steadier figure on a
// loaded machine. Targets: jetdb's time at most 0.2 of mdb-export's, its
// memory no more.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "read_pass.h"
#include "store_session.h"
#include "table_dump.h"

namespace {

std::filesystem::path defaultFile() {
    const std::filesystem::path repo = std::filesystem::path(__FILE__).parent_path().parent_path();
    return repo.parent_path() / "shared" / "fixtures" / "big" / "tbcust-100k.db";
}

struct Run {
    double seconds = -1.0;
    double cpuSeconds = -1.0;
    long peakKiB = 0;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? -1.0 : values[values.size() / 2];
}

// Counts the bytes written to it and keeps none.
class CountingBuffer : public std::streambuf {
public:
    std::size_t bytes = 0;

protected:
    std::streamsize xsputn(const char*, std::streamsize n) override {
        bytes += static_cast<std::size_t>(n);
        return n;
    }
    int_type overflow(int_type c) override {
        ++bytes;
        return c;
    }
};

bool dumpInProcess(const std::string& path, std::size_t& bytes) {
    auto pass = jet::ReadPass::begin(*jet::osFileSystem(), path, jet::kDatabasePassword);
    if (!pass) return false;
    auto def = (*pass)->database().tableDef("tbcust");
    if (!def) return false;
    CountingBuffer sink;
    std::ostream out(&sink);
    const bool ok = static_cast<bool>(jet::dumpTable((*pass)->database(), *def, out));
    bytes = sink.bytes;
    return ok;
}

#ifndef _WIN32
// Runs `argv` with stdout and stderr to /dev/null; its wall time, CPU time
// and peak resident memory, or seconds -1 when it failed.
Run runProcess(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) return {};
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return {};
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return {elapsed.count(), seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_maxrss};
}

// The runs of two commands taken in turn.
struct Pairs {
    std::vector<Run> ours, reference;
    bool referenceFailed = false;
};

Pairs measurePairs(const std::vector<std::string>& ours, const std::vector<std::string>& reference, int runs) {
    Pairs pairs;
    for (int i = 0; i < runs; ++i) {
        const Run a = runProcess(ours);
        if (a.seconds < 0) return {};
        pairs.ours.push_back(a);
        const Run b = runProcess(reference);
        if (b.seconds < 0) {
            pairs.referenceFailed = true;
            return pairs;
        }
        pairs.reference.push_back(b);
    }
    return pairs;
}

double medianOf(const std::vector<Run>& runs, double Run::*field) {
    std::vector<double> values;
    for (const Run& r : runs) values.push_back(r.*field);
    return median(values);
}

long peakOf(const std::vector<Run>& runs) {
    long peak = 0;
    for (const Run& r : runs) peak = std::max(peak, r.peakKiB);
    return peak;
}

// The median of the pairs' ratios a / b.
double medianRatio(const Pairs& pairs, double Run::*field) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < pairs.ours.size() && i < pairs.reference.size(); ++i)
        ratios.push_back(pairs.ours[i].*field / pairs.reference[i].*field);
    return median(ratios);
}

void printRuns(const char* label, const std::vector<Run>& runs) {
    std::printf("%-28s wall %8.1f ms   cpu %8.1f ms   %7ld KiB peak\n", label,
                medianOf(runs, &Run::seconds) * 1000, medianOf(runs, &Run::cpuSeconds) * 1000, peakOf(runs));
}
#endif

}  // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : defaultFile().string();
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    if (!std::filesystem::exists(path)) {
        std::printf("skipped: %s not found (pass a 100,000-customer file as the argument)\n", path.c_str());
        return 0;
    }
    std::printf("file: %s, median of %d runs\n", path.c_str(), runs);

    std::vector<double> inProcess, inProcessCpu;
    std::size_t bytes = 0;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const std::clock_t cpuStart = std::clock();
        if (!dumpInProcess(path, bytes)) {
            std::printf("failed: cannot dump %s\n", path.c_str());
            return 1;
        }
        inProcessCpu.push_back(double(std::clock() - cpuStart) / CLOCKS_PER_SEC);
        inProcess.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::printf("dumpTable in process:        wall %8.1f ms   cpu %8.1f ms   (%zu bytes)\n",
                median(inProcess) * 1000, median(inProcessCpu) * 1000, bytes);

#ifdef _WIN32
    std::printf("whole-process comparison: not on this platform\n");
#else
    // A run of each first, not counted: the file in the system's cache.
    (void)runProcess({QILU_JETDB, "dump", path, "tbcust"});
    (void)runProcess({"mdb-export", path, "tbcust"});
    const Pairs pairs = measurePairs({QILU_JETDB, "dump", path, "tbcust"}, {"mdb-export", path, "tbcust"}, runs);
    if (pairs.ours.empty()) {
        std::printf("jetdb dump failed on the file\n");
        return 1;
    }
    printRuns("jetdb dump tbcust:", pairs.ours);
    if (pairs.referenceFailed) {
        std::printf("mdb-export: not installed or failed, no comparison\n");
        return 0;
    }
    printRuns("mdb-export tbcust:", pairs.reference);
    std::printf("time, jetdb / mdb-export:    wall %8.2f      cpu %8.2f      (target: at most 0.20)\n",
                medianRatio(pairs, &Run::seconds), medianRatio(pairs, &Run::cpuSeconds));
    std::printf("memory, jetdb / mdb-export:  %8.2f   (target: at most 1.00)\n",
                double(peakOf(pairs.ours)) / double(peakOf(pairs.reference)));
#endif
    return 0;
}
