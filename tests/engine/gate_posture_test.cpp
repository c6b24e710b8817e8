// Supported-identifier gate and posture monitor.
#include <gtest/gtest.h>

#include "engine_test_util.h"

#include <cstring>
#include <string>
#include <unistd.h>

#include "basic_message.h"
#include "files.h"
#include "halvik_config.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Each case is one identifier passed to cfg_enable_halvik along with the mccmnc text it may
// rewrite.
struct GateCase {
    const char* name;
    const char* id;
    const char* mccmnc;
    int result;
    // The cases expect 1 line for the first built-in entry, 38 for the last and 39 when nothing
    // matches.
    std::size_t lines;          // console lines written
    const char* last_line;
    // After the call, supported identifiers leave the buffer empty and unsupported ones leave it
    // as it was.
    const char* mccmnc_after;
};

void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }

// The service table as a fresh process has it: empty.
class Gate : public ::testing::TestWithParam<GateCase> {
protected:
    // The table is reset both before and after so that entries left by this or another test cannot
    // change which gate decides.
    void SetUp() override { srv_cfg_table = srv_cfg_file{}; }
    void TearDown() override { srv_cfg_table = srv_cfg_file{}; }
};

TEST_P(Gate, DecidesByTheBuiltInList) {
    const GateCase& c = GetParam();
    // This is a writable 28-byte buffer because the call may empty the text in place; every case's
    // text fits.
    char mccmnc[28] = {0};
    std::strcpy(mccmnc, c.mccmnc);
    CaptureStdout();
    EXPECT_EQ(cfg_enable_halvik(mccmnc, c.id), c.result);
    const auto lines = console_lines(GetCapturedStdout());
    // Asserted first, since lines.back() on an empty vector would be undefined.
    ASSERT_EQ(lines.size(), c.lines);
    EXPECT_EQ(lines.back(), c.last_line);
    EXPECT_STREQ(mccmnc, c.mccmnc_after);
}

// Matching is exact: an identifier in lower case, with a trailing space or a line end, or only in
// the catalogue is refused.
INSTANTIATE_TEST_SUITE_P(
    Identifiers, Gate,
    ::testing::Values(
        GateCase{"first", "5003.0410.0001.0000", "46001", 1, 1,
                 "wwan config id: 5003.0410.0001.0000", ""},
        GateCase{"last", "5003.2610.0037.0000", "46001", 1, 38,
                 "wwan config id: 5003.2610.0037.0000", ""},
        GateCase{"sim_error", "5003.0410.000D.0000", "SIM ERROR", 1, 14,
                 "wwan config id: 5003.0410.000D.0000", ""},
        GateCase{"empty_mccmnc", "5003.0310.000A.0000", "", 1, 11,
                 "wwan config id: 5003.0310.000A.0000", ""},
        GateCase{"catalogue_only", "5001.000A.0000.0000", "46001", 0, 39,
                 "Unsupported wwan config id", "46001"},
        GateCase{"lower_case", "5003.0310.000a.0000", "46001", 0, 39,
                 "Unsupported wwan config id", "46001"},
        GateCase{"trailing_space", "5003.0410.0001.0000 ", "", 0, 39,
                 "Unsupported wwan config id", ""},
        GateCase{"trailing_line_end", "5003.0410.0001.0000\n", "", 0, 39,
                 "Unsupported wwan config id", ""},
        GateCase{"empty", "", "46001", 0, 39, "Unsupported wwan config id", "46001"}),
    [](const ::testing::TestParamInfo<GateCase>& info) { return std::string(info.param.name); });

// The run's result: an identifier that could not be read is a failure; one
// that was read but is not supported needs no tables and is none.
struct RunResultCase {
    const char* name;
    const char* id;
    bool upload_failed;
    int result;
};

void PrintTo(const RunResultCase& c, std::ostream* os) { *os << c.name; }

class CfgRunResult : public ::testing::TestWithParam<RunResultCase> {};

