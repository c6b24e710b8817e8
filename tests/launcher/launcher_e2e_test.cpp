// End-to-end runs of the real wwansar-setup in the simulated laptop.
#include <gtest/gtest.h>
#include <signal.h>
#include <syslog.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim_laptop.h"

namespace {

// Each canned lspci line is one line of listing output. The reported module depends on which
// matching line comes first: FirstMatchingPciLineOnly lists kZr740Pci before kZt9Pci and expects
// kZr740Found.
const char* const kZt9Pci = "08:00.0 Wireless controller [0d40]: Intel Corporation Device 7560 (rev 01)\n";
const char* const kZr740Pci = "08:00.0 Wireless controller [0d40]: Device 14c3:4d75 (rev 01)\n";
const char* const kOtherPci =
    "00:00.0 Host bridge: Intel Corporation Device a706\n"
    "00:02.0 VGA compatible controller: Intel Corporation Device a7a0 (rev 04)\n";
// A USB line that names no module. Cases use it where an lsusb must exist but find nothing, as in
// NoKnownModule and Product19WithoutEm05G.
const char* const kHubUsb = "Bus 001 Device 001: ID 1d6b:0002 Linux Foundation 2.0 root hub\n";
// USB listing lines for the Quectel modules. Each case pairs one of them with the "found" message
// the launcher logs for it.
const char* const kEm05gUsb = "Bus 003 Device 002: ID 2c7c:030a Quectel Wireless Solutions Co., Ltd.\n";
const char* const kEm05cnUsb = "Bus 003 Device 002: ID 2c7c:0310 Quectel Wireless Solutions Co., Ltd.\n";
const char* const kEm061Usb = "Bus 003 Device 002: ID 2c7c:6008 Quectel Wireless Solutions Co., Ltd.\n";
// When this node is present from the start, the node wait ends on the first probe with no sleep.
// Cases without it go through the probe and sleep loop.
const char* const kMbimNode = "/dev/wwan0mbim0";
// Library file names under /usr/lib. A test plugin is copied to one of them only when the case's
// zt9_plugin or zr740_plugin holds a host path.
const char* const kZt9Lib = "libsarplugin_zt9.so";
const char* const kZr740Lib = "libsarplugin_zr740.so";

// Launcher messages.
const char* const kNotSupported = "WWAN is not supported in this machine";
// Expected message texts. Match::Exact compares them whole, so their spacing and trailing newlines
// must stay as written.
const char* const kNoModule = "WWAN DPR supported modem is not found";
const char* const kChecking = "main(): Checking for device";
const char* const kNodeMissing = "Device is not available, Please check driver";
const char* const kNotEnabled = "WWAN SAR Configuration is not enabled for this product";
const char* const kNotRequired = "WWAN SAR Configuration is not required for this product";
const char* const kSuccess = "SAR Config setting is success";
const char* const kFailed = "SAR Config is failed";
const char* const kEm05Failed = "Set SAR Config failed";
const char* const kZt9Found = "WWAN device Intel ZT9+ found";
const char* const kZr740Found = "WWAN device ZR740 found";
// Logged once for each listing tool that is absent or exits nonzero. NoListingTools therefore
// expects it twice, once for lspci and once for lsusb, before kNoModule.
const char* const kListingStatus = "Command not found or exited with error status";
// The trailing newline is part of the logged message, and an exact match must include it.
const char* const kMbimExists = "Device \"/dev/wwan0mbim0\" exists\n";
// The leading space and trailing newline are part of the message and are compared exactly.
const char* const kNodeNotAccepted = " Device does not exist\n";

// Sets how much of a record's message must agree: the whole text, its start only, or any
// substring. Prefix and Contains serve messages whose tail comes from the host, such as the
// loader's error text.
enum class Match { Exact, Prefix, Contains };

// One expected syslog record: the syslog level plus the text, compared according to match.
struct Log {
    int level;
    std::string text;
    Match match = Match::Exact;
};

// Build expected records at LOG_ERR and LOG_INFO. Only err takes a match mode, because in these
// cases only error messages carry host-dependent text.
Log err(const std::string& t, Match m = Match::Exact) { return {LOG_ERR, t, m}; }
Log info(const std::string& t) { return {LOG_INFO, t, Match::Exact}; }

// Concatenates block n times in order; for example, repeat(7, {info(kChecking)}) yields seven
// identical records. An n of zero or below yields an empty vector.
std::vector<Log> repeat(int n, const std::vector<Log>& block)
{
    std::vector<Log> out;
    for (int i = 0; i < n; ++i)
        out.insert(out.end(), block.begin(), block.end());
    return out;
}

// Flattens the parts in the order given into one expected sequence of records.
std::vector<Log> join(std::initializer_list<std::vector<Log>> parts)
{
    std::vector<Log> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The count is checked first with ASSERT, so a length mismatch returns before r.syslog[i] could be
// indexed out of range. The failure message prints every received text. After that, records are
// compared pairwise in arrival order: level always, then text by match mode.
void expect_logs(const sim::RunResult& r, const std::vector<Log>& expected)
{
    ASSERT_EQ(r.syslog.size(), expected.size()) << ::testing::PrintToString(r.syslog_texts());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const sim::SyslogRecord& got = r.syslog[i];
        const Log& want = expected[i];
        EXPECT_EQ(got.level(), want.level) << "record " << i << ": " << got.message;
        switch (want.match) {
        case Match::Exact:
            EXPECT_EQ(got.message, want.text) << "record " << i;
            break;
        case Match::Prefix:
            // compare(0, n, text) is 0 only when the message starts with text. A message shorter
            // than text compares unequal, so the expectation fails.
            EXPECT_EQ(got.message.compare(0, want.text.size(), want.text), 0)
                << "record " << i << ": " << got.message;
            break;
        case Match::Contains:
            EXPECT_NE(got.message.find(want.text), std::string::npos)
                << "record " << i << ": " << got.message;
            break;
        }
    }
}

// One launcher scenario. logs lists the expected records in arrival order, and sleeps counts the
// 10-second sleeps the run must record.
struct Case {
    const char* name;
    std::string family;               // empty: no product family file
    std::string lspci;                // canned output
    // Exit status of the fake lspci. A value of -1 installs neither listing tool, because Run sets
    // lspci and lsusb together.
    int lspci_status;
    std::string lsusb;
    std::vector<std::string> nodes;   // under /dev
    std::string zt9_plugin;           // host path copied to /usr/lib, or empty
    std::string zr740_plugin;
    // Pairs (k, action) handed to Laptop::after_sleep, where k is 1-based. NodeOnEighthProbe uses
    // it to create the MBIM node after the sixth recorded sleep.
    std::vector<std::pair<int, std::string>> after_sleep;
    int exit_status;
    std::vector<Log> logs;
    int sleeps;                       // number of 10 s sleeps
};

// wait7 holds the seven "Checking for device" records that both seven-sleep node-wait cases
// expect.
std::vector<Case> cases()
{
    const std::vector<Log> wait7 = repeat(7, {info(kChecking)});
    // Fields follow Case order: name, family, lspci, lspci_status, lsusb, nodes, zt9_plugin,
    // zr740_plugin, after_sleep, exit_status, logs, sleeps.
    return {
        {"UnrecognisedModel", "Modelo Desconocido\n", kZt9Pci, 0, "", {kMbimNode}, "", "", {}, 0,
         {err(kNotSupported)}, 0},
        {"NoProductFamilyFile", "", kZt9Pci, 0, "", {kMbimNode}, "", "", {}, 0,
         {err(kNotSupported)}, 0},
        {"NoKnownModule", "Veltrano P9 Gen 2\n", kOtherPci, 0, kHubUsb, {}, "", "", {}, 1,
         {err(kNoModule)}, 0},
        {"NoListingTools", "Veltrano P9 Gen 2\n", "", -1, "", {}, "", "", {}, 1,
         {err(kListingStatus), err(kListingStatus), err(kNoModule)}, 0},
        {"EmptyListings", "Veltrano P9 Gen 2\n", "", 0, "", {}, "", "", {}, 1, {err(kNoModule)}, 0},
        {"NodeOnEighthProbe", "Ridgecast G7\n", kZt9Pci, 0, "", {}, "", "",
         {{6, std::string("create ") + kMbimNode}}, 0,
         join({{info(kZt9Found)}, wait7, {info(kMbimExists), err(kNotRequired)}}), 7},
        {"NodeNeverShowsUp", "Veltrano P9 Gen 2\n", kZt9Pci, 0, "", {}, "", "", {}, 1,
         join({{info(kZt9Found)}, wait7, {err(kNodeMissing)}}), 7},
        {"NodeListedButNeverAccepted", "Veltrano P9 Gen 2\n", kZt9Pci, 0, "", {"/dev/wwan0at0"}, "",
         "", {}, 1,
         join({{info(kZt9Found), err(kNodeNotAccepted)},
               repeat(7, {info(kChecking), err(kNodeNotAccepted)}),
               {err(kNodeMissing)}}),
         7},
        {"NodeOnFirstProbe", "Ridgecast G7\n", kZt9Pci, 0, "", {"/dev/wwan0at0", kMbimNode}, "", "",
         {}, 0, {info(kZt9Found), info(kMbimExists), err(kNotRequired)}, 0},
        {"NodeP2MbimName", "Ridgecast G7\n", kZt9Pci, 0, "", {"/dev/wwan0p2MBIM"}, "", "", {}, 0,
         {info(kZt9Found), info("Device \"/dev/wwan0p2MBIM\" exists\n"), err(kNotRequired)}, 0},
        {"BothMbimNamesEarlierLineWins", "Ridgecast G7\n", kZt9Pci, 0, "",
         {"/dev/wwan0p2MBIM", kMbimNode}, "", "", {}, 0,
         {info(kZt9Found), info(kMbimExists), err(kNotRequired)}, 0},
        {"NotRequiredProduct", "Ridgecast G2\n", kZt9Pci, 0, "", {kMbimNode}, "", "", {}, 0,
         {info(kZt9Found), info(kMbimExists), err(kNotRequired)}, 0},
        {"NotEnabledProduct35WithZt9", "Veltrano Q9 Slate Gen 12\n", kZt9Pci, 0, "", {kMbimNode},
         "", "", {}, 0, {info(kZt9Found), info(kMbimExists), err(kNotEnabled)}, 0},
        {"PciModuleWinsOverUsb", "Veltrano Q9 Slate Gen 12\n", kZt9Pci, 0, kEm05cnUsb, {kMbimNode},
         "", "", {}, 0, {info(kZt9Found), info(kMbimExists), err(kNotEnabled)}, 0},
        {"UsbModuleNeedsNoNodeWait", "Veltrano P7 Gen 3\n", kOtherPci, 0, kEm061Usb, {}, "", "", {},
         0, {info("WWAN device Quectel EM061K-GL found"), err(kNotEnabled)}, 0},
        {"Product19WithoutEm05G", "Veltrano R7 Gen 4\n", kZt9Pci, 0, kHubUsb, {kMbimNode}, "", "",
         {}, 0, {info(kZt9Found), info(kMbimExists), err(kNoModule)}, 0},
        {"Product20WithEm05CnOnly", "Veltrano R7 Fold Gen 4\n", "", 0, kEm05cnUsb, {}, "", "", {}, 0,
         {info("WWAN EM05-CN device found"), info("WWAN EM05-CN device found"), err(kNoModule)}, 0},
        {"FirstMatchingPciLineOnly", "Ridgecast G7\n", std::string(kOtherPci) + kZr740Pci + kZt9Pci,
         0, "", {kMbimNode}, "", "", {}, 0,
         {info(kZr740Found), info(kMbimExists), err(kNotRequired)}, 0},
        {"FirstMatchingUsbLineOnly", "Veltrano P7 Gen 3\n", kOtherPci, 0,
         std::string(kHubUsb) + kEm061Usb + kEm05gUsb, {}, "", "", {}, 0,
         {info("WWAN device Quectel EM061K-GL found"), err(kNotEnabled)}, 0},
        {"ListingFailsAfterMatch", "Veltrano P7 Gen 3\n", kZt9Pci, 1, kEm05gUsb, {kMbimNode}, "", "",
         {}, 0, {info(kZt9Found), err(kListingStatus), info("WWAN EM05 device found"), err(kNotEnabled)},
         0},
        {"Zt9PluginReturnsZero", "Veltrano P9 Gen 2\n", kZt9Pci, 0, "", {kMbimNode}, TEST_PLUGIN_OK,
         "", {}, 0, {info(kZt9Found), info(kMbimExists), info(kSuccess)}, 0},
        {"Zt9PluginReturnsOne", "Veltrano P9 Gen 2\n", kZt9Pci, 0, "", {kMbimNode}, TEST_PLUGIN_FAIL,
         "", {}, 0, {info(kZt9Found), info(kMbimExists), err(kFailed)}, 0},
        {"Zt9PluginMissing", "Veltrano P9 Gen 2\n", kZt9Pci, 0, "", {kMbimNode}, "", "", {}, 0,
         {info(kZt9Found), info(kMbimExists), err("ERROR:/usr/lib/libsarplugin_zt9.so", Match::Prefix),
          err(kFailed)},
         0},
        {"Zt9PluginWithoutEntry", "Veltrano Q9 Fold Gen 8\n", kZt9Pci, 0, "", {kMbimNode},
         TEST_PLUGIN_NOENTRY, "", {}, 0,
         {info(kZt9Found), info(kMbimExists), err("configservice_zt9", Match::Contains), err(kFailed)},
         0},
        // Loaded with lazy binding: the call of a function that does not
        // resolve ends the run with the loader's status, before any outcome.
        {"Zt9PluginCallsAnUnresolvedFunction", "Veltrano P9 Gen 2\n", kZt9Pci, 0, "", {kMbimNode},
         TEST_PLUGIN_UNRESOLVED, "", {}, 127, {info(kZt9Found), info(kMbimExists)}, 0},
        {"Zr740PluginReturnsZero", "Veltrano Q9 Slate Gen 10\n", kZr740Pci, 0, "", {kMbimNode}, "",
         TEST_PLUGIN_OK, {}, 0, {info(kZr740Found), info(kMbimExists), info(kSuccess)}, 0},
        {"Zr740PluginReturnsOne", "Veltrano Q9 Fold Gen 7\n", kZr740Pci, 0, "", {kMbimNode}, "",
         TEST_PLUGIN_FAIL, {}, 0, {info(kZr740Found), info(kMbimExists), err(kFailed)}, 0},
        {"Zr740OnlyLoadsZr740Plugin", "Veltrano Q9 Slate Gen 11\n", kZr740Pci, 0, "", {kMbimNode},
         TEST_PLUGIN_FAIL, TEST_PLUGIN_OK, {}, 0,
         {info(kZr740Found), info(kMbimExists), info(kSuccess)}, 0},
    };
}

// Runs each Case through the same Run body. The Case is read back with GetParam().
class Launcher : public ::testing::TestWithParam<Case> {};

TEST_P(Launcher, Run)
{
    const Case& c = GetParam();
    sim::Laptop laptop;
    if (!c.family.empty())
        laptop.product_family(c.family);
    // lsusb is installed only alongside lspci. An empty c.lsusb therefore still yields an lsusb
    // that prints nothing and exits 0, as EmptyListings relies on.
    if (c.lspci_status >= 0) {  // -1: neither listing tool exists
        laptop.lspci(c.lspci, c.lspci_status);
        laptop.lsusb(c.lsusb);
    }
    for (const std::string& node : c.nodes)
        laptop.dev_node(node);
    if (!c.zt9_plugin.empty())
        laptop.usr_lib(kZt9Lib, c.zt9_plugin);
    if (!c.zr740_plugin.empty())
        laptop.usr_lib(kZr740Lib, c.zr740_plugin);
    for (const auto& [k, action] : c.after_sleep)
        laptop.after_sleep(k, action);

    // Uses the default 60-second timeout. With sleeps skipped by the shim, a seven-sleep case
    // still finishes well inside it.
    const sim::RunResult r = sim::run(laptop);
    // ASSERT stops here when the namespace could not be set up, since the program results below
    // would then mean nothing.
    ASSERT_EQ(r.harness_error, "");
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.term_signal, 0);
    EXPECT_EQ(r.exit_status, c.exit_status) << r.err;
    expect_logs(r, c.logs);
    // Builds c.sleeps copies of 10.0. For example, 7 gives seven 10.0 entries and 0 gives an empty
    // vector, so any recorded sleep fails a no-sleep case.
    EXPECT_EQ(r.sleeps, std::vector<double>(c.sleeps, 10.0));
    EXPECT_EQ(r.out, "");  // the launcher writes nothing to standard output
}

