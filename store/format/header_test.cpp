/*
 * Tests header reading and the password slot against pages built in memory and against fixture
 * files. makeHeader writes the plain fields, encodes the password against the date it has just
 * written, then masks the page, so every test starts from the stored form. A test toggles the mask
 * again when it needs the plain bytes, because applying the mask twice restores the page.
 */
#include "header.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "page_file.h"
#include "rc4.h"
#include "reader_test_support.h"
#include "text_codec.h"

namespace jet {
namespace {

using testing::fixture;

// A minimal header page: signature, version and a creation date.
Bytes makeHeader(std::uint32_t version, double creationDate, std::u16string_view password) {
    Bytes page(kPageSize, 0);
    // Setting byte 1 to 1 makes the leading little-endian word 0x100, which is what
    // buildHeaderPage writes.
    page[1] = 0x01;
    std::memcpy(page.data() + 4, "Standard Jet DB", 16);
    putLe32(page.data() + header::kVersionOffset, version);
    // The date has to be written before encodePassword, because the password slot is encoded with
    // it.
    putLe64(page.data() + header::kCreationDateOffset, bitsFromDouble(creationDate));
    EXPECT_TRUE(encodePassword(page, password));
    toggleHeaderMask(page);
    return page;
}

TEST(Rc4, MatchesTheHeaderMaskCheckValue) {
    const std::uint8_t key[] = {0xC7, 0xDA, 0x39, 0x6B};
    std::uint8_t stream[8] = {};
    rc4Apply(key, stream);
    const std::uint8_t expected[] = {0xB5, 0x6F, 0x03, 0x62, 0x61, 0x08, 0xC2, 0x55};
    EXPECT_EQ(0, std::memcmp(stream, expected, 8));
}

TEST(Header, PasswordSurvivesEncodeAndDecode) {
    // The cases cover the empty password, non-ASCII characters and exactly 20 characters, which is
    // the longest accepted; the 21-character password below is refused.
    for (const std::u16string password : {u"", u"zyx.qrvt.ulk", u"密码", u"12345678901234567890"}) {
        auto info = readHeader(makeHeader(1, 41171.72, password));
        ASSERT_TRUE(info) << info.status().toString();
        EXPECT_EQ(info->password, password);
    }
    Bytes page(kPageSize, 0);
    EXPECT_EQ(encodePassword(page, u"123456789012345678901").kind(), Status::Kind::InvalidArgument);
}

TEST(Header, AnEmptyPasswordIsStoredAsTheDateMask) {
    Bytes page = makeHeader(1, 41171.72, u"");
    toggleHeaderMask(page);
    // k = 41171 = 0xA0D3: the slot is not zero although no password is set.
    EXPECT_EQ(page[header::kPasswordOffset], 0xD3);
    EXPECT_EQ(page[header::kPasswordOffset + 1], 0xA0);
}

TEST(Header, ChangingTheCreationDateKeepsThePassword) {
    Bytes page = makeHeader(1, 38143.5, u"zyx.qrvt.ulk");
    // writeCreationDate works on the plain page. Decoding afterwards must still give the password,
    // so the test requires the slot to stay decodable under the new date.
    toggleHeaderMask(page);
    writeCreationDate(page, 45000.25);
    EXPECT_EQ(decodePassword(page), u"zyx.qrvt.ulk");
}

TEST(Header, RefusesWhatIsNotJet4) {
    Bytes jet3 = makeHeader(0, 1.0, u"");
    Bytes accdb = makeHeader(2, 1.0, u"");
    Bytes ace = makeHeader(1, 1.0, u"");
    std::memcpy(ace.data() + 4, "Standard ACE DB", 16);
    Bytes text(kPageSize, 'x');
    // Version 0, version 2 and the other signature must all be refused as NotDatabase, in the same
    // way as a page of text.
    for (const Bytes* page : {&jet3, &accdb, &ace, &text}) {
        EXPECT_EQ(readHeader(*page).status().kind(), Status::Kind::NotDatabase);
    }
    // A valid Jet 4 page cut to 100 bytes gives Corruption rather than NotDatabase.
    EXPECT_EQ(readHeader(ByteView(jet3).first(100)).status().kind(), Status::Kind::Corruption);
    // A NaN or out-of-range date yields a seed of 0 instead of a converted value.
    EXPECT_EQ(passwordMaskSeed(std::nan("")), 0u);
    EXPECT_EQ(passwordMaskSeed(1e300), 0u);
}

TEST(Header, ReadsThePasswordsOfRealFiles) {
    struct Case {
        const char* file;
        std::u16string password;
    } cases[] = {{"jet4/password-ucanaccess.mdb", u"ucanaccess"},
                 {"tbcust-password.db", u"zyx.qrvt.ulk"},
                 {"tbcust-small.db", u""}};
    for (const auto& c : cases) {
        // GTEST_SKIP ends the whole test at the first missing fixture, so the later cases are not
        // checked either.
        if (!testing::fs::exists(fixture(c.file)))
            GTEST_SKIP() << "fixtures not found at " << testing::fixturesDir();
        const Bytes bytes = testing::readFileBytes(fixture(c.file));
        auto info = readHeader(bytes);
        ASSERT_TRUE(info) << c.file;
        EXPECT_EQ(info->password, c.password) << c.file;
        // Each of these files has database key 0 and code page 1252.
        EXPECT_EQ(info->databaseKey, 0u);
        EXPECT_EQ(info->codePage, 1252);
    }
}

}  // namespace
}  // namespace jet