TEST_P(CfgRunResult, FailsWithoutAnIdentifier) {
    // An empty identifier gives CFG_RUN_NO_CONFIG_ID; an unsupported or malformed one still gives
    // CFG_RUN_DONE, and only a failed upload of a supported one gives CFG_RUN_UPLOAD_FAILED.
    EXPECT_EQ(cfg_run_result(GetParam().id, GetParam().upload_failed), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, CfgRunResult,
    ::testing::Values(
        RunResultCase{"no_identifier", "", false, CFG_RUN_NO_CONFIG_ID},
        RunResultCase{"supported_uploaded", "5003.0410.0001.0000", false, CFG_RUN_DONE},
        RunResultCase{"supported_upload_failed", "5003.0410.0001.0000", true,
                      CFG_RUN_UPLOAD_FAILED},
        RunResultCase{"unsupported", "5003.0610.0015.0000", false, CFG_RUN_DONE},
        RunResultCase{"names_no_platform", "5003.01010.0001.0000", false, CFG_RUN_DONE}),
    [](const ::testing::TestParamInfo<RunResultCase>& info) { return std::string(info.param.name); });

TEST_F(Gate, ClearsTheServiceTableItself) {
    // static because the table stores non-const char pointers that must stay valid past the call.
    static char id[] = "5001.000A.0000.0000";
    srv_cfg_table.net_cfg_ids[5] = id;
    char mccmnc[28] = "46001";
    CaptureStdout();
    // Although slot 5 lists this identifier, the call returns 0 and the slot is null afterwards,
    // so cfg_enable_halvik clears the table before it decides.
    EXPECT_EQ(cfg_enable_halvik(mccmnc, id), 0);
    GetCapturedStdout();
    EXPECT_EQ(srv_cfg_table.net_cfg_ids[5], nullptr);
}

struct ServiceCase {
    const char* name;
    const char* mccmnc;
    bool mcc_key_listed;
    int result;
    const char* mccmnc_after;
};

void PrintTo(const ServiceCase& c, std::ostream* os) { *os << c.name; }

class ServiceTable : public ::testing::TestWithParam<ServiceCase> {};

TEST_P(ServiceTable, DecidesByTheMccKey) {
    const ServiceCase& c = GetParam();
    static char id[] = "5001.000A.0000.0000";  // in no built-in list entry
    // The key is the identifier, "_" and the first three digits of mccmnc: 46001 gives _460.
    static char key[] = "5001.000A.0000.0000_460";
    static char other[] = "5003.0410.0001.0000_460";
    srv_cfg_file table{};
    // The search continues past empty slots instead of stopping at the first null.
    table.net_cfg_ids[40] = id;  // empty slots before it do not end the search
    table.net_cfg_mcc_ids[3] = other;
    if (c.mcc_key_listed) table.net_cfg_mcc_ids[63] = key;
    char mccmnc[28] = {0};
    std::strcpy(mccmnc, c.mccmnc);
    // Once the identifier is listed, the result is 1 for any non-empty text; the MCC key only
    // decides whether the text is kept, as when 30272 looks for _302 and empties it.
    EXPECT_EQ(service_table_gate(table, mccmnc, id), c.result);
    EXPECT_STREQ(mccmnc, c.mccmnc_after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServiceTable,
    ::testing::Values(ServiceCase{"key_listed_keeps_text", "46001", true, 1, "46001"},
                      ServiceCase{"key_missing_empties_text", "46001", false, 1, ""},
                      ServiceCase{"other_mcc_empties_text", "30272", true, 1, ""},
                      ServiceCase{"empty_text_refused", "", true, 0, ""}),
    [](const ::testing::TestParamInfo<ServiceCase>& info) { return std::string(info.param.name); });

TEST(ServiceTable, IdentifierNotListedFallsThrough) {
    srv_cfg_file table{};
    char mccmnc[28] = "46001";
    // An identifier absent from net_cfg_ids returns -1 so the caller falls back to the built-in
    // list, and the text is left alone.
    EXPECT_EQ(service_table_gate(table, mccmnc, "5003.0410.0001.0000"), -1);
    EXPECT_STREQ(mccmnc, "46001");
}

TEST(ServiceTable, OverlongIdentifierHasNoKey) {
    // The identifier is 34 characters, so adding "_460" gives 38, past the 31 allowed; the
    // 31-character prefix in slot 0 must not count as a match, and the text is emptied.
    static char id[] = "5003.0410.0001.0000.0000.0000.0000";  // key would pass 31 characters
    static char cut[] = "5003.0410.0001.0000.0000.0000.0";
    srv_cfg_file table{};
    table.net_cfg_ids[0] = id;
    table.net_cfg_mcc_ids[0] = cut;
    char mccmnc[28] = "46001";
    EXPECT_EQ(service_table_gate(table, mccmnc, id), 1);
    EXPECT_STREQ(mccmnc, "");
}

// The posture module's state as a fresh process has it: no text read, no
// node opened, no change.
class PostureState : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    // Clears the module's globals to what a fresh process holds, so earlier polls cannot leak a
    // text, descriptor or change flag.
    static void reset() {
        std::memset(device_mode, 0, sizeof device_mode);
        device_mode_fd = 0;
        device_mode_change_flag = false;
    }
};

using Posture = PostureState;

TEST_F(Posture, NamesByFirstCharacter) {
    // Only the first character is used; '9', 'a' and NUL fall back to "Lowest Power".
    const std::pair<char, const char*> table[] = {
        {'0', "Lowest Power"}, {'1', "Full Power"}, {'2', "Lid close"},
        {'3', "Clameshell"},   {'4', "flat"},       {'5', "stand"},
        {'6', "tent"},         {'7', "tablet"},     {'8', "book"},
        {'9', "Lowest Power"}, {'a', "Lowest Power"}, {'\0', "Lowest Power"},
    };
    for (const auto& row : table) EXPECT_STREQ(posture_name(row.first), row.second) << row.first;
}

TEST_F(Posture, NoThreadGivesLowestPowerAndNoChange) {
    char name[DEVICE_MODE_NAME_SIZE];
    // Filled with 'x' so the check proves get_device_mode writes a terminated name even when
    // nothing was read.
    std::memset(name, 'x', sizeof name);
    get_device_mode(name);
    EXPECT_STREQ(name, "Lowest Power");
    EXPECT_FALSE(get_device_mode_change());
}

class PostureNode : public PostureState {
protected:
    void write_node(const std::string& text) { test_support::write_file(path_, text); }
    std::string name() {
        char buf[DEVICE_MODE_NAME_SIZE];
        get_device_mode(buf);
        return buf;
    }
    test_support::TempDir dir_{"engine-posture"};
    std::string path_ = dir_ / "intc_data";
    // Holds the last text read, which each poll compares against to set the change flag.
    char previous_[DEVICE_MODE_SIZE] = {0};
};

TEST_F(PostureNode, ChangeFlagFollowsThePolls) {
    write_node("4\n");
    poll_device_mode(path_.c_str(), previous_);
    EXPECT_EQ(name(), "flat");
    EXPECT_TRUE(get_device_mode_change());
    poll_device_mode(path_.c_str(), previous_);
    EXPECT_FALSE(get_device_mode_change());
    // The whole text is compared, so a change after the first character raises the flag while the
    // name stays "flat".
    write_node("4 tail\n");  // only behind the first character
    poll_device_mode(path_.c_str(), previous_);
    EXPECT_TRUE(get_device_mode_change());
    EXPECT_EQ(name(), "flat");
}

TEST_F(PostureNode, MissingNodeGivesEmptyTextAndFlagOnlyOnce) {
    write_node("2");
    poll_device_mode(path_.c_str(), previous_);
    EXPECT_EQ(name(), "Lid close");
    unlink(path_.c_str());
    // A missing node sets the descriptor to -1 and empties the text; that counts as one change and
    // not on later polls, and the node's return is a change again.
    poll_device_mode(path_.c_str(), previous_);
    EXPECT_EQ(device_mode_fd, -1);
    EXPECT_EQ(name(), "Lowest Power");
    EXPECT_TRUE(get_device_mode_change());
    poll_device_mode(path_.c_str(), previous_);
    EXPECT_FALSE(get_device_mode_change());
    write_node("2");
    poll_device_mode(path_.c_str(), previous_);
    EXPECT_TRUE(get_device_mode_change());
}

TEST_F(PostureNode, LongTextKeepsFifteenBytesTerminated) {
    write_node("7abcdefghijklmnopqrstuvwxyz");
    poll_device_mode(path_.c_str(), previous_);
    // The 27-byte text keeps only its first 15 bytes plus a terminator.
    EXPECT_EQ(std::string(device_mode), "7abcdefghijklmn");
    EXPECT_EQ(name(), "tablet");
}

TEST_F(PostureNode, TextEndsAtItsFirstNul) {
    // The node holds four bytes, but the text stops at the NUL.
    write_node(std::string("5\0zz", 4));
    poll_device_mode(path_.c_str(), previous_);
    EXPECT_EQ(std::string(device_mode), "5");
}

TEST_F(Posture, OpenFileNodeOnAMissingNode) {
    // This is skipped on machines where the real node exists, since the test needs it to be
    // missing.
    if (access("/sys/bus/platform/devices/INTC1092:00/intc_data", F_OK) == 0) GTEST_SKIP();
    EXPECT_EQ(open_file_node(), -1);
    EXPECT_EQ(device_mode_fd, -1);
}

}  // namespace