// Case::name becomes the test name, so names must be unique and use only characters gtest accepts
// in test names.
INSTANTIATE_TEST_SUITE_P(Scenarios, Launcher, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// The real lspci reading a device dump (lspci -x format) with an ids file of
// our own, so the "Device vvvv:dddd" texts are stable.
struct DumpCase {
    // One device identity for the real-lspci dump test, plus the records expected for it.
    const char* name;
    // The bytes are placed verbatim after "00: " in the modem's first dump row, so they appear in
    // dump order rather than in "vvvv:dddd" order.
    const char* vendor;  // little-endian hex bytes as in the dump, e.g. "ac 1e"
    const char* device;
    std::vector<Log> logs;
};

// Builds an lspci -x style dump of two devices: a fixed host device at 00:1f.0, and the modem at
// 08:00.0 whose first four bytes are vendor then device. Every other byte is fixed text shared by
// all cases.
std::string pci_dump(const char* vendor, const char* device)
{
    return std::string("00:1f.0 host\n"
                       "00: 86 80 06 a7 06 04 10 00 01 00 00 06 10 00 00 00\n"
                       "10: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
                       "20: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
                       "30: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
                       "\n"
                       "08:00.0 modem\n"
                       "00: ") +
           vendor + " " + device +
           " 06 04 10 00 01 00 80 0d 10 00 00 00\n"
           "10: 04 00 20 80 00 00 00 00 00 00 00 00 00 00 00 00\n"
           "20: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
           "30: 00 00 00 00 80 00 00 00 00 00 00 00 ff 01 00 00\n";
}

class LspciDump : public ::testing::TestWithParam<DumpCase> {};

TEST_P(LspciDump, ModuleFoundInRealListing)
{
    sim::Laptop laptop;
    // Both files sit in the fixture's host folder. The lspci script hands them to the system lspci
    // through -F (read a dump) and -i (use this ids file).
    const std::string dump = laptop.dir() + "/pci.dump";
    const std::string ids = laptop.dir() + "/pci.ids";
    {
        std::ofstream(dump) << pci_dump(GetParam().vendor, GetParam().device);
        // This ids file names only one vendor and one class, so the other devices print in the
        // "Device vvvv:dddd" form the struct comment describes.
        std::ofstream(ids) << "8086  Intel Corporation\nC 0d  Wireless controller\n";
    }
    laptop.product_family("Ridgecast G7\n")
        .lspci_script("exec /usr/bin/lspci -F " + dump + " -i " + ids + "\n")
        .dev_node(kMbimNode);
    const sim::RunResult r = sim::run(laptop);
    ASSERT_EQ(r.harness_error, "");
    EXPECT_EQ(r.exit_status, 0) << r.err;
    expect_logs(r, GetParam().logs);
}

std::vector<DumpCase> dump_cases()
{
    // Module0 expects no "found" record, yet the run still reaches the node check and the product
    // decision, and the test requires exit status 0.
    return {
        {"Module0", "ac 1e", "02 10", {info(kMbimExists), err(kNotRequired)}},
        {"Zt9", "86 80", "60 75", {info(kZt9Found), info(kMbimExists), err(kNotRequired)}},
        {"Zr740", "c3 14", "75 4d", {info(kZr740Found), info(kMbimExists), err(kNotRequired)}},
    };
}

INSTANTIATE_TEST_SUITE_P(Devices, LspciDump, ::testing::ValuesIn(dump_cases()),
                         [](const ::testing::TestParamInfo<DumpCase>& p) { return p.param.name; });

// Each fake tool touches a marker file in the working directory when it runs. Markers absent after
// the run show the launcher stopped at the model check without running lspci, lsusb or the PATH
// ls.
TEST(LauncherRun, UnrecognisedModelRunsNoListingTool)
{
    sim::Laptop laptop;
    laptop.product_family("Veltrano R7 Gen 6\n")
        .lspci_script("touch ran-lspci\necho '" + std::string("Device 8086:7560") + "'\n")
        .lsusb_script("touch ran-lsusb\n")
        .path_tool("ls", "#!/bin/sh\ntouch ran-ls\n");
    const sim::RunResult r = sim::run(laptop);
    ASSERT_EQ(r.harness_error, "");
    EXPECT_EQ(r.exit_status, 0);
    expect_logs(r, {err(kNotSupported)});
    EXPECT_FALSE(std::filesystem::exists(r.cwd + "/ran-lspci"));
    EXPECT_FALSE(std::filesystem::exists(r.cwd + "/ran-lsusb"));
    EXPECT_FALSE(std::filesystem::exists(r.cwd + "/ran-ls"));
}

// The one record expected for an unknown model shows that the identity is the program name and the
// priority is the user facility at error level.
TEST(LauncherRun, SyslogUsesDefaultIdentity)
{
    sim::Laptop laptop;
    laptop.product_family("Unknown\n");
    const sim::RunResult r = sim::run(laptop);
    ASSERT_EQ(r.syslog.size(), 1u);
    EXPECT_EQ(r.syslog[0].ident, "wwansar-setup");
    EXPECT_EQ(r.syslog[0].priority, LOG_USER | LOG_ERR);
}

// 6000 filler lines of roughly 60 bytes each come to several hundred kilobytes. The expected logs
// contain no kListingStatus record, which holds only if lspci exits 0.
TEST(LauncherRun, ListingToolStillWritingAfterMatchIsReadToItsEnd)
{
    // Far more output after the module line than a pipe holds: a listing tool
    // cut off by a closed pipe would end with an error status.
    sim::Laptop laptop;
    laptop.product_family("Ridgecast G7\n")
        .lspci_script(std::string("echo '") + "08:00.0 Device 8086:7560" +
                      "'\ni=0\nwhile [ $i -lt 6000 ]; do echo \"00:1f.$i Filler device line padding "
                      "padding padding padding\"; i=$((i+1)); done\nexit 0\n")
        .dev_node(kMbimNode);
    const sim::RunResult r = sim::run(laptop);
    ASSERT_EQ(r.harness_error, "");
    EXPECT_EQ(r.exit_status, 0);
    expect_logs(r, {info(kZt9Found), info(kMbimExists), err(kNotRequired)});
}

// Listing tools that never stop writing: the launcher reads at most its
// limit, closes the pipe and goes on; the tool ends by the closed pipe, also
// when the launcher was started with SIGPIPE ignored, as systemd starts
// services.
struct EndlessCase {
    const char* name;
    std::string lspci_body;
    bool ignore_sigpipe;
    int exit_status;
    std::vector<Log> logs;
};

class EndlessLspci : public ::testing::TestWithParam<EndlessCase> {};

TEST_P(EndlessLspci, LauncherEnds)
{
    const EndlessCase& c = GetParam();
    sim::Laptop laptop;
    laptop.product_family("Ridgecast G7\n").lspci_script(c.lspci_body).lsusb(kHubUsb).dev_node(kMbimNode);
    // Sets SIGPIPE in the test process for the run, then restores the earlier disposition so later
    // tests in this process are unaffected.
    struct sigaction ignore {}, before {};
    ignore.sa_handler = c.ignore_sigpipe ? SIG_IGN : SIG_DFL;
    sigaction(SIGPIPE, &ignore, &before);  // the launcher takes it over
    const sim::RunResult r = sim::run(laptop);
    sigaction(SIGPIPE, &before, nullptr);
    ASSERT_EQ(r.harness_error, "");
    // timed_out false and term_signal 0 show the launcher ended on its own despite a tool that
    // never stops writing.
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.term_signal, 0);
    EXPECT_EQ(r.exit_status, c.exit_status) << r.err;
    expect_logs(r, c.logs);
}

