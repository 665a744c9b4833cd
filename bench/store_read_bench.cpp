// Reading speed of the engine on a 100,000-customer file, next to mdb-export
// on the same file in the same run.
//
//   store_read_bench [FILE]     (default: the shared big fixture)
//
// Measures, best of three runs each:
//   1. every column of every row of tbcust through StoreSession, as the list
//      load reads them (connect, openRows, read, nextRow, ..., disconnect);
//   2. the list load's own source text, "tbcust where yn=false order by id desc";
//   3. `mdb-export FILE tbcust > /dev/null`.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "store_session.h"

namespace {

// The shared fixture sits beside the repository: ../shared/fixtures from its root.
std::filesystem::path defaultFile() {
    const std::filesystem::path repo = std::filesystem::path(__FILE__).parent_path().parent_path();
    return repo.parent_path() / "shared" / "fixtures" / "big" / "tbcust-100k.db";
}

double bestSeconds(const std::function<bool()>& run, int repeats = 3) {
    double best = 1e9;
    for (int i = 0; i < repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!run()) return -1.0;
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count());
    }
    return best;
}

// Reads every column of every row the source text selects; returns the row count.
long long readAll(const std::string& path, const std::string& source, std::size_t& checksum) {
    jet::StoreSession session;
    if (!session.connect(path, jet::kDatabasePassword) || !session.openRows(source)) return -1;
    const int n = session.rowCount();
    for (int i = 0; i < n; ++i) {
        checksum += static_cast<std::size_t>(session.readInteger("id"));
        checksum += session.readText("wang").size() + session.readText("wang2").size() +
                    session.readText("bs").size();
        checksum += static_cast<std::size_t>(session.readDate("time1") + session.readDate("time2") +
                                             session.readDate("time3"));
        checksum += session.readText("yn").size();
        session.nextRow();
    }
    session.closeRows();
    session.disconnect();
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : defaultFile().string();
    if (!std::filesystem::exists(path)) {
        std::printf("skipped: %s not found (pass a 100,000-customer file as the argument)\n", path.c_str());
        return 0;
    }

    std::size_t checksum = 0;
    long long rows = 0;
    const double all = bestSeconds([&] { return (rows = readAll(path, "tbcust", checksum)) >= 0; });
    long long listRows = 0;
    const double list = bestSeconds(
        [&] { return (listRows = readAll(path, "tbcust where yn=false order by id desc", checksum)) >= 0; });
    if (all < 0 || list < 0) {
        std::printf("failed: cannot read %s\n", path.c_str());
        return 1;
    }
    std::printf("file: %s\n", path.c_str());
    std::printf("ours, every column of %lld rows:            %8.1f ms\n", rows, all * 1000);
    std::printf("ours, list load (%lld untraded, id desc):   %8.1f ms\n", listRows, list * 1000);

    const std::string command = "mdb-export '" + path + "' tbcust > /dev/null 2>&1";
    if (std::system("command -v mdb-export > /dev/null 2>&1") != 0) {
        std::printf("mdb-export: not installed, no comparison\n");
        return 0;
    }
    const double reference = bestSeconds([&] { return std::system(command.c_str()) == 0; });
    if (reference < 0) {
        std::printf("mdb-export failed on the file\n");
        return 0;
    }
    std::printf("mdb-export tbcust > /dev/null:              %8.1f ms\n", reference * 1000);
    std::printf("ratio mdb-export / ours (every column):     %8.1fx (target: at least 5x)\n",
                reference / all);
    std::printf("(checksum %zu)\n", checksum);
    return 0;
}
