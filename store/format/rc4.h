// RC4 stream cipher, as Jet uses it: for the fixed mask over the header's
// 128-byte region (key C7 DA 39 6B) and, in encrypted databases, per page with
// the key (database key XOR page number). Encrypting and decrypting are the
// same operation: XOR with the keystream.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "bytes.h"

namespace jet {

class Rc4 {
public:
    // Keys of 1..256 bytes; an empty key behaves like a one-byte zero key.
    explicit Rc4(ByteView key);
    // XORs `data` in place with the next data.size() keystream bytes.
    void apply(std::span<std::uint8_t> data);
    std::uint8_t nextByte();

private:
    std::array<std::uint8_t, 256> s_{};
    std::uint8_t i_ = 0;
    std::uint8_t j_ = 0;
};

// One-shot helper: XORs `data` with the keystream of `key` from its start.
void rc4Apply(ByteView key, std::span<std::uint8_t> data);

}  // namespace jet
