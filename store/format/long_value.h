// Long values (Memo, OLE Object). The row holds a 12-byte field (LE):
//
//   Offset  Size  Content
//   0       3     length of the value in bytes (low 30 bits of the u32 at 0)
//   3       1     kind (top two bits of that u32): 0x80 inline, 0x40 one LVAL
//                 row, 0x00 chain of LVAL rows
//   4       4     row pointer to the (first) LVAL row; 0 when inline
//   8       4     unknown
//   12      len   inline kind only: the value itself
//
// LVAL rows live on data pages marked "LVAL" at offset 4. A single row holds
// the value (it may be longer; the field's length counts). In a chain each row
// starts with a 4-byte pointer to the next row (0 = last), then data.
#pragma once

#include "page_cache.h"

namespace jet {

inline constexpr std::size_t kLongValueHeaderSize = 12;

// Appends the value of a long-value field to `out`. A field of zero bytes is
// an empty value. Corruption for a short field, a pointer to something that is
// not an LVAL row, a chain that loops or ends early.
Status readLongValue(PageCache& pages, ByteView field, Bytes& out);

// The same without copying where the value lies in one piece: inline and
// single-row values come back as a view into the row or the LVAL page (kept
// alive by `holder`); only chains are gathered into `scratch`. The view is
// valid while `holder`, `scratch` and the row are.
Result<ByteView> longValueBytes(PageCache& pages, ByteView field, PageRef& holder, Bytes& scratch);

}  // namespace jet
