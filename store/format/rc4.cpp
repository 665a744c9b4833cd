/*
 * Implements the RC4 key schedule and keystream, producing one byte per nextByte call; apply XORs
 * a buffer in place with those bytes.
 */
#include "rc4.h"

#include <utility>

namespace jet {

Rc4::Rc4(ByteView key) {
    for (int k = 0; k < 256; ++k) s_[k] = static_cast<std::uint8_t>(k);
    const std::uint8_t zero = 0;
    // When the key is empty, a one-byte key is used instead, which keeps k % keyLength from
    // dividing by zero.
    const std::uint8_t* keyBytes = key.empty() ? &zero : key.data();
    const std::size_t keyLength = key.empty() ? 1 : key.size();
    std::uint8_t j = 0;
    for (std::size_t k = 0; k < 256; ++k) {
        j = static_cast<std::uint8_t>(j + s_[k] + keyBytes[k % keyLength]);
        std::swap(s_[k], s_[j]);
    }
}

// i_ and j_ persist across calls, so successive apply calls continue one keystream, while rc4Apply
// starts a new one each time.
std::uint8_t Rc4::nextByte() {
    i_ = static_cast<std::uint8_t>(i_ + 1);
    j_ = static_cast<std::uint8_t>(j_ + s_[i_]);
    std::swap(s_[i_], s_[j_]);
    return s_[static_cast<std::uint8_t>(s_[i_] + s_[j_])];
}

void Rc4::apply(std::span<std::uint8_t> data) {
    for (auto& b : data) b ^= nextByte();
}

void rc4Apply(ByteView key, std::span<std::uint8_t> data) {
    Rc4 cipher(key);
    cipher.apply(data);
}

}  // namespace jet
