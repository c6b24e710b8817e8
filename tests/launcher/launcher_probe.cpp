// Test driver run in the simulated laptop: calls the one launcher operation
// named by LAUNCHER_PROBE_CALL and prints its result and the node paths.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "module_detect.h"
#include "plugin_loader.h"
#include "product_detect.h"

int main()
{
    const char* call = std::getenv("LAUNCHER_PROBE_CALL");
    if (call == nullptr)
        return 2;
    struct Op {
        const char* name;
        int (*fn)();
    };
    const Op ops[] = {
        {"get_product_code", get_product_code},
        {"isWWANModuleInstalled", isWWANModuleInstalled},
        {"find_usb_wwan_module", find_usb_wwan_module},
        {"find_wwan_mbim_node", find_wwan_mbim_node},
        {"find_cdc_wdm_node", find_cdc_wdm_node},
        {"check_modem_manager", check_modem_manager},
        {"run_zt9_plugin", run_zt9_plugin},
        {"run_zr740_plugin", run_zr740_plugin},
    };
    for (const Op& op : ops) {
        if (std::strcmp(op.name, call) == 0) {
            const int result = op.fn();
            std::printf("result=%d\nwwan_node_path=%s\ncdc_node_path=%s\n", result, wwan_node_path,
                        cdc_node_path);
            return 0;
        }
    }
    return 2;
}
