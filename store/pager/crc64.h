// CRC-64 (the ECMA-182 polynomial, reflected, as in the xz format): the hash
// of the rollback journal's pages and of the journal itself. Unlike a hash
// folded word by word, a CRC detects every change of up to 64 adjacent bits
// and every two flipped bits anywhere in a page.
#pragma once

#include <cstdint>

#include "bytes.h"

namespace jet {

inline constexpr std::uint64_t kCrc64Start = 0;

// Continues `crc` (kCrc64Start for a new one) over `bytes`.
std::uint64_t crc64(std::uint64_t crc, ByteView bytes);

inline std::uint64_t crc64(ByteView bytes) {
    return crc64(kCrc64Start, bytes);
}

}  // namespace jet
