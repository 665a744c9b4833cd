/*
 * Walks a whole database and collects each inconsistency as a "where: what" line. checkDatabase
 * builds a Checker. Its run reads the global usage map first, so the free pages are known, then
 * checks each catalog table: its definition, its owned and free-space maps and data page headers,
 * its rows, its auto-number counter, its long-value maps, and each real index. Leaf entries are
 * compared with keys rebuilt from the row values by keySegment and its helpers, apart from the
 * writer's encoder. Every page a check touches joins a shared reachable set, which run compares
 * with the free pages only after all tables are done.
 */
#include "database_check.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "index_page_reader.h"
#include "long_value.h"
#include "tdef_reader.h"
#include "text_codec.h"
#include "usage_map_reader.h"
#include "value_decoder.h"
#include "write_checks.h"

namespace jet {

namespace {

// ---------------------------------------------------------------------------
// Expected index keys, computed from row values. Written apart from the
// writer's key encoder on purpose, so that each checks the other. Where the
// encoding of a value is not established (text outside the characters below,
// long binary, GUID, Decimal), the key is unknown and only the row reference
// is checked.

// "General" sort order codes of the ASCII characters whose code is known.
std::optional<Bytes> textCode(char16_t c) {
    // Built once on first use; later lookups only read the map. Upper and lower case letters share
    // one code, and a character absent from the map yields nullopt, which makes the whole key
    // unknown.
    static const std::map<char16_t, Bytes> codes = [] {
        std::map<char16_t, Bytes> m;
        const char* single = " !\"#$%&(),./:;?@[\\]+<=>";
        // singleCodes is paired by position with the characters of single, so both lists must keep
        // the same length and order.
        const std::uint8_t singleCodes[] = {0x07, 0x09, 0x0A, 0x0C, 0x0E, 0x10, 0x12, 0x14,
                                            0x16, 0x1A, 0x1C, 0x1E, 0x20, 0x22, 0x24, 0x26,
                                            0x27, 0x29, 0x2A, 0x2C, 0x2E, 0x30, 0x32};
        for (std::size_t i = 0; single[i] != 0; ++i) m[static_cast<char16_t>(single[i])] = {singleCodes[i]};
        m[u'*'] = {0x18};
        const char* twoByte = "^_`{|}~";
        // second is paired by position with twoByte; each of those characters gets two bytes, 0x2B
        // and then its second byte.
        const std::uint8_t second[] = {0x02, 0x03, 0x07, 0x09, 0x0B, 0x0D, 0x0F};
        for (std::size_t i = 0; twoByte[i] != 0; ++i)
            m[static_cast<char16_t>(twoByte[i])] = {0x2B, second[i]};
        // Digits take every other code from 0x36: '0' gets 0x36, '5' gets 0x40.
        for (int d = 0; d < 10; ++d)
            m[static_cast<char16_t>(u'0' + d)] = {static_cast<std::uint8_t>(0x36 + 2 * d)};
        const std::uint8_t letters[] = {0x4A, 0x4C, 0x4D, 0x4F, 0x51, 0x53, 0x55, 0x57, 0x59,
                                        0x5B, 0x5C, 0x5E, 0x60, 0x62, 0x64, 0x66, 0x68, 0x69,
                                        0x6B, 0x6D, 0x6F, 0x71, 0x73, 0x75, 0x76, 0x78};
        for (int l = 0; l < 26; ++l) {
            m[static_cast<char16_t>(u'A' + l)] = {letters[l]};
            m[static_cast<char16_t>(u'a' + l)] = {letters[l]};
        }
        return m;
    }();
    auto it = codes.find(c);
    if (it == codes.end()) return std::nullopt;
    return it->second;
}

// With flipTop the sign bit of the first byte is flipped, so two's-complement values sort as plain
// bytes: -1 (0xFF..) becomes 0x7F.., and 0 becomes 0x80...
void appendOrdered(Bytes& key, const std::uint8_t* value, std::size_t n, bool flipTop) {
    for (std::size_t i = 0; i < n; ++i) key.push_back(i == 0 && flipTop ? value[i] ^ 0x80 : value[i]);
}

// Big-endian IEEE bytes, ordered: flip the sign bit of positives, invert negatives.
void appendFloat(Bytes& key, std::uint64_t bits, std::size_t n) {
    std::uint8_t be[8];
    // Takes the low n bytes of bits, most significant first; for n = 4 only the float's 32 bits
    // are used. Example: 1.0f (0x3F800000) becomes BF 80 00 00, while -1.0f (0xBF800000) becomes
    // 40 7F FF FF, so negatives sort below positives.
    for (std::size_t i = 0; i < n; ++i) be[i] = static_cast<std::uint8_t>(bits >> (8 * (n - 1 - i)));
    const bool negative = (be[0] & 0x80) != 0;
    for (std::size_t i = 0; i < n; ++i)
        key.push_back(negative ? static_cast<std::uint8_t>(~be[i]) : (i == 0 ? be[i] ^ 0x80 : be[i]));
}

// Builds one column's part of a key: a flag byte (0x7F ascending, 0x80 descending), then the
// value's ordered bytes, all inverted when descending. A null non-Boolean value is the single byte
// 0x00 ascending or 0xFF descending. nullopt means the encoding is unknown.
std::optional<Bytes> keySegment(const ColumnDef& column, const Value& v, bool ascending) {
    if (v.isNull() && column.type != ColumnType::Boolean)
        return Bytes{static_cast<std::uint8_t>(ascending ? 0x00 : 0xFF)};
    Bytes value;
    std::uint8_t be[8];
    switch (column.type) {
        case ColumnType::Boolean:
            // True sorts first: it becomes 0x00 and false becomes 0xFF. A Boolean never takes the
            // null form above.
            value.push_back(v.integer != 0 ? 0x00 : 0xFF);
            break;
        case ColumnType::Byte:
            value.push_back(static_cast<std::uint8_t>(v.integer));
            break;
        case ColumnType::Integer:
            // Only the low 16 bits count; shifting left 16 puts them in the first two big-endian
            // bytes. Example: 5 gives 0x80 0x05, so the ascending segment is 7F 80 05.
            putBe32(be, static_cast<std::uint32_t>(v.integer) << 16);
            appendOrdered(value, be, 2, true);
            break;
        case ColumnType::Long:
            putBe32(be, static_cast<std::uint32_t>(v.integer));
            appendOrdered(value, be, 4, true);
            break;
        case ColumnType::Currency:
            // The 64-bit integer is written as 8 big-endian bytes, high word first.
            putBe32(be, static_cast<std::uint32_t>(static_cast<std::uint64_t>(v.integer) >> 32));
            putBe32(be + 4, static_cast<std::uint32_t>(v.integer));
            appendOrdered(value, be, 8, true);
            break;
        case ColumnType::Single: {
            const float f = static_cast<float>(v.real);
            std::uint32_t bits;
            std::memcpy(&bits, &f, sizeof bits);
            appendFloat(value, bits, 4);
            break;
        }
        case ColumnType::Double:
        case ColumnType::DateTime:
            appendFloat(value, bitsFromDouble(v.real), 8);
            break;
        case ColumnType::Text: {
            // Trailing spaces are dropped and at most 255 UTF-16 units are kept before mapping.
            // The bytes 0x01 0x00 end the text.
            std::u16string text = utf8ToUtf16(v.text);
            while (!text.empty() && text.back() == u' ') text.pop_back();
            if (text.size() > 255) text.resize(255);
            for (char16_t c : text) {
                auto code = textCode(c);
                if (!code) return std::nullopt;
                value.insert(value.end(), code->begin(), code->end());
            }
            value.push_back(0x01);
            value.push_back(0x00);
            break;
        }
        case ColumnType::Binary:
            // Values up to 8 bytes are padded with zeros to 8 and then followed by their length,
            // so {0xAB} gives AB 00 00 00 00 00 00 00 01. Longer values are unknown.
            if (v.bytes.size() > 8) return std::nullopt;
            value = v.bytes;
            value.resize(8, 0x00);
            value.push_back(static_cast<std::uint8_t>(v.bytes.size()));
            break;
        default:
            return std::nullopt;
    }
    // Example: Byte 0x05 descending gives 80 FA.
    Bytes segment{static_cast<std::uint8_t>(ascending ? 0x7F : 0x80)};
    for (auto b : value) segment.push_back(ascending ? b : static_cast<std::uint8_t>(~b));
    return segment;
}

// ---------------------------------------------------------------------------

struct RowRecord {
    RowId id;
    std::vector<Value> values;  // by descriptor index
};

// Holds the state of one walk. run moves the problem list out, so each Checker runs once.
class Checker {
public:
    explicit Checker(Database& db) : db_(db), pages_(db.pages()) {}

