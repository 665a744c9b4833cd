// Every write pass of the program, with each write and each sync of the
// files failed in turn, and with the program dying after each file operation
// followed by a power cut, which may also tear pages (faulty_file_system.h): afterwards, once the next
// connect has rolled back what the journal holds, the file shows the state
// before the pass or the state after it, never a mix, and passes the
// consistency walk. A pass that reported success is never lost; a pass that
// reported failure (without a crash) left the old state.
#include <gtest/gtest.h>

#include <functional>

#include "create_database.h"
#include "faulty_file_system.h"
#include "text_codec.h"
#include "writer_test_support.h"

namespace jet {
namespace {

using testing::Customer;

const std::string kPath = "/sim/tbcust.db";

Customer customer(int n, std::size_t remarkLength) {
    Customer c;
    c.wang = "buyer" + std::to_string(n);
    c.wang2 = "清风茶舍";
    c.time1 = 41640.25 + n;
    c.time2 = 41650.5 + n;
    for (std::size_t i = 0; i < remarkLength; ++i) c.bs += (i % 2) ? "货" : "a";
    return c;
}

using Pass = std::function<bool(StoreSession&)>;

struct PassCase {
    const char* name;
    Pass run;
};

// Both tables as our engine reads them, or a description of what is wrong.
std::string stateOf(FaultyFileSystem& fs) {
    {
        // The next program to connect finishes any rollback first.
        StoreSession recovering(std::shared_ptr<FileSystem>(&fs, [](FileSystem*) {}));
        if (!recovering.connect(kPath, kDatabasePassword)) return "<connect fails>";
    }
    auto bytes = fs.currentFile(kPath);
    if (!bytes) return "<no file>";
    auto db = Database::open(makeMemoryPageFile(*bytes), kDatabasePassword);
    if (!db) return "<" + db.status().toString() + ">";
    std::string out;
    for (const auto& problem : checkDatabase(**db)) out += "problem: " + problem + "\n";
    for (const char* table : {"tbcust", "qilu_ww"}) {
        auto def = (*db)->tableDef(table);
        if (!def) return "<" + def.status().toString() + ">";
        std::ostringstream dump;
        if (Status s = dumpTable(**db, *def, dump); !s) return "<" + s.toString() + ">";
        out += dump.str();
    }
    return out;
}

std::shared_ptr<FileSystem> borrowed(FaultyFileSystem& fs) {
    return std::shared_ptr<FileSystem>(&fs, [](FileSystem*) {});
}

class StoreWriteFaultTest : public ::testing::Test {
protected:
    // A file with customers whose remarks sit in the row, in one LVAL row and
    // in chains, some traded.
    static void SetUpTestSuite() {
        NewDatabaseOptions options = defaultNewDatabaseOptions();
        options.creationDate = 45000.5;
        auto bytes = buildNewDatabase(options);
        ASSERT_TRUE(bytes);
        FaultyFileSystem fs;
        fs.putFile(kPath, *bytes);
        StoreSession s(borrowed(fs));
        const std::size_t remarks[] = {0, 20, 300, 3000, 9000};
        for (int n = 1; n <= 60; ++n)
            ASSERT_TRUE(testing::addCustomer(s, kPath, customer(n, remarks[n % 5])));
        for (int id = 2; id <= 60; id += 7) ASSERT_TRUE(testing::registerTrade(s, kPath, id, 41700.75));
        base_ = new Bytes(*fs.currentFile(kPath));
    }
    static void TearDownTestSuite() {
        delete base_;
        base_ = nullptr;
    }

