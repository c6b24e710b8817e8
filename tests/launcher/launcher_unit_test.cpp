// Unit tests of the launcher's pure parts: product-family match, listing-line
// tests, node-listing probe, dispatch table, and the plug-in loader against
// small test plug-ins.
//
// The listing reads start real tools, and a read that blocks leaves its tool
// running. So each test runs in a process of its own that leads a process
// group of its own (see fresh_process.h): a test not ended after kHangSeconds
// fails, and its group, the tools in it too, is killed, so that no tool keeps
// ctest's pipe open.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dispatch.h"
#include "files.h"
#include "fresh_process.h"
#include "module_detect.h"
#include "plugin_loader.h"
#include "product_detect.h"

namespace {

// Far longer than any test here takes, even the 1 MiB reads under sanitizers.
constexpr unsigned kHangSeconds = 60;

// Passes the string's data and size, so that a test text may be empty or hold a trailing newline
// and the size counts no terminator.
int match(const std::string& text)
{
    return match_product_family(text.data(), text.size());
}

// ---------------------------------------------------------------- product family

struct FamilyCase {
    const char* name;
    std::string text;
    // The code the match should give, or -1 when no row matches.
    int code;
};

class ProductFamily : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(ProductFamily, MapsToCode)
{
    EXPECT_EQ(match(GetParam().text), GetParam().code);
}

// The match works from the first byte and is case-sensitive. A text longer than a row still
// matches that row ("Veltrano P9 Gen 2xyz" gives 26), while a text one byte short of it does not,
// and neither does a leading blank. Rows that share a stem are told apart by their full text:
// "Slate Gen 10" gives 8 and "Slate Gen 12" gives 35.
INSTANTIATE_TEST_SUITE_P(
    Texts, ProductFamily,
    ::testing::Values(
        FamilyCase{"ExactRow16", "Veltrano R7 Gen 4", 19},
        FamilyCase{"WithNewline", "Veltrano R7 Gen 4\n", 19},
        FamilyCase{"LongerTextOfRow23", "Veltrano P9 Gen 2 Extra", 26},
        FamilyCase{"LongerTextNoSpace", "Veltrano P9 Gen 2xyz", 26},
        FamilyCase{"CutShort", "Veltrano Q9 Slate Gen", -1},
        FamilyCase{"CutShortByOne", "Veltrano R7 Gen ", -1},
        FamilyCase{"LowerCase", "veltrano r7 gen 4", -1},
        FamilyCase{"Empty", "", -1},
        FamilyCase{"LeadingBlank", " Veltrano R7 Gen 4", -1},
        FamilyCase{"Slate10NotSlate1", "Veltrano Q9 Slate Gen 10\n", 8},
        FamilyCase{"Slate12", "Veltrano Q9 Slate Gen 12\n", 35},
        FamilyCase{"TwoInOne", "Veltrano R7 2-in-1 Gen 5\n", 38},
        FamilyCase{"UnknownMaker", "ThinkBook 14 G4\n", -1}),
    [](const ::testing::TestParamInfo<FamilyCase>& info) { return info.param.name; });

// Checks the table row by row, in order: the family text, the code, that the text plus a newline
// matches back to its own code, and that the text is shorter than the read size.
TEST(ProductFamily, EveryRowMapsToItsCode)
{
    const std::vector<std::pair<std::string, int>> rows = {
        {"Ridgecast G7", 4},
        {"Ridgecast G2", 11},
        {"Veltrano Q9 Fold Gen 6", 5},
        {"Veltrano Q9 Slate Gen 9", 6},
        {"Veltrano Q9 Mini Gen 1", 7},
        {"Veltrano Q9 Mini Gen 2", 17},
        {"Veltrano Q9 Slate Gen 10", 8},
        {"Veltrano Q9 Fold Gen 7", 9},
        {"Veltrano R8 Gen 3", 10},
        {"Veltrano R8 Gen 4", 12},
        {"Veltrano R9 Gen 3", 13},
        {"Veltrano R9 Gen 4", 14},
        {"Veltrano Q9 Slate Gen 11", 15},
        {"Veltrano Q9 Fold Gen 8", 16},
        {"Veltrano V7 Gen 1", 18},
        {"Veltrano R7 Gen 4", 19},
        {"Veltrano R7 Fold Gen 4", 20},
        {"Veltrano P7 Gen 3", 21},
        {"Veltrano P7 Gen 4", 22},
        {"Veltrano P7e Gen 3", 23},
        {"Veltrano P7e Gen 4", 24},
        {"Veltrano P9 Gen 1", 25},
        {"Veltrano P9 Gen 2", 26},
        {"Veltrano Q9 Slate Gen 12", 35},
        {"Veltrano Q9 2-in-1 Gen 9", 36},
        {"Veltrano R7 Gen 5", 37},
        {"Veltrano R7 2-in-1 Gen 5", 38},
    };
    // ASSERT stops before the table is indexed by rows whose count differs from it.
    ASSERT_EQ(rows.size(), kProductFamilyRows);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Row numbers in the failure messages are one-based.
        EXPECT_STREQ(product_family_table[i].family, rows[i].first.c_str()) << "row " << i + 1;
        EXPECT_EQ(product_family_table[i].code, rows[i].second) << "row " << i + 1;
        EXPECT_EQ(match(rows[i].first + "\n"), rows[i].second) << rows[i].first;
        // Each row's text fits the 29 bytes that are read.
        EXPECT_LT(rows[i].first.size(), kProductFamilyReadSize);
    }
}

