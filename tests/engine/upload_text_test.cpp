// Table-set lookup, flat view, body-SAR argument texts and command texts.
#include <gtest/gtest.h>

#include "engine_test_util.h"

#include <cstring>
#include <string>

#include "dprsarcfg_nonmultimode.h"
#include "expected_upload.h"
#include "sar_catalogue.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// The upload module's state as a fresh process has it: no table set read,
// no argument texts, no table path, the update flag clear. Tests of that
// state start from it and leave it so.
class UploadState : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    // Value-initializing the view sets every version, mode and band pointer back to null, which
    // makes a fresh view answer the version check with false. The argument and path buffers are
    // zeroed over their whole size.
    static void reset() {
        sar_dpr_cfg_table = sar_dpr_cfg{};
        std::memset(bodysar_wcdma_arg, 0, sizeof bodysar_wcdma_arg);
        std::memset(bodysar_lte_arg, 0, sizeof bodysar_lte_arg);
        std::memset(dpr_path_buf, 0, sizeof dpr_path_buf);
        clean_nonmultimode_dpr_update();
    }
};

using PrepareArguments = UploadState;
using TableLookup = UploadState;
using VersionCheck = UploadState;
using EnableTableLookup = UploadState;
using CleanView = UploadState;
using UploadWithoutTableSet = UploadState;

// Fills band_list in order from the name/value pairs and leaves every later entry null, as a read
// table is after its last band. The pointers borrow the caller's strings.
dpr_table_cfg table_of(const std::vector<std::pair<const char*, const char*>>& bands) {
    dpr_table_cfg t{};
    for (std::size_t j = 0; j < bands.size(); ++j) t.band_list[j] = {bands[j].first, bands[j].second};
    return t;
}

struct ArgCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> bands;  // name, value
    std::string wcdma;
    std::string lte;
};

void PrintTo(const ArgCase& c, std::ostream* os) { *os << c.name; }

class ArgumentBuilder : public ::testing::TestWithParam<ArgCase> {};

TEST_P(ArgumentBuilder, Texts) {
    const ArgCase& c = GetParam();
    char wcdma[BODYSAR_ARG_SIZE];
    char lte[BODYSAR_ARG_SIZE];
    // Both buffers start filled with 'x', so a missing terminator shows up as stray characters
    // instead of passing by chance.
    std::memset(wcdma, 'x', sizeof wcdma);
    std::memset(lte, 'x', sizeof lte);
    build_bodysar_args(table_of(c.bands), wcdma, sizeof wcdma, lte, sizeof lte);
    EXPECT_EQ(std::string(wcdma), c.wcdma);
    EXPECT_EQ(std::string(lte), c.lte);
}

// The WCDMA text is "1" followed by ,value,"mask" for each band, and the LTE text is "2," followed
// by value,"mask" pairs joined by commas. The mask is 1 shifted left by the band number minus one,
// written in hex: B8 gives 0x80, B48 gives 0x800000000000 and B71 gives 1<<70. Bands come out in
// ascending band number whatever the input order. A later duplicate replaces an earlier one,
// unknown or differently cased names are skipped, and values are copied as they stand.
INSTANTIATE_TEST_SUITE_P(
    Tables, ArgumentBuilder,
    ::testing::Values(
        ArgCase{"worked_example",
                {{"WCDMA_B2", "230"}, {"LTE_B71", "240"}, {"LTE_B1", "235"}},
                "1,230,\"0x2\"",
                "2,235,\"0x1\",240,\"0x400000000000000000\""},
        ArgCase{"empty_profile", {}, "1", "2,"},
        ArgCase{"only_wcdma", {{"WCDMA_B8", "100"}}, "1,100,\"0x80\"", "2,"},
        ArgCase{"only_lte_without_b71", {{"LTE_B66", "150"}, {"LTE_B48", "160"}}, "1",
                "2,160,\"0x800000000000\",150,\"0x20000000000000000\""},
        ArgCase{"later_duplicate_wins", {{"LTE_B3", "111"}, {"LTE_B3", "222"}}, "1",
                "2,222,\"0x4\""},
        ArgCase{"unknown_and_case", {{"LTE_B99", "111"}, {"wcdma_b1", "222"}, {"LTE_b1", "1"}},
                "1", "2,"},
        ArgCase{"empty_value_copied", {{"WCDMA_B1", ""}, {"LTE_B11", "7x"}}, "1,,\"0x1\"",
                "2,7x,\"0x400\""}),
    [](const ::testing::TestParamInfo<ArgCase>& info) { return std::string(info.param.name); });

