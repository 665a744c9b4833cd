// Turning the stored bytes of one column into a Value (see value.h for the
// kinds). Fixed sizes in the row (LE): Byte 1, Integer 2, Long 4, Currency 8
// (int64 x 10000), Single 4, Double 8, Date/Time 8, Replication ID 16,
// Decimal 17 (sign byte, then a 128-bit magnitude as four LE u32 words, most
// significant word first; scale in the column descriptor). Text is UTF-16LE
// or compressed (text_codec.h); Memo and OLE go through long_value.h.
#pragma once

#include "page_cache.h"
#include "row_view.h"
#include "value.h"

namespace jet {

// Decodes `column` of `row` into `out`, reusing out's buffers. Corruption
// when the bytes are too short for the type or a long value cannot be read.
Status decodeValue(PageCache& pages, const RowView& row, const ColumnDef& column, Value& out);

// For a Text or Memo column: appends the value's UTF-8 to `out` (nothing
// for NULL), as decodeValue would decode it, without a Value in between.
// `scratch` gathers the pieces of a chained memo. Fails as decodeValue does.
Status appendTextValue(PageCache& pages, const RowView& row, const ColumnDef& column, std::string& out,
                       Bytes& scratch);

// Plain decimal text of a stored Decimal value (17 bytes) with `scale` digits
// after the point.
std::string decimalToText(ByteView stored, unsigned scale);

}  // namespace jet
