// Readers see a whole state of the file: the one before a change or the one
// after it, never a mix, whether the writer is still at work or died at any
// point of its pass, and whether or not the reader may write.
#include "read_pass.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "faulty_file_system.h"
#include "journal.h"
#include "writer_test_support.h"

namespace jet {
namespace {

namespace fs = std::filesystem;
using testing::fixture;

// The files of `inner`, none of which may be written: a read-only file in a
// read-only folder.
class ReadOnlyView final : public FileSystem {
public:
    explicit ReadOnlyView(std::shared_ptr<FaultyFileSystem> inner) : inner_(std::move(inner)) {}
    Result<std::unique_ptr<PageFile>> openPageFile(const std::string& path, bool writable) override {
        if (writable) return Status::readOnlyFile(path + " may not be written");
        return inner_->openPageFile(path, false);
    }
    Result<std::unique_ptr<ReadableFile>> openReadable(const std::string& path) override {
        return inner_->openReadable(path);
    }
    Result<std::string> moveAside(const std::string&) override { return Status::readOnlyFolder("read-only"); }
    Status writeFileDurably(const std::string&, ByteView) override {
        return Status::readOnlyFolder("read-only");
    }
    Status removeFileDurably(const std::string&) override { return Status::readOnlyFolder("read-only"); }
    Status removeFile(const std::string&) override { return Status::readOnlyFolder("read-only"); }
    Result<std::unique_ptr<FileLock>> openLock(const std::string& path) override {
        return inner_->openLock(path);
    }

private:
    std::shared_ptr<FaultyFileSystem> inner_;
};

const std::string kPath = "/sim/tbcust.db";

// Every id and remark of tbcust, as a session on `fs` reads them.
std::string sessionView(std::shared_ptr<FileSystem> fs) {
    StoreSession s(std::move(fs));
    if (!s.connect(kPath, kDatabasePassword) || !s.openRows("tbcust"))
        return "<" + std::string(describeFailure(s.lastFailureCause(), s.lastFailureDetail())) + ">";
    std::string view;
    for (; s.readInteger("id") != 0; s.nextRow())
        view +=
            std::to_string(s.readInteger("id")) + " " + s.readText("wang") + " " + s.readText("bs") + "\n";
    return view;
}

struct WritePass {
    const char* name;
    bool (*run)(StoreSession&);
};

const WritePass kPasses[] = {
    {"delete twenty customers",
     [](StoreSession& s) {
         return s.connect(kPath, kDatabasePassword) &&
                s.executeStatement("delete * from tbcust where id<=20");
     }},
    {"add a customer with a long remark",
     [](StoreSession& s) {
         return s.connect(kPath, kDatabasePassword) && s.openRows("tbcust where id=0") && s.addRow() &&
                s.writeText("wang", "new") && s.writeText("bs", std::string(9000, 'm')) && s.updateRow();
     }},
};

class ReadersSeeAWholeState : public ::testing::TestWithParam<WritePass> {};

// The writer halts after each number of file operations in turn (a kill at
// that point): readers that roll back and readers that cannot write both
// see the state before or the state after.
TEST_P(ReadersSeeAWholeState, AtEveryKillPointOfTheWriter) {
    if (!fs::exists(fixture("tbcust-small.db"))) GTEST_SKIP() << "fixtures not found";
    const Bytes original = testing::readFileBytes(fixture("tbcust-small.db"));
    auto fresh = [&] {
        auto files = std::make_shared<FaultyFileSystem>();
        files->putFile(kPath, original);
        return files;
    };
    const std::string before = sessionView(fresh());
    std::string after;
    {
        auto files = fresh();
        StoreSession s(files);
        ASSERT_TRUE(GetParam().run(s));
        s.disconnect();
        after = sessionView(files);
    }
    ASSERT_NE(before, after);
    int interrupted = 0;
    for (int kill = 0;; ++kill) {
        SCOPED_TRACE("kill after " + std::to_string(kill) + " file operations");
        auto files = fresh();
        files->setFaultPlan({0, 0, kill});
        bool done = false;
        {
            StoreSession writer(files);
            done = GetParam().run(writer);
        }
        const bool hit = files->faultHit();
        files->setFaultPlan({});
        if (files->currentFile(journalPathFor(kPath))) ++interrupted;
        const std::string readOnly = sessionView(std::make_shared<ReadOnlyView>(files));
        EXPECT_TRUE(readOnly == before || readOnly == after) << readOnly.substr(0, 300);
        const std::string recovering = sessionView(files);
        EXPECT_EQ(recovering, readOnly);  // both readers agree
        EXPECT_FALSE(files->currentFile(journalPathFor(kPath)));
        if (done) {
            EXPECT_EQ(recovering, after);
        }
        if (!hit) break;
    }
    EXPECT_GT(interrupted, 0) << "no kill point left a journal";
}

INSTANTIATE_TEST_SUITE_P(Passes, ReadersSeeAWholeState, ::testing::ValuesIn(kPasses), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.name; *p != '\0'; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
    return name;
});

#ifndef _WIN32
// While another program writes (holds the exclusive lock), jetdb's reading
// commands wait and then say the file is in use: they print no rows.
TEST(ReadPass, JetdbReadersWaitForAWriterAndSaySo) {
    if (!fs::exists(fixture("tbcust-small.db"))) GTEST_SKIP() << "fixtures not found";
    testing::TempDir tmp;
    const std::string path = (tmp / "tbcust.db").string();
    testing::writeFileBytes(path, testing::readFileBytes(fixture("tbcust-small.db")));
    const int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    struct flock request {};
    request.l_type = F_WRLCK;
    request.l_whence = SEEK_SET;
    request.l_start = 0x80000000;
    request.l_len = 1;
    ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &request), 0);
    const std::string jetdb = testing::shellQuote(QILU_JETDB);
    for (const std::string command : {"dump", "check"}) {
        auto result = testing::runCommand(
            jetdb + " " + command + " " + testing::shellQuote(path) + (command == "dump" ? " tbcust" : ""),
            tmp);
        EXPECT_EQ(result.exitCode, 1) << command;
        EXPECT_EQ(result.out, "") << command;
        EXPECT_NE(result.err.find("in use by another program"), std::string::npos) << result.err;
    }
    ::close(fd);
}
#endif

}  // namespace
}  // namespace jet
