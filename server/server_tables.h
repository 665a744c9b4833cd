// The program's tables as the server back end sees them: their columns,
// in the file's order, with what each takes. Source texts name only these.
#pragma once

#include <string>
#include <vector>

namespace pgstore {

enum class ColumnKind { Integer, Text, Memo, Date, Flag };

struct ServerColumn {
    std::string name;
    ColumnKind kind = ColumnKind::Integer;
    int maxChars = 0;         // Text: at most this many characters
    bool autoNumber = false;  // id: numbered by the table, never written
};

struct ServerTable {
    std::string name;
    std::vector<ServerColumn> columns;

    // The column's position, or -1.
    int find(const std::string& column) const;
    // The columns as the back end selects them, with row_version last:
    // date-times as whole seconds since 1970-01-01 00:00.
    std::string selectList() const;
};

// The table of that name, or nullptr. Names are matched without regard to
// letter case, as the file's engine does.
const ServerTable* findServerTable(const std::string& name);

}  // namespace pgstore
