// The lock between programs: once a writer waits, readers that come after it
// wait behind it, so a stream of readers never starves a save.
#include "file_lock.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <thread>

#include "create_database.h"
#include "store_session.h"
#include "writer_test_support.h"

namespace jet {
namespace {

#ifndef _WIN32

// Another program's lock on one byte: an open file description of its own.
class ForeignLock {
public:
    ForeignLock(const std::string& path, short type, off_t at) : fd_(::open(path.c_str(), O_RDWR)) {
        struct flock request {};
        request.l_type = type;
        request.l_whence = SEEK_SET;
        request.l_start = at;
        request.l_len = 1;
        locked_ = fd_ >= 0 && fcntl(fd_, F_OFD_SETLK, &request) == 0;
    }
    ~ForeignLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    ForeignLock(const ForeignLock&) = delete;
    ForeignLock& operator=(const ForeignLock&) = delete;
    bool locked() const { return locked_; }

private:
    int fd_;
    bool locked_ = false;
};

constexpr off_t kLockByte = 0x80000000;
constexpr off_t kPendingByte = kLockByte + 1;

TEST(FileLock, AWaitingWriterKeepsNewReadersOutUntilItHasWritten) {
    testing::ScratchDir dir;
    const std::string path = dir.file("tbcust.db");
    ASSERT_TRUE(createDatabaseFile(path));
    auto reader = std::make_unique<ForeignLock>(path, F_RDLCK, kLockByte);  // a pass reading
    ASSERT_TRUE(reader->locked());

    bool saved = false;
    std::thread writer([&] {
        StoreSession s;
        s.setLockTimeout(std::chrono::milliseconds(5000));
        saved = s.connect(path, kDatabasePassword) && s.executeStatement("delete * from tbcust where id=1");
    });
    // A reader arriving now finds the pending byte taken and waits.
    bool keptOut = false;
    for (int i = 0; i < 200 && !keptOut; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        keptOut = !ForeignLock(path, F_RDLCK, kPendingByte).locked();
    }
    EXPECT_TRUE(keptOut) << "the waiting writer did not hold the pending byte";
    reader.reset();  // the reading pass ends: the writer goes first
    writer.join();
    EXPECT_TRUE(saved);
    EXPECT_TRUE(ForeignLock(path, F_RDLCK, kPendingByte).locked()) << "the pending byte was kept";
}

#endif

}  // namespace
}  // namespace jet