    // The global map is read before any table so that free pages are known. The
    // reachable-versus-free comparison runs last, after every table has added its pages.
    std::vector<std::string> run() {
        readGlobalMap();
        for (const auto& entry : db_.catalog()) {
            if (!entry.isTable()) continue;
            checkTable(entry);
        }
        checkReachablePagesInUse();
        return std::move(problems_);
    }

private:
    void report(const std::string& where, const std::string& what) {
        problems_.push_back(where + ": " + what);
    }

    void reach(std::uint32_t page) { reachable_.insert(page); }

    void readGlobalMap() {
        // The global map lives in row 0 of page 1, and decoding with true yields the pages it
        // marks free. If this fails, the free set stays empty and the final comparison finds
        // nothing.
        auto row = readRawRow(pages_, RowId{1, 0});
        if (!row) return report("global usage map", row.status().message());
        auto free = decodeUsageMap(pages_, row->bytes, true);
        if (!free) return report("global usage map", free.status().message());
        freePages_.insert(free->begin(), free->end());
        reach(0);
        reach(1);
    }

    // Reports each reached page that the global map lists as free. Pages never reached are not
    // checked.
    void checkReachablePagesInUse() {
        for (const std::uint32_t page : reachable_) {
            if (freePages_.count(page))
                report("global usage map", "page " + std::to_string(page) + " is in use but marked free");
        }
    }

