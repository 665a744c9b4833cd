/*
 * Tests the index page encoder and the B-tree kept by IndexTree against an in-memory page file,
 * using the reading side (parseIndexPage, walkIndex) as an independent check. Encoding tests build
 * leaf pages directly and inspect the header, the bitmap of entry ends and the shared prefix. Tree
 * tests share a fixture that writes a global usage map and an empty root into a four-page file.
 * They then insert and remove thousands of keys and compare forEachEntry output, the reader's walk
 * and the free pages in the global map with what those operations should leave.
 */
#include "index_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "data_page.h"
#include "index_page_reader.h"
#include "page_cache.h"
#include "row_encoder.h"
#include "usage_map_reader.h"

namespace jet {
namespace {

constexpr std::uint32_t kTdef = 2;
constexpr std::uint32_t kRoot = 3;

// A fixed leading byte, then the value big-endian with its sign bit flipped, so unsigned byte
// order matches signed order: -1 becomes 7F FF FF FF and 0 becomes 80 00 00 00, so -1 sorts first.
Bytes longKey(std::int32_t v) {
    Bytes k(5);
    k[0] = 0x7F;
    putBe32(k.data() + 1, static_cast<std::uint32_t>(v) ^ 0x80000000u);
    return k;
}

IndexPage leafOf(std::vector<Bytes> entries) {
    IndexPage p;
    p.kind = indextree::kLeaf;
    p.tdefPage = kTdef;
    p.entries = std::move(entries);
    return p;
}

TEST(IndexPageEncoding, BitmapMarksEntryEndsAndPrefixIsShared) {
    const std::vector<Bytes> entries = {makeLeafEntry(longKey(1), {20, 0}),
                                        makeLeafEntry(longKey(3), {20, 2}),
                                        makeLeafEntry(longKey(300), {21, 7})};
    auto bytes = encodeIndexPage(leafOf(entries));
    ASSERT_TRUE(bytes) << bytes.status().toString();
    const Bytes& b = *bytes;
    EXPECT_EQ(b[0], 0x04);
    EXPECT_EQ(b[1], 0x01);
    EXPECT_EQ(le32(b.data() + 4), kTdef);
    // 7F 80 00 00 xx ...: the three keys share 7F 80 00 (300 = 0x12C).
    EXPECT_EQ(le16(b.data() + indexpage::kPrefixOffset), 3);
    // Each entry is 5 key bytes, 3 page bytes and 1 row byte, so 9 bytes. The first entry is
    // stored whole; the next two drop the 3-byte prefix and take 6 bytes each.
    const std::size_t stored = 9 + 6 + 6;
    EXPECT_EQ(le16(b.data() + indexpage::kFreeSpaceOffset), indexpage::kMaxEntryBytes - stored);
    std::vector<std::size_t> bits;
    // Collects the positions of set bits, low bit first within each byte. A set bit marks the last
    // byte of an entry, so the ends fall at 9, 15 and 21.
    for (std::size_t i = 0; i < 453 * 8; ++i)
        if ((b[indexpage::kBitmapOffset + i / 8] >> (i % 8)) & 1) bits.push_back(i);
    EXPECT_EQ(bits, (std::vector<std::size_t>{9, 15, 21}));
    // Later entries start after the prefix.
    EXPECT_EQ(b[indexpage::kEntriesOffset + 9],
              0x00);  // second entry: 00 03 | 00 00 14 | 02 minus "7F 80 00"
    // After the prefix, longKey(3) leaves 00 03, which is where the second entry starts.
    EXPECT_EQ(b[indexpage::kEntriesOffset + 10], 0x03);

    auto parsed = parseIndexPage(b);
    ASSERT_TRUE(parsed) << parsed.status().toString();
    EXPECT_EQ(parsed->entries, entries);
    EXPECT_EQ(entryRowId(parsed->entries[2]), (RowId{21, 7}));
}

TEST(IndexPageEncoding, RefusesWhatCannotBeStored) {
    const Bytes a = makeLeafEntry(longKey(1), {9, 0});
    const Bytes b = makeLeafEntry(longKey(2), {9, 0});
    EXPECT_FALSE(encodeIndexPage(leafOf({b, a})));  // out of order
    EXPECT_FALSE(encodeIndexPage(leafOf({a, a})));  // duplicate
    std::vector<Bytes> many;
    for (int i = 0; i < 700; ++i) many.push_back(makeLeafEntry(longKey(i * 1000), {9, 0}));
    // The prefix shared by the first and last entries is only 7F 80, because 699000 differs from 0
    // in its high bytes. That makes 9 + 699 * 7 = 4902 stored bytes.
    EXPECT_FALSE(encodeIndexPage(leafOf(many)));  // > 3616 stored bytes
    IndexPage noKind = leafOf({a});
    noKind.kind = 0;
    EXPECT_FALSE(encodeIndexPage(noKind));
}

// A small file for trees: page 0 unused, page 1 the global map, page 2 a
// stand-in TDEF, page 3 the root; new pages are appended.
class IndexTreeTest : public ::testing::Test {
protected:
    // The global map goes in row 0 of a data page on page 1, where freePagesInGlobalMap reads it
    // back. The root starts as an empty leaf, so every tree begins with no entries.
    void SetUp() override {
        Bytes globalPage = makeEmptyDataPage(1);
        ASSERT_TRUE(appendRowToDataPage(globalPage, makeGlobalUsageMap(4)));
        ASSERT_TRUE(file_->writePage(1, globalPage));
        ASSERT_TRUE(file_->writePage(kRoot, makeEmptyIndexRoot(kTdef)));
    }

