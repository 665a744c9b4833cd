#include "ensure_database.h"

#include <filesystem>
#include <system_error>

#include "create_database.h"
#include "store_session.h"

namespace jet {

namespace {

namespace fs = std::filesystem;

bool fileExists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// Uses the file at `dir`/tbcust.db, or makes one there (with `dir` itself
// when `createDir`); false when neither worked.
bool useOrCreate(const fs::path& dir, bool createDir) {
    const fs::path file = dir / kDatabaseFileName;
    if (fileExists(file)) return true;
    if (createDir) {
        std::error_code ec;
        fs::create_directories(dir, ec);
    }
    return createDatabaseFile(file.string()).isOk() || fileExists(file);
}

}  // namespace

std::string ensureDatabaseFile(const std::string& programDir, const std::string& fallbackDir) {
    const fs::path primary = fs::path(programDir) / kDatabaseFileName;
    if (useOrCreate(programDir, false) || fallbackDir.empty()) return primary.string();
    useOrCreate(fallbackDir, true);
    return (fs::path(fallbackDir) / kDatabaseFileName).string();
}

}  // namespace jet
