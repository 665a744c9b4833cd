// The program's two tables whole, as moved between back ends by a copy
// (jetdb copy): every row with every column, in the file's column order,
// each field in the dump's text form without escapes, nullopt for no value:
//
//   tbcust     id, wang, wang2, time1, time2, bs, yn, time3
//   qilu_ww    id, ww
//   qilu_plan  id, custid, plantime (none when a file lacks the table)
//
// ids and integers in decimal, date-times "YYYY-MM-DD HH:MM:SS", yn "0" or
// "1", texts as stored (UTF-8). Rows in id order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace jet {

using RowFields = std::vector<std::optional<std::string>>;

struct ProgramTables {
    std::vector<RowFields> customers;
    std::vector<RowFields> settings;
    std::vector<RowFields> plans;
    // The highest id each table has given out (deleted rows included), so
    // that the copy gives no id twice; at least the highest id copied.
    std::int64_t lastCustomerId = 0;
    std::int64_t lastSettingId = 0;
    std::int64_t lastPlanId = 0;
};

inline constexpr std::size_t kCustomerColumns = 8;
inline constexpr std::size_t kSettingColumns = 2;
inline constexpr std::size_t kCustomerYnColumn = 6;

}  // namespace jet
