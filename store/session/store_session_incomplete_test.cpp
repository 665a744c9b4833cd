// A damaged file whose table cannot be read in full: the row set gives every
// row that can be read and says that some are missing, or openRows fails as
// Damaged when the table cannot be read at all; jetdb dump writes what it can
// and says what it could not; nothing is written to the file.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <random>

#include "bytes.h"
#include "data_page.h"
#include "database.h"
#include "page_file.h"
#include "reader_test_support.h"
#include "store_session.h"

namespace jet {
namespace {

namespace fs = std::filesystem;
using testing::fixture;

// In tbcust-small.db: tbcust's definition is page 24, its one data page 35
// (35 live rows); page 64, the last, holds long values of two remarks.
constexpr std::size_t kTableDefPage = 24;
constexpr std::size_t kDataPage = 35;
constexpr int kRows = 35;

Bytes whole(Bytes bytes) {
    return bytes;
}

Bytes withoutLastPage(Bytes bytes) {
    bytes.resize(bytes.size() - kPageSize);
    return bytes;
}

Bytes cutToHalf(Bytes bytes) {
    bytes.resize(bytes.size() / kPageSize / 2 * kPageSize);
    return bytes;
}

Bytes withDataPageZeroed(Bytes bytes) {
    std::memset(bytes.data() + kDataPage * kPageSize, 0, kPageSize);
    return bytes;
}

Bytes withRandomRowTable(Bytes bytes) {
    std::uint8_t* page = bytes.data() + kDataPage * kPageSize;
    const std::size_t slots = le16(page + 12);
    std::mt19937 random(7);
    for (std::size_t i = 0; i < 2 * slots; ++i) page[14 + i] = static_cast<std::uint8_t>(random());
    return bytes;
}

// One row's slot flagged deleted: the row is gone without any other trace,
// but the definition still counts it.
Bytes withOneRowVanished(Bytes bytes) {
    std::uint8_t* slot = bytes.data() + kDataPage * kPageSize + 14;
    slot[1] |= 0x80;
    return bytes;
}

Bytes withDamagedTableDef(Bytes bytes) {
    std::mt19937 random(11);
    for (std::size_t i = 43; i < 200; ++i)
        bytes[kTableDefPage * kPageSize + i] = static_cast<std::uint8_t>(random());
    return bytes;
}

// The table's owned-pages map names a page far past the end of the file.
Bytes withMapPastTheEnd(Bytes bytes) {
    Bytes copy = bytes;
    auto db = Database::open(makeMemoryPageFile(std::move(copy)), kDatabasePassword);
    if (!db) return {};
    auto def = (*db)->tableDef("tbcust");
    if (!def) return {};
    const RowId map = def->ownedPagesMap;
    std::uint8_t* page = bytes.data() + std::size_t{map.page} * kPageSize;
    auto slot = dataPageSlot(ByteView(page, kPageSize), map.row);
    if (!slot) return {};
    const std::uint8_t* row = page + slot->start;
    if (row[0] == 0x00) {
        page[slot->end - 1] |= 0x80;  // an inline map's last bit: far past 65 pages
    } else {
        // A reference map: page 1000 in its first bitmap page.
        const std::uint32_t bitmap = le32(row + 1);
        if (bitmap == 0 || (bitmap + 1) * kPageSize > bytes.size()) return {};
        bytes[std::size_t{bitmap} * kPageSize + 4 + 1000 / 8] |= 1u << (1000 % 8);
    }
    return bytes;
}

struct Damage {
    const char* name;
    Bytes (*damage)(Bytes);
    bool opens;          // openRows succeeds
    bool incomplete;     // rowSetIncomplete
    int rowsAtMost;      // rows in the set
    const char* detail;  // part of incompleteRowSetDetail, or of lastFailureDetail when it does not open
};

const Damage kDamages[] = {
    {"whole", whole, true, false, kRows, ""},
    // Rows are all there; two of them are damaged rows (store_session_damage_test).
    {"last page missing", withoutLastPage, true, false, kRows, ""},
    {"cut to half", cutToHalf, true, true, 0, "page map could not be read"},
    {"data page zeroed", withDataPageZeroed, true, true, 0, "page 35"},
    {"random row table", withRandomRowTable, true, true, kRows, "could not be read"},
    {"one row vanished", withOneRowVanished, true, true, kRows - 1, "counts 35 rows, 34 were found"},
    {"map past the end", withMapPastTheEnd, true, true, kRows, "past the end of the file"},
    {"damaged table definition", withDamagedTableDef, false, false, -1, "table 24"},
};

class IncompleteRowSet : public ::testing::TestWithParam<Damage> {
protected:
    void SetUp() override {
        if (!fs::exists(fixture("tbcust-small.db"))) GTEST_SKIP() << "fixtures not found";
        path_ = (tmp_ / "tbcust.db").string();
        const Bytes damaged = GetParam().damage(testing::readFileBytes(fixture("tbcust-small.db")));
        ASSERT_FALSE(damaged.empty());
        testing::writeFileBytes(path_, damaged);
        before_ = damaged;
    }

