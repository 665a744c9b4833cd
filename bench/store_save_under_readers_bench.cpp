// Saves while other programs read: whether a writer gets its turn.
//
//   store_save_under_readers_bench [--adds N] [--file DB] [--dir DIR]
//
// A copy of DB (default: the shared 100,000-customer file, big/tbcust-100k.db)
// is read in a loop by three processes, as `jetdb dump`, `jetdb query` and
// `jetdb check` read it (each pass under the shared lock); meanwhile this
// process adds N customers (default 40), each in its own pass as the customer
// editor and `jetdb import` add one, with the program's lock timeout (3 s).
// Printed: saves that failed (goal: none) and why, the median and the
// longest save, and how many passes the readers finished in that time.
// POSIX only (the readers are forked processes).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "database_check.h"
#include "failure_cause.h"
#include "query.h"
#include "read_pass.h"
#include "row_selection.h"
#include "store_session.h"
#include "table_dump.h"

namespace {

namespace fs = std::filesystem;

fs::path fixturesDir() {
    const fs::path repo = fs::path(__FILE__).parent_path().parent_path();
    return repo.parent_path() / "shared" / "fixtures";
}

#ifndef _WIN32

// One reading pass of the kind `which` names; true when it read the file.
bool readOnce(const std::string& path, int which) {
    auto pass = jet::ReadPass::begin(*jet::osFileSystem(), path, jet::kDatabasePassword);
    if (!pass) return false;
    jet::Database& db = (*pass)->database();
    if (which == 0) {
        auto def = db.tableDef("tbcust");
        if (!def) return false;
        std::ostringstream sink;
        return jet::dumpTable(db, *def, sink).isOk();
    }
    if (which == 1) {
        auto query = jet::parseQuery("tbcust where wang2='清风茶舍'");
        return query && jet::selectRows(db, *query).isOk();
    }
    (void)jet::checkDatabase(db);
    return true;
}

// A child that reads until it is killed, writing one byte per pass read.
pid_t startReader(const std::string& path, int which, int report) {
    const pid_t child = fork();
    if (child != 0) return child;
    for (;;) {
        const char done = readOnce(path, which) ? 1 : 0;
        if (write(report, &done, 1) != 1) _exit(1);
    }
}

bool addOne(const std::string& path, int n, jet::FailureCause& cause, std::string& detail) {
    jet::StoreSession s;
    bool ok = s.connect(path, jet::kDatabasePassword) && s.openRows("tbcust where id=0") && s.addRow();
    ok = ok && s.writeText("wang", "bench" + std::to_string(n)) && s.writeText("wang2", "清风茶舍");
    ok = ok && s.writeDate("time1", 45000.5) && s.writeDate("time2", 45001.5);
    ok = ok && s.writeText("bs", "saved while three programs read") && s.updateRow();
    cause = s.lastFailureCause();
    detail = s.lastFailureDetail();
    return ok;
}

int run(int argc, char** argv) {
    int adds = 40;
    fs::path source = fixturesDir() / "big" / "tbcust-100k.db";
    fs::path dir = fs::temp_directory_path();
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--adds") adds = std::max(1, std::atoi(argv[i + 1]));
        if (arg == "--file") source = argv[i + 1];
        if (arg == "--dir") dir = argv[i + 1];
    }
    if (!fs::exists(source)) {
        std::cerr << "store_save_under_readers_bench: " << source << " not found; skipped\n";
        return 0;
    }
    const fs::path folder = dir / ("qilu-save-bench-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string path = (folder / "tbcust.db").string();
    fs::copy_file(source, path);

    int report[2];
    if (pipe(report) != 0) return 1;
    std::vector<pid_t> readers;
    for (int which = 0; which < 3; ++which) readers.push_back(startReader(path, which, report[1]));
    close(report[1]);
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the readers are at work

    std::vector<double> seconds;
    std::map<std::string, int> failures;
    int failed = 0;
    for (int n = 0; n < adds; ++n) {
        jet::FailureCause cause = jet::FailureCause::None;
        std::string detail;
        const auto start = std::chrono::steady_clock::now();
        const bool ok = addOne(path, n, cause, detail);
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!ok) {
            ++failed;
            ++failures[jet::describeFailure(cause, detail)];
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (const pid_t child : readers) kill(child, SIGKILL);
    for (const pid_t child : readers) waitpid(child, nullptr, 0);
    int readPasses = 0, readFailures = 0;
    char done = 0;
    while (read(report[0], &done, 1) == 1) (done != 0 ? readPasses : readFailures)++;
    close(report[0]);

    std::sort(seconds.begin(), seconds.end());
    std::printf("saves under 3 looping readers (dump, query, check) of %s\n", source.filename().c_str());
    std::printf("  saves: %d, failed: %d\n", adds, failed);
    for (const auto& [why, count] : failures) std::printf("    %d x %s\n", count, why.c_str());
    std::printf("  save time: median %.3f s, longest %.3f s\n", seconds[seconds.size() / 2], seconds.back());
    std::printf("  reader passes finished: %d (%d failed, e.g. waiting behind a save)\n", readPasses,
                readFailures);
    std::error_code ec;
    fs::remove_all(folder, ec);
    return failed == 0 ? 0 : 1;
}

#else

int run(int, char**) {
    std::cerr << "store_save_under_readers_bench: POSIX only\n";
    return 0;
}

#endif

}  // namespace

int main(int argc, char** argv) {
    return run(argc, argv);
}
