// A writing process killed at random moments: a child runs the program's
// write passes one after another and reports each that returned; the test
// kills it with SIGKILL, then connects (which rolls back an interrupted
// change) and checks that the file passes the consistency walk and holds
// exactly the state after the last reported pass, or after the one that was
// under way. The kill times come from a fixed seed.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#endif

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "create_database.h"
#include "writer_test_support.h"

namespace jet {
namespace {

#ifndef _WIN32

namespace fs = std::filesystem;
using testing::Customer;
using testing::CustomerModel;

struct Operation {
    enum Kind { Add, Modify, Trade, Delete } kind = Add;
    std::int32_t id = 0;
    Customer customer;
    double date = 0.0;
};

bool runOperation(StoreSession& s, const std::string& path, const Operation& op) {
    switch (op.kind) {
        case Operation::Add:
            return testing::addCustomer(s, path, op.customer);
        case Operation::Modify:
            return testing::modifyCustomer(s, path, op.id, op.customer);
        case Operation::Trade:
            return testing::registerTrade(s, path, op.id, op.date);
        case Operation::Delete:
            return testing::deleteCustomer(s, path, op.id);
    }
    return false;
}

// Applies one pass to the model, as the program's passes change the table.
void applyToModel(CustomerModel& model, std::int32_t& nextId, const Operation& op) {
    switch (op.kind) {
        case Operation::Add:
            model[nextId++] = op.customer;
            break;
        case Operation::Modify:
            model[op.id] = op.customer;
            break;
        case Operation::Trade:
            model[op.id].yn = true;
            model[op.id].time3 = op.date;
            break;
        case Operation::Delete:
            model.erase(op.id);
            break;
    }
}

// A fixed sequence of passes on a table of a few dozen customers, some with
// remarks long enough for chains of LVAL rows.
std::vector<Operation> makeScript(std::size_t count) {
    std::mt19937 random(99);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    std::vector<Operation> script;
    CustomerModel model;
    std::int32_t nextId = 1;
    for (std::size_t i = 0; i < count; ++i) {
        Operation op;
        const int pick = model.size() < 10 ? 0 : (model.size() > 60 ? uniform(4, 9) : uniform(0, 9));
        Customer c;
        c.wang = "buyer" + std::to_string(i);
        c.wang2 = "清风茶舍";
        c.time1 = 41640.5 + uniform(0, 400);
        c.time2 = c.time1 + 2.25;
        const std::size_t remark =
            static_cast<std::size_t>(uniform(0, 5) == 0 ? uniform(0, 12000) : uniform(0, 200));
        for (std::size_t k = 0; k < remark; ++k) c.bs += (k % 3 == 0) ? "货" : "x";
        auto anyId = [&] {
            auto it = model.begin();
            std::advance(it, uniform(0, static_cast<int>(model.size()) - 1));
            return it->first;
        };
        if (pick < 4) {
            op.kind = Operation::Add;
            op.customer = c;
        } else if (pick < 7) {
            op.kind = Operation::Modify;
            op.id = anyId();
            c.yn = model[op.id].yn;
            c.time3 = model[op.id].time3;
            op.customer = c;
        } else if (pick < 9) {
            op.kind = Operation::Trade;
            op.id = anyId();
            op.date = 41900.75 + static_cast<double>(i);
        } else {
            op.kind = Operation::Delete;
            op.id = anyId();
        }
        applyToModel(model, nextId, op);
        script.push_back(std::move(op));
    }
    return script;
}

TEST(StoreWriteCrash, KilledWriterLeavesAllOrNoneOfItsLastPass) {
    testing::ScratchDir dir;
    const std::string path = dir.file("tbcust.db");
    ASSERT_TRUE(createDatabaseFile(path));
    const std::vector<Operation> script = makeScript(5000);
    CustomerModel model;  // the state after the first `next` operations
    std::int32_t nextId = 1;
    std::mt19937 random(4242);
    std::size_t next = 0;  // the first operation the next child runs
    int interrupted = 0;   // kills after a pass was stored but before it was reported
    int rolledBack = 0;    // kills that left a journal: a pass cut off while it wrote
    // At least kKills kills, and more while fewer than kMinPasses passes got
    // through: a slow machine (or a sanitizer build) must still cover the
    // writing paths, not only the start of a child.
    constexpr int kKills = 40;
    constexpr int kMaxKills = 400;
    constexpr std::size_t kMinPasses = 20;
    int longestDelayUs = 40000;
    int kill = 0;
    for (; kill < kKills || (next <= kMinPasses && kill < kMaxKills); ++kill) {
        int progress[2];
        ASSERT_EQ(pipe(progress), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(progress[0]);
            StoreSession s;
            for (std::size_t i = next; i < script.size(); ++i) {
                if (!runOperation(s, path, script[i])) _exit(2);
                const std::uint32_t done = static_cast<std::uint32_t>(i);
                if (write(progress[1], &done, sizeof done) != sizeof done) _exit(3);
            }
            _exit(0);
        }
        close(progress[1]);
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(1000, longestDelayUs)(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status))
            << "the writer stopped by itself (status " << status << ") at kill " << kill;

        std::size_t completed = next;  // operations [0, completed) reported done
        std::uint32_t done;
        while (read(progress[0], &done, sizeof done) == sizeof done) completed = done + 1u;
        close(progress[0]);
        // A child that finished nothing was killed too soon for this machine.
        if (completed == next) longestDelayUs = std::min(longestDelayUs * 2, 640000);
        for (; next < completed; ++next) applyToModel(model, nextId, script[next]);

        rolledBack += fs::exists(path + "-journal") ? 1 : 0;
        {
            StoreSession recovering;
            ASSERT_TRUE(recovering.connect(path, kDatabasePassword)) << "kill " << kill;
        }
        EXPECT_FALSE(fs::exists(path + "-journal")) << "kill " << kill;
        ASSERT_EQ(testing::checkProblems(path), "") << "kill " << kill;
        const std::string state = testing::engineDump(path, "tbcust");
        if (state != testing::modelDump(model)) {
            // The pass under way when the writer died made it to the disk whole.
            applyToModel(model, nextId, script[next++]);
            ASSERT_EQ(testing::firstDifference(state, testing::modelDump(model)), "")
                << "kill " << kill << " after operation " << completed
                << ": neither the state before nor after it";
            ++interrupted;
        }
    }
    std::cout << "[ note ] " << next << " passes in " << kill << " kills; " << interrupted
              << " passes stored but not yet reported; " << rolledBack << " journals rolled back\n";
    EXPECT_GT(next, kMinPasses);
}

#endif

}  // namespace
}  // namespace jet