// ---------------------------------------------------------------- module lines

struct LineCase {
    const char* name;
    const char* line;
    int code;             // -1: no test matches
    const char* message;  // expected LOG_INFO message, or null
};

// Reduces a match to its code, with -1 for no match, for the checks where the message does not
// matter.
int line_code(const ModuleScan& scan, const char* line)
{
    const ModuleTest* t = match_module_line(scan, line);
    return t == nullptr ? -1 : t->code;
}

class PciLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(PciLine, GivesModuleCode)
{
    // The message is checked only when a test matched; a null expected message means that test
    // carries no message.
    const ModuleTest* t = match_module_line(pci_module_scan, GetParam().line);
    EXPECT_EQ(t == nullptr ? -1 : t->code, GetParam().code);
    if (t != nullptr) {
        if (GetParam().message == nullptr) {
            EXPECT_EQ(t->message, nullptr);
        } else {
            EXPECT_STREQ(t->message, GetParam().message);
        }
    }
}

// Tests are tried in table order and the first match wins: a line holding both 8086:7560 and 1007
// gives 5, and a line holding both e0ab and 4d75 gives 2. A bare "1eac:1002" without the rest of
// the text matches nothing. Upper-case hex does not match either.
INSTANTIATE_TEST_SUITE_P(
    Lines, PciLine,
    ::testing::Values(
        LineCase{"Device1002", "08:00.0 Wireless controller [0d40]: Device 1eac:1002\n", 0, nullptr},
        LineCase{"Device1001", "08:00.0 Wireless controller: Device 1eac:1001 (rev 01)\n", 1, nullptr},
        LineCase{"Em120rWithoutIds", "08:00.0 Wireless controller: Quectel EM120R-GL\n", 1, nullptr},
        LineCase{"E0ab", "08:00.0 Wireless controller: Device 8086:e0ab\n", 2, nullptr},
        LineCase{"Zr740", "08:00.0 Wireless controller: Device 14c3:4d75\n", 4,
                 "WWAN device ZR740 found"},
        LineCase{"Zt9", "08:00.0 Wireless controller: Device 8086:7560\n", 5,
                 "WWAN device Intel ZT9+ found"},
        LineCase{"Rm520", "08:00.0 Wireless controller: Device 1eac:1007\n", 7,
                 "WWAN device Quectel R520N-GL found"},
        LineCase{"Em160", "08:00.0 Wireless controller: Device 1eac:100d\n", 9,
                 "WWAN device Quectel Em160R-GL found"},
        LineCase{"EarlierTestWins7560Before1007", "Device 8086:7560 subsystem 1007\n", 5,
                 "WWAN device Intel ZT9+ found"},
        LineCase{"EarlierTestWinsE0abBefore4d75", "e0ab 4d75\n", 2, nullptr},
        LineCase{"Device1002NeedsTheWholeText", "1eac:1002\n", -1, nullptr},
        LineCase{"CaseSensitive", "08:00.0 Device 8086:E0AB\n", -1, nullptr},
        LineCase{"Unrelated", "00:1f.3 Audio device: Intel Corporation Device 51c8\n", -1, nullptr}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; });

class UsbLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(UsbLine, GivesModuleCode)
{
    const ModuleTest* t = match_module_line(usb_module_scan, GetParam().line);
    EXPECT_EQ(t == nullptr ? -1 : t->code, GetParam().code);
    // Unlike the PCI check, a null expected message skips the message comparison instead of
    // requiring a null message.
    if (t != nullptr && GetParam().message != nullptr) {
        EXPECT_STREQ(t->message, GetParam().message);
    }
}

// The same first-match order holds here: a line with both 2c7c:6008 and EM05-G gives 3. Codes 3
// and 6 are reached by ids or by name alone. PCI ids match no USB test.
INSTANTIATE_TEST_SUITE_P(
    Lines, UsbLine,
    ::testing::Values(
        LineCase{"Em05gIds", "Bus 003 Device 004: ID 2c7c:030a Quectel Wireless Solutions\n", 3,
                 "WWAN EM05 device found"},
        LineCase{"Em05gName", "Bus 003 Device 004: ID 1234:5678 EM05-G\n", 3,
                 "WWAN EM05 device found"},
        LineCase{"Em05cnIds", "Bus 003 Device 004: ID 2c7c:0310 Quectel\n", 6,
                 "WWAN EM05-CN device found"},
        LineCase{"Em05cnName", "Bus 003 Device 004: ID 1234:5678 EM05-CN\n", 6,
                 "WWAN EM05-CN device found"},
        LineCase{"Em061", "Bus 003 Device 004: ID 2c7c:6008 Quectel\n", 8,
                 "WWAN device Quectel EM061K-GL found"},
        LineCase{"EarlierTestWins", "ID 2c7c:6008 EM05-G\n", 3, "WWAN EM05 device found"},
        LineCase{"PciIdsAreNotUsb", "Device 8086:7560\n", -1, nullptr},
        LineCase{"Hub", "Bus 001 Device 001: ID 1d6b:0002 Linux Foundation 2.0 root hub\n", -1,
                 nullptr}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; });

// The commands keep $SNAP for the shell that runs them to expand. An empty line matches no PCI
// test.
TEST(ModuleScanTables, CommandsAndPipeMessages)
{
    EXPECT_STREQ(pci_module_scan.command, "$SNAP/usr/bin/lspci");
    EXPECT_STREQ(pci_module_scan.pipe_message, "isWWANModuleInstalled(): Error opening pipe!");
    EXPECT_STREQ(usb_module_scan.command, "$SNAP/usr/bin/lsusb");
    EXPECT_STREQ(usb_module_scan.pipe_message, "Error opening pipe!");
    EXPECT_EQ(line_code(pci_module_scan, ""), -1);
}

// ---------------------------------------------------------------- node listings

struct NodeCase {
    const char* name;
    bool mbim;  // else cdc
    std::vector<std::string> lines;
    int result;
    const char* accepted;  // null when none
};

// Feeds the lines as the scan would, stopping at the first line for which node_probe_feed returns
// true. With no lines the state keeps its initial values, which the NothingListed cases expect to
// give result -1.
NodeProbeState feed_lines(const NodeProbe& probe, const std::vector<std::string>& lines)
{
    NodeProbeState state;
    for (const std::string& line : lines)
        if (node_probe_feed(probe, state, line.c_str()))
            break;
    return state;
}

class NodeListing : public ::testing::TestWithParam<NodeCase> {};

TEST_P(NodeListing, ProbeResult)
{
    const NodeCase& c = GetParam();
    const NodeProbeState state = feed_lines(c.mbim ? mbim_node_probe : cdc_node_probe, c.lines);
    EXPECT_EQ(state.result, c.result);
    if (c.accepted == nullptr) {
        EXPECT_EQ(state.accepted, nullptr);
    } else {
        EXPECT_STREQ(state.accepted, c.accepted);
    }
}

