// Values as text, the way mdb-export prints them with
// "-d TAB -Q -e -b hex -T '%Y-%m-%d %H:%M:%S'":
//
//   value kind   printed as
//   NULL         empty field
//   Yes/No       0 or 1
//   integers     decimal
//   Currency     decimal with four places ("3.5000")
//   Single/Double shortest decimal that reads back the same value
//   Date/Time    YYYY-MM-DD HH:MM:SS, rounded to the second
//   Text/Memo    the text with \\ \t \r \n escapes
//   Binary/OLE   bytes in upper-case hexadecimal
//   Repl. ID     {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
//
// The dump writes every value this way (table_dump.h), and a session reads a
// value that is not a text this way (StoreSession::readText).
#pragma once

#include <string>

#include "value.h"

namespace jet {

// Appends one value in this format.
void appendDumpField(const Value& value, std::string& out);

// Appends `text` with the escapes: \\ \t \r \n, \0 for NUL and \xHH for every
// other control character (U+0001..U+001F, U+007F).
void appendTsvEscaped(const std::string& text, std::string& out);

// The first byte from `p` on that needs an escape, or `end`: sixteen or
// eight bytes at a time, as texts are long and escapes rare.
const char* firstToEscape(const char* p, const char* end);

}  // namespace jet
