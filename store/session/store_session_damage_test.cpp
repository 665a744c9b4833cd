// Reading a damaged file through StoreSession: the reads give defaults for
// what is lost, the damage is reported row by row, and no write touches the
// damaged rows or the file.
#include <gtest/gtest.h>

#include <cstring>

#include "bytes.h"
#include "page_file.h"
#include "reader_test_support.h"
#include "store_session.h"

namespace jet {
namespace {

namespace fs = std::filesystem;
using testing::fixture;

#define REQUIRE_FIXTURE(path) \
    if (!fs::exists(path)) GTEST_SKIP() << "fixtures not found at " << testing::fixturesDir()

// The last page of tbcust-small.db holds long-value rows of two remarks.
constexpr std::uint32_t kLastLongValuePage = 64;

Bytes withoutLastPage(Bytes bytes) {
    bytes.resize(bytes.size() - kPageSize);
    return bytes;
}

// The long-value rows there no longer count as such: every pointer into the
// page is broken, as a chain is when one of its pages was overwritten.
Bytes withBrokenLongValueChain(Bytes bytes) {
    std::memset(bytes.data() + std::size_t{kLastLongValuePage} * kPageSize + 4, 0, 4);
    return bytes;
}

// The first row on tbcust's data page 35 (id 1) claims 65535 columns: its frame
// cannot be decoded at all.
Bytes withUndecodableRow(Bytes bytes) {
    const std::size_t page = 35 * kPageSize;
    const std::size_t row = page + (le16(bytes.data() + page + 14) & 0x1FFF);
    bytes[row] = bytes[row + 1] = 0xFF;
    return bytes;
}

struct DamagedFile {
    const char* name;
    Bytes (*damage)(Bytes);
    int damagedRows;
    const char* wholeRow;  // a row set on one whole row
};

class StoreSessionDamage : public ::testing::TestWithParam<DamagedFile> {
protected:
    void SetUp() override {
        if (!fs::exists(fixture("tbcust-small.db"))) GTEST_SKIP() << "fixtures not found";
        path_ = (tmp_ / "tbcust.db").string();
        testing::writeFileBytes(path_, GetParam().damage(testing::readFileBytes(fixture("tbcust-small.db"))));
        before_ = testing::readFileBytes(path_);
    }

    // Moves to the first damaged row of the open row set; false when none is.
    bool toFirstDamagedRow(StoreSession& s) {
        for (int i = 0; i < s.rowCount(); ++i, s.nextRow())
            if (s.currentRowDamaged()) return true;
        return false;
    }

    testing::TempDir tmp_;
    std::string path_;
    Bytes before_;
};

TEST_P(StoreSessionDamage, ReadsGiveDefaultsAndTheDamageIsCounted) {
    StoreSession s;
    ASSERT_TRUE(s.connect(path_, kDatabasePassword));
    EXPECT_EQ(s.damagedRowCount(), 0);  // no row set
    ASSERT_TRUE(s.openRows("tbcust"));
    EXPECT_EQ(s.rowCount(), 35);  // a damaged row is still in the set
    EXPECT_EQ(s.damagedRowCount(), GetParam().damagedRows);
    ASSERT_TRUE(toFirstDamagedRow(s));
    EXPECT_EQ(s.readText("bs"), "");  // what is lost reads as no value
    EXPECT_TRUE(s.currentRowDamaged());
    ASSERT_TRUE(s.openRows("tbcust where yn=false order by id desc"));  // the list's own row set
    EXPECT_GE(s.damagedRowCount(), 1);
    // A whole row is not damaged.
    ASSERT_TRUE(s.openRows(GetParam().wholeRow));
    EXPECT_FALSE(s.currentRowDamaged());
    EXPECT_EQ(s.damagedRowCount(), 0);
    EXPECT_EQ(testing::readFileBytes(path_), before_);
}

TEST_P(StoreSessionDamage, WritesToADamagedRowAreRefusedAndTheFileStaysAsItWas) {
    StoreSession s;
    ASSERT_TRUE(s.connect(path_, kDatabasePassword));
    ASSERT_TRUE(s.openRows("tbcust"));
    ASSERT_TRUE(toFirstDamagedRow(s));
    EXPECT_FALSE(s.writeText("wang", "new id"));
    EXPECT_EQ(s.lastFailureCause(), FailureCause::Damaged);
    EXPECT_NE(s.lastFailureDetail(), "");
    EXPECT_FALSE(s.writeFlag("yn", true));
    EXPECT_FALSE(s.writeDate("time3", 42000.0));
    EXPECT_FALSE(s.updateRow());
    EXPECT_EQ(s.lastFailureCause(), FailureCause::Damaged);
    EXPECT_EQ(testing::readFileBytes(path_), before_);

    // A whole row of the same file can still be changed.
    ASSERT_TRUE(s.openRows(GetParam().wholeRow));
    EXPECT_TRUE(s.writeText("bs", "still writable"));
    EXPECT_EQ(s.lastFailureCause(), FailureCause::None);
}

INSTANTIATE_TEST_SUITE_P(
    Copies, StoreSessionDamage,
    ::testing::Values(DamagedFile{"missingLastPage", withoutLastPage, 2, "tbcust where id=1"},
                      DamagedFile{"brokenLongValueChain", withBrokenLongValueChain, 2, "tbcust where id=1"},
                      DamagedFile{"undecodableRow", withUndecodableRow, 1, "tbcust where id=37"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace jet
