/*
 * Sets the SAR configuration of the USB module through the `sar_ops` table of a vendor library
 * that is loaded at run time. configure_em05_sar first picks a project name for the product and
 * waits for the cdc-wdm node. It then reads the processor vendor, loads and checks the table,
 * writes the built-in DPR document to disk and verifies its signature. After that it initialises
 * the library on cdc_node_path, waits for readiness and applies the document. When the library
 * reports a change, it reboots the module and watches the node. The globals vendor_lib_handle and
 * em05_sar_ops carry the loaded library to the clean-up step and are shared with the MBIM path.
 */
#include "em05_sar.h"

#include "dpr_config.h"
#include "dpr_signature.h"
#include "module_detect.h"
#include "vendor_paths.h"

#include <safe_str_lib.h>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

// configure_mbim_sar also sets this handle. Each place that closes the library clears it, so the
// clean-up step knows whether a dlclose is still due.
void* vendor_lib_handle = nullptr;
// This is published only after sar_ops_usable accepts the table, so clean-up calls sar_deinit only
// on a table whose entries were all present.
const sar_ops_t* em05_sar_ops = nullptr;

namespace {

constexpr const char kEm05Library[] = "/usr/lib/mbim2sar_em05.so";
constexpr const char kSarOpsSymbol[] = "sar_ops";
// The document is written here before the signature check and is handed to set_sar_config by path.
// The clean-up step and a failed set_sar_config remove it.
constexpr const char dpr_config_path[] = "/opt/fcc_halvik/.DPRConfig.xml";
// check_file_signature tests this signature against the bytes just written to dpr_config_path.
constexpr const char dpr_signature_path[] = "/opt/fcc_halvik/DPRConfig.xml.sig";

constexpr unsigned kRebootWatchSleepSeconds = 3;

constexpr const char kNotNeeded[] = "sar config not needed";
constexpr const char kLoadFailed[] = "Failed to load quectel library";
constexpr const char kNoStructures[] = "Could not load FCC and/or SAR structures";
constexpr const char kFopenError[] = "ERROR: fopen %s error: %s";
constexpr const char kFwriteError[] = "ERROR: fwrite error: %s\n";
constexpr const char kSignatureFails[] = "ERROR: RSA signature check fails: %d";
constexpr const char kInitFails[] = "ERROR: SAR init fails ";
constexpr const char kRetryReady[] = "Retrying to check, if MBIM device is ready or not ";
constexpr const char kNotReadyExit[] = "MBIM device is not ready , Exiting Application!";
constexpr const char kSetFailed[] = "Set SAR config is failed";
constexpr const char kSetZero[] = "Error while setting SAR configuration";
constexpr const char kRebootError[] = "Reboot module returned an error ";
constexpr const char kNotReadyReboot[] = "MBIM device is not ready , Rebooting wwan module is failed";
constexpr const char kSetSarEnableFailed[] = "SetSarEnable is failed ";
constexpr const char kRebootFailed[] = "Failed during device reboot";
constexpr const char kRebootInProgress[] = "Rebooting wwan module in progress";

constexpr const char kCpuVendorCommand[] = "cat /proc/cpuinfo | grep vendor_id";
constexpr const char kVendorPipeError[] = " Error opening pipe!";
constexpr const char kVendorLineUnknown[] = "processor information not found";
constexpr const char kVendorPipeClose[] = "Error closing pipe";
constexpr const char kIntel[] = "Intel";
constexpr const char kAmd[] = "AMD";

constexpr const char kMhiDriverDir[] = "/sys/bus/pci/drivers/mhi-pci-generic";
constexpr const char kMhiDirError[] = "Cannot open directory:%s/";
constexpr const char kVendorIs[] = "vendor is %s";
constexpr const char kModuleVendorId[] = "0x1eac";
// The comparison is by prefix, so a vendor text that goes on past these bytes, such as one with a
// trailing line feed, still matches.
constexpr std::size_t kModuleVendorIdLen = sizeof(kModuleVendorId) - 1;
constexpr const char kCdcWdmPrefix[] = "/dev/cdc-wdm";

// Readiness poll: check_device_ready with 0 and `flag` (set to 0 first), up
// to 10 retries 10 s apart. The last result (0: ready, flag filled).
int wait_device_ready(const sar_ops_t* ops, int* flag)
{
    *flag = 0;
    int r = ops->check_device_ready(0, flag);
    // There are at most 1 + kReadyRetries = 11 calls, with a 10 s sleep before each retry, so up
    // to 100 s of sleep before the last result is returned.
    for (int retries = 0; r != 0 && retries < kReadyRetries; ++retries) {
        syslog(LOG_ERR, "%s", kRetryReady);
        sleep(kReadySleepSeconds);
        r = ops->check_device_ready(0, flag);
    }
    return r;
}

// Writes the built-in document to dpr_config_path as a file of its own:
// whatever stands at the path (a file, a symbolic link, a hard link to
// another file, a FIFO) is removed first and a new regular file is created
// in its place, so nothing outside that path is ever written or truncated.
// 0, or 1 after its message.
int write_dpr_file()
{
    int fd = -1;
    // O_EXCL with O_NOFOLLOW makes open fail, rather than follow a link or reuse a file, if
    // something reappears at the path between the unlink and the open. ENOENT only means there was
    // nothing to remove.
    if (unlink(dpr_config_path) == 0 || errno == ENOENT)
        fd = open(dpr_config_path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!file) {
        // errno is saved before close can change it. If unlink failed with some error other than
        // ENOENT, it still holds that error here.
        const int err = errno;
        if (fd >= 0)
            close(fd);
        syslog(LOG_ERR, kFopenError, dpr_config_path, strerror(err));
        return 1;
    }
    // The document is written as one item of dpr_config_xml_len bytes, so a short write shows up
    // as a count other than 1.
    if (fwrite(dpr_config_xml, dpr_config_xml_len, 1, file) != 1) {
        syslog(LOG_ERR, kFwriteError, strerror(errno));
        fclose(file);
        return 1;
    }
    fclose(file);
    return 0;
}

const timespec kNoTime = {0, 0};

// Returns the status-change time from stat. When stat fails, *exists is false and the result is
// kNoTime.
timespec status_change_time(const char* path, bool* exists)
{
    struct stat st {};
    *exists = stat(path, &st) == 0;
    return *exists ? st.st_ctim : kNoTime;
}

}  // namespace