// A result of -1 means nothing was listed, 0 means lines were listed but none was accepted, and 1
// means a node was accepted. The accepted name comes from the probe's own table, not from the
// line: a long ls -l line still gives "/dev/wwan0mbim0", and cdc-wdm12 gives cdc-wdm1. cdc-wdm0 to
// cdc-wdm3 are accepted, cdc-wdm4 is not, and wwan1 nodes are not.
INSTANTIATE_TEST_SUITE_P(
    Listings, NodeListing,
    ::testing::Values(
        NodeCase{"AtPortThenMbim", true, {"/dev/wwan0at0\n", "/dev/wwan0mbim0\n"}, 1,
                 "/dev/wwan0mbim0"},
        NodeCase{"OnlyAtPort", true, {"/dev/wwan0at0\n"}, 0, nullptr},
        NodeCase{"NothingListed", true, {}, -1, nullptr},
        NodeCase{"P2MbimOnly", true, {"/dev/wwan0p2MBIM\n"}, 1, "/dev/wwan0p2MBIM"},
        NodeCase{"EarlierLineWinsMbim0First", true, {"/dev/wwan0mbim0\n", "/dev/wwan0p2MBIM\n"}, 1,
                 "/dev/wwan0mbim0"},
        NodeCase{"EarlierLineWinsP2First", true, {"/dev/wwan0p2MBIM\n", "/dev/wwan0mbim0\n"}, 1,
                 "/dev/wwan0p2MBIM"},
        NodeCase{"NameTakenFromTableNotLine", true, {"crw------- 1 root root /dev/wwan0mbim0\n"}, 1,
                 "/dev/wwan0mbim0"},
        NodeCase{"OtherModemNumber", true, {"/dev/wwan1mbim0\n"}, 0, nullptr},
        NodeCase{"Cdc0", false, {"/dev/cdc-wdm0\n"}, 1, "/dev/cdc-wdm0"},
        NodeCase{"Cdc3", false, {"/dev/cdc-wdm3\n"}, 1, "/dev/cdc-wdm3"},
        NodeCase{"Cdc12IsCdc1", false, {"/dev/cdc-wdm12\n"}, 1, "/dev/cdc-wdm1"},
        NodeCase{"Cdc4NotAccepted", false, {"/dev/cdc-wdm4\n"}, 0, nullptr},
        NodeCase{"CdcAfterOther", false, {"/dev/cdc-acm\n", "/dev/cdc-wdm2\n"}, 1, "/dev/cdc-wdm2"},
        NodeCase{"CdcNothing", false, {}, -1, nullptr}),
    [](const ::testing::TestParamInfo<NodeCase>& info) { return info.param.name; });

// The mbim messages end in a newline and the cdc ones do not. Each probe writes into its own
// global path buffer.
TEST(NodeProbeTables, CommandsAndMessages)
{
    EXPECT_STREQ(mbim_node_probe.command, "ls /dev/wwan*");
    EXPECT_STREQ(mbim_node_probe.found_format, "Device \"%s\" exists\n");
    EXPECT_STREQ(mbim_node_probe.not_found_message, " Device does not exist\n");
    EXPECT_STREQ(mbim_node_probe.pipe_message, "Error opening pipe!\n");
    EXPECT_EQ(mbim_node_probe.path_buffer, wwan_node_path);
    // Fixes the buffer at 64 bytes, which bounds any accepted node name copied into it.
    EXPECT_EQ(sizeof wwan_node_path, 64u);
    EXPECT_STREQ(cdc_node_probe.command, "ls /dev/cdc*");
    EXPECT_STREQ(cdc_node_probe.found_format, "Device \"%s\" is available");
    EXPECT_STREQ(cdc_node_probe.not_found_message, "WWAN device node is not available");
    EXPECT_STREQ(cdc_node_probe.pipe_message, " Error opening pipe!");
    EXPECT_EQ(cdc_node_probe.path_buffer, cdc_node_path);
}

// The check is case-sensitive, so the lower-case text does not count as reporting no modems.
TEST(ModemManagerLine, NoModemsText)
{
    EXPECT_TRUE(modem_manager_line_reports_none("error: couldn't find modem: No modems were found\n"));
    EXPECT_FALSE(modem_manager_line_reports_none("  General  |  path: /org/freedesktop/ModemManager1/Modem/0\n"));
    EXPECT_FALSE(modem_manager_line_reports_none("no modems were found\n"));
}

