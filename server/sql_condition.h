// A source text's condition as SQL for the server: each term becomes
// "column op $n" with the literal as parameter n, so no text of the user's is
// ever part of the SQL. Terms are checked against the table as the file's
// engine checks them: a missing column or a literal of the wrong kind is
// refused.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "query.h"
#include "server_tables.h"
#include "status.h"

namespace pgstore {

struct SqlCondition {
    std::string where;  // "" when there are no terms, else " where ..."
    std::vector<std::optional<std::string>> params;
};

jet::Result<SqlCondition> sqlCondition(const ServerTable& table, const std::vector<jet::Term>& terms);

}  // namespace pgstore
