/*
 * Implements the jetdb exec and import commands. Import reads a header line, cleans and splits it
 * with checkLine and parseTsvLine, and has importColumns match each name against the table's
 * definition and choose how its values are written. Each later line is then checked, split and
 * stored by addRowInOwnPass, which uses a fresh StoreSession to open an empty row set, add one
 * row, write the typed fields and store it. Rows are stored one at a time, so a failure at some
 * line keeps every earlier row and reports how many were added. Exec runs a single statement
 * through a StoreSession.
 */
#include "tsv_import.h"

#include <charconv>

#include "database.h"
#include "date_time.h"
#include "store_session.h"
#include "text_codec.h"

namespace jet {

// Builds each field in `field` and closes it at every TAB and at the end, so n TABs always give
// n+1 fields: "\t" gives two nullopt fields and "" gives one. A field is nullopt exactly when it
// decodes to nothing, so an escape such as \0 gives a non-empty field.
Result<std::vector<std::optional<std::string>>> parseTsvLine(std::string_view line) {
    std::vector<std::optional<std::string>> fields;
    std::string field;
    auto finish = [&] {
        if (field.empty())
            fields.emplace_back();
        else
            fields.emplace_back(std::move(field));
        // After the move, `field` holds an unspecified value; clearing it makes it empty again for
        // the next field.
        field.clear();
    };
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\t') {
            finish();
            continue;
        }
        if (c != '\\') {
            field.push_back(c);
            continue;
        }
        // Steps past the backslash to the escape letter. A backslash as the last byte has no
        // letter after it.
        if (++i == line.size()) return Status::invalidArgument("backslash at the end of a line");
        switch (line[i]) {
            case '\\':
                field.push_back('\\');
                break;
            case 't':
                field.push_back('\t');
                break;
            case 'r':
                field.push_back('\r');
                break;
            case 'n':
                field.push_back('\n');
                break;
            case '0':
                field.push_back('\0');
                break;
            case 'x': {
                const auto hex = [](char h) {
                    return h >= '0' && h <= '9'
                               ? h - '0'
                               : (h >= 'a' && h <= 'f' ? h - 'a' + 10
                                                       : (h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1));
                };
                // i is at the 'x', so two digits need i+1 and i+2 inside the line, that is size -
                // i >= 3. For "bad\x4" the size is 6 and the 'x' is at 4, which leaves 2, so it is
                // refused. The hex lambda gives -1 for a non-digit.
                if (line.size() - i < 3 || hex(line[i + 1]) < 0 || hex(line[i + 2]) < 0)
                    return Status::invalidArgument("\\x needs two hexadecimal digits");
                // The high digit times 16 plus the low digit: \x7f gives 7*16+15 = 127. i then
                // skips the first digit and the loop's ++i moves past the second.
                field.push_back(static_cast<char>(hex(line[i + 1]) * 16 + hex(line[i + 2])));
                i += 2;
                break;
            }
            default:
                return Status::invalidArgument(std::string("unknown escape \\") + line[i]);
        }
    }
    // Closes the last field, which has no TAB after it.
    finish();
    return fields;
}

// Reads up to six integers, each followed by its own separator. The loop breaks at the end of the
// text with count as the index of the last part read, so only count 2 (the date alone, time
// 00:00:00) or count 5 (full) is accepted. "2014-03-05 12:00" ends at count 4 and is refused;
// "5.5" fails at the '.'.
std::optional<double> parseDumpDate(std::string_view text) {
    int parts[6] = {0, 0, 0, 0, 0, 0};
    const char separators[6] = {'-', '-', ' ', ':', ':', '\0'};
    const char* p = text.data();
    const char* end = text.data() + text.size();
    int count = 0;
    for (; count < 6; ++count) {
        auto [next, ec] = std::from_chars(p, end, parts[count]);
        // from_chars failed or read no digits, as on "" or "x".
        if (ec != std::errc() || next == p) return std::nullopt;
        p = next;
        if (p == end) break;
        if (*p != separators[count]) return std::nullopt;
        ++p;
    }
    // Text left over, or a count other than 2 or 5, means the text does not have the expected
    // shape.
    if (p != end || (count != 2 && count != 5)) return std::nullopt;
    // civilToOle refuses days that do not exist, such as 2014-02-30. Hours, minutes and seconds
    // are range-checked separately, so 24:00:00 is refused.
    auto day = civilToOle(parts[0], parts[1], parts[2]);
    if (!day || parts[3] > 23 || parts[4] > 59 || parts[5] > 59 || parts[3] < 0 || parts[4] < 0 ||
        parts[5] < 0)
        return std::nullopt;
    // The fraction of a day: 12:00:00 gives 43200 / 86400 = 0.5. For 1899-12-29 06:00:00 the day
    // is -1 and the result is -1 - 0.25 = -1.25.
    const double time = (parts[3] * 3600 + parts[4] * 60 + parts[5]) / 86400.0;
    // Before 1899-12-30 the day counts down but the time of day still counts up.
    return *day < 0 ? *day - time : *day + time;
}

