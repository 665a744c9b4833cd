// Damaged files, one field at a time: each case breaks one named field of an
// in-memory copy of a small customer file and states what reading gives.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "database.h"
#include "database_check.h"
#include "header.h"
#include "long_value.h"
#include "reader_test_support.h"
#include "store_session.h"
#include "table_dump.h"
#include "text_codec.h"

namespace jet {
namespace {

// Where the parts of the pristine file are, found through the reader itself.
struct Layout {
    // Page number of tbcust's TDEF.
    std::uint32_t tdefPage = 0;
    std::size_t ownedMapRow = 0;  // file offset of the owned-pages map row
    std::uint32_t dataPage = 0;   // first data page of tbcust
    std::size_t firstRow = 0;     // file offset of slot 0's row on that page
    std::size_t firstRowEnd = 0;
    std::size_t memoField = 0;  // file offset of a 12-byte Memo field kept on an LVAL page
    std::size_t lvalRow = 0;    // file offset of that Memo's LVAL row
    // The LVAL row the Memo field points to, read from bytes 4 to 7 of that field.
    RowId lvalRowId;
    // Root page of the table's first real index.
    std::uint32_t indexRoot = 0;
    std::size_t logicalIndex = 0;  // offset of the first logical-index descriptor in the TDEF page
};

// A row's position in the file is its page number times kPageSize, plus its offset within the page
// buffer the reader returned.
std::size_t fileOffset(const RowBytes& row) {
    return static_cast<std::size_t>(row.location.page) * kPageSize +
           static_cast<std::size_t>(row.bytes.data() - row.page->data());
}

// Positions are found through the reader on an in-memory copy, so the cases below do not depend on
// hardcoded offsets beyond the TDEF layout.
Layout findLayout(const Bytes& file) {
    Layout l;
    auto db = Database::open(makeMemoryPageFile(file), kDatabasePassword);
    EXPECT_TRUE(db);
    auto def = (*db)->tableDef("tbcust");
    EXPECT_TRUE(def);
    l.tdefPage = def->firstPage;
    l.indexRoot = def->realIndexes.at(0).rootPage;
    // 63-byte header, counters, column descriptors, names, real indexes.
    l.logicalIndex =
        63 + 12 * def->realIndexes.size() + 25 * def->columns.size() + 52 * def->realIndexes.size();
    // Each name adds a 2-byte length plus 2 bytes per UTF-16 unit, so "wang" adds 10.
    for (const auto& c : def->columns) l.logicalIndex += 2 + 2 * utf8ToUtf16(c.name).size();
    l.ownedMapRow = fileOffset(*readRawRow((*db)->pages(), def->ownedPagesMap));
    l.dataPage = (*tableDataPages((*db)->pages(), *def)).at(0);
    auto first = (*db)->readRow(*def, RowId{l.dataPage, 0});
    l.firstRow = fileOffset(**first);
    l.firstRowEnd = l.firstRow + (*first)->bytes.size();
    const ColumnDef* bs = def->findColumn("bs");
    (void)(*db)->scanRows(*def, [&](RowId id, ByteView bytes) {
        auto row = RowView::parse(bytes, *def);
        auto field = row->field(*bs);
        // Rows are skipped when the field is null, shorter than a long-value header, or has top
        // bits of byte 3 that are not 0x40. Byte 3 is the high byte of the little-endian length
        // word, matching the 0x40000000 written in a case below.
        if (l.memoField != 0 || !*field || (*field)->size() < kLongValueHeaderSize ||
            ((**field)[3] & 0xC0) != 0x40)
            return Status::ok();
        auto located = (*db)->readRow(*def, id);
        // The field's file offset is the row's file offset plus the field's distance from the
        // start of the row bytes.
        l.memoField = fileOffset(**located) + static_cast<std::size_t>((*field)->data() - bytes.data());
        l.lvalRowId = RowId::fromPacked(le32((*field)->data() + 4));
        l.lvalRow = fileOffset(*readRawRow((*db)->pages(), l.lvalRowId));
        return Status::ok();
    });
    EXPECT_NE(l.memoField, 0u) << "the file has no Memo on an LVAL page";
    return l;
}

// OpenFails checks only the open status. ReadFails needs a Corruption from reading tbcust plus at
// least one check problem. CheckReports needs a clean dump and a matching problem line.
enum class Expect { OpenFails, ReadFails, CheckReports };

struct Case {
    const char* name;
    std::function<void(Bytes&, const Layout&)> damage;
    Expect expect;
    // Compared only for OpenFails; the CheckReports cases set Ok just to reach the later fields.
    Status::Kind kind = Status::Kind::Corruption;
    const char* checkSays = "";  // part of a problem line, for CheckReports
    // The dump must show exactly this many rows, with the header line counted on top.
    std::size_t rowsLeft = 35;   // rows a dump still shows, for CheckReports
};

void put16(Bytes& b, std::size_t at, std::uint16_t v) {
    putLe16(b.data() + at, v);
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    putLe32(b.data() + at, v);
}
// The byte offset where page n starts in the file.
std::size_t page(std::uint32_t n) {
    return static_cast<std::size_t>(n) * kPageSize;
}

TEST(Corruption, EachBrokenFieldGivesItsOutcome) {
    const auto path = testing::fixture("tbcust-small.db");
    if (!testing::fs::exists(path)) GTEST_SKIP() << "fixtures not found at " << testing::fixturesDir();
    const Bytes pristine = testing::readFileBytes(path);
    const Layout at = findLayout(pristine);

    const Case cases[] = {
        {"file cut inside a page", [](Bytes& b, const Layout&) { b.pop_back(); }, Expect::OpenFails},
        {"file cut before the catalog's data", [](Bytes& b, const Layout&) { b.resize(page(4)); },
         Expect::OpenFails},
        {"RC4 key set in the header",
         [](Bytes& b, const Layout&) {
             // The key is written between two toggleHeaderMask calls. This case expects
             // NotDatabase instead of Corruption.
             toggleHeaderMask(b);
             put32(b, header::kDatabaseKeyOffset, 0x12345678);
             toggleHeaderMask(b);
         },
         Expect::OpenFails, Status::Kind::NotDatabase},
        {"catalog definition page of the wrong kind", [](Bytes& b, const Layout&) { b[page(2)] = 0x01; },
         Expect::OpenFails},
        {"catalog definition continues on itself", [](Bytes& b, const Layout&) { put32(b, page(2) + 4, 2); },
         Expect::OpenFails},
        {"table definition continues past the end",
         [](Bytes& b, const Layout& l) { put32(b, page(l.tdefPage) + 4, 0xFFFFFF); }, Expect::ReadFails},
        {"table definition with 65535 columns",
         [](Bytes& b, const Layout& l) { put16(b, page(l.tdefPage) + 45, 0xFFFF); }, Expect::ReadFails},
        {"logical index names a missing real index",
         [](Bytes& b, const Layout& l) { put32(b, page(l.tdefPage) + l.logicalIndex + 8, 99); },
         Expect::ReadFails},
        {"owned-pages map reaches past the end",
         [](Bytes& b, const Layout& l) {
             // This follows the row layout noted for page 1 below: type byte 0, a 4-byte start
             // page far past the file's end, then a bitmap byte.
             b[l.ownedMapRow] = 0x00;
             put32(b, l.ownedMapRow + 1, 0x00FFFF00);
             b[l.ownedMapRow + 5] = 0x01;
         },
         Expect::ReadFails},
        {"owned-pages map of an unknown type", [](Bytes& b, const Layout& l) { b[l.ownedMapRow] = 0x07; },
         Expect::ReadFails},
        {"data page owned by another table",
         [](Bytes& b, const Layout& l) { put32(b, page(l.dataPage) + 4, 2); }, Expect::ReadFails},
        {"data page with more slots than fit",
         [](Bytes& b, const Layout& l) { put16(b, page(l.dataPage) + 12, 3000); }, Expect::ReadFails},
        {"row offset inside the slot table",
         [](Bytes& b, const Layout& l) { put16(b, page(l.dataPage) + 14, 5); }, Expect::ReadFails},
        {"overflow row pointing at itself",
         [](Bytes& b, const Layout& l) {
             // Slot 0 gets the 0x4000 flag, and its row's first four bytes name slot 0 of the same
             // page, so following the overflow leads back to itself.
             put16(b, page(l.dataPage) + 14, static_cast<std::uint16_t>((l.firstRow % kPageSize) | 0x4000));
             put32(b, l.firstRow, RowId{l.dataPage, 0}.packed());
         },
         Expect::ReadFails},
        {"row's variable-offset count too large",
         [](Bytes& b, const Layout& l) { put16(b, l.firstRowEnd - 1 - 2, 0xFFFF); }, Expect::ReadFails},
        {"Memo pointing at a page that is not an LVAL page",
         [](Bytes& b, const Layout& l) {
             // Page 2 is the catalog definition page used in the cases above, not an LVAL page.
             put32(b, l.memoField + 4, RowId{2, 0}.packed());
         },
         Expect::ReadFails},
        {"Memo longer than its LVAL row",
         [](Bytes& b, const Layout& l) { put32(b, l.memoField, 0x40000000u | 0x00FFFFFFu); },
         Expect::ReadFails},
        {"Memo chain that loops",
         [](Bytes& b, const Layout& l) {
             // With the kind bits cleared, the LVAL row's own first four bytes are made to name
             // that same row, so the chain never ends.
             put32(b, l.memoField, 0x00FFFFFFu);  // chain kind
             put32(b, l.lvalRow, l.lvalRowId.packed());
         },
         Expect::ReadFails},
        // Found by fuzzing: a deleted slot's offset was used as it stood.
        {"Memo pointing at a deleted LVAL row with a wild offset",
         [](Bytes& b, const Layout& l) {
             // The LVAL row's slot gets the 0x8000 flag together with offset 0x1FFF; reading must
             // not use that offset.
             put16(b, page(l.lvalRowId.page) + 14 + 2u * l.lvalRowId.row, 0x8000 | 0x1FFF);
         },
         Expect::ReadFails},
        {"index leaf key changed",
         [](Bytes& b, const Layout& l) { b[page(l.indexRoot) + 0x1E0 + 4] ^= 0x01; }, Expect::CheckReports,
         Status::Kind::Ok, "entry key differs"},
        {"index page names another table",
         [](Bytes& b, const Layout& l) { put32(b, page(l.indexRoot) + 4, 2); }, Expect::CheckReports,
         Status::Kind::Ok, "names table 2"},
        {"data page free-space count off by one",
         [](Bytes& b, const Layout& l) { b[page(l.dataPage) + 2] ^= 0x01; }, Expect::CheckReports,
         Status::Kind::Ok, "bytes free"},
        {"row deleted behind the indexes' back",
         [](Bytes& b, const Layout& l) {
             // The 0xC000 flags drop slot 0 from the data while the definition still counts 35, so
             // the dump shows 34 rows.
             put16(b, page(l.dataPage) + 14, static_cast<std::uint16_t>((l.firstRow % kPageSize) | 0xC000));
         },
         Expect::CheckReports, Status::Kind::Ok, "definition says 35 rows, the pages hold 34", 34},
        {"global usage map marks a used page free",
         [](Bytes& b, const Layout& l) {
             // Row 0 of page 1: type 0, start page, bitmap.
             const std::size_t row = page(1) + (le16(b.data() + page(1) + 14) & 0x1FFF);
             // The bitmap is indexed by dataPage directly after 5 bytes of type and start page.
             // For example, page 30 would set bit 6 of bitmap byte 3.
             b[row + 5 + l.dataPage / 8] |= static_cast<std::uint8_t>(1u << (l.dataPage % 8));
         },
         Expect::CheckReports, Status::Kind::Ok, "marked free"},
    };

    // Each case damages a fresh copy of pristine, so cases never affect each other.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes damaged = pristine;
        c.damage(damaged, at);
        auto db = Database::open(makeMemoryPageFile(damaged), kDatabasePassword);
        if (c.expect == Expect::OpenFails) {
            EXPECT_EQ(db.status().kind(), c.kind) << db.status().toString();
            continue;
        }
        ASSERT_TRUE(db) << db.status().toString();
        std::ostringstream dump;
        // This placeholder is always replaced, either by the dump's status or by the tableDef
        // failure.
        Status read = Status::notFound("");
        if (auto def = (*db)->tableDef("tbcust")) {
            read = dumpTable(**db, *def, dump);
        } else {
            read = def.status();
        }
        // The whole-database check runs for both ReadFails and CheckReports cases.
        const auto problems = checkDatabase(**db);
        if (c.expect == Expect::ReadFails) {
            EXPECT_EQ(read.kind(), Status::Kind::Corruption) << read.toString();
            EXPECT_FALSE(problems.empty());
            continue;
        }
        EXPECT_TRUE(read) << read.toString();
        const std::string text = dump.str();
        EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), c.rowsLeft + 1);
        std::string all;
        for (const auto& p : problems) all += p + "\n";
        // An empty checkSays matches any text.
        EXPECT_NE(all.find(c.checkSays), std::string::npos) << all;
    }
}

