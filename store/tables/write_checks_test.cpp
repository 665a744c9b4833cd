// Writes into a table whose definition is damaged, or whose AutoNumber
// counter fell behind its ids, are refused before anything is written.
#include "write_checks.h"

#include <gtest/gtest.h>

#include "writer_test_support.h"

namespace jet {
namespace {

namespace fs = std::filesystem;
using testing::fixture;

// Where tbcust's definition lies in tbcust-small.db: page 24, two real
// indexes, so the column descriptors (25 bytes each) start at 63 + 2 * 12.
constexpr std::size_t kTdef = 24 * kPageSize;
constexpr std::size_t kColumnSlots = kTdef + 41;
constexpr std::size_t kLastAutoNumber = kTdef + 20;
std::size_t descriptor(int i) {
    return kTdef + 63 + 2 * 12 + 25 * static_cast<std::size_t>(i);
}
constexpr int kTime1 = 3;  // a Date/Time column
constexpr int kYn = 6;

void put16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

struct Damage {
    const char* name;
    void (*apply)(Bytes&);
    const char* named;   // what the refusal names
    bool deleteRefused;  // a delete relies on the definition too
};

const Damage kDamages[] = {
    {"a column number past the slots", [](Bytes& b) { put16(b, descriptor(kYn) + 5, 200); }, "past the",
     true},
    {"a Date/Time column of length 0", [](Bytes& b) { put16(b, descriptor(kTime1) + 23, 0); }, "length 0",
     true},
    {"no column slots", [](Bytes& b) { put16(b, kColumnSlots, 0); }, "column slot count 0", true},
    {"one column slot", [](Bytes& b) { put16(b, kColumnSlots, 1); }, "column slot count 1", true},
    {"seven column slots for eight columns", [](Bytes& b) { put16(b, kColumnSlots, 7); },
     "column slot count 7", true},
    {"an AutoNumber counter behind the stored ids",
     [](Bytes& b) {
         b[kLastAutoNumber] = 10;
         b[kLastAutoNumber + 1] = b[kLastAutoNumber + 2] = b[kLastAutoNumber + 3] = 0;
     },
     "id 11 is already taken", false},
};

class DamagedTable : public ::testing::TestWithParam<Damage> {
protected:
    void SetUp() override {
        if (!fs::exists(fixture("tbcust-small.db"))) GTEST_SKIP() << "fixtures not found";
        path_ = (tmp_ / "tbcust.db").string();
        Bytes bytes = testing::readFileBytes(fixture("tbcust-small.db"));
        GetParam().apply(bytes);
        testing::writeFileBytes(path_, bytes);
        before_ = bytes;
    }
    testing::TempDir tmp_;
    std::string path_;
    Bytes before_;
};

TEST_P(DamagedTable, WritesAreRefusedAndTheFileStaysAsItWas) {
    StoreSession s;
    testing::Customer c;
    c.wang = "new";
    c.wang2 = "ours";
    c.bs = std::string(3000, 'r');  // a remark on long-value pages
    c.time1 = c.time2 = 42000.5;
    EXPECT_FALSE(testing::addCustomer(s, path_, c, nullptr, false));
    EXPECT_EQ(s.lastFailureCause(), FailureCause::Damaged);
    EXPECT_NE(s.lastFailureDetail().find(GetParam().named), std::string::npos) << s.lastFailureDetail();
    EXPECT_EQ(testing::readFileBytes(path_), before_);

    ASSERT_TRUE(s.connect(path_, kDatabasePassword));
    EXPECT_EQ(s.executeStatement("delete * from tbcust where id=1"), !GetParam().deleteRefused);
    if (GetParam().deleteRefused) {
        EXPECT_EQ(s.lastFailureCause(), FailureCause::Damaged);
        EXPECT_EQ(testing::readFileBytes(path_), before_);
    }
    s.disconnect();
    EXPECT_NE(testing::checkProblems(path_), "");  // jetdb check says what is wrong
}

INSTANTIATE_TEST_SUITE_P(Tbcust, DamagedTable, ::testing::ValuesIn(kDamages), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.name; *p != '\0'; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
    return name;
});

}  // namespace
}  // namespace jet
