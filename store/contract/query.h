// The query language the program hands to the store, and its one statement:
//
//   source    := TABLE [" where " condition] [" order by id desc"]
//   statement := "delete * from " TABLE " where " condition
//   condition := term (" and " term)*
//   term      := COLUMN op literal            (no spaces around op)
//   op        := "=" | "<>" | ">=" | "<="
//   literal   := ["-"] digits                 decimal integer
//              | "true" | "false"             Yes/No
//              | "'" text "'"                 '' inside stands for one apostrophe
//              | "#" year "-" month "-" day "#"   that day at 00:00
//
// Keywords are lower case and words are separated by exactly one space.
// Anything else is rejected with InvalidArgument: the caller's row set then
// stays closed. Names are resolved later, against the table (row_selection.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "status.h"

namespace jet {

enum class CompareOp { Equal, NotEqual, GreaterOrEqual, LessOrEqual };

struct Literal {
    enum class Kind { Integer, Boolean, Text, Date };
    Kind kind = Kind::Integer;
    std::int64_t integer = 0;
    bool boolean = false;
    std::string text;   // UTF-8, '' already turned into '
    double date = 0.0;  // OLE date of that day at 00:00
};

struct Term {
    std::string column;
    CompareOp op = CompareOp::Equal;
    Literal literal;
};

struct Query {
    std::string table;
    std::vector<Term> terms;      // all must hold; empty = every row
    bool descendingById = false;  // " order by id desc"
};

struct DeleteStatement {
    std::string table;
    std::vector<Term> terms;
};

Result<Query> parseQuery(std::string_view source);
Result<DeleteStatement> parseDeleteStatement(std::string_view statement);

}  // namespace jet