// Connects, runs the one statement and prints "ok". A failed connect names the file in the
// message; a failed statement does not. Which statements are accepted is up to executeStatement.
int jetdbExec(const std::string& path, const std::string& password, const std::string& statement,
              std::ostream& out, std::ostream& err) {
    StoreSession session;
    if (!session.connect(path, password)) {
        err << "jetdb: " << path << ": "
            << describeFailure(session.lastFailureCause(), session.lastFailureDetail()) << "\n";
        return 1;
    }
    if (!session.executeStatement(statement)) {
        err << "jetdb: " << describeFailure(session.lastFailureCause(), session.lastFailureDetail()) << "\n";
        return 1;
    }
    out << "ok\n";
    return 0;
}

namespace {

// Tells addRowInOwnPass how to write a column: Skip writes nothing, and the other kinds use
// writeText, writeFlag and writeDate.
enum class FieldKind { Skip, Text, Flag, Date };

struct ImportColumn {
    std::string name;
    FieldKind kind = FieldKind::Skip;
};

// Maps each header name, in order, to an ImportColumn, so columns[i] describes field i of every
// row. The database is opened only to read the table definition. An empty or unknown name, or a
// column of any type other than Text, Memo, Yes/No, Date/Time or AutoNumber, fails the whole
// import before any row is read.
Result<std::vector<ImportColumn>> importColumns(const std::string& path, const std::string& password,
                                                const std::string& table,
                                                const std::vector<std::optional<std::string>>& header,
                                                std::string& autoNumberColumn) {
    auto db = Database::open(path, password);
    if (!db) return db.status();
    auto def = (*db)->tableDef(table);
    if (!def) return def.status();
    std::vector<ImportColumn> columns;
    for (const auto& name : header) {
        if (!name) return Status::invalidArgument("empty column name in the header line");
        const ColumnDef* c = def->findColumn(*name);
        if (c == nullptr) return Status::invalidArgument("table " + table + " has no column " + *name);
        ImportColumn column{*name, FieldKind::Skip};
        // An AutoNumber column stays Skip, so a value given for it is never written and the table
        // numbers the row itself.
        if (c->isAutoNumber()) {
            autoNumberColumn = c->name;
        } else if (c->type == ColumnType::Text || c->type == ColumnType::Memo) {
            column.kind = FieldKind::Text;
        } else if (c->type == ColumnType::Boolean) {
            column.kind = FieldKind::Flag;
        } else if (c->type == ColumnType::DateTime) {
            column.kind = FieldKind::Date;
        } else {
            return Status::unsupported("column " + *name + " is of a type the program never writes");
        }
        columns.push_back(std::move(column));
    }
    // Records the table's AutoNumber column even when the header leaves it out, so jetdbImport can
    // always build an empty row set. If there are several, the last one found wins.
    for (const auto& c : def->columns)
        if (c.isAutoNumber()) autoNumberColumn = c.name;
    return columns;
}

// Takes off a CR before the LF (CR LF line ends) and refuses what no field
// may hold: bytes that are not UTF-8, and NUL.
Status checkLine(std::string& line) {
    // Works in place on the caller's line, before parsing, so the last field never ends in a CR
    // and a CR LF blank line becomes empty and is skipped by jetdbImport.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find('\0') != std::string::npos) return Status::invalidArgument("a NUL byte is not stored");
    if (!isValidUtf8(line)) return Status::invalidArgument("the line is not valid UTF-8");
    return Status::ok();
}

// One row, one pass: connect, open a row set, add, write, store, close.
Status addRowInOwnPass(const std::string& path, const std::string& password, const std::string& source,
                       const std::vector<ImportColumn>& columns,
                       const std::vector<std::optional<std::string>>& fields) {
    // A new session per row: each row is connected, added and stored on its own, so a failure
    // leaves the rows before it in the file.
    StoreSession session;
    // Captures the session by reference, so it reports the cause from whichever step failed last.
    const auto failure = [&] {
        return Status::ioError(describeFailure(session.lastFailureCause(), session.lastFailureDetail()));
    };
    if (!session.connect(path, password)) return failure();
    if (!session.openRows(source)) return failure();
    if (!session.addRow()) return failure();
    // Indexes fields by column position; jetdbImport has already checked that both sizes match.
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const ImportColumn& c = columns[i];
        const auto& field = fields[i];
        // A Skip column or an empty field writes nothing and leaves the new row's value to the
        // table.
        if (c.kind == FieldKind::Skip || !field) continue;
        bool written = false;
        switch (c.kind) {
            case FieldKind::Text:
                written = session.writeText(c.name, *field);
                break;
            case FieldKind::Flag:
                // Accepts only the exact texts "0" and "1"; "true" or " 1" is refused.
                if (*field != "0" && *field != "1")
                    return Status::invalidArgument("Yes/No field must be 0 or 1");
                written = session.writeFlag(c.name, *field == "1");
                break;
            case FieldKind::Date: {
                const auto date = parseDumpDate(*field);
                if (!date) return Status::invalidArgument("not a date: " + *field);
                written = session.writeDate(c.name, *date);
                break;
            }
            case FieldKind::Skip:
                break;
        }
        // A false from a write means the session refused this value for the column. Returning here
        // skips updateRow, so this call stores nothing.
        if (!written) return Status::invalidArgument("column " + c.name + " does not take " + *field);
    }
    // updateRow stores the added row. closeRows and disconnect are reached only when every step
    // before them succeeded.
    if (!session.updateRow()) return failure();
    session.closeRows();
    session.disconnect();
    return Status::ok();
}

}  // namespace