    std::vector<std::pair<Bytes, RowId>> entries() {
        std::vector<std::pair<Bytes, RowId>> out;
        // A fresh IndexTree over the same file and root is enough, because the tree keeps no page
        // contents between calls.
        IndexTree tree(*file_, allocator_, kRoot);
        const Status s = tree.forEachEntry(
            [&](ByteView key, RowId row) { out.emplace_back(Bytes(key.begin(), key.end()), row); });
        EXPECT_TRUE(s) << s.toString();
        return out;
    }

    // The reader's independent walk: parent entries equal their child's last
    // entry, leaves are chained in order.
    void expectSoundTree(std::size_t count) {
        PageCache cache(*file_);
        auto walk = walkIndex(cache, kRoot, kTdef);
        ASSERT_TRUE(walk) << walk.status().toString();
        // gtest evaluates the streamed message only when the check fails, so front() is never
        // called on an empty list.
        EXPECT_TRUE(walk->problems.empty()) << walk->problems.front();
        EXPECT_EQ(walk->entries.size(), count);
    }

    std::vector<std::uint32_t> freePagesInGlobalMap() {
        Bytes page;
        EXPECT_TRUE(file_->readPage(1, page));
        PageCache cache(*file_);
        auto slot = dataPageSlot(page, 0);
        std::vector<std::uint32_t> out;
        // Decodes slot 0 of page 1. If decoding fails, the result is an empty list, which makes
        // the free-page checks fail rather than crash.
        auto pages = decodeUsageMap(cache, ByteView(page).subspan(slot->start, slot->length()), true);
        return pages ? *pages : out;
    }