// Row 8 holds all five WCDMA bands (masks 0x1, 0x2, 0x8, 0x10 and 0x80) and the LTE bands, so
// these two lengths show what a full table needs from BODYSAR_ARG_SIZE.
TEST(ArgumentBuilder, FullCatalogueTableGives53And497Characters) {
    const expected::Row& row8 = expected::row(8);
    std::vector<std::pair<const char*, const char*>> bands;
    for (std::size_t i = 0; i < row8.size(); ++i)
        bands.push_back({expected::band_name(i).c_str(), row8[i].c_str()});
    char wcdma[BODYSAR_ARG_SIZE];
    char lte[BODYSAR_ARG_SIZE];
    build_bodysar_args(table_of(bands), wcdma, sizeof wcdma, lte, sizeof lte);
    EXPECT_EQ(std::strlen(wcdma), 53u);
    EXPECT_EQ(std::strlen(lte), 497u);
    EXPECT_EQ(std::string(wcdma), "1,185,\"0x1\",180,\"0x2\",195,\"0x8\",205,\"0x10\",205,\"0x80\"");
    EXPECT_EQ(std::string(wcdma), expected::wcdma_arg(row8));
    EXPECT_EQ(std::string(lte), expected::lte_arg(row8));
}

// Buffers that are too small get as many characters as fit, plus a terminator. The 19-character
// WCDMA text then needs 11 + 19 + 2 = 32 characters for AT+BODYSAR=, the text and CR LF, plus a
// terminator, which is more than 30 bytes, so the command is refused.
TEST(ArgumentBuilder, TextBeyondItsBufferIsCutToFillIt) {
    const expected::Row& row1 = expected::row(1);
    std::vector<std::pair<const char*, const char*>> bands;
    for (std::size_t i = 0; i < row1.size(); ++i)
        bands.push_back({expected::band_name(i).c_str(), row1[i].c_str()});
    char wcdma[20];
    char lte[40];
    build_bodysar_args(table_of(bands), wcdma, sizeof wcdma, lte, sizeof lte);
    EXPECT_EQ(std::strlen(wcdma), sizeof wcdma - 1);
    EXPECT_EQ(std::strlen(lte), sizeof lte - 1);
    char cmd[30];
    EXPECT_FALSE(compose_band_table_cmd(cmd, sizeof cmd, wcdma));
}

// The 000D set holds two tables: profiles 0 and 1 get the texts of catalogue rows 1 and 8, and the
// remaining seven profiles get the bare texts that an empty table gives.
TEST_F(PrepareArguments, TwoTableSetLeavesBareProfiles) {
    read_sar_dpr_xml("5003.0410.000D.0000_SAR_DPR_PV.xml", sar_dpr_cfg_table);
    prepare_sar_dpr_cmd();
    EXPECT_EQ(std::string(bodysar_wcdma_arg[0]), expected::wcdma_arg(expected::row(1)));
    EXPECT_EQ(std::string(bodysar_lte_arg[0]), expected::lte_arg(expected::row(1)));
    EXPECT_EQ(std::string(bodysar_wcdma_arg[1]), expected::wcdma_arg(expected::row(8)));
    EXPECT_EQ(std::string(bodysar_lte_arg[1]), expected::lte_arg(expected::row(8)));
    for (int p = 2; p < 9; ++p) {
        EXPECT_STREQ(bodysar_wcdma_arg[p], "1");
        EXPECT_STREQ(bodysar_lte_arg[p], "2,");
    }
}

struct CmdCase {
    const char* name;
    bool (*compose)(char*, std::size_t);
    std::string text;
};

void PrintTo(const CmdCase& c, std::ostream* os) { *os << c.name; }

