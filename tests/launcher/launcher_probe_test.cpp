// The launcher's probe operations that a plain run does not reach (or only
// reaches through the vendor paths), each called by a small driver program
// in the simulated laptop.
#include <gtest/gtest.h>
#include <syslog.h>

#include <string>
#include <vector>

#include "sim_laptop.h"

namespace {

// One expected syslog record: the priority level and the exact message text. The records are
// compared in order against what the driver's run logged.
struct ProbeRecord {
    int level;
    std::string text;
};

// One driver run. The name becomes the test name, call is passed as LAUNCHER_PROBE_CALL, each node
// is created as a device node in the simulated laptop, and expected_out is the driver's whole
// stdout.
struct ProbeCase {
    const char* name;
    const char* call;
    std::vector<std::string> nodes;
    std::string mmcli;  // script text of a fake "mmcli", or empty
    std::string expected_out;
    std::vector<ProbeRecord> logs;
};

// Builds the driver's three-line stdout, where an empty path stands for a buffer the call left
// empty; e.g. out(1, "", "/dev/cdc-wdm1") gives
// "result=1\nwwan_node_path=\ncdc_node_path=/dev/cdc-wdm1\n".
std::string out(int result, const std::string& wwan = "", const std::string& cdc = "")
{
    return "result=" + std::to_string(result) + "\nwwan_node_path=" + wwan +
           "\ncdc_node_path=" + cdc + "\n";
}

// A fake tool script that prints the no-modems error line and exits 1. The '\'' sequence closes
// the shell quote, adds an escaped apostrophe and reopens the quote.
const char* const kNoModems =
    "#!/bin/sh\necho 'error: couldn'\\''t find modem: No modems were found' \nexit 1\n";
// A fake tool script that prints one modem path line and exits 0.
const char* const kOneModem =
    "#!/bin/sh\necho '  General  |  path: /org/freedesktop/ModemManager1/Modem/0'\nexit 0\n";

class Probe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(Probe, ResultPathAndMessages)
{
    const ProbeCase& c = GetParam();
    sim::Laptop laptop;
    laptop.env("LAUNCHER_PROBE_CALL", c.call);
    for (const std::string& node : c.nodes)
        laptop.dev_node(node);
    // An empty script leaves mmcli off the simulated PATH, which is the case ModemManagerMissing
    // relies on.
    if (!c.mmcli.empty())
        laptop.path_tool("mmcli", c.mmcli);
    sim::RunOptions options;
    options.program = LAUNCHER_PROBE_PATH;
    const sim::RunResult r = sim::run(laptop, options);
    // A harness error means the run itself could not be set up, so ASSERT stops before any output
    // is compared.
    ASSERT_EQ(r.harness_error, "");
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, c.expected_out);
    // ASSERT on the count so the loop below never indexes past r.syslog; on a mismatch, all logged
    // texts are printed.
    ASSERT_EQ(r.syslog.size(), c.logs.size()) << ::testing::PrintToString(r.syslog_texts());
    for (std::size_t i = 0; i < c.logs.size(); ++i) {
        EXPECT_EQ(r.syslog[i].level(), c.logs[i].level) << i;
        EXPECT_EQ(r.syslog[i].message, c.logs[i].text) << i;
    }
}

// Calls that list nothing give -1 and log nothing. A listing with no accepted node gives 0 and
// logs an error. A missing mmcli gives 0, the same as a listed modem. A /dev/cdc-wdm12 node is
// reported as /dev/cdc-wdm1.
INSTANTIATE_TEST_SUITE_P(
    Calls, Probe,
    ::testing::Values(
        ProbeCase{"ProductFamilyMissing", "get_product_code", {}, "", out(-1), {}},
        ProbeCase{"CdcWdm12AcceptedAsCdcWdm1", "find_cdc_wdm_node", {"/dev/cdc-wdm12"}, "",
                  out(1, "", "/dev/cdc-wdm1"), {{LOG_INFO, "Device \"/dev/cdc-wdm1\" is available"}}},
        ProbeCase{"CdcWdm0", "find_cdc_wdm_node", {"/dev/cdc-wdm0", "/dev/cdc-wdm3"}, "",
                  out(1, "", "/dev/cdc-wdm0"), {{LOG_INFO, "Device \"/dev/cdc-wdm0\" is available"}}},
        ProbeCase{"CdcListedNotAccepted", "find_cdc_wdm_node", {"/dev/cdc-acm0"}, "", out(0),
                  {{LOG_ERR, "WWAN device node is not available"}}},
        ProbeCase{"CdcNothingListed", "find_cdc_wdm_node", {}, "", out(-1), {}},
        ProbeCase{"MbimAfterAtPort", "find_wwan_mbim_node", {"/dev/wwan0at0", "/dev/wwan0mbim0"}, "",
                  out(1, "/dev/wwan0mbim0"), {{LOG_INFO, "Device \"/dev/wwan0mbim0\" exists\n"}}},
        ProbeCase{"MbimNothingListed", "find_wwan_mbim_node", {}, "", out(-1), {}},
        ProbeCase{"ModemManagerHasNoModem", "check_modem_manager", {}, kNoModems, out(-1),
                  {{LOG_INFO, "Modem is not found"}}},
        ProbeCase{"ModemManagerListsModem", "check_modem_manager", {}, kOneModem, out(0), {}},
        ProbeCase{"ModemManagerMissing", "check_modem_manager", {}, "", out(0), {}},
        ProbeCase{"Zr740PluginMissing", "run_zr740_plugin", {}, "", out(-1),
                  {{LOG_ERR, "ERROR:/usr/lib/libsarplugin_zr740.so: cannot open shared object "
                             "file: No such file or directory\n"}}}),
    [](const ::testing::TestParamInfo<ProbeCase>& info) { return info.param.name; });

TEST(ProbeRun, EntryWithoutLoaderTextIsLoggedWithAText)
{
    // dlsym finds no address and dlerror() has no text: the message must be
    // a text of its own, never a null string.
    sim::Laptop laptop;
    // The zt9 plug-in path is filled with the test library whose entry symbol resolves to a null
    // address.
    laptop.env("LAUNCHER_PROBE_CALL", "run_zt9_plugin")
        .usr_lib("libsarplugin_zt9.so", TEST_PLUGIN_NULLENTRY);
    sim::RunOptions options;
    options.program = LAUNCHER_PROBE_PATH;
    const sim::RunResult r = sim::run(laptop, options);
    ASSERT_EQ(r.harness_error, "");
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, out(-1));
    ASSERT_EQ(r.syslog.size(), 1u) << ::testing::PrintToString(r.syslog_texts());
    EXPECT_EQ(r.syslog[0].level(), LOG_ERR);
    EXPECT_NE(r.syslog[0].message, "");
    // Also rules out a message that printed a null char pointer, which glibc's printf renders as
    // "(null)".
    EXPECT_EQ(r.syslog[0].message.find("null"), std::string::npos) << r.syslog[0].message;
}

}  // namespace