// Only product codes 19 and 20 have a name. For any other code, configure_em05_sar logs that no
// configuration is needed and returns 0.
const char* em05_project_name(int product_code)
{
    switch (product_code) {
    case 19:
        return "Veltrano R7 Gen 4";
    case 20:
        return "Veltrano R7 Fold Gen 4";
    default:
        return nullptr;
    }
}

// Each entry tested here is called by configure_em05_sar or reboot_wwan_module, so a library that
// lacks one is refused before any call into it.
bool sar_ops_usable(const sar_ops_t* ops)
{
    return ops && ops->sar_init && ops->sar_deinit && ops->check_device_ready &&
           ops->SetSarEnable && ops->reboot_module && ops->set_sar_config;
}

const char* processor_vendor_in_line(const char* line)
{
    if (strstr(line, kIntel))
        return kIntel;
    if (strstr(line, kAmd))
        return kAmd;
    return nullptr;
}

// Reads lines until one names a known vendor and stops there, logging each line that does not. A
// return of 0 with an empty vendor_text means no line matched, and both callers then end with -1.
int read_processor_vendor(char vendor_text[vendor_text_size])
{
    Listing listing;
    if (!open_listing(listing, kCpuVendorCommand)) {
        syslog(LOG_ERR, "%s", kVendorPipeError);
        return -1;
    }
    // The buffer is cleared before reading, so a listing with no matching line leaves it empty.
    vendor_text[0] = '\0';
    char line[256];
    while (read_listing_line(listing, line, sizeof line)) {
        const char* vendor = processor_vendor_in_line(line);
        if (vendor) {
            strcpy_s(vendor_text, vendor_text_size, vendor);
            break;
        }
        syslog(LOG_ERR, "%s", kVendorLineUnknown);
    }
    // A close that fails gives -1 even when a vendor was already copied, and the callers then
    // return -1.
    if (close_listing(listing) != 0) {
        syslog(LOG_ERR, "%s", kVendorPipeClose);
        return -1;
    }
    return 0;
}

