// Platform configuration identifier from real dmidecode output: small SMBIOS
// dumps printed by /usr/sbin/dmidecode through a `dmidecode` on PATH.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "halvik_config.h"
#include "smbios.h"

namespace {

using smbios::DmidecodeOnPath;

// One dmidecode dump case: the ten bytes become structure bytes 21 to 30 of the data structure,
// which dmidecode prints as tokens 20 to 29. `expected` is the identifier, or empty text when none
// can be built.
struct IdCase {
    const char* name;
    std::vector<uint8_t> tokens;  // tokens 20 to 29 as bytes
    const char* expected;
};

void PrintTo(const IdCase& c, std::ostream* os) { *os << c.name; }

class IdentifierFromDump : public ::testing::TestWithParam<IdCase> {};

TEST_P(IdentifierFromDump, BuildsTheIdentifier) {
    const IdCase& c = GetParam();
    DmidecodeOnPath fake(smbios::identifier_dump(c.tokens));
    // The fake's printed output goes into any failure message, so a wrong identifier can be
    // checked against the tokens dmidecode actually printed.
    EXPECT_EQ(get_wwan_config_id(), c.expected) << fake.output();
}

// Tokens 20 and 21 form the first group in swapped order (03 50 gives 5003). Tokens 22 to 25 are
// read as numbers and joined in decimal: 00 04 01 00 is 0,4,1,0, giving 0410, and a 10 makes the
// group five digits long. Tokens 26 and 27 are swapped (01 00 gives 0001), while 28 and 29 keep
// their order (12 34 gives 1234). A letter ends a number (0A reads as 0), but a token that starts
// with a letter (A0) empties the result.
INSTANTIATE_TEST_SUITE_P(
    Tokens, IdentifierFromDump,
    ::testing::Values(
        IdCase{"supported", {0x03, 0x50, 0x00, 0x04, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00},
               "5003.0410.0001.0000"},
        IdCase{"hex_letter_copied", {0x03, 0x50, 0x00, 0x03, 0x01, 0x00, 0x0A, 0x00, 0x00, 0x00},
               "5003.0310.000A.0000"},
        IdCase{"two_digit_group", {0x03, 0x50, 0x00, 0x10, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00},
               "5003.01010.0001.0000"},
        IdCase{"letter_ends_number", {0x03, 0x50, 0x0A, 0x04, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00},
               "5003.0410.0001.0000"},
        IdCase{"group_order", {0x03, 0x50, 0x00, 0x04, 0x01, 0x00, 0x12, 0x34, 0x12, 0x34},
               "5003.0410.3412.1234"},
        IdCase{"leading_zeros", {0x03, 0x50, 0x09, 0x00, 0x07, 0x05, 0x01, 0x00, 0x00, 0x00},
               "5003.9075.0001.0000"},
        IdCase{"capital_letters_kept", {0xAB, 0xCD, 0x00, 0x04, 0x01, 0x00, 0xEF, 0x00, 0x00, 0x00},
               "CDAB.0410.00EF.0000"},
        IdCase{"letter_first_in_converted", {0x03, 0x50, 0x00, 0xA0, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00},
               ""}),
    [](const ::testing::TestParamInfo<IdCase>& info) { return std::string(info.param.name); });

// The tokens are taken after the third colon. Two structures without strings give two colons
// before the data structure, just as one structure and its "Strings:" line do, so the identifier
// is still found.
TEST(IdentifierLayout, ThreeStructuresWithoutStrings) {
    const std::vector<uint8_t> tokens = {0x03, 0x50, 0x00, 0x04, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00};
    DmidecodeOnPath fake(smbios::dump({smbios::oem_structure({}), smbios::oem_structure({}),
                                       smbios::oem_structure(tokens)}));
    EXPECT_EQ(get_wwan_config_id(), "5003.0410.0001.0000") << fake.output();
}

// With the data structure alone, too few colons come before its tokens, so the result is empty.
TEST(IdentifierLayout, OneStructureAloneGivesNoIdentifier) {
    const std::vector<uint8_t> tokens = {0x03, 0x50, 0x00, 0x04, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00};
    DmidecodeOnPath fake(smbios::dump({smbios::oem_structure(tokens)}));
    EXPECT_EQ(get_wwan_config_id(), "") << fake.output();
}

TEST(IdentifierLayout, TooFewTokensGivesEmptyText) {
    // The data structure ends before token 29.
    DmidecodeOnPath fake(smbios::dump({smbios::oem_with_strings(),
                                       smbios::oem_structure({0x03, 0x50, 0x00, 0x04}, 26)}));
    EXPECT_EQ(get_wwan_config_id(), "") << fake.output();
}

TEST(IdentifierLayout, NoColonGivesEmptyText) {
    // No type-133 structure: dmidecode prints only lines without a colon.
    DmidecodeOnPath fake(smbios::dump({smbios::Structure{134, {0x01}, {}}}));
    const std::string out = fake.output();
    EXPECT_EQ(out.find(':'), std::string::npos) << out;
    EXPECT_EQ(get_wwan_config_id(), "");
}

// PATH is saved first and restored after a non-fatal check, so the restore always runs and later
// tests see the original PATH.
TEST(IdentifierLayout, MissingCommandGivesEmptyText) {
    const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    setenv("PATH", "/nonexistent", 1);
    EXPECT_EQ(get_wwan_config_id(), "");
    setenv("PATH", path.c_str(), 1);
}

// The pure builder on texts dmidecode cannot print.
struct TextCase {
    const char* name;
    std::string converted;  // tokens 22 to 25, joined by spaces
    const char* expected;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class IdentifierFromText : public ::testing::TestWithParam<TextCase> {};

TEST_P(IdentifierFromText, ConvertsTokens) {
    // Builds the text as the parser splits it: three colons, tokens 0 to 19 as zeros, 03 50 for
    // tokens 20 and 21, the case's four tokens, then 01 00 00 00 for tokens 26 to 29. Every
    // expected identifier therefore starts with 5003 and ends with 0001.0000.
    std::string text = "a:b:c:";
    for (int t = 0; t < 20; ++t) text += "00 ";
    text += "03 50 " + GetParam().converted + " 01 00 00 00";
    EXPECT_EQ(wwan_config_id_from_dmidecode(text), GetParam().expected);
}

// Tokens 22 to 25 are each parsed as a number. A leading tab and an explicit sign are accepted, so
// -1 +2 0 0 gives -1200. A value too big to convert, an empty token from a double space, or a
// token without digits empties the whole result.
INSTANTIATE_TEST_SUITE_P(
    Numbers, IdentifierFromText,
    ::testing::Values(TextCase{"plain", "00 04 01 00", "5003.0410.0001.0000"},
                      TextCase{"leading_tab", "\t04 00 01 00", "5003.4010.0001.0000"},
                      TextCase{"sign", "-1 +2 0 0", "5003.-1200.0001.0000"},
                      TextCase{"too_big", "99999999999 0 0 0", ""},
                      TextCase{"empty_token", "0  0 0", ""},
                      TextCase{"no_digits", "x 0 0 0", ""}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST(IdentifierFromText, EmptyOutput) { EXPECT_EQ(wwan_config_id_from_dmidecode(""), ""); }

struct SplitCase {
    const char* name;
    std::string text;
    std::string delim;
    std::vector<std::string> pieces;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class Split : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Split, Pieces) { EXPECT_EQ(split(GetParam().text, GetParam().delim), GetParam().pieces); }

// An empty text gives no pieces. A trailing delimiter adds no piece, while a leading or doubled
// one gives an empty piece. A two-character delimiter matches only as a whole pair, and an empty
// delimiter returns the text unsplit.
INSTANTIATE_TEST_SUITE_P(
    Texts, Split,
    ::testing::Values(SplitCase{"empty", "", ":", {}},
                      SplitCase{"no_delimiter", "abc", ":", {"abc"}},
                      SplitCase{"two", "a:b", ":", {"a", "b"}},
                      SplitCase{"trailing", "a:b:", ":", {"a", "b"}},
                      SplitCase{"leading", ":a", ":", {"", "a"}},
                      SplitCase{"adjacent", "a::b", ":", {"a", "", "b"}},
                      SplitCase{"delimiter_alone", ":", ":", {""}},
                      SplitCase{"pair_only", "a\r\nb\rc\nd\r\n", "\r\n", {"a", "b\rc\nd"}},
                      SplitCase{"empty_delimiter", "a:b", "", {"a:b"}},
                      SplitCase{"empty_delimiter_empty_text", "", "", {}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

TEST(CommandSys, SilentCommandGivesEmptyText) { EXPECT_EQ(command_sys("true"), ""); }

// Two 200-character lines must come back whole and joined, with no newline added after the last
// one.
TEST(CommandSys, LongLinesComeBackWhole) {
    const std::string line(200, 'x');
    EXPECT_EQ(command_sys(("printf '" + line + "\\n" + line + "'").c_str()), line + "\n" + line);
}

// Only standard output is captured, and the non-zero exit status does not discard it.
TEST(CommandSys, StandardErrorIsNotCaptured) {
    EXPECT_EQ(command_sys("echo out; echo err >&2; exit 3"), "out\n");
}

}  // namespace
