/*
 * Builds the descriptions of the four Jet system tables (MSysObjects, MSysACEs, MSysQueries,
 * MSysRelationships). It also builds the objects and access entries a new database starts with,
 * the catalog entries for a newly created table, and the value vectors encodeRow takes for
 * MSysObjects and MSysACEs rows. Each system table keeps its usage maps on rows of
 * catalog::kHolderPage, numbered consecutively across the four tables. Columns are laid out in the
 * order given and only then sorted by name, so the value vectors index columns in spec order.
 */
#include "system_catalog.h"

#include <algorithm>
#include <cctype>

#include "tdef_writer.h"

namespace jet {

namespace {

constexpr std::uint8_t kSysFixed = 0x13;     // fixed | updatable | system
constexpr std::uint8_t kSysVariable = 0x12;  // updatable | system
constexpr std::uint8_t kSysSid = 0x32;       // variable SID columns carry 0x20 too
constexpr std::uint32_t kGeneralSort = 0x0409;
constexpr std::uint8_t kCascadeNotForeignKey = 0x04;

// One column of a system table before layout; flags is one of the kSys constants above.
struct ColumnSpec {
    const char* name;
    ColumnType type;
    std::uint16_t length;
    std::uint8_t flags;
};

RowId holderRow(std::uint8_t row) {
    return {catalog::kHolderPage, row};
}

// Compares byte by byte through std::tolower, so upper- and lower-case ASCII letters compare
// alike. For example, "Database" sorts before "DateCreate" because 'a' < 'e' at the fourth letter.
bool lessIgnoringCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

// Columns in number order, laid out, then listed by name as Jet lists them.
TableDef systemTable(std::uint32_t page, std::initializer_list<ColumnSpec> specs, std::uint8_t ownedRow) {
    // ownedRow and the row after it hold the table's own usage maps, so each table's rows must
    // start after the previous table's last holder row.
    TableDef t;
    t.firstPage = page;
    t.tableType = 0x53;
    for (const ColumnSpec& s : specs) {
        ColumnDef c;
        c.type = s.type;
        c.name = s.name;
        c.length = s.length;
        c.flags = s.flags;
        c.sortOrder = kGeneralSort;
        t.columns.push_back(c);
    }
    assignColumnLayout(t);
    t.ownedPagesMap = holderRow(ownedRow);
    t.freeSpaceMap = holderRow(static_cast<std::uint8_t>(ownedRow + 1));
    return t;
}

void sortDescriptorsByName(TableDef& t) {
    // stable_sort keeps the given order among names that are equal ignoring case. The layout
    // assigned earlier travels with each descriptor.
    std::stable_sort(t.columns.begin(), t.columns.end(),
                     [](const ColumnDef& a, const ColumnDef& b) { return lessIgnoringCase(a.name, b.name); });
    std::stable_sort(
        t.logicalIndexes.begin(), t.logicalIndexes.end(),
        [](const LogicalIndexDef& a, const LogicalIndexDef& b) { return lessIgnoringCase(a.name, b.name); });
}

RealIndexDef realIndex(std::initializer_list<std::uint16_t> columns, std::uint8_t flags, std::uint8_t mapRow,
                       std::uint32_t root) {
    RealIndexDef r;
    for (std::uint16_t c : columns) r.columns.push_back({c, true});
    r.flags = flags;
    // Each real index's usage map also sits on the holder page, at mapRow.
    r.usageMap = holderRow(mapRow);
    r.rootPage = root;
    return r;
}

LogicalIndexDef logicalIndex(const char* name, std::uint32_t number, std::uint32_t real, std::uint8_t kind) {
    LogicalIndexDef l;
    l.name = name;
    l.number = number;
    l.realIndex = real;
    l.kind = kind;
    // Both cascade bytes get the same constant for every system index.
    l.cascadeUpdates = kCascadeNotForeignKey;
    l.cascadeDeletes = kCascadeNotForeignKey;
    return l;
}

Value integerValue(std::int64_t v) {
    Value out;
    out.kind = ValueKind::Integer;
    out.integer = v;
    return out;
}

Value dateValue(double d) {
    Value out;
    out.kind = ValueKind::DateTime;
    out.real = d;
    return out;
}

Value textValue(const std::string& s) {
    Value out;
    out.kind = ValueKind::Text;
    out.text = s;
    return out;
}

Value binaryValue(const Bytes& b) {
    Value out;
    out.kind = ValueKind::Binary;
    out.bytes = b;
    return out;
}

Value booleanValue(bool b) {
    Value out;
    out.kind = ValueKind::Boolean;
    out.integer = b ? 1 : 0;
    return out;
}

}  // namespace

// Splits base into its high and low bytes and derives the other SIDs by flipping bits. For
// example, base 0x1234 gives admin {12 34}, users {13 34}, creator {13 31} and engine {13 36}.
CatalogSids CatalogSids::fromBase(std::uint16_t base) {
    const auto hi = static_cast<std::uint8_t>(base >> 8);
    const auto lo = static_cast<std::uint8_t>(base);
    CatalogSids s;
    s.admin = {hi, lo};
    s.users = {static_cast<std::uint8_t>(hi ^ 0x01), lo};
    s.creator = {static_cast<std::uint8_t>(hi ^ 0x01), static_cast<std::uint8_t>(lo ^ 0x05)};
    s.engine = {static_cast<std::uint8_t>(hi ^ 0x01), static_cast<std::uint8_t>(lo ^ 0x02)};
    return s;
}

TableDef msysObjectsDef() {
    TableDef t = systemTable(catalog::kMSysObjectsPage,
                             {{"Id", ColumnType::Long, 4, kSysFixed},
                              {"ParentId", ColumnType::Long, 4, kSysFixed},
                              {"Name", ColumnType::Text, 510, kSysVariable},
                              {"Type", ColumnType::Integer, 2, kSysFixed},
                              {"DateCreate", ColumnType::DateTime, 8, kSysFixed},
                              {"DateUpdate", ColumnType::DateTime, 8, kSysFixed},
                              {"Owner", ColumnType::Binary, 510, kSysSid},
                              {"Flags", ColumnType::Long, 4, kSysFixed},
                              {"Database", ColumnType::Memo, 0, kSysVariable},
                              {"Connect", ColumnType::Memo, 0, kSysVariable},
                              {"ForeignName", ColumnType::Text, 510, kSysVariable},
                              {"RmtInfoShort", ColumnType::Binary, 510, kSysVariable},
                              {"RmtInfoLong", ColumnType::Ole, 0, kSysVariable},
                              {"Lv", ColumnType::Ole, 0, kSysVariable},
                              {"LvProp", ColumnType::Ole, 0, kSysVariable},
                              {"LvModule", ColumnType::Ole, 0, kSysVariable},
                              {"LvExtra", ColumnType::Ole, 0, kSysVariable}},
                             0);
    // Long-value maps take holder rows two at a time from row 2, in column-number order. With the
    // seven Memo and OLE columns counted, that fills rows 2 to 15 and leaves 16 and 17 for the
    // index maps below.
    std::uint8_t row = 2;
    for (const ColumnDef& c : t.columns) {
        if (!c.isLongValue()) continue;
        t.longValueMaps.push_back({c.number, holderRow(row), holderRow(static_cast<std::uint8_t>(row + 1))});
        row = static_cast<std::uint8_t>(row + 2);
    }
    // The first real index covers ParentId and Name (columns 1 and 2), and the second covers Id
    // (column 0). The logical indexes point at real indexes 0 and 1.
    t.realIndexes = {realIndex({1, 2}, 0x81, 16, 7), realIndex({0}, 0x81, 17, 8)};
    t.logicalIndexes = {logicalIndex("ParentIdName", 0, 0, 0), logicalIndex("Id", 1, 1, 1)};
    sortDescriptorsByName(t);
    // The long-value maps follow the descriptor order.
    std::vector<LongValueMaps> ordered;
    for (const ColumnDef& c : t.columns)
        for (const LongValueMaps& m : t.longValueMaps)
            if (m.columnNumber == c.number) ordered.push_back(m);
    t.longValueMaps = ordered;
    return t;
}

TableDef msysAcesDef() {
    // Holder rows 18 and 19 take the table's own maps, and row 20 takes its one index map.
    TableDef t = systemTable(catalog::kMSysAcesPage,
                             {{"ObjectId", ColumnType::Long, 4, kSysFixed},
                              {"SID", ColumnType::Binary, 510, kSysSid},
                              {"ACM", ColumnType::Long, 4, kSysFixed},
                              {"FInheritable", ColumnType::Boolean, 1, kSysFixed}},
                             18);
    t.realIndexes = {realIndex({0}, 0x88, 20, 9)};
    t.logicalIndexes = {logicalIndex("ObjectId", 0, 0, 0)};
    sortDescriptorsByName(t);
    return t;
}

TableDef msysQueriesDef() {
    // Rows 21 to 25 come next: the table's own maps, the long-value pair for Expression (column
    // 5), then the index on ObjectId, Attribute and Order. LvExtra is a Long here, so Expression
    // is the only long-value column.
    TableDef t = systemTable(catalog::kMSysQueriesPage,
                             {{"ObjectId", ColumnType::Long, 4, kSysFixed},
                              {"Attribute", ColumnType::Byte, 1, kSysFixed},
                              {"Order", ColumnType::Binary, 510, kSysVariable},
                              {"Name1", ColumnType::Text, 510, kSysVariable},
                              {"Name2", ColumnType::Text, 510, kSysVariable},
                              {"Expression", ColumnType::Memo, 0, kSysVariable},
                              {"Flag", ColumnType::Integer, 2, kSysFixed},
                              {"LvExtra", ColumnType::Long, 4, kSysFixed}},
                             21);
    t.longValueMaps = {{5, holderRow(23), holderRow(24)}};
    t.realIndexes = {realIndex({0, 1, 2}, 0x81, 25, 10)};
    t.logicalIndexes = {logicalIndex("ObjectIdAttribute", 0, 0, 1)};
    sortDescriptorsByName(t);
    return t;
}

TableDef msysRelationshipsDef() {
    // Rows 26 and 27 hold the table's own maps. Rows 28 to 30 hold one map each for the indexes on
    // szRelationship, szObject and szReferencedObject (columns 0, 4 and 6).
    TableDef t = systemTable(catalog::kMSysRelationshipsPage,
                             {{"szRelationship", ColumnType::Text, 510, kSysVariable},
                              {"grbit", ColumnType::Long, 4, kSysFixed},
                              {"ccolumn", ColumnType::Long, 4, kSysFixed},
                              {"icolumn", ColumnType::Long, 4, kSysFixed},
                              {"szObject", ColumnType::Text, 510, kSysVariable},
                              {"szColumn", ColumnType::Text, 510, kSysVariable},
                              {"szReferencedObject", ColumnType::Text, 510, kSysVariable},
                              {"szReferencedColumn", ColumnType::Text, 510, kSysVariable}},
                             26);
    t.realIndexes = {realIndex({0}, 0x82, 28, 11), realIndex({4}, 0x82, 29, 12),
                     realIndex({6}, 0x82, 30, 13)};
    t.logicalIndexes = {logicalIndex("szRelationship", 0, 0, 0), logicalIndex("szObject", 1, 1, 0),
                        logicalIndex("szReferencedObject", 2, 2, 0)};
    sortDescriptorsByName(t);
    return t;
}

// All eight objects share one timestamp for creation and update and carry kFlagJetSystem. Only
// MSysDb is owned by the admin SID; the rest are owned by the engine SID. The system tables use
// their page constants as ids.
std::vector<CatalogObject> jetBaseObjects(double now, const CatalogSids& sids) {
    using namespace catalog;
    auto object = [&](std::int32_t id, std::int32_t parent, const char* name, std::int16_t type,
                      const Bytes& owner) {
        return CatalogObject{id, parent, name, type, now, now, owner, kFlagJetSystem};
    };
    return {object(kTablesContainer, kTopContainer, "Tables", kTypeContainer, sids.engine),
            object(kDatabasesContainer, kTopContainer, "Databases", kTypeContainer, sids.engine),
            object(kRelationshipsContainer, kTopContainer, "Relationships", kTypeContainer, sids.engine),
            object(kMSysDbId, kDatabasesContainer, "MSysDb", kTypeDatabase, sids.admin),
            object(kMSysObjectsPage, kTablesContainer, "MSysObjects", kTypeTable, sids.engine),
            object(kMSysAcesPage, kTablesContainer, "MSysACEs", kTypeTable, sids.engine),
            object(kMSysQueriesPage, kTablesContainer, "MSysQueries", kTypeTable, sids.engine),
            object(kMSysRelationshipsPage, kTablesContainer, "MSysRelationships", kTypeTable, sids.engine)};
}

// Pairs base objects with a SID and an access mask. The inheritable entries on the Tables
// container are the ones newTableAces later draws on.
std::vector<AccessControlEntry> jetBaseAces(const CatalogSids& sids) {
    using namespace catalog;
    const Bytes& a = sids.admin;
    const Bytes& u = sids.users;
    const Bytes& c = sids.creator;
    return {{kMSysObjectsPage, a, 393216, false},
            {kMSysAcesPage, a, 393216, false},
            {kMSysQueriesPage, a, 393216, false},
            {kMSysRelationshipsPage, a, 917504, false},
            {kTablesContainer, c, kAcmContainerCreator, true},
            {kTablesContainer, a, 393217, false},
            {kRelationshipsContainer, c, kAcmContainerCreator, true},
            {kRelationshipsContainer, a, 393217, false},
            {kDatabasesContainer, a, 393216, false},
            {kMSysDbId, a, 393230, false},
            {kMSysDbId, u, 14, false},
            {kMSysQueriesPage, u, 20, false},
            {kMSysRelationshipsPage, u, 20, false},
            {kMSysObjectsPage, u, 20, false},
            {kTablesContainer, u, 1048319, true},
            {kRelationshipsContainer, u, 1048575, true}};
}

CatalogObject newTableObject(std::uint32_t tdefPage, const std::string& name, double now,
                             const CatalogSids& sids) {
    // A user table's id is its TDEF page and its parent is the Tables container. Its owner is the
    // admin SID, its flags are 0, and both timestamps are now.
    return CatalogObject{static_cast<std::int32_t>(tdefPage),
                         catalog::kTablesContainer,
                         name,
                         catalog::kTypeTable,
                         now,
                         now,
                         sids.admin,
                         0};
}

std::vector<AccessControlEntry> newTableAces(std::int32_t tableId,
                                             const std::vector<AccessControlEntry>& allAces) {
    std::vector<AccessControlEntry> out;
    // Only inheritable entries on the Tables container pass, and an entry with
    // kAcmContainerCreator is dropped. Each survivor becomes a non-inheritable entry on the new
    // table with kAcmNewTable, whatever its own mask was. With jetBaseAces' list, at most the
    // users SID's entry remains.
    for (const AccessControlEntry& e : allAces) {
        if (e.objectId != catalog::kTablesContainer || !e.inheritable) continue;
        if (e.accessMask == catalog::kAcmContainerCreator) continue;
        out.push_back({tableId, e.sid, catalog::kAcmNewTable, false});
    }
    return out;
}

std::vector<Value> objectRowValues(const CatalogObject& o) {
    // 17 slots match MSysObjects' column count. Only columns 0 to 7 (Id to Flags) are filled, by
    // column number; the Memo, OLE and other later columns stay NULL.
    std::vector<Value> v(17);
    v[0] = integerValue(o.id);
    v[1] = integerValue(o.parentId);
    v[2] = textValue(o.name);
    v[3] = integerValue(o.type);
    v[4] = dateValue(o.created);
    v[5] = dateValue(o.updated);
    v[6] = binaryValue(o.owner);
    // The cast keeps a flags value of 2^31 or more inside the Long range encodeRow accepts, as a
    // negative number.
    v[7] = integerValue(static_cast<std::int32_t>(o.flags));
    return v;
}

std::vector<Value> aceRowValues(const AccessControlEntry& a) {
    // Four values in MSysACEs column order. The flag is a Boolean, so it lands in the Yes/No mask
    // bit.
    std::vector<Value> v(4);
    v[0] = integerValue(a.objectId);
    v[1] = binaryValue(a.sid);
    v[2] = integerValue(a.accessMask);
    v[3] = booleanValue(a.inheritable);
    return v;
}

}  // namespace jet
