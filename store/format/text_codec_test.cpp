#include "text_codec.h"

#include <gtest/gtest.h>

#include "text_fold.h"

namespace jet {
namespace {

Bytes bytesOf(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

TEST(TextCodec, Utf8RoundTripsThroughUtf16) {
    for (const std::string text : {"", "abc", "清风茶舍:阿明", "Ünïcødé", "emoji 😀 pair", "tab\tand\r\n"}) {
        EXPECT_EQ(utf16ToUtf8(utf8ToUtf16(text)), text);
    }
    EXPECT_EQ(utf8ToUtf16("😀").size(), 2u);
}

TEST(TextCodec, MalformedInputBecomesReplacementCharacters) {
    struct Case {
        std::string utf8;
        std::u16string expected;
    } cases[] = {
        {"a\xFF"
         "b",
         u"a\uFFFDb"},
        {"\xC3", u"\uFFFD"},  // truncated sequence
        {"\xE4\xB8"
         "x",
         u"\uFFFDx"},                 // sequence cut by an ASCII byte
        {"\xC0\xAF", u"\uFFFD"},      // overlong form
        {"\xED\xA0\x80", u"\uFFFD"},  // encoded surrogate
    };
    for (const auto& c : cases) EXPECT_EQ(utf8ToUtf16(c.utf8), c.expected) << c.utf8;
    EXPECT_EQ(utf16ToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
}

TEST(TextCodec, DecodesPlainAndCompressedValues) {
    struct Case {
        Bytes stored;
        std::u16string text;
    } cases[] = {
        {bytesOf({'a', 0, 'b', 0}), u"ab"},
        {bytesOf({0x2D, 0x4E, 0x87, 0x65}), u"中文"},
        {bytesOf({0xFF, 0xFE, 'a', 'b', 0xE9}), u"ab\u00E9"},
        // 0x00 switches to two-byte units and back.
        {bytesOf({0xFF, 0xFE, 'x', 0x00, 0x2D, 0x4E, 0x00, 'y'}), u"x中y"},
        {bytesOf({0xFF, 0xFE}), u""},
        {bytesOf({'a', 0, 'b'}), u"a"},  // odd trailing byte ignored
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeText(c.stored), c.text);
        std::string utf8;
        appendTextAsUtf8(c.stored, utf8);
        EXPECT_EQ(utf8, utf16ToUtf8(c.text));
    }
}

// The plain values' conversion goes several units at a time while they are
// ASCII: every other character, at every place in such a run, comes out as
// the character-by-character conversion has it.
TEST(TextCodec, PlainValuesConvertAlikeWhereverTheNonAsciiFalls) {
    const std::u16string others[] = {
        u"中", u"é", u"\U0001F600", u"\u20AC\u4E2D",
        std::u16string(1, u'\xD800') + u"c",  // a lone high surrogate
        std::u16string(1, u'\xDC00'),         // a lone low surrogate
    };
    for (std::size_t at = 0; at < 20; ++at) {
        for (const auto& other : others) {
            for (const bool atEnd : {false, true}) {
                const std::u16string text =
                    std::u16string(at, u'a') + other + (atEnd ? u"" : std::u16string(at % 9 + 1, u'b'));
                std::string utf8 = "kept";
                appendTextAsUtf8(utf16ToLe(text), utf8);
                EXPECT_EQ(utf8, "kept" + utf16ToUtf8(text)) << "at " << at;
            }
        }
    }
    // A high surrogate as the very last unit.
    std::string utf8;
    appendTextAsUtf8(utf16ToLe(std::u16string(12, u'a') + u'\xD83D'), utf8);
    EXPECT_EQ(utf8, std::string(12, 'a') + "\xEF\xBF\xBD");
}

TEST(TextCodec, CompressesOnlyWhatOneByteModeCanHold) {
    EXPECT_EQ(compressText(u"abc"), bytesOf({0xFF, 0xFE, 'a', 'b', 'c'}));
    EXPECT_FALSE(compressText(u"ab中"));
    EXPECT_FALSE(compressText(std::u16string(u"a\0b", 3)));
    // Access's choice: more than two characters, column allows it.
    EXPECT_EQ(encodeText(u"abc", true), bytesOf({0xFF, 0xFE, 'a', 'b', 'c'}));
    EXPECT_EQ(encodeText(u"ab", true), bytesOf({'a', 0, 'b', 0}));
    EXPECT_EQ(encodeText(u"abc", false), bytesOf({'a', 0, 'b', 0, 'c', 0}));
    EXPECT_EQ(decodeText(encodeText(u"héllo wörld", true)), u"héllo wörld");
}

TEST(TextFold, IgnoresLetterCaseOfLatinGreekCyrillic) {
    EXPECT_TRUE(equalsIgnoreCase("Tb38622366_72", "tB38622366_72"));
    EXPECT_TRUE(equalsIgnoreCase("ÄÖÜ", "äöü"));
    EXPECT_TRUE(equalsIgnoreCase("ŁĄĆ", "łąć"));
    EXPECT_TRUE(equalsIgnoreCase("ΑΒΓ", "αβγ"));
    EXPECT_TRUE(equalsIgnoreCase("ПРИВЕТ", "привет"));
    EXPECT_TRUE(equalsIgnoreCase("ＡＢ", "ａｂ"));
    EXPECT_FALSE(equalsIgnoreCase("abc", "abd"));
    EXPECT_FALSE(equalsIgnoreCase("id", "id2"));
    EXPECT_FALSE(equalsIgnoreCase("清风", "清雨"));
}

}  // namespace
}  // namespace jet