// Each wrapper fixes the extra arguments so that every composer fits the single signature in
// CmdCase.
bool en(char* b, std::size_t n) { return compose_bodysar_en_cmd(b, n); }
bool profile4(char* b, std::size_t n) { return compose_profile_cmd(b, n, 4); }
bool band(char* b, std::size_t n) { return compose_band_table_cmd(b, n, "2,"); }
bool version(char* b, std::size_t n) {
    return compose_version_cmd(b, n, "0001.5003.0410.000D.0000.000000.0001.0000.003");
}
bool table_on(char* b, std::size_t n) { return compose_table_on_cmd(b, n, "1"); }
bool band_null(char* b, std::size_t n) { return compose_band_table_cmd(b, n, nullptr); }

class CommandText : public ::testing::TestWithParam<CmdCase> {};

// A buffer of exactly the text's length plus one must succeed, and one byte less must fail. The
// failing call must also leave an empty string, overwriting the text that the previous call wrote
// there.
TEST_P(CommandText, ComposesAndRefusesWhatDoesNotFit) {
    const CmdCase& c = GetParam();
    char buf[BODYSAR_ARG_SIZE];
    ASSERT_TRUE(c.compose(buf, sizeof buf));
    EXPECT_EQ(std::string(buf), c.text);
    char exact[128];
    ASSERT_LT(c.text.size(), sizeof exact);
    EXPECT_TRUE(c.compose(exact, c.text.size() + 1));
    EXPECT_FALSE(c.compose(exact, c.text.size()));
    EXPECT_STREQ(exact, "");
}

// A null band-table argument still gives a command, with nothing after the equals sign.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandText,
    ::testing::Values(
        CmdCase{"enable", en, "AT+BODYSAREN=1\r\n"},
        CmdCase{"profile", profile4, "AT+BODYSARPROFILE=4\r\n"},
        CmdCase{"band_table", band, "AT+BODYSAR=2,\r\n"},
        CmdCase{"band_table_empty_slot", band_null, "AT+BODYSAR=\r\n"},
        CmdCase{"version", version,
                "AT+SETOEMTABLEVER=1,\"0001.5003.0410.000D.0000.000000.0001.0000.003\"\r\n"},
        CmdCase{"table_on", table_on, "AT+BODYSARON=1\r\n"}),
    [](const ::testing::TestParamInfo<CmdCase>& info) { return std::string(info.param.name); });

// An empty country code gives the bare file name, which is a key of the built-in catalogue, and
// exactly one console line.
TEST_F(TableLookup, CatalogueKeyFound) {
    CaptureStdout();
    EXPECT_TRUE(check_sar_dpr_xml_exist("", "5003.0410.0001.0000"));
    const auto lines = console_lines(GetCapturedStdout());
    EXPECT_STREQ(dpr_path_buf, "5003.0410.0001.0000_SAR_DPR_PV.xml");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "dpr xml is 5003.0410.0001.0000_SAR_DPR_PV.xml");
}

// The path is written even when the key is absent, and the catalogue keeps its 41 entries, so a
// failed lookup adds no key.
TEST_F(TableLookup, CatalogueKeyMissing) {
    CaptureStdout();
    EXPECT_FALSE(check_sar_dpr_xml_exist("", "5003.0610.0015.0000"));
    const auto lines = console_lines(GetCapturedStdout());
    EXPECT_STREQ(dpr_path_buf, "5003.0610.0015.0000_SAR_DPR_PV.xml");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "dpr xml 5003.0610.0015.0000_SAR_DPR_PV.xml can't found");
    EXPECT_EQ(sar_table_map.size(), 41u);
}

TEST_F(TableLookup, NullIdentifierLeavesTheBuffer) {
    std::strcpy(dpr_path_buf, "before");
    CaptureStdout();
    EXPECT_FALSE(check_sar_dpr_xml_exist("", nullptr));
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_STREQ(dpr_path_buf, "before");
}

