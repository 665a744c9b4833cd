/*
 * Checks the hand-built system-table definitions, base catalog rows and ACEs against what the Jet
 * engine wrote into a real file, and checks the rules for a new table's rows and for deriving
 * SIDs. The two tests that need the Jet-made file skip when it is absent. expectSameSystemTable
 * compares definitions field by field and then compares their encoded lengths. SIDs differ from
 * file to file, so the ACE test matches SIDs role by role instead of by value.
 */
#include "system_catalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "database.h"
#include "tdef_writer.h"
#include "text_codec.h"

namespace jet {
namespace {

// QILU_FIXTURES_DIR is a preprocessor macro that must be defined when this test is compiled.
const std::string kJetMadeFile = std::string(QILU_FIXTURES_DIR) + "/jet4/jet-only/adox_jet4.mdb";

// Returns nullptr when the file is missing, so the caller skips the test. It also returns nullptr
// when opening fails, but then EXPECT_TRUE has already recorded a failure, so the test does not
// pass silently.
std::unique_ptr<Database> openJetMadeFile() {
    if (!std::filesystem::exists(kJetMadeFile)) return nullptr;
    auto db = Database::open(kJetMadeFile, "");
    EXPECT_TRUE(db) << db.status().toString();
    return db ? std::move(*db) : nullptr;
}

// Every field Jet writes with meaning; fixed offsets of variable columns and
// the order bytes of unused index slots are left out (Jet leaves garbage there).
void expectSameSystemTable(const TableDef& ours, const TableDef& jet) {
    EXPECT_EQ(ours.tableType, jet.tableType);
    EXPECT_EQ(ours.columnSlots, jet.columnSlots);
    EXPECT_EQ(ours.varColumnSlots, jet.varColumnSlots);
    EXPECT_EQ(ours.ownedPagesMap, jet.ownedPagesMap);
    EXPECT_EQ(ours.freeSpaceMap, jet.freeSpaceMap);
    ASSERT_EQ(ours.columns.size(), jet.columns.size());
    for (std::size_t i = 0; i < ours.columns.size(); ++i) {
        const ColumnDef &a = ours.columns[i], &b = jet.columns[i];
        EXPECT_EQ(a.name, b.name) << "descriptor " << i;
        EXPECT_EQ(a.type, b.type) << a.name;
        EXPECT_EQ(a.number, b.number) << a.name;
        EXPECT_EQ(a.varIndex, b.varIndex) << a.name;
        EXPECT_EQ(a.runningIndex, b.runningIndex) << a.name;
        EXPECT_EQ(a.sortOrder, b.sortOrder) << a.name;
        EXPECT_EQ(a.flags, b.flags) << a.name;
        EXPECT_EQ(a.extraFlags, b.extraFlags) << a.name;
        EXPECT_EQ(a.length, b.length) << a.name;
        if (a.isFixed()) {
            EXPECT_EQ(a.fixedOffset, b.fixedOffset) << a.name;
        }
    }
    // Real indexes are compared by position. The counter fields are not compared, because the
    // catalog definitions leave unique counts at zero for the caller to fill in.
    ASSERT_EQ(ours.realIndexes.size(), jet.realIndexes.size());
    for (std::size_t i = 0; i < ours.realIndexes.size(); ++i) {
        const RealIndexDef &a = ours.realIndexes[i], &b = jet.realIndexes[i];
        // ASSERT inside the helper stops the rest of the comparison for this table as soon as two
        // indexes have different column counts.
        ASSERT_EQ(a.columns.size(), b.columns.size());
        for (std::size_t k = 0; k < a.columns.size(); ++k) {
            EXPECT_EQ(a.columns[k].columnNumber, b.columns[k].columnNumber);
            EXPECT_EQ(a.columns[k].ascending, b.columns[k].ascending);
        }
        EXPECT_EQ(a.usageMap, b.usageMap);
        EXPECT_EQ(a.rootPage, b.rootPage);
        EXPECT_EQ(a.flags, b.flags);
    }
    ASSERT_EQ(ours.logicalIndexes.size(), jet.logicalIndexes.size());
    for (std::size_t i = 0; i < ours.logicalIndexes.size(); ++i) {
        const LogicalIndexDef &a = ours.logicalIndexes[i], &b = jet.logicalIndexes[i];
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.number, b.number) << a.name;
        EXPECT_EQ(a.realIndex, b.realIndex) << a.name;
        EXPECT_EQ(a.foreignKeySide, b.foreignKeySide) << a.name;
        EXPECT_EQ(a.otherIndex, b.otherIndex) << a.name;
        EXPECT_EQ(a.otherTable, b.otherTable) << a.name;
        EXPECT_EQ(a.cascadeUpdates, b.cascadeUpdates) << a.name;
        EXPECT_EQ(a.cascadeDeletes, b.cascadeDeletes) << a.name;
        EXPECT_EQ(a.kind, b.kind) << a.name;
    }
    // Long-value maps are compared in stored order, so the holder rows for each memo column must
    // line up one to one.
    ASSERT_EQ(ours.longValueMaps.size(), jet.longValueMaps.size());
    for (std::size_t i = 0; i < ours.longValueMaps.size(); ++i) {
        EXPECT_EQ(ours.longValueMaps[i].columnNumber, jet.longValueMaps[i].columnNumber);
        EXPECT_EQ(ours.longValueMaps[i].ownedMap, jet.longValueMaps[i].ownedMap);
        EXPECT_EQ(ours.longValueMaps[i].freeMap, jet.longValueMaps[i].freeMap);
    }
    // Same descriptors in the same order: the same definition length.
    auto ourBytes = encodeTableDef(ours);
    // encodeTableDef serialises each definition. A failure in either one aborts the helper before
    // the sizes are compared.
    auto jetBytes = encodeTableDef(jet);
    ASSERT_TRUE(ourBytes && jetBytes);
    EXPECT_EQ(ourBytes->size(), jetBytes->size());
}

// Each definition is compared with the TDEF that Jet wrote on the same fixed page.
TEST(SystemCatalog, TablesMatchTheJetMadeDefinitions) {
    auto db = openJetMadeFile();
    if (!db) GTEST_SKIP() << "fixture adox_jet4.mdb not available";
    const std::pair<std::uint32_t, TableDef> tables[] = {
        {catalog::kMSysObjectsPage, msysObjectsDef()},
        {catalog::kMSysAcesPage, msysAcesDef()},
        {catalog::kMSysQueriesPage, msysQueriesDef()},
        {catalog::kMSysRelationshipsPage, msysRelationshipsDef()}};
    for (const auto& [page, ours] : tables) {
        // Labels every failure inside the loop with the page, because the four tables share one
        // helper.
        SCOPED_TRACE("TDEF page " + std::to_string(page));
        auto jet = db->tableDefAt(page);
        ASSERT_TRUE(jet) << jet.status().toString();
        expectSameSystemTable(ours, *jet);
    }
}

TEST(SystemCatalog, ObjectsAndAcesMatchTheJetMadeRows) {
    auto db = openJetMadeFile();
    if (!db) GTEST_SKIP() << "fixture adox_jet4.mdb not available";
    // Any base serves here. Owners, SIDs and timestamps are not compared field by field, since
    // they differ per file.
    const CatalogSids sids = CatalogSids::fromBase(0x1234);
    // The timestamp 45000.0 has no effect on the outcome, because created and updated are not
    // compared.
    const auto ours = jetBaseObjects(45000.0, sids);
    const auto& theirs = db->catalog();
    // Rows are compared by position, so both lists must be in the order the rows are stored.
    ASSERT_EQ(ours.size(), theirs.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
        EXPECT_EQ(ours[i].id, theirs[i].id);
        EXPECT_EQ(ours[i].parentId, theirs[i].parentId);
        EXPECT_EQ(ours[i].name, theirs[i].name);
        EXPECT_EQ(ours[i].type, theirs[i].type);
        EXPECT_EQ(ours[i].flags, theirs[i].flags);
    }

    // ACEs: the same rows in the same order, SIDs matching role for role.
    auto def = db->tableDefAt(catalog::kMSysAcesPage);
    ASSERT_TRUE(def);
    std::vector<AccessControlEntry> jetAces;
    // Reads every MSysACEs row and picks each value by column name, because descriptor order is
    // not column order.
    ASSERT_TRUE(db->scanRows(*def, [&](RowId, ByteView bytes) {
        auto row = RowView::parse(bytes, *def);
        AccessControlEntry e;
        for (const ColumnDef& c : def->columns) {
            Value v;
            EXPECT_TRUE(db->decode(*row, c, v));
            if (c.name == "ObjectId") e.objectId = static_cast<std::int32_t>(v.integer);
            if (c.name == "SID") e.sid = v.bytes;
            if (c.name == "ACM") e.accessMask = static_cast<std::int32_t>(v.integer);
            if (c.name == "FInheritable") e.inheritable = v.integer != 0;
        }
        jetAces.push_back(e);
        return Status::ok();
    }));
    const auto ourAces = jetBaseAces(sids);
    ASSERT_EQ(ourAces.size(), jetAces.size());
    // Keyed by our SID. The first row that uses a role fixes the Jet SID for that role.
    std::map<Bytes, Bytes> jetSidFor;  // our SID -> theirs, must be one to one
    for (std::size_t i = 0; i < ourAces.size(); ++i) {
        EXPECT_EQ(ourAces[i].objectId, jetAces[i].objectId) << i;
        EXPECT_EQ(ourAces[i].accessMask, jetAces[i].accessMask) << i;
        EXPECT_EQ(ourAces[i].inheritable, jetAces[i].inheritable) << i;
        // emplace keeps an existing entry, so at->second is the Jet SID first seen for this role.
        // A row that pairs the same role with another SID fails here.
        auto [at, fresh] = jetSidFor.emplace(ourAces[i].sid, jetAces[i].sid);
        EXPECT_EQ(at->second, jetAces[i].sid) << "row " << i << " uses another SID role";
    }
    // Exactly three distinct SID roles must appear among the sixteen ACEs.
    EXPECT_EQ(jetSidFor.size(), 3u);
    // Owners: MSysDb has the admin SID of the ACEs, the rest the engine's,
    // which differs from it by the same bits as ours.
    const Bytes jetAdmin = jetSidFor.at(sids.admin);
    const Bytes jetUsers = jetSidFor.at(sids.users);
    // The byte-wise XOR of two roles must match Jet's. For example, with base 0x1200, admin
    // {0x12,0x00} XOR users {0x13,0x00} gives {0x01,0x00}, so Jet's admin and users SIDs must
    // differ only by 0x01 in the first byte.
    EXPECT_EQ(jetAdmin[0] ^ jetUsers[0], sids.admin[0] ^ sids.users[0]);
    EXPECT_EQ(jetAdmin[1] ^ jetUsers[1], sids.admin[1] ^ sids.users[1]);
}

TEST(SystemCatalog, NewTableGetsTheInheritableContainerEntries) {
    const CatalogSids sids = CatalogSids::fromBase(0xA633);
    // Only one container entry qualifies (inheritable and not the creator's), so exactly one ACE
    // results. It is for users, carries the new-table mask and is not inheritable.
    const auto aces = newTableAces(16, jetBaseAces(sids));
    ASSERT_EQ(aces.size(), 1u);
    EXPECT_EQ(aces[0].objectId, 16);
    EXPECT_EQ(aces[0].sid, sids.users);
    EXPECT_EQ(aces[0].accessMask, catalog::kAcmNewTable);
    EXPECT_FALSE(aces[0].inheritable);

    // The Id passed is the table's first TDEF page. It lands under the Tables container, owned by
    // admin, with no system flag.
    const CatalogObject table = newTableObject(16, "tbcust", 46000.5, sids);
    EXPECT_EQ(table.parentId, catalog::kTablesContainer);
    EXPECT_EQ(table.type, catalog::kTypeTable);
    EXPECT_EQ(table.owner, sids.admin);
    EXPECT_EQ(table.flags, 0u);
}

// For base 0x1200, admin equals the base. The other three roles take the fixed offsets shown in
// the expected bytes.
TEST(SystemCatalog, SidsKeepJetsFixedDifferences) {
    const CatalogSids s = CatalogSids::fromBase(0x1200);
    EXPECT_EQ(s.admin, (Bytes{0x12, 0x00}));
    EXPECT_EQ(s.users, (Bytes{0x13, 0x00}));
    EXPECT_EQ(s.creator, (Bytes{0x13, 0x05}));
    EXPECT_EQ(s.engine, (Bytes{0x13, 0x02}));
}

}  // namespace
}  // namespace jet
