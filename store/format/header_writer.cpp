/*
 * Builds page 0 of a new database by filling a zeroed page with the plain fields and fixed bytes,
 * then masking it. The creation date must be written before encodePassword, which encodes the slot
 * from that date. toggleHeaderMask must come last so that it masks the finished plain bytes. An
 * encodePassword failure is returned before any masking happens.
 */
#include "header_writer.h"

#include <cstring>

#include "header.h"
#include "page_file.h"

namespace jet {

namespace {

constexpr std::size_t kEngineBuildOffset = 0x6A;
constexpr std::size_t kFormatTagOffset = 0x98;
constexpr std::size_t kPairsOffset = 0xE00;

}  // namespace

Result<Bytes> buildHeaderPage(const NewHeader& header) {
    Bytes page(kPageSize, 0);
    std::uint8_t* p = page.data();
    putLe32(p, 0x00000100);
    std::memcpy(p + header::kSignatureOffset, "Standard Jet DB", 16);  // with its NUL
    putLe32(p + header::kVersionOffset, header::kJet4Version);

    // Six little-endian words at 0x18: 0x100, 0x101, 2, 3, 4, 5.
    const std::uint32_t words[] = {0x100, 0x101, 2, 3, 4, 5};
    for (std::size_t i = 0; i < 6; ++i) putLe32(p + header::kMaskOffset + 4 * i, words[i]);
    putLe16(p + header::kCodePageOffset, header.codePage);
    putLe32(p + header::kDatabaseKeyOffset, 0);
    putLe32(p + kEngineBuildOffset, header.engineBuild);
    putLe16(p + header::kSortOrderOffset, header.sortLcid);
    putLe16(p + header::kSortOrderOffset + 2, 0);
    writeCreationDate(page, header.creationDate);
    if (Status s = encodePassword(page, header.password); !s) return s;

    putLe32(p + kFormatTagOffset, 0x654);
    std::memcpy(p + kFormatTagOffset + 4, "4.0", 4);
    p[kPairsOffset] = 0x01;
    // Sets every odd offset after 0xE00 to 01, which gives 01 01 at 0xE00 and then 00 01 pairs.
    for (std::size_t i = kPairsOffset + 1; i < kPageSize; i += 2) p[i] = 0x01;

    toggleHeaderMask(page);
    return page;
}

}  // namespace jet