// ---------------------------------------------------------------- listing reads

// Lines as the scans read them from `command`, and how the listing closed.
struct ListingRead {
    std::vector<std::string> lines;
    // True when drain_listing reports that it read on to the tool's end.
    bool drained_to_end = false;
    // Set by the listing when the read stopped at kListingReadLimit.
    bool cut = false;
    // The status from close_listing, or -1 when the listing never opened.
    int status = -1;
};

// Opens command as a listing and reads at most max_lines lines, each cut to line_size - 1 chars as
// with fgets. It then drains the rest and closes. If the open fails, it returns the defaults.
ListingRead read_listing(const std::string& command, std::size_t line_size, std::size_t max_lines)
{
    ListingRead out;
    Listing listing;
    if (!open_listing(listing, command.c_str()))
        return out;
    std::vector<char> line(line_size);
    while (out.lines.size() < max_lines && read_listing_line(listing, line.data(), line.size()))
        out.lines.emplace_back(line.data());
    // The drain reads whatever the tool still writes, up to the limit, before the close waits on
    // the tool.
    out.drained_to_end = drain_listing(listing);
    out.cut = listing.cut;
    out.status = close_listing(listing);
    return out;
}

std::size_t total_size(const std::vector<std::string>& lines)
{
    std::size_t n = 0;
    for (const std::string& l : lines)
        n += l.size();
    return n;
}

TEST(ListingRead, LimitIsOneMebibyte)
{
    // 1 MiB, i.e. 1024 * 1024 bytes.
    EXPECT_EQ(kListingReadLimit, 1048576u);
}

TEST(ListingRead, LinesAsFgetsGivesThem)
{
    // With a 4-byte buffer each read holds at most 3 chars, so "abcdef\n" comes back as "abc",
    // "def" and "\n", and the final "last", which has no newline, as "las" and "t".
    const ListingRead r = read_listing("printf 'abcdef\\nxy\\n\\nlast'", 4, 100);
    EXPECT_EQ(r.lines, (std::vector<std::string>{"abc", "def", "\n", "xy\n", "\n", "las", "t"}));
    EXPECT_TRUE(r.drained_to_end);
    EXPECT_FALSE(r.cut);
    EXPECT_EQ(r.status, 0);
}

TEST(ListingRead, StatusOfAToolThatEndsByItself)
{
    // Only one line is read and the drain takes "more". The close returns the raw wait status, so
    // the exit code 3 is read through WIFEXITED and WEXITSTATUS.
    const ListingRead r = read_listing("echo found; echo more; exit 3", 64, 1);
    EXPECT_EQ(r.lines, std::vector<std::string>{"found\n"});
    EXPECT_FALSE(r.cut);
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 3);
}

struct EndlessCase {
    const char* name;
    std::string command;
    std::size_t max_lines;       // lines read before the drain
    std::size_t bytes;           // output size, 0: never ends
    bool ignore_sigpipe;         // as systemd starts a service
};

class EndlessListing : public ::testing::TestWithParam<EndlessCase> {};

TEST_P(EndlessListing, ReadsAtMostTheLimitAndTheToolEnds)
{
    const EndlessCase& c = GetParam();
    // Sets SIGPIPE to ignored or default for the read and saves the previous disposition in
    // before, so each case tests how the tool ends under that disposition.
    struct sigaction ignore {}, before {};
    ignore.sa_handler = c.ignore_sigpipe ? SIG_IGN : SIG_DFL;
    sigaction(SIGPIPE, &ignore, &before);
    const ListingRead r = read_listing(c.command, 1024, c.max_lines);
    // Restoring writes the disposition still in force into after, which shows whether read_listing
    // left it changed.
    struct sigaction after {};
    sigaction(SIGPIPE, &before, &after);
    // The launcher's own disposition is as it was.
    EXPECT_EQ(after.sa_handler, ignore.sa_handler);

    // A tool that never ends, or that writes more than the limit, must be cut: 1048577 bytes is
    // one over the limit and is cut, while 1048576 bytes is drained to its end.
    const bool endless = c.bytes == 0 || c.bytes > kListingReadLimit;
    EXPECT_EQ(r.cut, endless);
    EXPECT_EQ(r.drained_to_end, !endless);
    // A cut listing closes as success: the tool ended by the closed pipe.
    EXPECT_EQ(r.status, 0);
    // SIZE_MAX reads line by line up to the limit, so the lines total exactly the limit when the
    // tool is cut, and all of its bytes otherwise. Any other max_lines reads exactly that many
    // lines before the drain.
    if (c.max_lines == SIZE_MAX) {
        EXPECT_EQ(total_size(r.lines), endless ? kListingReadLimit : c.bytes);
    } else {
        EXPECT_EQ(r.lines.size(), c.max_lines);
    }
}

