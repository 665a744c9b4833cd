#include "file_lock.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace jet {

namespace {

constexpr std::chrono::milliseconds kRetryInterval{5};

// What all holders of one file in this process share.
struct LockState {
    ~LockState() {
        if (handle) {
            (void)oslock::tryLock(*handle, LockMode::None);
            oslock::close(*handle);
        }
    }

    std::mutex mutex;
    std::optional<oslock::Handle> handle;  // none: a process-local lock
    LockMode held = LockMode::None;        // what the operating system has granted
    int shared = 0;                        // holders in each mode
    int exclusive = 0;
    std::uint64_t changes = 0;
    std::uint64_t letGoCount = 0;  // shared locks let go while waiting to write
    std::string identity;          // of the file locked

    LockMode wanted() const {
        return exclusive > 0 ? LockMode::Exclusive : (shared > 0 ? LockMode::Shared : LockMode::None);
    }

    // Brings the operating-system lock to `mode`, retrying until `deadline`:
    // Locked, Busy when the deadline passed, Failed when it can never be had.
    oslock::LockResult acquire(LockMode mode, std::chrono::steady_clock::time_point deadline,
                               std::chrono::milliseconds timeout = std::chrono::milliseconds(0)) {
        if (held == mode) return oslock::LockResult::Locked;
        if (!handle) {
            held = mode;
            return oslock::LockResult::Locked;
        }
        if (mode == LockMode::Exclusive) return acquireExclusive(deadline, timeout);
        const bool enteringAsReader = mode == LockMode::Shared && held == LockMode::None;
        for (;;) {
            // A reader on its way in waits behind a writer that waits.
            oslock::LockResult result = oslock::LockResult::Locked;
            if (enteringAsReader) result = oslock::tryLock(*handle, LockMode::Shared, oslock::LockByte::Pending);
            if (result == oslock::LockResult::Locked) {
                result = oslock::tryLock(*handle, mode);
                if (enteringAsReader) (void)oslock::tryLock(*handle, LockMode::None, oslock::LockByte::Pending);
            }
            if (result == oslock::LockResult::Locked) {
                held = mode;
                return result;
            }
            if (result == oslock::LockResult::Failed) return result;
            if (std::chrono::steady_clock::now() >= deadline) return oslock::LockResult::Busy;
            std::this_thread::sleep_for(kRetryInterval);
        }
    }

    // A writer first takes the pending byte, which keeps new readers out,
    // then waits for the readers inside to leave.
    oslock::LockResult acquireExclusive(std::chrono::steady_clock::time_point deadline,
                                        std::chrono::milliseconds timeout) {
        const bool upgrading = held == LockMode::Shared;
        // Two processes that both hold shared and both wait to upgrade
        // would wait for each other: let go while waiting.
        const auto letGo = [&] {
            if (held == LockMode::Shared) {
                (void)oslock::tryLock(*handle, LockMode::None);
                held = LockMode::None;
                ++letGoCount;
            }
        };
        for (;;) {
            const oslock::LockResult result =
                oslock::tryLock(*handle, LockMode::Exclusive, oslock::LockByte::Pending);
            if (result == oslock::LockResult::Locked) break;
            if (result == oslock::LockResult::Failed) return result;
            if (upgrading) letGo();
            if (std::chrono::steady_clock::now() >= deadline) return oslock::LockResult::Busy;
            std::this_thread::sleep_for(kRetryInterval);
        }
        // No reader comes in any more, and those inside leave within one
        // pass: give them a whole timeout from here.
        deadline = std::max(deadline, std::chrono::steady_clock::now() + timeout);
        oslock::LockResult result;
        for (;;) {
            result = oslock::tryLock(*handle, LockMode::Exclusive);
            if (result != oslock::LockResult::Busy) break;
            if (upgrading) letGo();
            if (std::chrono::steady_clock::now() >= deadline) break;
            std::this_thread::sleep_for(kRetryInterval);
        }
        (void)oslock::tryLock(*handle, LockMode::None, oslock::LockByte::Pending);
        if (result == oslock::LockResult::Locked) held = LockMode::Exclusive;
        return result;
    }
};

class Registry {
public:
    static Registry& instance() {
        static Registry* registry = new Registry();  // never destroyed: holders may outlive statics
        return *registry;
    }