    void reachMapRow(RowId row) { reach(row.page); }

    // Pages of a usage map; also marks the holder and bitmap pages reachable.
    std::optional<std::vector<std::uint32_t>> mapPages(const std::string& where, RowId mapRow) {
        reachMapRow(mapRow);
        auto row = readRawRow(pages_, mapRow);
        if (!row) {
            report(where, row.status().message());
            return std::nullopt;
        }
        // A first byte of 0x01 means the row lists bitmap pages as 4-byte little-endian numbers
        // after it. The loop stops when fewer than 4 bytes remain and skips zero entries.
        if (!row->bytes.empty() && row->bytes[0] == 0x01) {
            for (std::size_t j = 0; 1 + 4 * j + 4 <= row->bytes.size(); ++j) {
                if (const std::uint32_t p = le32(row->bytes.data() + 1 + 4 * j); p != 0) reach(p);
            }
        }
        // Decoding with false yields the pages the map marks as set.
        auto pages = decodeUsageMap(pages_, row->bytes, false);
        if (!pages) {
            report(where, pages.status().message());
            return std::nullopt;
        }
        return std::move(*pages);
    }

    void checkTable(const CatalogEntry& entry) {
        const std::string where = "table " + entry.name;
        auto def = readTableDef(pages_, entry.tdefPage());
        if (!def) return report(where, def.status().message());
        // Definition pages are marked only after the definition reads; a failed read leaves them
        // unreached.
        reachTdefPages(entry.tdefPage());
        const TableDef& table = *def;

        for (const auto& c : table.columns) {
            // Column numbers must fit the declared slot counts. Fixed and Boolean columns take no
            // variable slot.
            if (c.number >= table.columnSlots)
                report(where, "column " + c.name + " has a number beyond the column slots");
            if (!c.isFixed() && c.type != ColumnType::Boolean && c.varIndex >= table.varColumnSlots)
                report(where, "column " + c.name + " has a var index beyond the var slots");
        }
        // Failing here is only reported; the table's remaining checks still run.
        if (Status s = checkTableDefForWriting(table); !s)
            report(where, s.message() + "; writes refuse the table");

        // Without the owned-pages map the table's remaining checks are skipped.
        auto owned = mapPages(where + ", owned-pages map", table.ownedPagesMap);
        if (!owned) return;
        std::set<std::uint32_t> ownedSet(owned->begin(), owned->end());
        for (const std::uint32_t page : *owned) {
            reach(page);
            checkDataPageFrame(where, page, table.firstPage);
        }
        // Every page the free-space map names must be owned by the table. If this map fails,
        // mapPages reports it and the row checks still run.
        if (auto free = mapPages(where + ", free-space map", table.freeSpaceMap)) {
            for (const std::uint32_t page : *free) {
                if (!ownedSet.count(page))
                    report(where, "free-space map names page " + std::to_string(page) +
                                      " that the table does not own");
            }
        }

        std::vector<RowRecord> rows;
        if (!readRows(where, table, rows)) return;
        // The stored row count is held exactly only for user tables and the catalog itself.
        const bool exactCount = entry.isUserTable() || entry.tdefPage() == kCatalogTdefPage;
        if (exactCount && rows.size() != table.rowCount)
            report(where, "definition says " + std::to_string(table.rowCount) + " rows, the pages hold " +
                              std::to_string(rows.size()));
        checkAutoNumber(where, table, rows);
        checkLongValueMaps(where, table);
        for (std::size_t i = 0; i < table.realIndexes.size(); ++i) checkIndex(where, table, i, rows);
    }