    static std::vector<PassCase> passes() {
        return {
            {"add", [](StoreSession& s) { return testing::addCustomer(s, kPath, customer(100, 5000)); }},
            {"modify",
             [](StoreSession& s) { return testing::modifyCustomer(s, kPath, 4, customer(104, 12000)); }},
            {"modify shrinking",
             [](StoreSession& s) { return testing::modifyCustomer(s, kPath, 3, customer(3, 1)); }},
            {"trade", [](StoreSession& s) { return testing::registerTrade(s, kPath, 5, 41800.5); }},
            {"revert", [](StoreSession& s) { return testing::revertTrade(s, kPath, 9); }},
            {"delete", [](StoreSession& s) { return testing::deleteCustomer(s, kPath, 4); }},
            {"save accounts",
             [](StoreSession& s) { return testing::saveSetting(s, kPath, 1, "shop_a\r\nshop_b"); }},
            {"save theme", [](StoreSession& s) { return testing::saveSetting(s, kPath, 3, "17"); }},
        };
    }

    // The state before and after `pass`, run without faults.
    static std::pair<std::string, std::string> oldAndNew(const Pass& pass) {
        FaultyFileSystem fs;
        fs.putFile(kPath, *base_);
        const std::string before = stateOf(fs);
        StoreSession s(borrowed(fs));
        EXPECT_TRUE(pass(s));
        return {before, stateOf(fs)};
    }

    static Bytes* base_;
};

Bytes* StoreWriteFaultTest::base_ = nullptr;

TEST_F(StoreWriteFaultTest, EveryFailedWriteOrSyncLeavesTheOldStateOrTheNew) {
    for (const PassCase& pass : passes()) {
        const auto [before, after] = oldAndNew(pass.run);
        ASSERT_NE(before, after) << pass.name;
        ASSERT_EQ(after.find("problem:"), std::string::npos) << pass.name << "\n" << after;
        for (const bool failSync : {false, true}) {
            for (int n = 1;; ++n) {
                const std::string what =
                    std::string(pass.name) + (failSync ? ", sync " : ", write ") + std::to_string(n);
                FaultyFileSystem fs;
                fs.putFile(kPath, *base_);
                fs.setFaultPlan(failSync ? FileFaultPlan{0, n, -1} : FileFaultPlan{n, 0, -1});
                StoreSession s(borrowed(fs));
                const bool reported = pass.run(s);
                const bool hit = fs.faultHit();
                fs.setFaultPlan({});
                const std::string state = stateOf(fs);
                if (!hit) {
                    EXPECT_TRUE(reported) << what;
                    EXPECT_EQ(state, after) << what;
                    break;
                }
                EXPECT_EQ(state, reported ? after : before)
                    << what << (reported ? ": reported success" : ": reported failure");
                ASSERT_LT(n, 200) << what << ": the pass never gets through";
            }
        }
    }
}

TEST_F(StoreWriteFaultTest, ACrashAfterAnyFileOperationLeavesTheOldStateOrTheNew) {
    for (const PassCase& pass : passes()) {
        const auto [before, after] = oldAndNew(pass.run);
        int sawOld = 0, sawNew = 0;
        for (int halt = 0;; ++halt) {
            bool completed = false;
            // Seeds 4-6 also tear pages: a page, or the end of the file,
            // written only in part.
            for (std::uint32_t seed = 1; seed <= 6; ++seed) {
                const bool torn = seed > 3;
                const std::string what = std::string(pass.name) + ", halt after " + std::to_string(halt) +
                                         " operations, seed " + std::to_string(seed) + (torn ? ", torn" : "");
                FaultyFileSystem fs;
                fs.putFile(kPath, *base_);
                fs.setFaultPlan({0, 0, halt});
                bool reported = false;
                {
                    StoreSession s(borrowed(fs));
                    reported = pass.run(s);
                }
                completed = !fs.faultHit();
                fs.crash(seed, torn);
                const std::string state = stateOf(fs);
                if (reported) {
                    EXPECT_EQ(state, after) << what << ": a pass that reported success was lost";
                } else {
                    EXPECT_TRUE(state == before || state == after) << what << ":\n" << state;
                }
                (state == before ? sawOld : sawNew)++;
            }
            if (completed) break;
            ASSERT_LT(halt, 200) << pass.name;
        }
        EXPECT_GT(sawOld, 0) << pass.name;
        EXPECT_GT(sawNew, 0) << pass.name;
    }
}

}  // namespace
}  // namespace jet
