// Batches of new rows through StoreSession: nothing is written until
// commitBatch, which stores every row in one pass, or none of them when it is
// stopped or the batch is dropped.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "store_session.h"
#include "writer_test_support.h"

namespace jet {
namespace {

namespace fs = std::filesystem;
using testing::fixture;

// Reads the whole file as bytes so the tests can compare it with the copy taken before any change.
std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int rowCount(const std::string& path) {
    StoreSession s;
    // The -1 tells a failed connect or open apart from a table that is merely empty.
    if (!s.connect(path, kDatabasePassword) || !s.openRows("tbcust")) return -1;
    return s.rowCount();
}

// Begins a batch of `n` customers on a connected session; true when every
// row was taken.
bool batchOf(StoreSession& s, int n) {
    if (!s.openRows("tbcust where id=0")) return false;
    s.beginBatch();
    for (int i = 0; i < n; ++i) {
        // Every row carries non-ASCII text and a CR LF remark. Its first date steps a day per row
        // and wraps after 300 rows, and the flag is set on rows 0, 3, 6 and so on.
        const bool taken = s.addRow() && s.writeText("wang", "buyer" + std::to_string(i)) &&
                           s.writeText("wang2", "店A") && s.writeDate("time1", 41700.5 + i % 300) &&
                           s.writeDate("time2", 41701.0) && s.writeText("bs", "第一行\r\n第二行") &&
                           s.writeFlag("yn", i % 3 == 0) && s.updateRow();
        if (!taken) return false;
    }
    return true;
}

class BatchInsertTest : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path source = fixture("tbcust-empty.db");
        if (!fs::exists(source)) GTEST_SKIP() << "fixtures not found at " << testing::fixturesDir();
        path_ = (dir_ / "tbcust.db").string();
        fs::copy_file(source, path_);
        // The copy is given owner read and write so the session may write to it, whatever
        // permissions the fixture carries.
        fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write);
        before_ = fileBytes(path_);
    }

    testing::TempDir dir_;
    std::string path_;
    std::string before_;
};

TEST_F(BatchInsertTest, CommitStoresEveryRowInOnePass) {
    StoreSession s;
    ASSERT_TRUE(s.connect(path_, kDatabasePassword));
    ASSERT_TRUE(batchOf(s, 3000));
    EXPECT_EQ(fileBytes(path_), before_) << "nothing is written before the commit";
    std::size_t lastReport = 0;
    // This callback never stops the commit, so every report is just recorded; a lastReport above
    // zero shows it was asked at least once.
    ASSERT_TRUE(s.commitBatch([&](std::size_t placed) {
        lastReport = placed;
        return true;
    })) << s.lastFailureDetail();
    EXPECT_GT(lastReport, 0u);
    s.disconnect();
    EXPECT_EQ(rowCount(path_), 3000);
    EXPECT_EQ(testing::checkProblems(path_), "");
    EXPECT_FALSE(fs::exists(path_ + "-journal"));
}

TEST_F(BatchInsertTest, StoppedOrDroppedBatchChangesNothing) {
    // Both cases run against the same file, and each must leave it byte for byte as it was, so the
    // second case starts from the fixture too.
    for (const bool stop : {true, false}) {
        StoreSession s;
        ASSERT_TRUE(s.connect(path_, kDatabasePassword));
        ASSERT_TRUE(batchOf(s, 2000));
        if (stop) {
            // The callback refuses as soon as a report of 1000 or more placed rows arrives, so the
            // commit fails.
            EXPECT_FALSE(s.commitBatch([](std::size_t placed) { return placed < 1000; }));
        } else {
            s.cancelBatch();
            EXPECT_FALSE(s.commitBatch()) << "no batch is left to commit";
        }
        s.disconnect();
        EXPECT_EQ(fileBytes(path_), before_) << (stop ? "stopped" : "dropped");
        EXPECT_FALSE(fs::exists(path_ + "-journal"));
    }
}

}  // namespace
}  // namespace jet
