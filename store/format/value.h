// A decoded column value. One plain struct with a kind tag rather than a
// variant, so that a row of values can be reused without reallocating.
//
//   kind       field used   from column type
//   Null       -            any NULL
//   Boolean    integer 0/1  Yes/No
//   Integer    integer      Byte, Integer, Long
//   Currency   integer      Currency: the value times 10000
//   Single     real         Single (converted exactly to double)
//   Double     real         Double
//   DateTime   real         Date/Time: OLE date (days since 1899-12-30)
//   Decimal    text         Decimal: plain decimal text ("-12.3400")
//   Text       text         Text, Memo: UTF-8
//   Binary     bytes        Binary, OLE Object, fixed binary
//   Guid       bytes        Replication ID: the 16 stored bytes
#pragma once

#include <cstdint>
#include <string>

#include "bytes.h"

namespace jet {

enum class ValueKind : std::uint8_t {
    Null,
    Boolean,
    Integer,
    Currency,
    Single,
    Double,
    DateTime,
    Decimal,
    Text,
    Binary,
    Guid
};

struct Value {
    ValueKind kind = ValueKind::Null;
    std::int64_t integer = 0;
    double real = 0.0;
    std::string text;
    Bytes bytes;

    bool isNull() const { return kind == ValueKind::Null; }
    void clear() {
        kind = ValueKind::Null;
        integer = 0;
        real = 0.0;
        text.clear();
        bytes.clear();
    }
};

}  // namespace jet