    void reachTdefPages(std::uint32_t first) {
        std::uint32_t page = first;
        // Follows the next-page number at byte 4 of each page. It stops at zero, at a read
        // failure, after 64 pages, or at an already reached page other than the first, which ends
        // a cycle.
        for (int i = 0; i < 64 && page != 0; ++i) {
            if (reachable_.count(page) && page != first) break;
            reach(page);
            auto data = pages_.read(page);
            if (!data) break;
            page = le32((*data)->data() + 4);
        }
    }

    // Checks one data page against its owner, then recomputes its free-space count from the slot
    // table.
    void checkDataPageFrame(const std::string& where, std::uint32_t pageNumber, std::uint32_t owner) {
        auto page = pages_.read(pageNumber);
        if (!page) return report(where, page.status().message());
        const ByteView view(**page);
        if (Status s = checkDataPage(view, pageNumber, owner); !s) return report(where, s.message());
        auto count = dataPageSlotCount(view);
        if (!count)
            return report(where, "page " + std::to_string(pageNumber) + ": " + count.status().message());
        std::size_t lowest = kPageSize;
        for (std::uint16_t slot = 0; slot < *count; ++slot) {
            // Only the bits in kOffsetMask count as the row's offset.
            const std::size_t offset =
                le16(view.data() + datapage::kSlotTableOffset + 2u * slot) & datapage::kOffsetMask;
            lowest = std::min(lowest, offset);
        }
        // Free space is the gap between the slot table's end and the lowest row. With 3 slots and
        // the lowest row at L, the page should say L - (kSlotTableOffset + 6). The min gives 0
        // when rows reach into the table. With no slots, lowest stays kPageSize.
        const std::size_t expected = lowest - std::min(lowest, datapage::kSlotTableOffset + 2u * *count);
        const std::uint16_t free = le16(view.data() + datapage::kFreeSpaceOffset);
        if (free != expected)
            report(where, "page " + std::to_string(pageNumber) + " says " + std::to_string(free) +
                              " bytes free, its rows leave " + std::to_string(expected));
    }