    // The file starts with exactly pages 0 to 3. The appending allocator hands out page 4 onward,
    // and it must be declared after file_ because it binds to *file_.
    std::unique_ptr<PageFile> file_ = makeMemoryPageFile(Bytes(4 * kPageSize, 0));
    AppendingPageAllocator allocator_{*file_};
};

TEST_F(IndexTreeTest, HundredThousandEntriesInRandomOrderStaySortedAndLinked) {
    constexpr int kCount = 100000;
    std::vector<int> ids(kCount);
    // Ids run from -150000 to 149997 in steps of 3, so negative keys exercise the flipped sign
    // bit.
    for (int i = 0; i < kCount; ++i) ids[i] = i * 3 - 150000;
    std::mt19937 rng(20240611);
    std::shuffle(ids.begin(), ids.end(), rng);
    IndexTree tree(*file_, allocator_, kRoot);
    for (int id : ids) {
        const RowId row{static_cast<std::uint32_t>(100 + (id & 0xFFFF)),
                        static_cast<std::uint8_t>(id & 0x7F)};
        auto outcome = tree.insert(longKey(id), row, true);
        ASSERT_TRUE(outcome) << outcome.status().toString();
        ASSERT_TRUE(outcome->inserted && outcome->keyWasNew);
    }
    auto all = entries();
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kCount));
    std::vector<int> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    // Spot-checks every 997th entry (101 of them) against the sorted ids.
    for (int i = 0; i < kCount; i += 997) EXPECT_EQ(all[i].first, longKey(sorted[i]));
    expectSoundTree(kCount);

    // A unique index refuses a second row with a key it has.
    auto again = tree.insert(longKey(sorted[500]), {7, 7}, true);
    // A refused duplicate is a successful call with inserted false, not an error status.
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->inserted);

    // Remove a block of neighbouring keys (emptying whole leaves) and some
    // scattered ones.
    auto rowOf = [](int id) {
        return RowId{static_cast<std::uint32_t>(100 + (id & 0xFFFF)), static_cast<std::uint8_t>(id & 0x7F)};
    };
    // This removes 30000 neighbouring keys, plus 5715 keys taken every 7th from position 60000.
    // That leaves 64285 entries.
    std::vector<int> removed(sorted.begin() + 20000, sorted.begin() + 50000);
    for (int i = 60000; i < kCount; i += 7) removed.push_back(sorted[i]);
    for (int id : removed) {
        const Status s = tree.remove(longKey(id), rowOf(id));
        ASSERT_TRUE(s) << s.toString();
    }
    expectSoundTree(kCount - removed.size());
    // sorted[19999] is the last key before the removed block and sorted[20000] is its first.
    auto present = tree.containsKey(longKey(sorted[19999]));
    auto gone = tree.containsKey(longKey(sorted[20000]));
    ASSERT_TRUE(present && gone);
    EXPECT_TRUE(*present);
    EXPECT_FALSE(*gone);
}

TEST_F(IndexTreeTest, RemovingEverythingLeavesAnEmptyRootAndFreesPages) {
    IndexTree tree(*file_, allocator_, kRoot);
    std::vector<int> ids(6000);
    for (int i = 0; i < 6000; ++i) ids[i] = i;
    std::mt19937 rng(99);
    std::shuffle(ids.begin(), ids.end(), rng);
    for (int id : ids) ASSERT_TRUE(tree.insert(longKey(id), {70, static_cast<std::uint8_t>(id % 250)}, true));
    // More than 10 pages means the root has grown into a node with children, so emptying the tree
    // must collapse it again.
    ASSERT_GT(file_->pageCount(), 10u);
    std::shuffle(ids.begin(), ids.end(), rng);
    for (int id : ids) {
        const Status s = tree.remove(longKey(id), {70, static_cast<std::uint8_t>(id % 250)});
        ASSERT_TRUE(s) << s.toString();
    }
    EXPECT_TRUE(entries().empty());
    Bytes root;
    ASSERT_TRUE(file_->readPage(kRoot, root));
    // The root page never moves, so after every entry is gone, page 3 must be a leaf again.
    EXPECT_EQ(root[0], indextree::kLeaf);
    const auto freePages = freePagesInGlobalMap();
    // Every page the tree allocated, from page 4 on, must be back in the global map as free.
    for (std::uint32_t p = 4; p < file_->pageCount(); ++p)
        EXPECT_TRUE(std::find(freePages.begin(), freePages.end(), p) != freePages.end()) << "page " << p;
}