// exec makes yes replace the shell, so the tool itself is the command's process. The head
// pipelines give output of an exact size that ends by itself.
INSTANTIATE_TEST_SUITE_P(
    Tools, EndlessListing,
    ::testing::Values(
        EndlessCase{"YesReadLineByLine", "exec yes", SIZE_MAX, 0, false},
        EndlessCase{"YesDrainedAfterTheFirstLine", "exec yes", 1, 0, false},
        EndlessCase{"YesWithSigpipeIgnored", "exec yes", 1, 0, true},
        // A shell loop that ignores its write errors ends only by SIGPIPE.
        EndlessCase{"LoopIgnoringWriteErrors", "while :; do echo y; done 2>/dev/null", 1, 0, true},
        EndlessCase{"ExactlyTheLimit", "head -c 1048576 /dev/zero | tr '\\0' x", SIZE_MAX, 1048576, false},
        EndlessCase{"OneByteOverTheLimit", "head -c 1048577 /dev/zero | tr '\\0' x", SIZE_MAX, 1048577,
                    false}),
    [](const ::testing::TestParamInfo<EndlessCase>& info) { return info.param.name; });

// ---------------------------------------------------------------- dispatch

using A = DispatchAction;

// Products that share one row of expected actions; cells is indexed by module code.
struct DispatchRow {
    std::vector<int> products;
    std::vector<A> cells;  // module codes 0..9
};

// Short names keep each table row on one line.
const A NE = A::NotEnabled;
const A NR = A::NotRequired;

const std::vector<DispatchRow>& dispatch_rows()
{
    // Products 19 and 20 give Em05 for every module, and the last row's products give NotRequired
    // for every module.
    static const std::vector<DispatchRow> rows = {
        {{8, 9, 15, 16}, {NE, NE, NE, NE, A::Zr740, A::Zt9, NE, NE, NE, NE}},
        {{19, 20}, std::vector<A>(10, A::Em05)},
        {{21, 22, 23, 24, 25, 26}, {NE, NE, NE, NE, NE, A::Zt9, NE, NE, NE, NE}},
        {{35}, {NE, NE, NE, NE, NE, NE, A::Mbim, A::Mbim, NE, A::Mbim}},
        {{36}, {NE, NE, NE, NE, NE, NE, NE, A::Mbim, NE, A::Mbim}},
        {{37, 38}, {NE, NE, NE, NE, NE, NE, NE, NE, A::Mbim, NE}},
        {{4, 5, 6, 7, 10, 11, 12, 13, 14, 17, 18}, std::vector<A>(10, NR)},
    };
    return rows;
}

// Checks each listed product against all 10 module codes, then checks that every family code
// appears in some row. The rows list 27 products, which gives 270 cells; together with every one
// of the 27 codes being listed, no product is repeated.
TEST(Dispatch, EveryCellOfTheTable)
{
    int cells = 0;
    for (const DispatchRow& row : dispatch_rows()) {
        ASSERT_EQ(row.cells.size(), 10u);
        for (int product : row.products) {
            for (int module = 0; module < 10; ++module) {
                EXPECT_EQ(dispatch_action(product, module), row.cells[module])
                    << "product " << product << " module " << module;
                ++cells;
            }
        }
    }
    // Every code of the product-family table has a row.
    EXPECT_EQ(cells, 27 * 10);
    for (const ProductFamilyRow& family : product_family_table) {
        bool listed = false;
        for (const DispatchRow& row : dispatch_rows())
            for (int product : row.products)
                listed = listed || product == family.code;
        EXPECT_TRUE(listed) << family.code;
    }
}