// The single lspci line written first by the endless bodies. It is expected to yield kZt9Found.
const std::string kZt9Line = std::string("echo '") + "08:00.0 Device 8086:7560" + "'\n";

// exec makes yes itself the listing process, with no shell left around it. OnlyFiller expects exit
// 1 and kNoModule, because the lsusb there lists only kHubUsb.
std::vector<EndlessCase> endless_cases()
{
    const std::vector<Log> found = {info(kZt9Found), info(kMbimExists), err(kNotRequired)};
    return {
        // The module's line stays found.
        {"ModuleLineThenYes", kZt9Line + "exec yes\n", false, 0, found},
        {"ModuleLineThenYesWithSigpipeIgnored", kZt9Line + "exec yes\n", true, 0, found},
        // Ends only by SIGPIPE: its write errors are ignored.
        {"ModuleLineThenLoopWithSigpipeIgnored", kZt9Line + "while :; do echo filler; done 2>/dev/null\n",
         true, 0, found},
        // No module line within the limit: the USB listing is asked next.
        {"OnlyFiller", "exec yes\n", false, 1, {err(kNoModule)}},
    };
}

INSTANTIATE_TEST_SUITE_P(Tools, EndlessLspci, ::testing::ValuesIn(endless_cases()),
                         [](const ::testing::TestParamInfo<EndlessCase>& p) { return p.param.name; });

