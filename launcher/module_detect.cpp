/*
 * Finds which modem module is fitted and where its control node is, by running listing commands
 * through the listing reader and matching their lines against constant tables. The PCI and USB
 * scans map the first matching line to a module code. The two node probes copy the first accepted
 * /dev name into their global path buffer. A separate check reads the modem listing command for a
 * "no modem" line. The four finders each call run_module_scan or run_node_probe with one constant
 * descriptor, so a new module or node name is a new table row, not new code.
 */
#include "module_detect.h"

#include <cstdio>
#include <cstring>
#include <safe_str_lib.h>
#include <syslog.h>

int module_code = -1;
// Filled by run_node_probe through mbim_node_probe; 64 bytes hold the longest accepted name,
// "/dev/wwan0p2MBIM" (16 characters).
char wwan_node_path[64];
char cdc_node_path[64];

namespace {

const char* const kPciCommand = "$SNAP/usr/bin/lspci";
const char* const kUsbCommand = "$SNAP/usr/bin/lsusb";
const char* const kPciPipeMessage = "isWWANModuleInstalled(): Error opening pipe!";
const char* const kUsbPipeMessage = "Error opening pipe!";
const char* const kListingStatusMessage = "Command not found or exited with error status";

// For each line the rows are tried in order, so an earlier row wins when a line holds the texts of
// two rows. Row 1 also matches on "EM120R" alone. The bare four-character rows match anywhere in
// the line, including inside longer words.
const ModuleTest kPciTests[] = {
    {"Device 1eac:1002", nullptr, 0, nullptr},
    {"Device 1eac:1001", "EM120R", 1, nullptr},
    {"e0ab", nullptr, 2, nullptr},
    {"4d75", nullptr, 4, "WWAN device ZR740 found"},
    {"7560", nullptr, 5, "WWAN device Intel ZT9+ found"},
    {"1007", nullptr, 7, "WWAN device Quectel R520N-GL found"},
    {"100d", nullptr, 9, "WWAN device Quectel Em160R-GL found"},
};

// Rows 3 and 6 also match on their product text alone; the USB codes interleave with the PCI
// codes, so one module_code space covers both buses.
const ModuleTest kUsbTests[] = {
    {"2c7c:030a", "EM05-G", 3, "WWAN EM05 device found"},
    {"2c7c:0310", "EM05-CN", 6, "WWAN EM05-CN device found"},
    {"2c7c:6008", nullptr, 8, "WWAN device Quectel EM061K-GL found"},
};

const char* const kMbimNames[] = {"/dev/wwan0p2MBIM", "/dev/wwan0mbim0"};
// Names are matched as substrings, so a line holding /dev/cdc-wdm10 is accepted as /dev/cdc-wdm1.
const char* const kCdcNames[] = {"/dev/cdc-wdm0", "/dev/cdc-wdm1", "/dev/cdc-wdm2",
                                 "/dev/cdc-wdm3"};

const char* const kModemManagerCommand = "mmcli -m 0";
const char* const kNoModemText = "No modems were found";
const char* const kNoModemMessage = "Modem is not found";
const char* const kModemManagerPipeMessage = "Error opening pipe to check modem manager!";
const char* const kModemManagerStatusMessage =
    "Command not found or exited with error status while check modem manager!";

constexpr std::size_t kScanLineSize = 1024;
constexpr std::size_t kProbeLineSize = 256;


// Reads the listing until the first line that any test matches and returns that test's code. It
// returns -1 when no line matches or the listing can't be opened. A failing close turns even a
// found code into -1, so a module is reported only when the command also ended well.
int run_module_scan(const ModuleScan& scan)
{
    Listing listing;
    if (!open_listing(listing, scan.command)) {
        syslog(LOG_ERR, "%s", scan.pipe_message);
        return -1;
    }
    int result = -1;
    char line[kScanLineSize];
    while (read_listing_line(listing, line, sizeof line)) {
        const ModuleTest* test = match_module_line(scan, line);
        if (test != nullptr) {
            result = test->code;
            if (test->message != nullptr)
                syslog(LOG_INFO, "%s", test->message);
            break;
        }
    }
    if (close_listing(listing) != 0) {
        syslog(LOG_ERR, "%s", kListingStatusMessage);
        return -1;
    }
    return result;
}

// Feeds lines to node_probe_feed until one is accepted, then copies that name into the probe's
// buffer and logs it. Result: 1 on a match; 0 when lines were listed but none matched; -1 when the
// listing can't be opened or printed nothing. The close status is not checked, unlike
// run_module_scan.
int run_node_probe(const NodeProbe& probe)
{
    Listing listing;
    if (!open_listing(listing, probe.command)) {
        syslog(LOG_ERR, "%s", probe.pipe_message);
        return -1;
    }
    NodeProbeState state;
    char line[kProbeLineSize];
    while (read_listing_line(listing, line, sizeof line)) {
        if (node_probe_feed(probe, state, line)) {
            strcpy_s(probe.path_buffer, probe.path_buffer_size, state.accepted);
            syslog(LOG_INFO, probe.found_format, probe.path_buffer);
            break;
        }
    }
    close_listing(listing);
    // Only a 0 is logged as not found; an empty listing (-1) stays silent.
    if (state.result == 0)
        syslog(LOG_ERR, "%s", probe.not_found_message);
    return state.result;
}

}  // namespace

