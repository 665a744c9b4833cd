// Page 0 of a new Jet 4 database (layout in header.h). What we write, before
// the 128 bytes at 0x18 are masked:
//
//   0x00  00 01 00 00, "Standard Jet DB\0", version 1 (Jet 4)
//   0x18  00 01 00 00 01 01 00 00 02 00 00 00 03 00 00 00 04 00 00 00 05 00 00 00
//         (the same in every Jet 4 file seen; meaning unknown)
//   0x3C  code page 1252
//   0x3E  database key 0: pages are not encrypted
//   0x42  the password slot, encoded with the creation date
//   0x6A  build number of the engine that made the file (Jet 4.0 SP8: 9756)
//   0x6E  sort order: LCID 0x0409 ("General"), version 0
//   0x72  creation date (OLE date)
//   0x98  54 06 00 00 "4.0\0" (outside the mask)
//   0xE00 01 01, then 00 01 pairs to the end of the page (as in every Jet 4 file seen)
//
// Every other byte is zero.
#pragma once

#include <string_view>

#include "bytes.h"
#include "status.h"

namespace jet {

struct NewHeader {
    double creationDate = 0.0;     // OLE date; also seeds the password mask
    std::u16string_view password;  // empty: no database password
    std::uint16_t codePage = 1252;
    std::uint16_t sortLcid = 0x0409;
    std::uint32_t engineBuild = 9756;
};

// The stored (masked) page 0. InvalidArgument for a password longer than 20
// characters or containing U+0000.
Result<Bytes> buildHeaderPage(const NewHeader& header);

}  // namespace jet