    testing::TempDir tmp_;
    std::string path_;
    Bytes before_;
};

TEST_P(IncompleteRowSet, SaysWhatCouldNotBeRead) {
    const Damage& d = GetParam();
    {
        StoreSession s;
        ASSERT_TRUE(s.connect(path_, kDatabasePassword)) << s.lastFailureDetail();
        EXPECT_FALSE(s.rowSetIncomplete());  // no row set yet
        const bool opened = s.openRows("tbcust where yn=false order by id desc");
        ASSERT_EQ(opened, d.opens) << s.lastFailureDetail();
        if (opened) {
            EXPECT_EQ(s.rowSetIncomplete(), d.incomplete) << s.incompleteRowSetDetail();
            EXPECT_EQ(s.incompleteRowSetDetail().empty(), !d.incomplete);
            EXPECT_NE(s.incompleteRowSetDetail().find(d.detail), std::string::npos)
                << s.incompleteRowSetDetail();
            // The untraded view of the whole file lists 31 customers; a
            // damaged one never more than the whole table.
            EXPECT_LE(s.rowCount(), d.rowsAtMost);
            for (int i = 0; i < s.rowCount(); ++i, s.nextRow()) (void)s.readText("wang");
            s.closeRows();
            EXPECT_FALSE(s.rowSetIncomplete());
            EXPECT_TRUE(s.incompleteRowSetDetail().empty());
        } else {
            EXPECT_EQ(s.lastFailureCause(), FailureCause::Damaged);
            EXPECT_NE(s.lastFailureDetail().find(d.detail), std::string::npos) << s.lastFailureDetail();
            EXPECT_EQ(s.rowCount(), -1);
            EXPECT_FALSE(s.rowSetIncomplete());
        }
    }
    EXPECT_EQ(testing::readFileBytes(path_), before_);
}

// jetdb dump writes the rows it can read and, on a damaged table, one line
// saying what it could not read, never that "nothing was written".
TEST_P(IncompleteRowSet, DumpSaysWhatCouldNotBeRead) {
    const Damage& d = GetParam();
    const auto r = testing::runCommand(
        testing::shellQuote(QILU_JETDB) + " dump " + testing::shellQuote(path_) + " tbcust", tmp_);
    EXPECT_EQ(r.err.find("nothing was written"), std::string::npos) << r.err;
    const bool whole = std::string(d.name) == "whole";
    EXPECT_EQ(r.exitCode, whole ? 0 : 1) << r.err;
    if (!whole) {
        EXPECT_NE(r.err.find("the file is damaged and"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("be read"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("not changed"), std::string::npos) << r.err;
        if (d.opens) {
            EXPECT_NE(r.err.find(d.detail), std::string::npos) << r.err;
        }
    }
    EXPECT_EQ(testing::readFileBytes(path_), before_);
}

INSTANTIATE_TEST_SUITE_P(Damages, IncompleteRowSet, ::testing::ValuesIn(kDamages), [](const auto& info) {
    std::string name;
    for (const char* c = info.param.name; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name.push_back(*c);
    return name;
});

}  // namespace
}  // namespace jet