TEST_F(IndexTreeTest, GrowingIdsFillPagesInsteadOfHalving) {
    IndexTree tree(*file_, allocator_, kRoot);
    constexpr int kCount = 20000;
    // Each new key sorts after all others, which takes the end-of-index split path that moves
    // everything but the new entry.
    for (int id = 1; id <= kCount; ++id)
        ASSERT_TRUE(tree.insert(longKey(id), {50, static_cast<std::uint8_t>(id % 200)}, true));
    expectSoundTree(kCount);
    // With prefix compression a leaf holds well over 500 Long entries; a
    // 50/50 split would leave about half of that in every leaf.
    PageCache cache(*file_);
    auto walk = walkIndex(cache, kRoot, kTdef);
    ASSERT_TRUE(walk);
    std::size_t leaves = 0;
    for (std::uint32_t p : walk->pages) {
        auto page = cache.read(p);
        if ((**page)[0] == indextree::kLeaf) ++leaves;
    }
    // This allows fewer than 44 leaves for 20000 entries, about 455 or more per leaf.
    EXPECT_LT(leaves, kCount / 450);
}

TEST_F(IndexTreeTest, NonUniqueKeysAreOrderedByRowAndCountedOnce) {
    IndexTree tree(*file_, allocator_, kRoot);
    auto first = tree.insert(longKey(5), {30, 2}, false);
    // The same key with a lower row must sort before the earlier insert, which all[1] and all[2]
    // confirm.
    auto second = tree.insert(longKey(5), {30, 1}, false);
    auto third = tree.insert(longKey(4), {31, 0}, false);
    ASSERT_TRUE(first && second && third);
    EXPECT_TRUE(first->keyWasNew);
    EXPECT_TRUE(second->inserted);
    EXPECT_FALSE(second->keyWasNew);
    EXPECT_TRUE(third->keyWasNew);
    const auto all = entries();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1].second, (RowId{30, 1}));
    EXPECT_EQ(all[2].second, (RowId{30, 2}));
    // Inserting the exact key + row again fails even though the index is not unique.
    EXPECT_FALSE(tree.insert(longKey(5), {30, 1}, false));  // the exact entry exists
    EXPECT_EQ(tree.remove(longKey(5), {30, 9}).kind(), Status::Kind::NotFound);
    // All-NULL keys never violate uniqueness.
    const Bytes nullKey{0x00};
    // With allNullKey set, a unique index accepts a second row with the same key bytes.
    ASSERT_TRUE(tree.insert(nullKey, {40, 0}, true, true));
    auto nullAgain = tree.insert(nullKey, {40, 1}, true, true);
    ASSERT_TRUE(nullAgain);
    EXPECT_TRUE(nullAgain->inserted);
}

TEST_F(IndexTreeTest, LongTextKeysSplitOntoPagesThatFit) {
    IndexTree tree(*file_, allocator_, kRoot);
    std::mt19937 rng(7);
    std::vector<Bytes> keys;
    for (int i = 0; i < 3000; ++i) {
        Bytes key{0x7F};
        // Keys are 0x7F plus 1 to 300 random bytes plus 01 00, so entries vary from a few bytes to
        // over 300. Splits must therefore weigh stored bytes, not entry counts.
        const std::size_t length = 1 + rng() % 300;
        for (std::size_t j = 0; j < length; ++j) key.push_back(static_cast<std::uint8_t>(0x4A + rng() % 40));
        key.push_back(0x01);
        key.push_back(0x00);
        keys.push_back(key);
        // The index is not unique because random keys may repeat.
        ASSERT_TRUE(tree.insert(key, {60, static_cast<std::uint8_t>(i % 250)}, false));
    }
    expectSoundTree(keys.size());
}

}  // namespace
}  // namespace jet
