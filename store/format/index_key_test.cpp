/*
 * Checks key encoding in three ways: against hand-computed segments, against the failures it must
 * report, and against the catalog index stored in real database files. columnOf gives a column in
 * the General sort order, which every Text case needs, and make fills a Value with only the fields
 * a case reads. Cases that fail must also leave the key empty, because appendKeySegment cuts off a
 * failed segment.
 */
#include "index_key.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "catalog.h"
#include "database.h"
#include "index_builder.h"
#include "index_page_reader.h"
#include "system_catalog.h"
#include "text_codec.h"

namespace jet {
namespace {

const std::string kFixtures = QILU_FIXTURES_DIR;

ColumnDef columnOf(ColumnType type) {
    ColumnDef c;
    c.type = type;
    c.name = "c";
    // 0x0409 lets Text columns pass the sort-order check; the other types never read sortOrder.
    c.sortOrder = 0x0409;
    return c;
}

Value make(ValueKind kind, std::int64_t i = 0, double r = 0.0, std::string t = {}, Bytes b = {}) {
    Value v;
    v.kind = kind;
    v.integer = i;
    v.real = r;
    v.text = std::move(t);
    v.bytes = std::move(b);
    return v;
}

TEST(IndexKey, SegmentsForEachSupportedType) {
    struct Case {
        const char* what;
        ColumnType type;
        Value value;
        bool ascending;
        Bytes expected;
    };
    // Each expected value starts with its flag byte: 7F ascending, 80 descending, or a lone 00 or
    // FF for NULL. Currency 1.0000 is stored as 10000 = 0x2710, so it ends in 27 10 after the
    // sign-flipped 80.
    const std::vector<Case> cases = {
        {"Long 1", ColumnType::Long, make(ValueKind::Integer, 1), true, {0x7F, 0x80, 0x00, 0x00, 0x01}},
        {"Long -1", ColumnType::Long, make(ValueKind::Integer, -1), true, {0x7F, 0x7F, 0xFF, 0xFF, 0xFF}},
        {"Long 1 descending",
         ColumnType::Long,
         make(ValueKind::Integer, 1),
         false,
         {0x80, 0x7F, 0xFF, 0xFF, 0xFE}},
        {"Long NULL", ColumnType::Long, Value{}, true, {0x00}},
        {"Long NULL descending", ColumnType::Long, Value{}, false, {0xFF}},
        {"Integer -2", ColumnType::Integer, make(ValueKind::Integer, -2), true, {0x7F, 0x7F, 0xFE}},
        {"Byte 5", ColumnType::Byte, make(ValueKind::Integer, 5), true, {0x7F, 0x05}},
        {"Currency 1.0000",
         ColumnType::Currency,
         make(ValueKind::Currency, 10000),
         true,
         {0x7F, 0x80, 0, 0, 0, 0, 0, 0x27, 0x10}},
        {"Double 1.0",
         ColumnType::Double,
         make(ValueKind::Double, 0, 1.0),
         true,
         {0x7F, 0xBF, 0xF0, 0, 0, 0, 0, 0, 0}},
        {"Double -1.0",
         ColumnType::Double,
         make(ValueKind::Double, 0, -1.0),
         true,
         {0x7F, 0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"Date 1900-01-01",
         ColumnType::DateTime,
         make(ValueKind::DateTime, 0, 2.0),
         true,
         {0x7F, 0xC0, 0x00, 0, 0, 0, 0, 0, 0}},
        {"Yes", ColumnType::Boolean, make(ValueKind::Boolean, 1), true, {0x7F, 0x00}},
        {"No", ColumnType::Boolean, make(ValueKind::Boolean, 0), true, {0x7F, 0xFF}},
        {"Binary 00000001",
         ColumnType::Binary,
         make(ValueKind::Binary, 0, 0, {}, {0, 0, 0, 1}),
         true,
         {0x7F, 0, 0, 0, 1, 0, 0, 0, 0, 4}},
        {"Text MSysObjects",
         ColumnType::Text,
         make(ValueKind::Text, 0, 0, "MSysObjects"),
         true,
         {0x7F, 0x60, 0x6B, 0x76, 0x6B, 0x64, 0x4C, 0x5B, 0x51, 0x4D, 0x6D, 0x6B, 0x01, 0x00}},
        {"Text ignores case and trailing spaces",
         ColumnType::Text,
         make(ValueKind::Text, 0, 0, "msysOBJECTS  "),
         true,
         {0x7F, 0x60, 0x6B, 0x76, 0x6B, 0x64, 0x4C, 0x5B, 0x51, 0x4D, 0x6D, 0x6B, 0x01, 0x00}},
        {"Text with two-byte codes",
         ColumnType::Text,
         make(ValueKind::Text, 0, 0, "q_w"),
         true,
         {0x7F, 0x68, 0x2B, 0x03, 0x73, 0x01, 0x00}},
        {"Text descending",
         ColumnType::Text,
         make(ValueKind::Text, 0, 0, "A"),
         false,
         {0x80, 0xB5, 0xFE, 0xFF}},
    };
    // ASSERT stops at the first case that fails to encode, while EXPECT reports each mismatched
    // key and moves on.
    for (const Case& c : cases) {
        Bytes key;
        const Status s = appendKeySegment(key, columnOf(c.type), c.value, c.ascending);
        ASSERT_TRUE(s) << c.what << ": " << s.toString();
        EXPECT_EQ(key, c.expected) << c.what;
    }
}

TEST(IndexKey, SaysWhatItCannotEncode) {
    // Each text hits a different refusal: an apostrophe, a hyphen, an accented letter, a CJK
    // character, the empty text and all spaces.
    for (const char* text : {"it's", "a-b", "caf\xC3\xA9", "\xE5\xAE\xA2", "", "   "}) {
        Bytes key;
        EXPECT_EQ(
            appendKeySegment(key, columnOf(ColumnType::Text), make(ValueKind::Text, 0, 0, text), true).kind(),
            Status::Kind::Unsupported)
            << text;
        EXPECT_TRUE(key.empty());
    }
    ColumnDef chinese = columnOf(ColumnType::Text);
    // Any sort order other than General is refused, whatever the text.
    chinese.sortOrder = 0x0804;
    Bytes key;
    EXPECT_EQ(appendKeySegment(key, chinese, make(ValueKind::Text, 0, 0, "abc"), true).kind(),
              Status::Kind::Unsupported);
    // A Text value for a Long column is a kind mismatch, so it gives InvalidArgument rather than
    // Unsupported.
    EXPECT_EQ(
        appendKeySegment(key, columnOf(ColumnType::Long), make(ValueKind::Text, 0, 0, "1"), true).kind(),
        Status::Kind::InvalidArgument);
}

// The MSysObjects entry of the format notes: ParentIdName for the table
// MSysObjects, whose row is 4 on page 14.
TEST(IndexKey, MakesTheCatalogEntryForMSysObjects) {
    const TableDef objects = msysObjectsDef();
    std::vector<Value> row(17);
    // Column 1 is the parent id and column 2 the name, which give the key's two segments. The
    // parent id's top byte 0F becomes 8F after the sign flip.
    row[1] = make(ValueKind::Integer, 0x0F000001);
    row[2] = make(ValueKind::Text, 0, 0, "MSysObjects");
    auto key = makeIndexKey(objects, objects.realIndexes[0], row);
    ASSERT_TRUE(key) << key.status().toString();
    // After the two segments, 00 00 0E 04 is page 14 as three big-endian bytes followed by row 4,
    // which is the layout leafRef reads back.
    const Bytes expected = {0x7F, 0x8F, 0x00, 0x00, 0x01, 0x7F, 0x60, 0x6B, 0x76, 0x6B, 0x64, 0x4C,
                            0x5B, 0x51, 0x4D, 0x6D, 0x6B, 0x01, 0x00, 0x00, 0x00, 0x0E, 0x04};
    EXPECT_EQ(makeLeafEntry(*key, {14, 4}), expected);
}

// Every ParentIdName entry that real files hold for names we can encode is
// exactly the key we make from the row.
TEST(IndexKey, AgreesWithTheCatalogIndexesOfRealFiles) {
    const char* files[] = {"/jet4/jet-only/adox_jet4.mdb", "/jet4/jackcess-empty-V2000.mdb",
                           "/tbcust-empty.db", "/jet4/testV2000.mdb", "/jet4/testUnicodeCompV2003.mdb"};
    const TableDef objects = msysObjectsDef();
    // Counts the keys compared; the final check requires more than 60 so that the test cannot pass
    // by skipping nearly every name.
    int checked = 0;
    for (const char* name : files) {
        const std::string path = kFixtures + name;
        // A missing fixture skips the whole test, including files that were already checked.
        if (!std::filesystem::exists(path)) GTEST_SKIP() << "fixture " << name << " not available";
        auto db = Database::open(path, "");
        ASSERT_TRUE(db) << db.status().toString();
        auto def = (*db)->tableDefAt(catalog::kMSysObjectsPage);
        ASSERT_TRUE(def);
        const RealIndexDef* parentIdName = nullptr;
        for (const auto& r : def->realIndexes)
            if (r.columns.size() == 2) parentIdName = &r;
        ASSERT_NE(parentIdName, nullptr);
        auto walk = walkIndex((*db)->pages(), parentIdName->rootPage, catalog::kMSysObjectsPage);
        ASSERT_TRUE(walk);
        std::set<Bytes> present;
        // Keys from walkIndex already have the row reference removed, so they compare directly
        // with makeIndexKey output.
        for (const auto& e : walk->entries) present.insert(e.key);
        for (const CatalogEntry& entry : (*db)->catalog()) {
            std::vector<Value> row(17);
            row[1] = make(ValueKind::Integer, entry.parentId);
            row[2] = make(ValueKind::Text, 0, 0, entry.name);
            auto key = makeIndexKey(objects, objects.realIndexes[0], row);
            if (!key) continue;  // a name outside what we encode
            EXPECT_TRUE(present.count(*key)) << name << ": " << entry.name;
            ++checked;
        }
    }
    EXPECT_GT(checked, 60);
}

}  // namespace
}  // namespace jet