const ModuleScan pci_module_scan = {kPciCommand, kPciPipeMessage, kPciTests,
                                    sizeof kPciTests / sizeof kPciTests[0]};
const ModuleScan usb_module_scan = {kUsbCommand, kUsbPipeMessage, kUsbTests,
                                    sizeof kUsbTests / sizeof kUsbTests[0]};

// found_format is handed to syslog as the format string, with the path buffer as its one argument.
const NodeProbe mbim_node_probe = {
    "ls /dev/wwan*", kMbimNames, sizeof kMbimNames / sizeof kMbimNames[0],
    wwan_node_path, sizeof wwan_node_path,
    "Device \"%s\" exists\n", " Device does not exist\n", "Error opening pipe!\n"};
const NodeProbe cdc_node_probe = {
    "ls /dev/cdc*", kCdcNames, sizeof kCdcNames / sizeof kCdcNames[0],
    cdc_node_path, sizeof cdc_node_path,
    "Device \"%s\" is available", "WWAN device node is not available", " Error opening pipe!"};

// Tries every test on the one line in table order; text is always searched, alt_text only when it
// is non-null.
const ModuleTest* match_module_line(const ModuleScan& scan, const char* line)
{
    for (std::size_t i = 0; i < scan.count; ++i) {
        const ModuleTest& test = scan.tests[i];
        if (std::strstr(line, test.text) != nullptr ||
            (test.alt_text != nullptr && std::strstr(line, test.alt_text) != nullptr))
            return &test;
    }
    return nullptr;
}

const char* match_node_line(const NodeProbe& probe, const char* line)
{
    for (std::size_t i = 0; i < probe.count; ++i) {
        if (std::strstr(line, probe.names[i]) != nullptr)
            return probe.names[i];
    }
    return nullptr;
}

// Each unmatched line resets the result to 0, but run_node_probe stops at the first accepted line,
// so a 1 is never overwritten.
bool node_probe_feed(const NodeProbe& probe, NodeProbeState& state, const char* line)
{
    const char* name = match_node_line(probe, line);
    if (name == nullptr) {
        state.result = 0;
        return false;
    }
    state.result = 1;
    state.accepted = name;
    return true;
}

bool modem_manager_line_reports_none(const char* line)
{
    return std::strstr(line, kNoModemText) != nullptr;
}

int isWWANModuleInstalled()
{
    return run_module_scan(pci_module_scan);
}

int find_usb_wwan_module()
{
    return run_module_scan(usb_module_scan);
}

int find_wwan_mbim_node()
{
    return run_node_probe(mbim_node_probe);
}

int find_cdc_wdm_node()
{
    return run_node_probe(cdc_node_probe);
}

// Reads the whole output without stopping, so a "No modems were found" on any line gives -1,
// logged once per such line. pclose returning -1 also gives -1. Any other close status, a nonzero
// exit included, leaves 0.
int check_modem_manager()
{
    FILE* pipe = popen(kModemManagerCommand, "r");
    if (pipe == nullptr) {
        syslog(LOG_ERR, "%s", kModemManagerPipeMessage);
        return -1;
    }
    int result = 0;
    char line[kProbeLineSize];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        if (modem_manager_line_reports_none(line)) {
            syslog(LOG_INFO, "%s", kNoModemMessage);
            result = -1;
        }
    }
    if (pclose(pipe) == -1) {
        syslog(LOG_ERR, "%s", kModemManagerStatusMessage);
        result = -1;
    }
    return result;
}
