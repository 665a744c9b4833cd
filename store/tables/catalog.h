// The system catalog: the rows of MSysObjects, whose TDEF is always page 2.
// For a local table (Type 1) the Id is the table's first TDEF page.
//
//   Flags            meaning
//   0x80000000       Jet system object (MSysObjects, MSysACEs, ...)
//   0x00000002       Access system table
//   0x0000000A       hidden system table (Access 2002+)
//   0                user tables and Access containers
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "page_cache.h"
#include "table_def.h"

namespace jet {

inline constexpr std::uint32_t kCatalogTdefPage = 2;

namespace objecttype {
inline constexpr int kLocalTable = 1;
}

struct CatalogEntry {
    std::int32_t id = 0;
    std::int32_t parentId = 0;
    std::string name;  // UTF-8
    int type = 0;
    std::uint32_t flags = 0;

    bool isTable() const { return type == objecttype::kLocalTable; }
    // A local table that is neither a Jet nor an Access system table.
    bool isUserTable() const;
    std::uint32_t tdefPage() const { return static_cast<std::uint32_t>(id); }
};

// Reads every MSysObjects row. Corruption when the catalog cannot be read or
// lacks its Id, Name, Type or Flags column.
Result<std::vector<CatalogEntry>> readCatalog(PageCache& pages);

}  // namespace jet