int wait_for_cdc_wdm_node()
{
    int found = find_cdc_wdm_node();
    // At most 31 probes, with 2 s sleeps between them, so about 60 s. The loop stops at the first
    // probe that returns 1 or more.
    for (int retries = 0; found < 1 && retries < kCdcNodeRetries; ++retries) {
        sleep(kCdcNodeSleepSeconds);
        found = find_cdc_wdm_node();
    }
    return found;
}

bool is_module_vendor_id(const char* vendor)
{
    return strncasecmp(vendor, kModuleVendorId, kModuleVendorIdLen) == 0;
}

void force_mhi_power_on()
{
    DIR* dir = opendir(kMhiDriverDir);
    if (!dir) {
        syslog(LOG_ERR, kMhiDirError, kMhiDriverDir);
        return;
    }
    // Each entry is treated as a device directory, and an entry without an openable vendor file is
    // skipped.
    while (const dirent* entry = readdir(dir)) {
        char path[512];
        int n = snprintf(path, sizeof path, "%s/%s/vendor", kMhiDriverDir, entry->d_name);
        // A path that snprintf had to truncate is skipped rather than opened.
        if (n < 0 || static_cast<std::size_t>(n) >= sizeof path)
            continue;
        const int vendor_fd = open(path, O_RDONLY | O_CLOEXEC);
        if (vendor_fd < 0)
            continue;
        char vendor[13] = {};
        const ssize_t got = read(vendor_fd, vendor, sizeof vendor - 1);
        // At most 12 bytes are read. After a failed or empty read the index is 0, so vendor stays
        // empty and fails the prefix test.
        vendor[got > 0 ? got : 0] = '\0';
        close(vendor_fd);
        syslog(LOG_ERR, kVendorIs, vendor);
        if (!is_module_vendor_id(vendor))
            continue;
        n = snprintf(path, sizeof path, "%s/%s/power/control", kMhiDriverDir, entry->d_name);
        if (n < 0 || static_cast<std::size_t>(n) >= sizeof path)
            continue;
        const int control_fd = open(path, O_RDWR | O_CLOEXEC);
        if (control_fd < 0)
            continue;
        static const char kOn[] = "on";  // written with its terminating zero
        if (write(control_fd, kOn, sizeof kOn) < 0) {
            // The result is not looked at: the reboot goes on either way.
        }
        close(control_fd);
    }
    closedir(dir);
}

// A ready module whose flag is 0 needs no reboot, and the function returns 0. Every return,
// success or failure, calls sar_deinit first.
int reboot_wwan_module(const sar_ops_t* ops)
{
    int flag = 0;
    int r = wait_device_ready(ops, &flag);
    if (r != 0) {
        syslog(LOG_ERR, "%s", kNotReadyReboot);
        ops->sar_deinit();
        return r;
    }
    if (flag == 0) {
        ops->sar_deinit();
        return 0;
    }
    // SetSarEnable(0, 1) and the MHI power-on run only when cdc_node_path does not contain
    // "/dev/cdc-wdm". A failed SetSarEnable ends the run before the reboot.
    if (!strstr(cdc_node_path, kCdcWdmPrefix)) {
        r = ops->SetSarEnable(0, 1);
        if (r != 0) {
            syslog(LOG_ERR, "%s", kSetSarEnableFailed);
            ops->sar_deinit();
            return r;
        }
        force_mhi_power_on();
    }
    // A node that can't be examined now compares as a zero time.
    bool exists = false;
    const timespec before = status_change_time(cdc_node_path, &exists);
    r = ops->reboot_module(0);
    if (r != 0) {
        syslog(LOG_ERR, "%s", kRebootFailed);
        ops->sar_deinit();
        return r;
    }
    // The node is polled every 3 s with no retry limit. The loop ends once stat fails or the
    // status-change time differs from the one taken before the reboot, as it does for a node
    // created anew.
    for (;;) {
        const timespec now = status_change_time(cdc_node_path, &exists);
        if (!exists || now.tv_sec != before.tv_sec || now.tv_nsec != before.tv_nsec)
            break;
        syslog(LOG_ERR, "%s", kRebootInProgress);
        sleep(kRebootWatchSleepSeconds);
    }
    ops->sar_deinit();
    return 0;
}