// The ls-count file in the fixture folder counts ls runs across processes. The node path is
// printed only from the second run on, and the test expects one "Checking" record and exactly one
// 10-second sleep.
TEST(LauncherRun, NodeOnSecondProbeSleepsOnceBeforeDispatch)
{
    // An "ls" on PATH that lists the node from its second run on: the second
    // probe follows the first without a sleep.
    sim::Laptop laptop;
    laptop.product_family("Ridgecast G7\n").lspci(kZt9Pci);
    laptop.path_tool("ls", "#!/bin/sh\nn=$(cat " + laptop.dir() +
                               "/ls-count 2>/dev/null || echo 0)\nn=$((n+1))\necho $n > " +
                               laptop.dir() + "/ls-count\n[ $n -ge 2 ] && echo /dev/wwan0mbim0\nexit 0\n");
    const sim::RunResult r = sim::run(laptop);
    ASSERT_EQ(r.harness_error, "");
    EXPECT_EQ(r.exit_status, 0);
    expect_logs(r, {info(kZt9Found), info(kChecking), info(kMbimExists), err(kNotRequired)});
    EXPECT_EQ(r.sleeps, std::vector<double>({10.0}));
}

// The ASSERT_GE guards the indexing of records 0 to 2 and back(). Only those records are checked,
// so the records between them are not fixed by this test.
TEST(LauncherRun, Product19WaitsForPciNodeThenConfiguresEm05G)
{
    sim::Laptop laptop;
    laptop.product_family("Veltrano R7 Gen 4\n").lspci(kZt9Pci).lsusb(kEm05gUsb).dev_node(kMbimNode);
    const sim::RunResult r = sim::run(laptop);
    ASSERT_EQ(r.harness_error, "");
    EXPECT_EQ(r.exit_status, 0);
    ASSERT_GE(r.syslog.size(), 4u) << ::testing::PrintToString(r.syslog_texts());
    EXPECT_EQ(r.syslog[0].message, kZt9Found);
    EXPECT_EQ(r.syslog[1].message, kMbimExists);
    EXPECT_EQ(r.syslog[2].message, "WWAN EM05 device found");
    // No outside vendor library in this laptop: the EM05-G path fails.
    EXPECT_EQ(r.syslog.back().message, kEm05Failed);
    EXPECT_EQ(r.syslog.back().level(), LOG_ERR);
}

}  // namespace