int jetdbImport(const std::string& path, const std::string& password, const std::string& table,
                std::istream& in, std::ostream& out, std::ostream& err) {
    std::size_t added = 0;
    auto fail = [&](const std::string& message) {
        err << "jetdb: " << message << "\n";
        out << added << " rows added\n";
        return 1;
    };
    std::string line;
    if (!std::getline(in, line)) return fail("no header line");
    if (Status s = checkLine(line); !s) return fail("line 1: " + s.message());
    auto header = parseTsvLine(line);
    if (!header) return fail("header line: " + header.status().message());
    std::string autoNumberColumn;
    auto columns = importColumns(path, password, table, *header, autoNumberColumn);
    if (!columns) return fail(describeFailure(failureCauseOf(columns.status()), columns.status().message()));
    // A row set that holds nothing: AutoNumbers start at 1.
    const std::string source = autoNumberColumn.empty() ? table : table + " where " + autoNumberColumn + "=0";

    // lineNumber counts every line read, including skipped empty ones, so messages match the line
    // in the file. For tbcust with AutoNumber column id, each row is added through "tbcust where
    // id=0".
    for (std::size_t lineNumber = 2; std::getline(in, line); ++lineNumber) {
        if (Status s = checkLine(line); !s)
            return fail("line " + std::to_string(lineNumber) + ": " + s.message());
        // An empty line, or one that held only a CR, adds nothing but still counts as a line.
        if (line.empty()) continue;
        auto fields = parseTsvLine(line);
        if (!fields) return fail("line " + std::to_string(lineNumber) + ": " + fields.status().message());
        // The \0 escape passes both checkLine and parseTsvLine, so NUL is looked for again after
        // unescaping.
        for (const auto& field : *fields)
            if (field && field->find('\0') != std::string::npos)
                return fail("line " + std::to_string(lineNumber) + ": a NUL character (\\0) is not stored");
        // A row must give exactly one field per header name. A missing trailing TAB is caught
        // here.
        if (fields->size() != columns->size())
            return fail("line " + std::to_string(lineNumber) + " has " + std::to_string(fields->size()) +
                        " fields, not " + std::to_string(columns->size()));
        if (Status s = addRowInOwnPass(path, password, source, *columns, *fields); !s)
            return fail("line " + std::to_string(lineNumber) + ": " + s.message());
        ++added;
    }
    out << added << " rows added\n";
    return 0;
}

}  // namespace jet
