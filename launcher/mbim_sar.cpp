/*
 * Sets SAR over MBIM through the `mbim_sar_ops` table of a library loaded at run time, for module
 * and product pairs that have an entry in the SAR file table. The entry chooses the control node,
 * either the fixed PCI node or the probed cdc-wdm node, as well as the file slots, the selector
 * and the project name. The steps run in order: load and check the table, pick the node, init with
 * retries, load the files, read the processor vendor and apply the values. The library handle is
 * kept in the shared vendor_lib_handle.
 */
#include "mbim_sar.h"

#include "em05_sar.h"
#include "module_detect.h"
#include "sar_file_table.h"
#include "vendor_paths.h"

#include <dlfcn.h>
#include <syslog.h>
#include <unistd.h>

namespace {

constexpr const char kMbimLibrary[] = "/usr/lib/libmbimtools.so";
constexpr const char kMbimOpsSymbol[] = "mbim_sar_ops";
constexpr const char kPciControlNode[] = "/dev/wwan0mbim0";

// sar_init is called up to 11 times with 3 s between calls, so there is about 30 s of sleep before
// the init failure is reported.
constexpr int kInitRetries = 10;
constexpr unsigned kInitSleepSeconds = 3;

constexpr const char kOpenFailed[] = "Open libmbim2sar.so failed! error:%s\n";
constexpr const char kNoOps[] = "Get mbim_sar_ops failed!\n";
constexpr const char kStepFailed[] = "%s err=%d\n";
constexpr const char kInitStep[] = "init";
constexpr const char kFinalOutput[] = "Set SAR value final output is [%d]\n";

// Clears the shared handle so that the final check and the EM05 clean-up see no loaded library.
void unload_vendor_library()
{
    dlclose(vendor_lib_handle);
    vendor_lib_handle = nullptr;
}

}  // namespace

bool mbim_sar_ops_usable(const mbim_sar_ops_t* ops)
{
    return ops && ops->sar_init && ops->sar_deinit && ops->set_sar_value && ops->load_sar_files;
}

int configure_mbim_sar(int module_code, int product_code)
{
    // Only the listed pairs have SAR files; the dispatch passes no other.
    const sar_file_combination* combination = find_sar_file_combination(module_code, product_code);
    if (!combination)
        return -1;

    // RTLD_NOW resolves all of the library's symbols at load, so an unresolved one makes dlopen
    // fail here, with dlerror's text in the log.
    vendor_lib_handle = dlopen(kMbimLibrary, RTLD_NOW);
    if (!vendor_lib_handle) {
        const char* error = dlerror();
        syslog(LOG_ERR, kOpenFailed, error ? error : "");
        return -1;
    }
    const auto* ops = static_cast<const mbim_sar_ops_t*>(dlsym(vendor_lib_handle, kMbimOpsSymbol));
    // A table without an entry that is called here counts as missing.
    if (!mbim_sar_ops_usable(ops)) {
        syslog(LOG_ERR, "%s", kNoOps);
        unload_vendor_library();
        return -1;
    }

    const char* node = kPciControlNode;
    if (combination->node == sar_node_kind::cdc_wdm) {
        if (wait_for_cdc_wdm_node() < 1) {
            unload_vendor_library();
            return -1;
        }
        node = cdc_node_path;
    }

    int result = ops->sar_init(node);
    for (int retries = 0; result != 0 && retries < kInitRetries; ++retries) {
        sleep(kInitSleepSeconds);
        result = ops->sar_init(node);
    }
    if (result != 0) {
        syslog(LOG_ERR, kStepFailed, kInitStep, result);
        unload_vendor_library();
        return result;
    }

    // The combination's first slot and count select the files to load. A null result ends the run
    // with -1 after sar_deinit.
    void* files = ops->load_sar_files(sar_file_first_slot(*combination),
                                      sar_file_count(*combination), 1, combination->selector);
    if (!files) {
        result = -1;
    } else {
        char vendor_text[vendor_text_size] = {};
        if (read_processor_vendor(vendor_text) == -1)
            return -1;
        if (vendor_text[0] == '\0') {
            result = -1;
        } else {
            // set_sar_value's own value is returned as the result, and main treats only 0 as
            // success.
            result = ops->set_sar_value(files, 1, combination->project_name, vendor_text, 0);
            syslog(LOG_INFO, kFinalOutput, result);
        }
    }

    // sar_deinit runs after a load failure, after an unmatched vendor and after the set step
    // alike, before the library is unloaded.
    ops->sar_deinit();
    if (vendor_lib_handle)
        unload_vendor_library();
    return result;
}