    std::shared_ptr<LockState> find(const std::string& key, std::optional<oslock::Handle> handle,
                                    const std::string& identity) {
        std::lock_guard<std::mutex> guard(mutex_);
        std::erase_if(states_, [](const auto& entry) { return entry.second.expired(); });
        if (auto it = states_.find(key); it != states_.end()) {
            if (auto state = it->second.lock()) {
                if (handle) oslock::close(*handle);
                return state;
            }
        }
        auto state = std::make_shared<LockState>();
        state->handle = handle;
        state->identity = identity;
        states_[key] = state;
        return state;
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::weak_ptr<LockState>> states_;
};

class SharedFileLock final : public FileLock {
public:
    explicit SharedFileLock(std::shared_ptr<LockState> state) : state_(std::move(state)) {}
    ~SharedFileLock() override { set(LockMode::None, std::chrono::milliseconds(0)); }

    Status set(LockMode mode, std::chrono::milliseconds timeout) override {
        std::lock_guard<std::mutex> guard(state_->mutex);
        if (mode == mode_) return Status::ok();
        const LockMode before = mode_;
        count(before, -1);
        count(mode, +1);
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        const oslock::LockResult result = state_->acquire(state_->wanted(), deadline, timeout);
        if (result == oslock::LockResult::Locked) {
            mode_ = mode;
            return Status::ok();
        }
        count(mode, -1);
        count(before, +1);
        // Weaker modes are granted at once on POSIX; on Windows the lock may
        // have been lost while trying, and then this holder goes on without.
        if (state_->acquire(state_->wanted(), std::chrono::steady_clock::now() + timeout) !=
            oslock::LockResult::Locked) {
            count(before, -1);
            mode_ = LockMode::None;
            state_->acquire(state_->wanted(), std::chrono::steady_clock::now());
        }
        if (result == oslock::LockResult::Failed)
            return Status::readOnlyFile("the file may not be written, so it cannot be locked for writing");
        if (mode == LockMode::Exclusive)
            return Status::busy(
                "another program holds a lock on the file (the write lock could not be taken)");
        return Status::busy("another program is writing the file (the read lock could not be taken)");
    }

    LockMode mode() const override { return mode_; }

    std::uint64_t changeCount() const override {
        std::lock_guard<std::mutex> guard(state_->mutex);
        return state_->changes;
    }
    void noteChange() override {
        std::lock_guard<std::mutex> guard(state_->mutex);
        ++state_->changes;
    }
    std::uint64_t timesLetGo() const override {
        std::lock_guard<std::mutex> guard(state_->mutex);
        return state_->letGoCount;
    }
    std::string identity() const override { return state_->identity; }

private:
    void count(LockMode mode, int delta) {
        if (mode == LockMode::Shared) state_->shared += delta;
        if (mode == LockMode::Exclusive) state_->exclusive += delta;
    }

    std::shared_ptr<LockState> state_;
    LockMode mode_ = LockMode::None;
};

}  // namespace

Result<std::unique_ptr<FileLock>> openOsFileLock(const std::string& path) {
    std::error_code ec;
    const auto type = std::filesystem::status(path, ec).type();
    if (type == std::filesystem::file_type::not_found) return Status::notFound(path + " does not exist");
    if (type != std::filesystem::file_type::regular)
        return Status::notRegularFile(path + " is not a regular file");
    auto handle = oslock::open(path);
    if (!handle) return Status::ioError("cannot open " + path + " to lock it");
    const std::string identity = oslock::identity(*handle);
    const std::string key = identity.empty() ? "path:" + path : identity;
    return std::unique_ptr<FileLock>(
        std::make_unique<SharedFileLock>(Registry::instance().find("os:" + key, handle, identity)));
}

std::unique_ptr<FileLock> makeProcessLocalLock(const std::string& key, std::string identity) {
    return std::make_unique<SharedFileLock>(
        Registry::instance().find("local:" + key, std::nullopt, identity));
}

}  // namespace jet
