// The dump's escapes in texts and memos, wherever the character falls: the
// dump looks for them several bytes at a time, so each is tried at every
// place in a word, beside Chinese text and in memos long enough for pages
// of their own.
#include "table_dump.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "create_database.h"
#include "writer_test_support.h"

namespace jet {
namespace {

// The escape of one text, byte by byte, as the dump format defines it.
std::string escapedByteByByte(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\0') {
            out += "\\0";
        } else if (byte < 0x20 || byte == 0x7F) {
            static const char digits[] = "0123456789abcdef";
            out += "\\x";
            out.push_back(digits[byte >> 4]);
            out.push_back(digits[byte & 0x0F]);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

TEST(TableDump, EscapesEveryControlCharacterWhereverItFalls) {
    testing::TempDir tmp;
    const std::string path = (tmp / "tbcust.db").string();
    ASSERT_TRUE(createDatabaseFile(path));
    const std::string specials[] = {"\\", "\t", "\r", "\n", "\x01", "\x1f", "\x7f", "\r\n"};
    StoreSession session;
    std::vector<testing::Customer> customers;
    for (std::size_t at = 0; at < 17; ++at) {
        const std::string& special = specials[at % std::size(specials)];
        testing::Customer c;
        c.wang = std::string(at, 'a') + special + "中" + std::string(at % 5, 'b');
        c.wang2 = "店" + std::to_string(at);
        // A memo of a few thousand bytes: ASCII runs, Chinese, and the
        // special character at a different place in each run.
        for (int run = 0; run < 120; ++run)
            c.bs += std::string((run + at) % 19, 'x') + special + (run % 3 == 0 ? "顾客" : "") + "~";
        c.time1 = c.time2 = 45000.5;
        ASSERT_TRUE(testing::addCustomer(session, path, c)) << at;
        customers.push_back(c);
    }
    const std::string dump = testing::engineDump(path, "tbcust");
    for (std::size_t at = 0; at < customers.size(); ++at) {
        const auto& c = customers[at];
        EXPECT_NE(dump.find("\t" + escapedByteByByte(c.wang) + "\t" + escapedByteByByte(c.wang2) + "\t"),
                  std::string::npos)
            << "wang at " << at;
        EXPECT_NE(dump.find("\t" + escapedByteByByte(c.bs) + "\t"), std::string::npos) << "bs at " << at;
    }
    // One line per customer and the header: nothing unescaped split a line.
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), static_cast<long>(customers.size()) + 1);
}

}  // namespace
}  // namespace jet