// The store's own view of a damaged file: a row set without the rows it
// cannot read that says so, never a crash.
TEST(Corruption, SessionFailsQuietlyOnDamagedRows) {
    const auto path = testing::fixture("tbcust-small.db");
    if (!testing::fs::exists(path)) GTEST_SKIP() << "fixtures not found at " << testing::fixturesDir();
    testing::TempDir tmp;
    Bytes damaged = testing::readFileBytes(path);
    const Layout at = findLayout(damaged);
    // This is the same damage as the "more slots than fit" case, but it goes through a file on
    // disk and a session.
    put16(damaged, page(at.dataPage) + 12, 3000);
    testing::writeFileBytes(tmp / "tbcust.db", damaged);
    StoreSession s;
    ASSERT_TRUE(s.connect((tmp / "tbcust.db").string(), kDatabasePassword));
    ASSERT_TRUE(s.openRows("tbcust where yn=false order by id desc"));
    // The row set opens with no rows, is marked incomplete, and names the damaged page.
    EXPECT_EQ(s.rowCount(), 0);
    EXPECT_TRUE(s.rowSetIncomplete());
    EXPECT_NE(s.incompleteRowSetDetail().find("page " + std::to_string(at.dataPage)), std::string::npos)
        << s.incompleteRowSetDetail();
    // Reading from an empty row set gives an empty text instead of failing.
    EXPECT_EQ(s.readText("wang"), "");
    // The damage is confined to one table: the settings table still reads its stored value.
    ASSERT_TRUE(s.openRows("qilu_ww where id=3"));  // the other table is intact
    EXPECT_EQ(s.readText("ww"), "2");
}

}  // namespace
}  // namespace jet
