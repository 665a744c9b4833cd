// The writing commands of jetdb:
//
//   jetdb exec   FILE 'STATEMENT'      runs "delete * from TABLE where CONDITION"
//   jetdb import FILE TABLE < rows.tsv adds each row in its own pass, exactly as
//                                      the customer editor adds a customer
//
// Rows come in the TSV format of the reference files and of `jetdb dump`: a
// header line naming the columns, then one line per row; fields separated by
// TAB; \\ \t \r \n \0 \xHH escapes; an empty field is no value; Yes/No as 0
// or 1; Date/Time as "YYYY-MM-DD HH:MM:SS". Lines may end in LF or CR LF. The
// AutoNumber column is ignored (the table numbers the rows itself). Only Text,
// Memo, Yes/No and Date/Time columns can be given values, as the program
// writes nothing else. A line that is not valid UTF-8, or holds a NUL (raw or
// escaped), stops the import with its line number: nothing is stored as U+FFFD
// or cut short at the NUL.
#pragma once

#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "status.h"

namespace jet {

// One line split at TABs with escapes undone; an empty field is nullopt.
// InvalidArgument for an unknown escape or a backslash at the end.
Result<std::vector<std::optional<std::string>>> parseTsvLine(std::string_view line);

// "YYYY-MM-DD HH:MM:SS" (or just the date) as an OLE date; nullopt when it is
// not such a text or not a real day and time.
std::optional<double> parseDumpDate(std::string_view text);

// The commands: 0 on success; on failure a message on `err` and 1. `import`
// prints "N rows added" on `out` in either case.
int jetdbExec(const std::string& path, const std::string& password, const std::string& statement,
              std::ostream& out, std::ostream& err);
int jetdbImport(const std::string& path, const std::string& password, const std::string& table,
                std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace jet
