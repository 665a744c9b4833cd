// Text codecs of the engine.
//
// - UTF-8 <-> UTF-16: the store hands texts to its callers as UTF-8 and keeps
//   them in the file as UTF-16LE. Malformed input never fails: an invalid UTF-8
//   sequence or an unpaired surrogate becomes U+FFFD.
// - Jet 4 "compressed Unicode" (Text and Memo values), both directions:
//
//     FF FE | one-byte chars ... [00 | two-byte LE units ... [00 | one-byte ...]]
//
//   After the FF FE marker every byte is one character U+0001..U+00FF; a 0x00
//   byte toggles to two-byte mode (UTF-16LE units) and another 0x00 toggles
//   back. A value without the marker is plain UTF-16LE. Readers must test every
//   Text and Memo value for the marker, whatever the column's flags say.
//
// All functions are pure and allocation is owned by the caller's result.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bytes.h"

namespace jet {

// Invalid UTF-8 becomes U+FFFD; isValidUtf8 tells it apart beforehand.
std::u16string utf8ToUtf16(std::string_view utf8);
// True for well-formed UTF-8: no stray or missing continuation bytes, no
// overlong forms, no surrogates, nothing past U+10FFFF.
bool isValidUtf8(std::string_view text);
std::string utf16ToUtf8(std::u16string_view utf16);
// Appends one code point (U+FFFD for surrogates or values past U+10FFFF).
void appendUtf8(std::string& out, char32_t codePoint);

// UTF-16LE bytes <-> UTF-16 units. An odd trailing byte is ignored.
std::u16string utf16FromLe(ByteView bytes);
Bytes utf16ToLe(std::u16string_view text);

// True when a stored Text/Memo value starts with the FF FE compression marker.
bool isCompressedText(ByteView stored);
// Decodes a stored Text/Memo value (compressed or plain).
std::u16string decodeText(ByteView stored);
// Same, into `out` (cleared first), so that a caller can reuse one buffer.
void decodeTextInto(ByteView stored, std::u16string& out);
// Same, appending UTF-8 to `out` without an intermediate UTF-16 string.
void appendTextAsUtf8(ByteView stored, std::string& out);

// FF FE followed by one byte per character. nullopt when a character lies
// outside U+0001..U+00FF (such a value is stored whole as plain UTF-16LE).
std::optional<Bytes> compressText(std::u16string_view text);
// The bytes to store for a Text/Memo value, choosing as Access does: compressed
// when the column allows it, the text has more than 2 characters and every
// character is in U+0001..U+00FF; otherwise plain UTF-16LE.
Bytes encodeText(std::u16string_view text, bool compressionAllowed);

}  // namespace jet
