// Journals that are not what they claim, on real files: foreign ones, FIFOs,
// directories, symlinks, a sparse 3 GB file. None of them may change the
// database or anything outside its folder, hang, or take much memory; each is
// set aside by the first pass that meets it, with a message, and the next
// pass writes as usual. Also: one journal per file whatever path reaches it.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "database.h"
#include "journal.h"
#include "page_file.h"
#include "read_pass.h"
#include "writer_test_support.h"

namespace jet {
namespace {

namespace fs = std::filesystem;
using testing::fixture;

Bytes pageOf(const Bytes& file, std::uint32_t page) {
    const auto begin = file.begin() + static_cast<std::ptrdiff_t>(std::size_t{page} * kPageSize);
    return Bytes(begin, begin + static_cast<std::ptrdiff_t>(kPageSize));
}

// A journal with a valid checksum that claims `file` was `pages` pages long,
// with `changed` pages given the old images in `images`.
Bytes journalFor(const Bytes& page0, std::uint32_t pages, std::vector<std::pair<std::uint32_t, Bytes>> images,
                 std::uint32_t newPages, std::vector<std::pair<std::uint32_t, SectorHashes>> hashes) {
    JournalImage image;
    image.originalPageCount = pages;
    image.originalSize = std::uint64_t{pages} * kPageSize;
    image.originalPage0Hash = pageHash(page0);
    image.pages = std::move(images);
    image.newPageCount = newPages;
    image.newPages = std::move(hashes);
    return encodeJournal(image);
}

// The table as a reading pass sees it (an interrupted change rolled back first).
std::string passDump(const std::string& path) {
    auto pass = ReadPass::begin(*osFileSystem(), path, kDatabasePassword);
    if (!pass) return "<" + pass.status().toString() + ">";
    auto def = (*pass)->database().tableDef("tbcust");
    if (!def) return "<" + def.status().toString() + ">";
    std::ostringstream out;
    if (Status s = dumpTable((*pass)->database(), *def, out); !s) return "<" + s.toString() + ">";
    return out.str();
}

class HostileJournal : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(fixture("tbcust-small.db"))) GTEST_SKIP() << "fixtures not found";
        folder_ = tmp_ / "data";
        fs::create_directory(folder_);
        path_ = (folder_ / "tbcust.db").string();
        journal_ = path_ + "-journal";
        testing::writeFileBytes(path_, testing::readFileBytes(fixture("tbcust-small.db")));
        before_ = testing::readFileBytes(path_);
    }

    // In a child process, so that a hang is caught and memory measured alone:
    // one delete pass. Returns how far the child's memory grew, in MB; fails the test
    // when it hangs or crashes.
    long deleteInChild(bool& ok, FailureCause& cause) {
        int pipeEnds[2];
        EXPECT_EQ(pipe(pipeEnds), 0);
        const pid_t child = fork();
        if (child == 0) {
            close(pipeEnds[0]);
            alarm(30);
            // What the child holds from the parent at the start does not count.
            long startKb = 0;
            if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
                long size = 0, resident = 0;
                if (std::fscanf(statm, "%ld %ld", &size, &resident) == 2)
                    startKb = resident * (sysconf(_SC_PAGESIZE) / 1024);
                std::fclose(statm);
            }
            StoreSession s;
            std::int32_t result[2] = {0, 0};
            result[0] =
                s.connect(path_, kDatabasePassword) && s.executeStatement("delete * from tbcust where id=1");
            result[1] = static_cast<std::int32_t>(s.lastFailureCause());
            struct rusage usage {};
            getrusage(RUSAGE_SELF, &usage);
            const long peak = usage.ru_maxrss - startKb;  // KB
            (void)!write(pipeEnds[1], result, sizeof result);
            (void)!write(pipeEnds[1], &peak, sizeof peak);
            _exit(0);
        }
        close(pipeEnds[1]);
        std::int32_t result[2] = {0, 0};
        long peak = 0;
        const bool read1 = read(pipeEnds[0], result, sizeof result) == sizeof result;
        const bool read2 = read(pipeEnds[0], &peak, sizeof peak) == sizeof peak;
        close(pipeEnds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && read1 && read2)
            << "the pass hung or crashed (status " << status << ")";
        ok = result[0] != 0;
        cause = static_cast<FailureCause>(result[1]);
        return peak / 1024;
    }

    testing::TempDir tmp_;
    fs::path folder_;
    std::string path_;
    std::string journal_;
    Bytes before_;
};

