/*
 * Tests buildHeaderPage in three ways: by reading its page back, by checking its unmasked password
 * slot byte by byte, and by comparing it with page 0 of fixture files. Each comparison toggles the
 * mask on both pages first, so bytes are compared in plain form. Fixture tests skip when
 * readFirstPage returns an empty page.
 */
#include "header_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "header.h"
#include "page_file.h"

namespace jet {
namespace {

const std::string kFixtures = QILU_FIXTURES_DIR;

Bytes readFirstPage(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    Bytes page(kPageSize, 0);
    // Any short read, including a missing file or one smaller than a page, yields an empty Bytes,
    // which the tests treat as an absent fixture.
    if (!in.read(reinterpret_cast<char*>(page.data()), static_cast<std::streamsize>(page.size()))) return {};
    return page;
}

TEST(HeaderWriter, NewHeaderReadsBackWithItsFields) {
    NewHeader h;
    h.creationDate = 46000.5625;
    h.password = u"zyx.qrvt.ulk";
    auto page = buildHeaderPage(h);
    ASSERT_TRUE(page) << page.status().toString();
    ASSERT_EQ(page->size(), kPageSize);
    auto info = readHeader(*page);
    ASSERT_TRUE(info) << info.status().toString();
    EXPECT_EQ(info->formatVersion, 1u);
    EXPECT_EQ(info->codePage, 1252);
    EXPECT_EQ(info->databaseKey, 0u);
    EXPECT_EQ(info->sortLcid, 0x0409);
    EXPECT_EQ(info->sortVersion, 0);
    EXPECT_EQ(info->creationDate, 46000.5625);
    EXPECT_EQ(info->password, u"zyx.qrvt.ulk");
    // The upper-case spelling must be refused, so password matching is case-sensitive.
    EXPECT_TRUE(passwordAccepted(*info, u"zyx.qrvt.ulk"));
    EXPECT_FALSE(passwordAccepted(*info, u"ZYX.QRVT.ULK"));
}

TEST(HeaderWriter, EmptyPasswordIsStoredAsTheDateMask) {
    NewHeader h;
    h.creationDate = 46000.25;  // trunc = 46000 = 0xB3B0
    auto page = buildHeaderPage(h);
    ASSERT_TRUE(page);
    Bytes unmasked = *page;
    toggleHeaderMask(unmasked);
    // Stepping by 4, each group starts with the day number in little-endian order and then a zero
    // byte: 46000 gives B0 B3 00.
    for (std::size_t i = 0; i < header::kPasswordLength; i += 4) {
        EXPECT_EQ(unmasked[header::kPasswordOffset + i], 0xB0);
        EXPECT_EQ(unmasked[header::kPasswordOffset + i + 1], 0xB3);
        EXPECT_EQ(unmasked[header::kPasswordOffset + i + 2], 0x00);
    }
    EXPECT_TRUE(decodePassword(unmasked).empty());
}

TEST(HeaderWriter, RefusesPasswordsJetCannotStore) {
    NewHeader h;
    h.creationDate = 46000.0;
    const std::u16string tooLong(21, u'a');
    h.password = tooLong;
    EXPECT_EQ(buildHeaderPage(h).status().kind(), Status::Kind::InvalidArgument);
    // The explicit length keeps the embedded U+0000; a string built from the literal alone would
    // stop at it.
    const std::u16string withNul(u"ab\0c", 4);
    h.password = withNul;
    EXPECT_EQ(buildHeaderPage(h).status().kind(), Status::Kind::InvalidArgument);
}

// The only real file with a password: its slot, decoded by the rules and
// encoded again under the same creation date, gives the same bytes.
TEST(HeaderWriter, ReencodesARealPasswordSlotExactly) {
    const Bytes stored = readFirstPage(kFixtures + "/jet4/password-ucanaccess.mdb");
    if (stored.empty()) GTEST_SKIP() << "fixture password-ucanaccess.mdb not available";
    Bytes theirs = stored;
    toggleHeaderMask(theirs);
    const std::u16string password = decodePassword(theirs);
    EXPECT_EQ(password, u"ucanaccess");

    NewHeader h;
    // Reusing the file's own date gives the same seed, so an identical slot shows that encoding is
    // exact for a given date and password.
    h.creationDate = readCreationDate(theirs);
    h.password = password;
    auto ours = buildHeaderPage(h);
    ASSERT_TRUE(ours);
    Bytes mine = *ours;
    toggleHeaderMask(mine);
    EXPECT_TRUE(std::equal(mine.begin() + header::kPasswordOffset,
                           mine.begin() + header::kPasswordOffset + header::kPasswordLength,
                           theirs.begin() + header::kPasswordOffset));
}

// Field by field against the page 0 the Jet engine wrote, leaving out the
// date, the password slot (seeded by the date) and the engine build.
TEST(HeaderWriter, MatchesTheJetMadeHeaderOutsideDateAndPassword) {
    Bytes theirs = readFirstPage(kFixtures + "/jet4/jet-only/adox_jet4.mdb");
    if (theirs.empty()) GTEST_SKIP() << "fixture adox_jet4.mdb not available";
    toggleHeaderMask(theirs);
    NewHeader h;
    // Any date will do, because the date-seeded bytes are skipped below; the other fields keep
    // NewHeader's defaults.
    h.creationDate = 46000.5;
    auto ours = buildHeaderPage(h);
    ASSERT_TRUE(ours);
    Bytes mine = *ours;
    toggleHeaderMask(mine);
    struct Range {
        std::size_t from, to;
    };
    // The skipped ranges are the password slot, the engine build at 0x6A..0x6D and the eight date
    // bytes; every other offset, including the masked area, must match.
    const Range skipped[] = {{header::kPasswordOffset, header::kPasswordOffset + header::kPasswordLength},
                             {0x6A, 0x6E},
                             {header::kCreationDateOffset, header::kCreationDateOffset + 8}};
    for (std::size_t i = 0; i < kPageSize; ++i) {
        bool skip = false;
        for (const Range& r : skipped) skip = skip || (i >= r.from && i < r.to);
        if (!skip) {
            EXPECT_EQ(mine[i], theirs[i]) << "offset 0x" << std::hex << i;
        }
    }
}

}  // namespace
}  // namespace jet