// A non-empty country code adds its first three characters under the configuration directory, or
// all of it when shorter ("30"), so "SIM ERROR" becomes SIM. None of these paths is in the
// catalogue, so each lookup answers false.
TEST_F(TableLookup, PerCountryPathUsesTheFirstThreeCharacters) {
    EXPECT_FALSE(check_sar_dpr_xml_exist("30272", "5003.0410.0001.0000"));
    EXPECT_STREQ(dpr_path_buf, "/opt/tessaro/ConfigSrv/5003.0410.0001.0000_302_SAR_DPR_PV.xml");
    EXPECT_FALSE(check_sar_dpr_xml_exist("SIM ERROR", "5003.0410.0001.0000"));
    EXPECT_STREQ(dpr_path_buf, "/opt/tessaro/ConfigSrv/5003.0410.0001.0000_SIM_SAR_DPR_PV.xml");
    EXPECT_FALSE(check_sar_dpr_xml_exist("30", "5003.0410.0001.0000"));
    EXPECT_STREQ(dpr_path_buf, "/opt/tessaro/ConfigSrv/5003.0410.0001.0000_30_SAR_DPR_PV.xml");
}

// A 600-character identifier cannot fit the path buffer, so the lookup refuses it and the buffer
// stays a terminated string within its size.
TEST_F(TableLookup, PathThatWouldNotFitIsRefused) {
    const std::string long_id(600, '5');
    EXPECT_FALSE(check_sar_dpr_xml_exist("", long_id.c_str()));
    EXPECT_LT(std::strlen(dpr_path_buf), sizeof dpr_path_buf);
}

// In each of the two tables, band_list holds 36 bands, with the WCDMA bands at indexes 0 to 4 and
// the LTE bands at 5 to 35, and the first null name ends the list. The per-technology lists hold 5
// and 31 entries.
TEST(FlatView, TwoModeSet) {
    sar_dpr_cfg view{};
    CaptureStdout();
    read_sar_dpr_xml("5003.0410.0001.0000_SAR_DPR_PV.xml", view);
    const auto lines = console_lines(GetCapturedStdout());
    ASSERT_NE(view.xmlver, nullptr);
    EXPECT_STREQ(view.xmlver, "0001.5003.0410.0001.0000.000000.0001.0000.003");
    EXPECT_STREQ(view.modecfg[0].tableid, "0");
    EXPECT_STREQ(view.modecfg[0].mode, "Full Power");
    EXPECT_STREQ(view.modecfg[1].tableid, "1");
    EXPECT_STREQ(view.modecfg[1].mode, "Customize Mode");
    for (int t = 0; t < 2; ++t) {
        const dpr_table_cfg& tab = view.tables[t];
        EXPECT_STREQ(tab.band_list[0].name, "WCDMA_B1");
        EXPECT_STREQ(tab.band_list[5].name, "LTE_B1");
        EXPECT_STREQ(tab.band_list[35].name, "LTE_B71");
        EXPECT_EQ(tab.band_list[36].name, nullptr);
        EXPECT_EQ(tab.band_list[37].name, nullptr);
        EXPECT_STREQ(tab.lte_list[30].name, "LTE_B71");
        EXPECT_EQ(tab.lte_list[31].name, nullptr);
        EXPECT_EQ(tab.lte_list[32].name, nullptr);
        EXPECT_STREQ(tab.wcdma_list[4].name, "WCDMA_B8");
    }
    EXPECT_STREQ(view.tables[1].band_list[0].value, "170");  // row 6
    for (int t = 2; t < 9; ++t) EXPECT_EQ(view.tables[t].id, nullptr);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "The table modecfg is:tableid 0, mode Full Power\r");
    EXPECT_EQ(lines[1], "The table modecfg is:tableid 1, mode Customize Mode\r");
}

// Reading a two-mode set after a nine-mode one must clear tables 2 to 8 rather than leave the
// earlier set's tables behind.
TEST(FlatView, NineModeSetThenTwoModeSetIsClearedFirst) {
    sar_dpr_cfg view{};
    read_sar_dpr_xml("5001.000A.0000.0000_SAR_DPR_PV.xml", view);
    for (int t = 0; t < 9; ++t) EXPECT_NE(view.tables[t].id, nullptr) << t;
    EXPECT_STREQ(view.modecfg[0].mode, "Lowest Power");
    EXPECT_STREQ(view.modecfg[1].mode, "Full Power");
    read_sar_dpr_xml("5003.0410.0001.0000_SAR_DPR_PV.xml", view);
    for (int t = 2; t < 9; ++t) EXPECT_EQ(view.tables[t].id, nullptr) << t;
}

