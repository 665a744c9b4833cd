/*
 * Tests appendAtIndexEnd against IndexTree on small in-memory files. The Index fixture builds a
 * file whose index root is filled through IndexTree, and every check compares a full walk of the
 * leaves. The first test covers when the fast append applies and checks that a refusal leaves the
 * index untouched. The second alternates appends with tree inserts over thousands of entries. It
 * checks that each refusal had a real cause and that the final order is right.
 */
#include "index_append.h"

#include <gtest/gtest.h>

#include "index_builder.h"
#include "index_page_reader.h"
#include "row_encoder.h"

namespace jet {
namespace {

// The TDEF page number is stored in index pages. Page 1 holds the global usage map and page 3 the
// index root.
constexpr std::uint32_t kTdef = 2;
constexpr std::uint32_t kRoot = 3;

// A five-byte key: a leading 0x7F byte, then the value big-endian with its sign bit flipped, so
// signed order matches byte order. For example, -1 becomes 7F 7F FF FF FF, 0 becomes 7F 80 00 00
// 00 and 1 becomes 7F 80 00 00 01.
Bytes longKey(std::int32_t v) {
    Bytes k(5);
    k[0] = 0x7F;
    putBe32(k.data() + 1, static_cast<std::uint32_t>(v) ^ 0x80000000u);
    return k;
}

// An index holding the given keys (row references counting up from page 100).
struct Index {
    // The file starts with four zeroed pages. The allocator adds pages past them as the tree
    // splits.
    explicit Index(const std::vector<std::int32_t>& keys) {
        Bytes globalPage = makeEmptyDataPage(1);
        EXPECT_TRUE(appendRowToDataPage(globalPage, makeGlobalUsageMap(4)));
        EXPECT_TRUE(file->writePage(1, globalPage));
        EXPECT_TRUE(file->writePage(kRoot, makeEmptyIndexRoot(kTdef)));
        IndexTree tree(*file, allocator, kRoot);
        for (std::int32_t k : keys) EXPECT_TRUE(tree.insert(longKey(k), nextRow(), false));
    }
    // Hands out 200 rows per page: serials 0 to 199 give page 100 with rows 0 to 199, and serial
    // 200 gives page 101 with row 0. Row references therefore rise strictly, so entries with one
    // key keep insertion order.
    RowId nextRow() { return RowId{100 + serial / 200, static_cast<std::uint8_t>(serial++ % 200)}; }
    std::vector<std::pair<Bytes, RowId>> entries() {
        PageCache cache(*file);
        auto walk = walkIndex(cache, kRoot, kTdef);
        EXPECT_TRUE(walk) << walk.status().toString();
        // A walk with any reported problem counts as a failure, not only a walk that errors.
        EXPECT_TRUE(walk->problems.empty()) << walk->problems.front();
        std::vector<std::pair<Bytes, RowId>> out;
        for (auto& e : walk->entries) out.emplace_back(e.key, e.row);
        return out;
    }

