// In-memory model of a Jet 4 table definition (TDEF), shared by the reader
// (which parses it from the concatenated TDEF pages) and the writer (which
// serialises it). Field names follow the byte layout; see FORMAT.md.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bytes.h"
#include "status.h"

namespace jet {

enum class ColumnType : std::uint8_t {
    Boolean = 0x01,
    Byte = 0x02,
    Integer = 0x03,
    Long = 0x04,
    Currency = 0x05,
    Single = 0x06,
    Double = 0x07,
    DateTime = 0x08,
    Binary = 0x09,
    Text = 0x0A,
    Ole = 0x0B,
    Memo = 0x0C,
    Guid = 0x0F,
    Decimal = 0x10,
    FixedBinary = 0x11,
};

namespace columnflag {
inline constexpr std::uint8_t kFixed = 0x01;
inline constexpr std::uint8_t kUpdatable = 0x02;
inline constexpr std::uint8_t kAutoNumber = 0x04;
inline constexpr std::uint8_t kAutoGuid = 0x40;
inline constexpr std::uint8_t kHyperlink = 0x80;
}  // namespace columnflag

// A row pointer: page number and row (slot) number on that page.
struct RowId {
    std::uint32_t page = 0;
    std::uint8_t row = 0;
    bool operator==(const RowId&) const = default;
    std::uint32_t packed() const { return (page << 8) | row; }
    static RowId fromPacked(std::uint32_t v) { return {v >> 8, static_cast<std::uint8_t>(v & 0xFF)}; }
};

struct ColumnDef {
    ColumnType type = ColumnType::Long;
    std::uint16_t number = 0;       // null-mask bit; stable for the column's life
    std::uint16_t varIndex = 0;     // slot in the row's variable-offset table
    std::uint16_t runningIndex = 0; // descriptor offset 9 (informational)
    std::uint32_t sortOrder = 0;    // descriptor offset 11 (LCID + version, or precision/scale)
    std::uint8_t flags = 0;
    std::uint8_t extraFlags = 0;    // 0x01 = compressed Unicode allowed
    std::uint16_t fixedOffset = 0;
    std::uint16_t length = 0;       // fixed size, or max bytes for Text/Binary
    std::string name;               // UTF-8

    bool isFixed() const { return (flags & columnflag::kFixed) != 0; }
    bool isAutoNumber() const { return (flags & columnflag::kAutoNumber) != 0; }
    bool isLongValue() const { return type == ColumnType::Memo || type == ColumnType::Ole; }
    bool isText() const { return type == ColumnType::Text || type == ColumnType::Memo; }
};

struct IndexColumn {
    std::uint16_t columnNumber = 0;
    bool ascending = true;
};

struct RealIndexDef {
    std::uint32_t uniqueEntryCount = 0;  // counter area offset 4
    std::uint32_t counterUnknown = 0;    // counter area offset 0
    std::vector<IndexColumn> columns;    // up to 10
    RowId usageMap;                      // pages of this index
    std::uint32_t rootPage = 0;
    std::uint8_t flags = 0;              // 0x01 unique, 0x02 ignore nulls, 0x08 required, 0x80 always
    bool isUnique() const { return (flags & 0x01) != 0; }
    bool ignoresNulls() const { return (flags & 0x02) != 0; }
};

struct LogicalIndexDef {
    std::uint32_t number = 0;
    std::uint32_t realIndex = 0;
    std::uint8_t foreignKeySide = 0;
    std::int32_t otherIndex = -1;
    std::uint32_t otherTable = 0;
    std::uint8_t cascadeUpdates = 0;
    std::uint8_t cascadeDeletes = 0;
    std::uint8_t kind = 0;               // 1 primary key, 2 foreign key, 0 other
    std::string name;                    // UTF-8
};

struct LongValueMaps {
    std::uint16_t columnNumber = 0;
    RowId ownedMap;
    RowId freeMap;                       // may be {0,0}: no free map
};

struct TableDef {
    std::uint32_t firstPage = 0;         // first TDEF page; the table's id in MSysObjects
    std::uint32_t rowCount = 0;
    std::uint32_t lastAutoNumber = 0;
    std::uint8_t tableType = 0x4E;       // 0x4E user, 0x53 system
    std::uint16_t columnSlots = 0;       // highest column number + 1
    std::uint16_t varColumnSlots = 0;    // highest var index + 1
    RowId ownedPagesMap;
    RowId freeSpaceMap;
    std::vector<ColumnDef> columns;      // in descriptor order (not always column order)
    std::vector<RealIndexDef> realIndexes;
    std::vector<LogicalIndexDef> logicalIndexes;
    std::vector<LongValueMaps> longValueMaps;

    // Column by name, compared without regard to ASCII letter case; nullptr if absent.
    const ColumnDef* findColumn(const std::string& name) const;
};

}  // namespace jet