int configure_em05_sar(int product_code)
{
    const char* project_name = em05_project_name(product_code);
    if (!project_name) {
        syslog(LOG_ERR, "%s", kNotNeeded);
        return 0;
    }

    int result = -1;
    char vendor_text[vendor_text_size] = {};
    const sar_ops_t* ops = nullptr;
    int flag = 0;

    // With no node after the wait, the run goes to clean-up with result still -1, before any
    // library is loaded.
    if (wait_for_cdc_wdm_node() < 1)
        goto clean_up;

    if (read_processor_vendor(vendor_text) == -1)
        return -1;
    if (vendor_text[0] == '\0')
        goto clean_up;

    vendor_lib_handle = dlopen(kEm05Library, RTLD_LAZY);
    if (!vendor_lib_handle) {
        syslog(LOG_ERR, "%s", kLoadFailed);
        return 1;
    }
    // RTLD_LAZY defers symbol binding, but the table itself is looked up here by name.
    ops = static_cast<const sar_ops_t*>(dlsym(vendor_lib_handle, kSarOpsSymbol));
    // A table without an entry that is called here counts as missing.
    if (!sar_ops_usable(ops)) {
        dlclose(vendor_lib_handle);
        vendor_lib_handle = nullptr;
        syslog(LOG_ERR, "%s", kNoStructures);
        return 1;
    }
    // The table is published only now, so clean-up never calls sar_deinit on a table that failed
    // the check.
    em05_sar_ops = ops;

    if (write_dpr_file() != 0)
        return 1;

    // The library later reads the same path, so the bytes it reads are the ones whose signature
    // was checked.
    result = check_file_signature(dpr_config_path, dpr_signature_path);
    if (result != 0) {
        syslog(LOG_ERR, kSignatureFails, result);
        return result;
    }

    // cdc_node_path was filled by the successful wait_for_cdc_wdm_node above.
    result = ops->sar_init(cdc_node_path);
    if (result != 0) {
        syslog(LOG_ERR, "%s", kInitFails);
        return result;
    }

    if (wait_device_ready(ops, &flag) != 0) {
        syslog(LOG_ERR, "%s", kNotReadyExit);
        return 1;
    }
    // A ready module that leaves the flag at 0 gets no configuration, and the run counts as a
    // success (0) after clean-up.
    if (flag == 0) {
        result = 0;
        goto clean_up;
    }

    // A negative value removes the document and returns 1. Zero is logged as an error, but the run
    // still returns 0 through clean-up. A positive value leads to the reboot, and the reboot's
    // result becomes the return value.
    result = ops->set_sar_config(0, dpr_config_path, project_name, vendor_text);
    if (result < 0) {
        syslog(LOG_ERR, "%s", kSetFailed);
        unlink(dpr_config_path);
        return 1;
    }
    if (result == 0) {
        syslog(LOG_ERR, "%s", kSetZero);
    } else {
        result = reboot_wwan_module(ops);
        if (result != 0)
            syslog(LOG_ERR, "%s", kRebootError);
    }

// Removes the document, calls sar_deinit when a table was published, then unloads the library and
// clears both globals.
clean_up:
    unlink(dpr_config_path);
    if (em05_sar_ops)
        em05_sar_ops->sar_deinit();
    if (vendor_lib_handle) {
        dlclose(vendor_lib_handle);
        vendor_lib_handle = nullptr;
        em05_sar_ops = nullptr;
    }
    return result;
}
