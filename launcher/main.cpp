// wwansar-setup: one run identifies the laptop model and the WWAN module,
// waits for the module's control node, runs the configuration path that the
// pair selects, logs the outcome and exits 0 or 1.
#include <syslog.h>
#include <unistd.h>

#include "dispatch.h"
#include "module_detect.h"
#include "plugin_loader.h"
#include "product_detect.h"
#include "vendor_paths.h"

namespace {

const char* const kNotSupported = "WWAN is not supported in this machine";
const char* const kNoModule = "WWAN DPR supported modem is not found";
const char* const kCheckingForDevice = "main(): Checking for device";
const char* const kNodeMissing = "Device is not available, Please check driver";
const char* const kNotEnabled = "WWAN SAR Configuration is not enabled for this product";
const char* const kNotRequired = "WWAN SAR Configuration is not required for this product";
const char* const kConfigSuccess = "SAR Config setting is success";
const char* const kConfigFailed = "SAR Config is failed";
const char* const kEm05ConfigFailed = "Set SAR Config failed";

// Probes for the MBIM control node: once, then up to seven retries, each
// followed by a sleep. True when the last probe found the node.
bool wait_for_control_node()
{
    int found = find_wwan_mbim_node();
    for (int retries = 0; found <= 0 && retries < kControlNodeRetries; ++retries) {
        syslog(LOG_INFO, "%s", kCheckingForDevice);
        found = find_wwan_mbim_node();
        sleep(kControlNodeRetrySleepSeconds);
    }
    return found > 0;
}

void log_outcome(int result, const char* failure_message)
{
    if (result == 0)
        syslog(LOG_INFO, "%s", kConfigSuccess);
    else
        syslog(LOG_ERR, "%s", failure_message);
}

}  // namespace

int main(int, char**)
{
    if (get_product_code() < 0) {
        syslog(LOG_ERR, "%s", kNotSupported);
        return 0;
    }

    module_code = isWWANModuleInstalled();
    if (module_code < 0)
        module_code = find_usb_wwan_module();
    if (module_code < 0) {
        syslog(LOG_ERR, "%s", kNoModule);
        return 1;
    }

    if (needs_control_node_wait(module_code) && !wait_for_control_node()) {
        syslog(LOG_ERR, "%s", kNodeMissing);
        return 1;
    }

    switch (dispatch_action(product_code, module_code)) {
    case DispatchAction::Zt9:
        log_outcome(run_zt9_plugin(), kConfigFailed);
        break;
    case DispatchAction::Zr740:
        log_outcome(run_zr740_plugin(), kConfigFailed);
        break;
    case DispatchAction::Mbim:
        log_outcome(configure_mbim_sar(module_code, product_code), kConfigFailed);
        break;
    case DispatchAction::Em05:
        module_code = find_usb_wwan_module();
        if (module_code != kModuleEm05G) {
            syslog(LOG_ERR, "%s", kNoModule);
            return 0;
        }
        log_outcome(configure_em05_sar(product_code), kEm05ConfigFailed);
        break;
    case DispatchAction::NotEnabled:
        syslog(LOG_ERR, "%s", kNotEnabled);
        break;
    case DispatchAction::NotRequired:
        syslog(LOG_ERR, "%s", kNotRequired);
        break;
    }
    return 0;
}