// A path outside the catalogue leaves the view untouched and adds no catalogue entry, yet the mode
// line is still printed with empty fields.
TEST(FlatView, MissingKeyLeavesViewAndCatalogue) {
    sar_dpr_cfg view{};
    CaptureStdout();
    read_sar_dpr_xml("/opt/tessaro/ConfigSrv/5003.0410.0001.0000_302_SAR_DPR_PV.xml", view);
    const auto lines = console_lines(GetCapturedStdout());
    EXPECT_EQ(view.xmlver, nullptr);
    EXPECT_EQ(sar_table_map.size(), 41u);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "The table modecfg is:tableid , mode \r");
}

TEST_F(VersionCheck, FreshViewAnswersFalseSilently) {
    CaptureStdout();
    EXPECT_FALSE(check_sar_dpr_update("anything"));
    EXPECT_EQ(GetCapturedStdout(), "");
}

TEST_F(VersionCheck, SameOtherAndEmpty) {
    read_sar_dpr_xml("5003.0410.000D.0000_SAR_DPR_PV.xml", sar_dpr_cfg_table);
    CaptureStdout();
    EXPECT_FALSE(check_sar_dpr_update("0001.5003.0410.000D.0000.000000.0001.0000.003"));
    const auto lines = console_lines(GetCapturedStdout());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0],
              "sar table is same or sar table is no value, don't need to update bodysar table");
    EXPECT_TRUE(check_sar_dpr_update("0001.5003.0410.000D.0000.000000.0001.0000.002"));
    EXPECT_TRUE(check_sar_dpr_update(""));
}

// A mode name of the read set returns 1 and copies its table id into buf. An unknown name returns
// 0 and leaves the "zz" marker in place.
TEST_F(EnableTableLookup, ModesOfTheReadSet) {
    read_sar_dpr_xml("5003.0410.0001.0000_SAR_DPR_PV.xml", sar_dpr_cfg_table);
    char buf[4] = "zz";
    EXPECT_EQ(check_update_enable_table("Customize Mode", buf), 1);
    EXPECT_STREQ(buf, "1");
    std::strcpy(buf, "zz");
    EXPECT_EQ(check_update_enable_table("tent", buf), 0);
    EXPECT_STREQ(buf, "zz");
    read_sar_dpr_xml("5001.000A.0000.0000_SAR_DPR_PV.xml", sar_dpr_cfg_table);
    EXPECT_EQ(check_update_enable_table("Full Power", buf), 1);
    EXPECT_STREQ(buf, "1");
    EXPECT_EQ(check_update_enable_table("tent", buf), 0);
}

// Cleaning drops the version, so the update check answers false, and empties the per-technology
// lists and all nine profiles' argument buffers, while band_list keeps its names.
TEST_F(CleanView, EmptiesVersionModesListsAndArguments) {
    read_sar_dpr_xml("5003.0410.0001.0000_SAR_DPR_PV.xml", sar_dpr_cfg_table);
    prepare_sar_dpr_cmd();
    clean_sar_dpr_cfg_table();
    EXPECT_FALSE(check_sar_dpr_update("x"));
    EXPECT_STREQ(sar_dpr_cfg_table.tables[0].band_list[0].name, "WCDMA_B1");
    EXPECT_EQ(sar_dpr_cfg_table.tables[0].wcdma_list[0].name, nullptr);
    EXPECT_EQ(sar_dpr_cfg_table.tables[0].lte_list[0].value, nullptr);
    for (int p = 0; p < 9; ++p) {
        for (std::size_t i = 0; i < BODYSAR_ARG_SIZE; ++i) {
            ASSERT_EQ(bodysar_wcdma_arg[p][i], 0);
            ASSERT_EQ(bodysar_lte_arg[p][i], 0);
        }
    }
}

// An identifier with no table set makes the upload return -1, and the update flag stays clear.
TEST_F(UploadWithoutTableSet, NothingSentAndFlagKept) {
    char mccmnc[8] = "";
    char version[8] = "";
    EXPECT_EQ(set_non_multimode_sar_dpr_xml(mccmnc, "5003.0610.0015.0000", version), -1);
    EXPECT_EQ(dpr_nonmultimode_is_update(), 0);
}

}  // namespace
