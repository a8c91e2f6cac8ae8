// The program's version record and version texts.
#include <gtest/gtest.h>

#include "provider/productSettings.h"
#include "ui/framework/oxAssembly.h"

namespace {

struct VersionCase {
    const char16_t* text;
    uint64_t value;
};

// GoogleTest prints each parameter with this; each UTF-16 unit is narrowed to a char, which is
// enough for these ASCII texts, and a null text prints as "null".
void PrintTo(const VersionCase& c, std::ostream* out)
{
    *out << (c.text ? std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)) : std::string("null"));
}

class ParseVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(ParseVersion, GivesFourSixteenBitParts) { EXPECT_EQ(oxAssembly::parseVersion(GetParam().text), GetParam().value); }

// The long case is 24 characters; its first 23, "0000000000000000001.2.3", read as 1.2.3, so the
// value is 0x0001000200030000.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseVersion,
    ::testing::Values(VersionCase{u"1.2.1.3", 0x0001000200010003ull}, VersionCase{u"1.2", 0x0001000200000000ull},
                      VersionCase{u"", 0}, VersionCase{nullptr, 0}, VersionCase{u"1.2.3.4.5", 0x0001000200030004ull},
                      VersionCase{u"1.3", 0x0001000300000000ull},
                      // Only the first 23 characters count.
                      VersionCase{u"0000000000000000001.2.34", 0x0001000200030000ull},
                      VersionCase{u"1.2.1.4", 0x0001000200010004ull}));

TEST(Assembly, ProgramVersionInBothForms)
{
    oxAssembly program = oxAssembly::executable();
    uint64_t file = 0, product = 0;
    // For the program's own executable, the file and product versions both come back as 1.2.1.3.
    ASSERT_EQ(program.getVersion(&file, &product), 0);
    EXPECT_EQ(file, 0x0001000200010003ull);
    EXPECT_EQ(product, file);
    EXPECT_EQ(program.fileVersionText(false).view(), u"1.2.1.3");
    // The file text with false gives all four parts, while the product text with true gives only
    // "1.2".
    EXPECT_EQ(program.productVersionText(true).view(), u"1.2");
    // Passing null for both outputs gives 160 rather than filling nothing and succeeding.
    EXPECT_EQ(program.getVersion(nullptr, nullptr), 160);
    EXPECT_GT(program.path().length(), 0u);
    EXPECT_GT(oxAssembly::parseVersion(u"1.2.1.4"), product);
    EXPECT_FALSE(oxAssembly::parseVersion(u"1.2.1.3") > product);
}

// The About box shows the version record; the provider is sent "ver=" of the product settings.
TEST(Assembly, AboutBoxAndProviderSeeOneVersion)
{
    EXPECT_EQ(oxAssembly::executable().fileVersionText(false).view(), std::u16string_view(ZAVOLY_FILE_VERSION));
}

TEST(Assembly, ForeignModuleHasNoVersionRecord)
{
    oxAssembly library = oxAssembly::forModule(u"libc.so.6");
    ASSERT_NE(library.handle(), nullptr);
    // file starts at 7 so that the check below proves a failed lookup overwrites the output with
    // 0.
    uint64_t file = 7;
    EXPECT_NE(library.getVersion(&file, nullptr), 0);
    EXPECT_EQ(file, 0u);
    EXPECT_EQ(library.fileVersionText(false).view(), u"0.0.0.0");
}

TEST(Assembly, TempPathEndsWithASeparator)
{
    oxStr path = tempPath();
    ASSERT_GT(path.length(), 0u);
    // Callers can append a file name directly because the path ends with '/'.
    EXPECT_EQ(path.view().back(), u'/');
}

}  // namespace