    std::unique_ptr<PageFile> file = makeMemoryPageFile(Bytes(4 * kPageSize, 0));
    AppendingPageAllocator allocator{*file};
    std::uint32_t serial = 0;
};

// Half-open: range(1, 2000) yields the 1999 values 1 to 1999.
std::vector<std::int32_t> range(std::int32_t from, std::int32_t to) {
    std::vector<std::int32_t> out;
    for (std::int32_t v = from; v < to; ++v) out.push_back(v);
    return out;
}

TEST(IndexAppend, AppendsOnlyWhereNothingElseChanges) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> existing;
        std::int32_t key;
        bool unique;
        bool appended;
        bool keyWasNew;
    } cases[] = {
        {"after the last key", {1, 2, 3}, 4, true, true, true},
        {"the last key again, duplicates allowed", {1, 2, 3}, 3, false, true, false},
        {"the last key again, unique: left to the tree, which refuses it", {1, 2, 3}, 3, true, false, false},
        {"before the last key", {1, 2, 5}, 4, true, false, false},
        {"outside the page's shared prefix (7F 80 00 00)", {1, 2, 3}, 0x100, true, false, false},
        {"an empty root leaf", {}, 1, true, false, false},
        {"on the tail leaf below a node", range(1, 2000), 2000, true, true, true},
    };
    // Keys 1, 2 and 3 share the prefix 7F 80 00 00, while 0x100 encodes as 7F 80 00 01 00 and
    // leaves that prefix. The 1999 keys of the last case force splits, so the root becomes a node
    // and the append reaches a tail leaf.
    for (const Case& c : cases) {
        Index index(c.existing);
        auto before = index.entries();
        // A row is consumed even when the append is refused.
        const RowId row = index.nextRow();
        const Bytes key = longKey(c.key);
        auto outcome = appendAtIndexEnd(*index.file, kRoot, makeLeafEntry(key, row), key.size(), c.unique);
        ASSERT_TRUE(outcome) << c.name << ": " << outcome.status().toString();
        EXPECT_EQ(outcome->appended, c.appended) << c.name;
        if (!c.appended) {
            // A refusal must leave every entry exactly as it was.
            EXPECT_EQ(index.entries(), before) << c.name << ": nothing may be written";
            continue;
        }
        EXPECT_EQ(outcome->keyWasNew, c.keyWasNew) << c.name;
        // An appended entry must show up as the last entry of the walk.
        before.emplace_back(key, row);
        EXPECT_EQ(index.entries(), before) << c.name;
    }
}

// Appending goes on as long as the tail leaf has room and the entries share
// its prefix; when either ends, the tree takes the entry (splitting the leaf
// or storing it with a shorter prefix) and appending resumes. The index holds
// every entry in order afterwards.
TEST(IndexAppend, TheTreeTakesOverWhereAppendingCannotGoOn) {
    Index index({5});
    // With every key equal, the stored prefix grows into the row-reference page bytes. It breaks
    // each time nextRow moves to a new page, which is every 200 rows.
    const Bytes key = longKey(5);  // one key, rows counting up: the prefix ends with the row's page
    int full = 0, otherPrefix = 0;
    constexpr std::size_t kEntries = 3000;
    for (std::size_t n = 1; n < kEntries; ++n) {
        const RowId row = index.nextRow();
        const Bytes entry = makeLeafEntry(key, row);
        auto outcome = appendAtIndexEnd(*index.file, kRoot, entry, key.size(), false);
        ASSERT_TRUE(outcome) << outcome.status().toString();
        if (outcome->appended) continue;
        // Why not: read the tail leaf the append looked at.
        Bytes page;
        std::uint32_t number = kRoot;
        // Follows tail links the same way the append descends, stopping at the first leaf page.
        for (;;) {
            ASSERT_TRUE(index.file->readPage(number, page));
            if (page[0] == 0x04) break;
            number = le32(page.data() + indexpage::kTailOffset);
        }
        auto leaf = parseIndexPage(page);
        ASSERT_TRUE(leaf);
        const std::size_t prefix = leaf->prefixLength;
        const bool sharesPrefix =
            std::equal(entry.begin(), entry.begin() + static_cast<std::ptrdiff_t>(prefix),
                       leaf->entries.front().begin());
        const std::size_t free = le16(page.data() + indexpage::kFreeSpaceOffset);
        if (sharesPrefix) {
            // When the prefix is shared, the only valid reason to refuse is too little room for
            // the entry's bytes past the prefix.
            EXPECT_LT(free, entry.size() - prefix) << "refused with room left at entry " << n;
            ++full;
        } else {
            ++otherPrefix;
        }
        // A refused entry goes through the tree, so the total still reaches kEntries.
        ASSERT_TRUE(IndexTree(*index.file, index.allocator, kRoot).insert(key, row, false));
    }
    EXPECT_GT(full, 0);
    EXPECT_GT(otherPrefix, 0);
    const auto entries = index.entries();
    // One entry from the constructor plus 2999 from the loop.
    ASSERT_EQ(entries.size(), kEntries);
    // All keys are equal, so rising row references prove that insertion order survived splits and
    // prefix changes.
    for (std::size_t i = 1; i < entries.size(); ++i)
        EXPECT_LT(entries[i - 1].second.packed(), entries[i].second.packed()) << "entry " << i;
}

}  // namespace
}  // namespace jet