    bool readRows(const std::string& where, const TableDef& table, std::vector<RowRecord>& rows) {
        // The first row that fails to parse or decode ends the scan. It is reported once, and the
        // false result makes checkTable skip every row-based check.
        Status s = db_.scanRows(table, [&](RowId id, ByteView bytes) -> Status {
            auto row = RowView::parse(bytes, table);
            if (!row)
                return Status::corruption("row " + std::to_string(id.page) + ":" + std::to_string(id.row) +
                                          ": " + row.status().message());
            // values follows the positions in table.columns, not column numbers; columnIndex maps
            // between the two.
            RowRecord record{id, std::vector<Value>(table.columns.size())};
            for (std::size_t i = 0; i < table.columns.size(); ++i) {
                if (Status d = db_.decode(*row, table.columns[i], record.values[i]); !d)
                    return Status::corruption("row " + std::to_string(id.page) + ":" +
                                              std::to_string(id.row) + ": " + d.message());
            }
            rows.push_back(std::move(record));
            return Status::ok();
        });
        if (!s) {
            report(where, s.message());
            return false;
        }
        return true;
    }

    void checkAutoNumber(const std::string& where, const TableDef& table,
                         const std::vector<RowRecord>& rows) {
        // Only Long auto-number columns are checked, against the counter taken as a signed 32-bit
        // value. Each column reports just its first row above it.
        for (std::size_t i = 0; i < table.columns.size(); ++i) {
            const ColumnDef& c = table.columns[i];
            if (!c.isAutoNumber() || c.type != ColumnType::Long) continue;
            for (const auto& r : rows) {
                if (!r.values[i].isNull() &&
                    r.values[i].integer > static_cast<std::int32_t>(table.lastAutoNumber)) {
                    report(where, "auto-number " + std::to_string(r.values[i].integer) +
                                      " is above the last one handed out (" +
                                      std::to_string(table.lastAutoNumber) + ")");
                    break;
                }
            }
        }
    }

    // Pages owned by each long-value map count as reached. The free map is read, and its holder
    // pages marked, only when its row reference is nonzero.
    void checkLongValueMaps(const std::string& where, const TableDef& table) {
        for (const auto& maps : table.longValueMaps) {
            const std::string mapWhere =
                where + ", long-value map of column " + std::to_string(maps.columnNumber);
            if (auto pages = mapPages(mapWhere, maps.ownedMap)) {
                for (const std::uint32_t page : *pages) reach(page);
            }
            if (maps.freeMap.packed() != 0) (void)mapPages(mapWhere, maps.freeMap);
        }
    }

    void checkIndex(const std::string& tableWhere, const TableDef& table, std::size_t realIndex,
                    const std::vector<RowRecord>& rows) {
        const RealIndexDef& index = table.realIndexes[realIndex];
        const std::string where = tableWhere + ", index " + std::to_string(realIndex);
        // A failed usage map skips this index. Each page visited by the walk from the root must be
        // in the map, and counts as reached.
        if (auto pages = mapPages(where + " usage map", index.usageMap)) {
            std::set<std::uint32_t> mapped(pages->begin(), pages->end());
            auto walk = walkIndex(pages_, index.rootPage, table.firstPage);
            if (!walk) return report(where, walk.status().message());
            for (const auto& p : walk->problems) report(where, p);
            for (const std::uint32_t page : walk->pages) {
                reach(page);
                if (!mapped.count(page))
                    report(where, "page " + std::to_string(page) + " is not in the index's usage map");
            }
            compareEntries(where, table, index, rows, walk->entries);
        }
    }