TEST_F(HostileJournal, IsSetAsideAndNothingElseChanges) {
    const Bytes small = before_;
    const Bytes empty = testing::readFileBytes(fixture("tbcust-empty.db"));
    const std::uint32_t pages = static_cast<std::uint32_t>(small.size() / kPageSize);
    const fs::path outside = tmp_ / "outside.txt";
    struct Case {
        const char* name;
        std::function<void()> place;
    } cases[] = {
        {"journal of another file",
         [&] {
             const std::uint32_t emptyPages = static_cast<std::uint32_t>(empty.size() / kPageSize);
             testing::writeFileBytes(journal_, journalFor(pageOf(empty, 0), emptyPages,
                                                          {{5, pageOf(empty, 5)}}, emptyPages, {{5, SectorHashes{1234}}}));
         }},
        {"journal of an older state of this file",
         [&] {
             Bytes older = pageOf(small, 7);
             older[100] ^= 0xFF;
             testing::writeFileBytes(journal_, journalFor(pageOf(small, 0), pages, {{7, older}}, pages,
                                                          {{7, sectorHashes(Bytes(kPageSize, 0x5A))}}));
         }},
        {"crafted journal that would cut the file to one page",
         [&] {
             testing::writeFileBytes(journal_, journalFor(pageOf(small, 0), 1, {}, pages, {{1, SectorHashes{}}}));
         }},
        {"a file that is no journal", [&] { testing::writeFileBytes(journal_, Bytes(5000, 'x')); }},
        {"FIFO", [&] { ASSERT_EQ(mkfifo(journal_.c_str(), 0600), 0); }},
        {"directory", [&] { fs::create_directory(journal_); }},
        {"dangling symlink", [&] { fs::create_symlink(outside, journal_); }},
        {"symlink to another file",
         [&] {
             testing::writeFileBytes(outside, Bytes{'k', 'e', 'e', 'p'});
             fs::create_symlink(outside, journal_);
         }},
        {"3 GB sparse file",
         [&] {
             testing::writeFileBytes(journal_, journalFor(pageOf(small, 0), pages, {}, pages, {}));
             fs::resize_file(journal_, std::uint64_t{3} << 30);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder_);
        fs::remove(outside);
        fs::create_directory(folder_);
        testing::writeFileBytes(path_, small);
        c.place();
        const bool outsideExisted = fs::exists(outside);
        const Bytes outsideBefore = outsideExisted ? testing::readFileBytes(outside) : Bytes{};

        bool ok = true;
        FailureCause cause = FailureCause::None;
        const long peakMb = deleteInChild(ok, cause);
        EXPECT_FALSE(ok);
        EXPECT_EQ(cause, FailureCause::Damaged);
        EXPECT_LT(peakMb, 64);
        EXPECT_EQ(testing::readFileBytes(path_), small);
        EXPECT_FALSE(fs::exists(fs::symlink_status(journal_)));
        EXPECT_TRUE(fs::exists(fs::symlink_status(journal_ + ".foreign-1")));
        EXPECT_EQ(fs::exists(outside), outsideExisted);
        if (outsideExisted) {
            EXPECT_EQ(testing::readFileBytes(outside), outsideBefore);
        }

        // Set aside once: the next pass writes.
        deleteInChild(ok, cause);
        EXPECT_TRUE(ok);
        EXPECT_EQ(testing::checkProblems(path_), "");
    }
}

// A change cut off while it was made through a symlink is found and rolled
// back from the real path, and the reverse; readers through either path see
// the file before the change, never the half-written one.
TEST_F(HostileJournal, OneJournalWhateverPathReachesTheFile) {
    const fs::path other = tmp_ / "other";
    fs::create_directory(other);
    const std::string link = (other / "link.db").string();
    fs::create_symlink(path_, link);
    const std::string whole = passDump(path_);
    std::string emptied;
    {
        StoreSession s;
        ASSERT_TRUE(s.connect(path_, kDatabasePassword));
        ASSERT_TRUE(s.executeStatement("delete * from tbcust where id>=1"));
        s.disconnect();
        emptied = passDump(path_);
    }

    // A writer that dies at every point of one delete made through the link.
    for (int killAfter = 1; killAfter < 400; killAfter += 7) {
        SCOPED_TRACE("kill after " + std::to_string(killAfter) + " us");
        testing::writeFileBytes(path_, before_);
        const pid_t child = fork();
        if (child == 0) {
            StoreSession s;
            const bool ok =
                s.connect(link, kDatabasePassword) && s.executeStatement("delete * from tbcust where id>=1");
            _exit(ok ? 0 : 1);
        }
        usleep(static_cast<useconds_t>(killAfter * 50));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_FALSE(fs::exists(fs::symlink_status(link + "-journal")));
        for (const std::string& path : {path_, link}) {
            const std::string seen = passDump(path);
            EXPECT_TRUE(seen == whole || seen == emptied)
                << "a mix of before and after: " << seen.substr(0, 200);
        }
        EXPECT_FALSE(fs::exists(journal_));
        EXPECT_EQ(testing::checkProblems(path_), "");
    }
}

}  // namespace
}  // namespace jet
#endif
