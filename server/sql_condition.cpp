/*
 * Turns a list of compare terms into a parameterised WHERE clause for one ServerTable. Each term
 * is checked against its column's kind, given a cast that suits the kind, and joined to the others
 * with "and".
 */
#include "sql_condition.h"

#include "server_values.h"

namespace pgstore {

namespace {

const char* sqlOperator(jet::CompareOp op) {
    switch (op) {
        case jet::CompareOp::Equal:
            return " = ";
        case jet::CompareOp::NotEqual:
            return " <> ";
        case jet::CompareOp::GreaterOrEqual:
            return " >= ";
        case jet::CompareOp::LessOrEqual:
            return " <= ";
    }
    // Reached only for a value outside the four named operators.
    return " = ";
}

}  // namespace

// Two terms on tbcust, for example, give " where yn = $1::boolean and lower(wang) =
// lower($2::text)" with params "true" and the text.
jet::Result<SqlCondition> sqlCondition(const ServerTable& table, const std::vector<jet::Term>& terms) {
    SqlCondition condition;
    for (const jet::Term& term : terms) {
        const int index = table.find(term.column);
        if (index < 0) return jet::Status::invalidArgument("no column named " + term.column);
        const ServerColumn& column = table.columns[static_cast<std::size_t>(index)];
        const jet::Literal& literal = term.literal;
        const auto mismatch = [&] {
            return jet::Status::invalidArgument("literal does not fit the type of column " + term.column);
        };
        // Every branch that does not refuse the term adds exactly one parameter, so the $n numbers
        // stay in step with the positions in params.
        const std::string param = "$" + std::to_string(condition.params.size() + 1);
        std::string sql;
        switch (column.kind) {
            case ColumnKind::Flag:
                if (literal.kind != jet::Literal::Kind::Boolean) return mismatch();
                sql = column.name + sqlOperator(term.op) + param + "::boolean";
                condition.params.emplace_back(literal.boolean ? "true" : "false");
                break;
            case ColumnKind::Integer:
                if (literal.kind != jet::Literal::Kind::Integer) return mismatch();
                sql = column.name + sqlOperator(term.op) + param + "::bigint";
                condition.params.emplace_back(std::to_string(literal.integer));
                break;
            // An integer literal is taken as an OLE day count: 1 is treated as the OLE date 1.0.
            case ColumnKind::Date: {
                double ole = 0.0;
                if (literal.kind == jet::Literal::Kind::Date)
                    ole = literal.date;
                else if (literal.kind == jet::Literal::Kind::Integer)
                    ole = static_cast<double>(literal.integer);
                else
                    return mismatch();
                // Dates outside the years 1 to 9999 are refused as a mismatch rather than sent to
                // the server.
                const auto text = timestampText(ole);
                if (!text) return mismatch();
                sql = column.name + sqlOperator(term.op) + param + "::timestamp";
                condition.params.emplace_back(*text);
                break;
            }
            case ColumnKind::Text:
            case ColumnKind::Memo:
                // Texts compare without regard to letter case, as in the file.
                if (literal.kind != jet::Literal::Kind::Text) return mismatch();
                sql = "lower(" + column.name + ")" + sqlOperator(term.op) + "lower(" + param + "::text)";
                condition.params.emplace_back(literal.text);
                break;
        }
        condition.where += condition.where.empty() ? " where " : " and ";
        condition.where += sql;
    }
    return condition;
}

}  // namespace pgstore
