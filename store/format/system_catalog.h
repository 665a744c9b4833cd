// The Jet system tables of a new database, as the Jet engine itself writes
// them (Access adds its own objects on top; we do not):
//
//   page  what
//   2     MSysObjects TDEF       (17 columns; indexes ParentIdName, Id)
//   3     MSysACEs TDEF          (4 columns; index ObjectId)
//   4     MSysQueries TDEF       (8 columns; index ObjectIdAttribute)
//   5     MSysRelationships TDEF (8 columns; indexes szRelationship, szObject, szReferencedObject)
//   6     holder page of their 31 usage-map rows (numbers below)
//   7-13  index roots: 7-8 MSysObjects, 9 MSysACEs, 10 MSysQueries, 11-13 MSysRelationships
//   14    MSysObjects rows        15  MSysACEs rows
//
// Holder rows on page 6: 0-1 MSysObjects owned/free, 2-15 its seven long-value
// columns (owned, free) in column order, 16-17 its index maps; 18-19 MSysACEs
// owned/free, 20 its index; 21-22 MSysQueries, 23-24 its Expression memo,
// 25 its index; 26-27 MSysRelationships, 28-30 its indexes.
//
// Jet lists the system tables' column descriptors by name and each table's
// logical indexes by name; the definitions here do the same.
//
// SIDs: Jet stores 2-byte owner and ACE SIDs that differ from file to file but
// keep fixed differences inside one file; how they derive from anything is
// not known. A new file gets a fresh random base with the same differences.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "table_def.h"
#include "value.h"

namespace jet {

namespace catalog {
inline constexpr std::uint32_t kMSysObjectsPage = 2;
inline constexpr std::uint32_t kMSysAcesPage = 3;
inline constexpr std::uint32_t kMSysQueriesPage = 4;
inline constexpr std::uint32_t kMSysRelationshipsPage = 5;
inline constexpr std::uint32_t kHolderPage = 6;
inline constexpr std::uint32_t kFirstIndexRoot = 7;
inline constexpr std::uint32_t kLastIndexRoot = 13;
inline constexpr std::uint32_t kMSysObjectsDataPage = 14;
inline constexpr std::uint32_t kMSysAcesDataPage = 15;
inline constexpr std::uint32_t kFirstFreePage = 16;
inline constexpr std::uint8_t kHolderRows = 31;

inline constexpr std::int32_t kTopContainer = 0x0F000000;  // parent of the containers; has no row
inline constexpr std::int32_t kTablesContainer = 0x0F000001;
inline constexpr std::int32_t kDatabasesContainer = 0x0F000002;
inline constexpr std::int32_t kRelationshipsContainer = 0x0F000003;
inline constexpr std::int32_t kMSysDbId = 0x10000000;

inline constexpr std::int16_t kTypeTable = 1;
inline constexpr std::int16_t kTypeDatabase = 2;
inline constexpr std::int16_t kTypeContainer = 3;
inline constexpr std::uint32_t kFlagJetSystem = 0x80000000;

// Access masks Jet gives a new table's ACE, and the one it keeps for the
// "creator" entry of a container (not copied to the objects inside).
inline constexpr std::int32_t kAcmNewTable = 1048319;
inline constexpr std::int32_t kAcmContainerCreator = 983294;
}  // namespace catalog

// The four 2-byte SIDs of a file.
struct CatalogSids {
    Bytes engine;   // owner of Jet's own objects
    Bytes admin;    // owner of MSysDb (and of tables users create)
    Bytes users;    // the group most ACEs are for
    Bytes creator;  // the inheritable "creator" entry of the containers
    // A fresh set from a 16-bit base, with the fixed differences Jet keeps.
    static CatalogSids fromBase(std::uint16_t base);
};

struct CatalogObject {
    std::int32_t id = 0;
    std::int32_t parentId = 0;
    std::string name;  // UTF-8
    std::int16_t type = 0;
    double created = 0.0;
    double updated = 0.0;
    Bytes owner;
    std::uint32_t flags = 0;
};

struct AccessControlEntry {
    std::int32_t objectId = 0;
    Bytes sid;
    std::int32_t accessMask = 0;
    bool inheritable = false;
};

// Definitions of the system tables with their fixed pages and map rows; row
// counts, autonumbers and unique counts are zero for the caller to fill in.
TableDef msysObjectsDef();
TableDef msysAcesDef();
TableDef msysQueriesDef();
TableDef msysRelationshipsDef();

// The eight objects Jet writes into a new database, in the order it stores them.
std::vector<CatalogObject> jetBaseObjects(double now, const CatalogSids& sids);
// The sixteen ACEs of those objects, in Jet's order.
std::vector<AccessControlEntry> jetBaseAces(const CatalogSids& sids);
// MSysObjects row of a new local table (Id = its first TDEF page).
CatalogObject newTableObject(std::uint32_t tdefPage, const std::string& name, double now,
                             const CatalogSids& sids);
// ACEs of a new table, derived from the Tables container's as Access does:
// one per inheritable container entry except the creator's, with the
// new-table access mask, not inheritable.
std::vector<AccessControlEntry> newTableAces(std::int32_t tableId,
                                             const std::vector<AccessControlEntry>& allAces);

// Row values by column number for MSysObjects / MSysACEs.
std::vector<Value> objectRowValues(const CatalogObject& object);
std::vector<Value> aceRowValues(const AccessControlEntry& ace);

}  // namespace jet
