/*
 * Holds a fixed description of the three tables: their columns in order, each with a kind, a text
 * length limit and an auto-number flag. Lookups of tables and columns ignore letter case.
 * selectList builds the select list, with date-times as epoch seconds.
 */
#include "server_tables.h"

namespace pgstore {

namespace {

// Only ASCII A to Z are folded to lower case; any other byte, including every byte of a multi-byte
// UTF-8 character, must match exactly.
bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The static is built on first use and lives until the program ends, so pointers returned by
// findServerTable stay valid.
const std::vector<ServerTable>& tables() {
    static const std::vector<ServerTable> all{
        {"tbcust",
         {{"id", ColumnKind::Integer, 0, true},
          {"wang", ColumnKind::Text, 50, false},
          {"wang2", ColumnKind::Text, 50, false},
          {"time1", ColumnKind::Date, 0, false},
          {"time2", ColumnKind::Date, 0, false},
          {"bs", ColumnKind::Memo, 0, false},
          {"yn", ColumnKind::Flag, 0, false},
          {"time3", ColumnKind::Date, 0, false}}},
        {"qilu_ww", {{"id", ColumnKind::Integer, 0, true}, {"ww", ColumnKind::Memo, 0, false}}},
        {"qilu_plan",
         {{"id", ColumnKind::Integer, 0, true},
          {"custid", ColumnKind::Integer, 0, false},
          {"plantime", ColumnKind::Date, 0, false}}},
    };
    return all;
}

}  // namespace

// Returns the first column that matches.
int ServerTable::find(const std::string& column) const {
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (sameName(columns[i].name, column)) return static_cast<int>(i);
    return -1;
}

// For qilu_plan this gives "id, custid, extract(epoch from plantime)::bigint, row_version".
std::string ServerTable::selectList() const {
    std::string list;
    for (const ServerColumn& c : columns) {
        if (!list.empty()) list += ", ";
        if (c.kind == ColumnKind::Date)
            list += "extract(epoch from " + c.name + ")::bigint";
        else
            list += c.name;
    }
    return list + ", row_version";
}

const ServerTable* findServerTable(const std::string& name) {
    for (const ServerTable& t : tables())
        if (sameName(t.name, name)) return &t;
    return nullptr;
}

}  // namespace pgstore