TEST(Dispatch, ControlNodeWaitOnlyForPciModules)
{
    // Modules 3, 6 and 8, which are the codes the USB line tests return, need no wait; every PCI
    // module code waits.
    const bool expected[10] = {true, true, true, false, true, true, false, true, false, true};
    for (int module = 0; module < 10; ++module)
        EXPECT_EQ(needs_control_node_wait(module), expected[module]) << module;
    EXPECT_EQ(kControlNodeRetries, 7);
    // Up to 7 retries, 10 seconds apart.
    EXPECT_EQ(kControlNodeRetrySleepSeconds, 10u);
}

// ---------------------------------------------------------------- plug-in loader

bool mapped(const std::string& path)
{
    // /proc/self/maps lists every file mapped into this process, so a line that contains the path
    // means the library is still mapped.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(path) != std::string::npos)
            return true;
    return false;
}

struct LoaderCase {
    const char* name;
    const char* library;
    const char* symbol;
    // The entry's own return value, or -1 when the file, the symbol or its address is missing.
    int result;
};

class Loader : public ::testing::TestWithParam<LoaderCase> {};

TEST_P(Loader, ReturnsEntryResultOrMinusOne)
{
    EXPECT_EQ(run_plugin(GetParam().library, GetParam().symbol), GetParam().result);
}

// One test library serves both entry symbols. A missing file, a missing symbol and an entry that
// resolves to null all give -1.
INSTANTIATE_TEST_SUITE_P(
    Plugins, Loader,
    ::testing::Values(LoaderCase{"Zt9ReturnsZero", TEST_PLUGIN_OK, "configservice_zt9", 0},
                      LoaderCase{"Zr740ReturnsZero", TEST_PLUGIN_OK, "configservice_zr740", 0},
                      LoaderCase{"ReturnsOne", TEST_PLUGIN_FAIL, "configservice_zt9", 1},
                      LoaderCase{"Zr740ReturnsOne", TEST_PLUGIN_FAIL, "configservice_zr740", 1},
                      LoaderCase{"MissingFile", TEST_PLUGIN_MISSING, "configservice_zt9", -1},
                      LoaderCase{"MissingSymbol", TEST_PLUGIN_NOENTRY, "configservice_zt9", -1},
                      LoaderCase{"EntryResolvesToNull", TEST_PLUGIN_NULLENTRY, "configservice_zt9",
                                 -1}),
    [](const ::testing::TestParamInfo<LoaderCase>& info) { return info.param.name; });

TEST(Loader, PluginStaysMappedAfterRelease)
{
    // A fresh copy of a library of its own: no earlier load in this process,
    // which keeps every such library mapped, has seen this file.
    test_support::TempDir dir("launcher-mapped");
    const std::string copy = dir / "libtest_plugin_mapped.so";
    test_support::write_file(copy, test_support::read_file(TEST_PLUGIN_MAPPED));
    ASSERT_FALSE(mapped(copy));
    EXPECT_EQ(run_plugin(copy.c_str(), "configservice_zt9"), 0);
    // The library is still listed after run_plugin has returned.
    EXPECT_TRUE(mapped(copy));
}

// Each test runs in its own process, so no other test's load of this library can make the
// precondition fail.
TEST(Loader, LibraryWithoutEntryIsReleased)
{
    // Built without -z nodelete, so the release unmaps it.
    ASSERT_FALSE(mapped(TEST_PLUGIN_NOENTRY));
    EXPECT_EQ(run_plugin(TEST_PLUGIN_NOENTRY, "configservice_zt9"), -1);
    // The release has unmapped the library once the entry was not found.
    EXPECT_FALSE(mapped(TEST_PLUGIN_NOENTRY));
}

}  // namespace

int main(int argc, char** argv)
{
    // Parses the gtest flags out of argv before the runner starts any test.
    testing::InitGoogleTest(&argc, argv);
    test_support::FreshProcessOptions options;
    options.deadline_seconds = kHangSeconds;
    // The process exits with the status that the runner returns.
    return test_support::run_each_test_in_own_process(options);
}