    void compareEntries(const std::string& where, const TableDef& table, const RealIndexDef& index,
                        const std::vector<RowRecord>& rows, const std::vector<LeafEntry>& entries) {
        // Entries must be in order of their whole bytes (key, then reference).
        for (std::size_t i = 1; i < entries.size(); ++i) {
            if (!entryLess(entries[i - 1], entries[i])) {
                report(where, "leaf entries are out of order at entry " + std::to_string(i));
                break;
            }
        }
        // Keyed by packed row reference. A second entry for the same row is reported, and the
        // first one is kept for comparison.
        std::map<std::uint32_t, const LeafEntry*> byRow;
        for (const auto& e : entries) {
            if (!byRow.emplace(e.row.packed(), &e).second)
                report(where,
                       "two entries for row " + std::to_string(e.row.page) + ":" + std::to_string(e.row.row));
        }
        std::size_t expectedCount = 0;
        for (const auto& r : rows) {
            bool allNull = true;
            bool known = true;
            Bytes key;
            for (const auto& ic : index.columns) {
                // A column number the table lacks ends this index's comparison before the count
                // check.
                const std::size_t ci = columnIndex(table, ic.columnNumber);
                if (ci == table.columns.size()) {
                    report(where, "index names missing column " + std::to_string(ic.columnNumber));
                    return;
                }
                const Value& v = r.values[ci];
                // A Boolean column always counts as not null, so an index holding one never skips
                // rows for nulls.
                if (!v.isNull() && table.columns[ci].type != ColumnType::Boolean) allNull = false;
                if (table.columns[ci].type == ColumnType::Boolean) allNull = false;
                // With an unknown segment, the entry's presence and the count are still checked;
                // only the key comparison is skipped.
                auto segment = keySegment(table.columns[ci], v, ic.ascending);
                if (!segment) {
                    known = false;
                    continue;
                }
                key.insert(key.end(), segment->begin(), segment->end());
            }
            if (index.ignoresNulls() && allNull) continue;
            ++expectedCount;
            auto it = byRow.find(r.id.packed());
            const std::string rowName = "row " + std::to_string(r.id.page) + ":" + std::to_string(r.id.row);
            if (it == byRow.end()) {
                report(where, rowName + " has no entry");
                continue;
            }
            if (known && it->second->key != key)
                report(where, rowName + ": entry key differs from the row's values");
        }
        // Entries for rows not in the table, or for rows skipped as all-null, show up only here,
        // as a count mismatch.
        if (entries.size() != expectedCount)
            report(where, std::to_string(entries.size()) + " entries for " + std::to_string(expectedCount) +
                              " indexed rows");
    }

    // Appends the row reference as 3 big-endian page bytes and one row byte, so comparing whole
    // vectors orders by key, then page, then row. Example: page 0x000102, row 3 adds 00 01 02 03.
    static Bytes wholeEntry(const LeafEntry& e) {
        Bytes whole = e.key;
        std::uint8_t ref[4];
        putBe24(ref, e.row.page);
        ref[3] = e.row.row;
        whole.insert(whole.end(), ref, ref + 4);
        return whole;
    }
    static bool entryLess(const LeafEntry& a, const LeafEntry& b) { return wholeEntry(a) < wholeEntry(b); }

    // Returns columns.size() when no column has that number.
    static std::size_t columnIndex(const TableDef& table, std::uint16_t number) {
        for (std::size_t i = 0; i < table.columns.size(); ++i) {
            if (table.columns[i].number == number) return i;
        }
        return table.columns.size();
    }

    Database& db_;
    PageCache& pages_;
    // Pages the global usage map marks free.
    std::set<std::uint32_t> freePages_;
    // Pages reached from the global map, table definitions, usage maps, owned pages and index
    // walks.
    std::set<std::uint32_t> reachable_;
    std::vector<std::string> problems_;
};

}  // namespace

// Each call uses a new Checker, so no state carries over between checks.
std::vector<std::string> checkDatabase(Database& db) {
    return Checker(db).run();
}

}  // namespace jet
