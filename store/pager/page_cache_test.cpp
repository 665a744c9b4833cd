// Reading ahead in the page cache: the pages it hands out are the file's,
// whatever the order of the reads, after writes through the cache, on the
// real file and on one in memory, and a page it cannot read fails as it does
// without reading ahead.
#include "page_cache.h"

#include <gtest/gtest.h>

#include <functional>

#include "reader_test_support.h"

namespace jet {
namespace {

constexpr std::uint32_t kPages = 50;

// Page n is filled with the byte n, its first byte the page's own mark.
Bytes pageOf(std::uint32_t n, std::uint8_t mark = 0) {
    Bytes page(kPageSize, static_cast<std::uint8_t>(n));
    page[0] = mark;
    return page;
}

// The file to test on: a fresh one of kPages pages, in memory or on disk.
using MakeFile = std::function<std::unique_ptr<PageFile>(const testing::TempDir&)>;

std::unique_ptr<PageFile> memoryFile(const testing::TempDir&) {
    auto file = makeMemoryPageFile();
    for (std::uint32_t n = 0; n < kPages; ++n) EXPECT_TRUE(file->writePage(n, pageOf(n)));
    return file;
}

std::unique_ptr<PageFile> realFile(const testing::TempDir& dir) {
    const auto path = (dir / "pages.db").string();
    Bytes bytes;
    for (std::uint32_t n = 0; n < kPages; ++n) {
        const Bytes page = pageOf(n);
        bytes.insert(bytes.end(), page.begin(), page.end());
    }
    testing::writeFileBytes(path, bytes);
    auto file = openPageFile(path, true);
    EXPECT_TRUE(file) << file.status().toString();
    return file ? std::move(*file) : nullptr;
}

const struct {
    const char* name;
    MakeFile make;
} kFiles[] = {{"in memory", memoryFile}, {"on disk", realFile}};

TEST(PageCacheReadAhead, HandsOutTheFilesPagesInAnyOrder) {
    for (const auto& f : kFiles) {
        testing::TempDir dir;
        auto file = f.make(dir);
        ASSERT_TRUE(file) << f.name;
        // Front to back, back to front, and jumping about, with a cache too
        // small to keep what was read ahead.
        std::vector<std::uint32_t> order;
        for (std::uint32_t n = 0; n < kPages; ++n) order.push_back(n);
        for (std::uint32_t n = kPages; n-- > 0;) order.push_back(n);
        for (std::uint32_t n = 0; n < kPages; ++n) order.push_back((n * 17) % kPages);
        PageCache pages(*file, 4);
        pages.setReadAhead(8);
        for (const std::uint32_t n : order) {
            auto page = pages.read(n);
            ASSERT_TRUE(page) << f.name << ", page " << n << ": " << page.status().toString();
            EXPECT_EQ(**page, pageOf(n)) << f.name << ", page " << n;
        }
    }
}

TEST(PageCacheReadAhead, SeesWritesMadeThroughTheCache) {
    for (const auto& f : kFiles) {
        testing::TempDir dir;
        auto file = f.make(dir);
        ASSERT_TRUE(file) << f.name;
        PageCache pages(*file, 2);
        pages.setReadAhead(16);
        ASSERT_TRUE(pages.read(10));  // pages 11..25 now wait beside the cache
        ASSERT_TRUE(pages.write(12, pageOf(12, 0xAA)));
        ASSERT_TRUE(pages.read(20));
        ASSERT_TRUE(pages.read(21));  // page 12 is out of the small cache again
        auto page = pages.read(12);
        ASSERT_TRUE(page) << f.name;
        EXPECT_EQ(**page, pageOf(12, 0xAA)) << f.name;
        // A page appended is read back, ahead or not.
        ASSERT_TRUE(pages.write(kPages, pageOf(kPages, 0xBB)));
        pages.clear();
        page = pages.read(kPages - 3);
        ASSERT_TRUE(page) << f.name;
        page = pages.read(kPages);
        ASSERT_TRUE(page) << f.name;
        EXPECT_EQ(**page, pageOf(kPages, 0xBB)) << f.name;
        // Written through the file, under the stream's buffer: a fresh cache reads it.
        ASSERT_TRUE(file->writePage(30, pageOf(30, 0xCC)));
        PageCache fresh(*file);
        fresh.setReadAhead(16);
        page = fresh.read(29);
        ASSERT_TRUE(page) << f.name;
        page = fresh.read(30);
        ASSERT_TRUE(page) << f.name;
        EXPECT_EQ(**page, pageOf(30, 0xCC)) << f.name;
    }
}

TEST(PageCacheReadAhead, FailsAsASinglePageReadDoes) {
    for (const auto& f : kFiles) {
        testing::TempDir dir;
        // Past the end: the page's own message.
        auto file = f.make(dir);
        ASSERT_TRUE(file) << f.name;
        PageCache pages(*file);
        pages.setReadAhead(16);
        auto last = pages.read(kPages - 1);
        ASSERT_TRUE(last) << f.name;
        auto past = pages.read(kPages + 5);
        ASSERT_FALSE(past) << f.name;
        EXPECT_EQ(past.status().kind(), Status::Kind::Corruption) << f.name;
        EXPECT_NE(past.status().message().find("page 55 is past the end"), std::string::npos)
            << f.name << ": " << past.status().toString();
        // A read that fails inside a run fails only the page asked for when
        // read alone; the pages before it still come.
        auto faulty = makeFaultyPageFile(f.make(dir), FaultPlan{2, 0, 0});
        PageCache ahead(*faulty);
        ahead.setReadAhead(8);
        for (std::uint32_t n = 0; n < 20; ++n) {
            auto page = ahead.read(n);
            ASSERT_TRUE(page) << f.name << ", page " << n << ": " << page.status().toString();
            EXPECT_EQ(**page, pageOf(n)) << f.name << ", page " << n;
        }
    }
}

TEST(PageFileReadPages, ReadsARunOrSaysWhichPageIsMissing) {
    testing::TempDir dir;
    auto file = realFile(dir);
    ASSERT_TRUE(file);
    std::vector<Bytes> buffers(5);
    std::vector<Bytes*> targets;
    for (auto& b : buffers) targets.push_back(&b);
    ASSERT_TRUE(file->readPages(kPages - 5, targets));
    for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(buffers[i], pageOf(kPages - 5 + i));
    const Status s = file->readPages(kPages - 3, targets);
    EXPECT_EQ(s.kind(), Status::Kind::Corruption);
    EXPECT_NE(s.message().find("page 50 is past the end"), std::string::npos) << s.toString();
}

}  // namespace
}  // namespace jet
