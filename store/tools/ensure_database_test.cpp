/*
 * Tests ensureDatabaseFile on a fresh temporary tree that holds an empty program directory. The
 * cases are: a new file made beside the program, an existing file left untouched, and a program
 * path that is a plain file, where the fallback directory is created and then reused unchanged on
 * the next call.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "database.h"
#include "ensure_database.h"
#include "store_session.h"

namespace jet {
namespace {

namespace fs = std::filesystem;

class EnsureDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        // A random suffix keeps separate runs apart; TearDown removes the whole tree and ignores
        // errors.
        root_ = fs::temp_directory_path() / ("qilu-ensure-" + std::to_string(rd()));
        fs::create_directories(root_ / "program");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    static std::string contents(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    fs::path root_;
};

TEST_F(EnsureDatabase, CreatesTheDatabaseBesideTheProgram) {
    const std::string path = ensureDatabaseFile((root_ / "program").string(), (root_ / "data").string());
    EXPECT_EQ(fs::path(path), root_ / "program" / "tbcust.db");
    auto db = Database::open(path, kDatabasePassword);
    ASSERT_TRUE(db) << db.status().toString();
    EXPECT_TRUE((*db)->findTable("tbcust"));
    // No fallback directory appears when the program directory worked.
    EXPECT_FALSE(fs::exists(root_ / "data"));
}

TEST_F(EnsureDatabase, LeavesAnExistingFileAsItIs) {
    const fs::path existing = root_ / "program" / "tbcust.db";
    std::ofstream(existing) << "someone else's file";
    EXPECT_EQ(fs::path(ensureDatabaseFile((root_ / "program").string(), (root_ / "data").string())),
              existing);
    EXPECT_EQ(contents(existing), "someone else's file");
    EXPECT_FALSE(fs::exists(root_ / "data"));
}

TEST_F(EnsureDatabase, FallsBackWhenTheProgramDirectoryCannotTakeAFile) {
    // A plain file where the program directory should be: nothing can be created in it.
    const fs::path blocked = root_ / "blocked";
    std::ofstream(blocked) << "x";
    const fs::path fallback = root_ / "data" / "qilu";
    const std::string path = ensureDatabaseFile(blocked.string(), fallback.string());
    EXPECT_EQ(fs::path(path), fallback / "tbcust.db");
    EXPECT_TRUE(Database::open(path, kDatabasePassword));

    // Next start: the fallback file exists and is used as it is.
    const auto written = fs::last_write_time(path);
    EXPECT_EQ(ensureDatabaseFile(blocked.string(), fallback.string()), path);
    // An unchanged write time shows that the second call reused the file without writing it.
    EXPECT_EQ(fs::last_write_time(path), written);
}

}  // namespace
}  // namespace jet
