/*
 * Maps a product code and a module code to the configuration path that main runs, and says which
 * modules skip the control-node wait. Product codes outside the cases get NotRequired. A listed
 * product paired with a module it has no path for gets NotEnabled.
 */
#include "dispatch.h"

DispatchAction dispatch_action(int product_code, int module_code)
{
    switch (product_code) {
    // The module is tested against kModuleZr740 first. For example, product 15 with kModuleZt9
    // gives Zt9, and with any other module it gives NotEnabled.
    case 8: case 9: case 15: case 16:
        if (module_code == kModuleZr740)
            return DispatchAction::Zr740;
        if (module_code == kModuleZt9)
            return DispatchAction::Zt9;
        return DispatchAction::NotEnabled;
    case 19: case 20:
        // The module code is not looked at here, because main scans USB again and demands
        // kModuleEm05G before taking this path.
        return DispatchAction::Em05;
    case 21: case 22: case 23: case 24: case 25: case 26:
        return module_code == kModuleZt9 ? DispatchAction::Zt9 : DispatchAction::NotEnabled;
    case 35:
        if (module_code == kModuleEm05Cn || module_code == kModuleRm520 ||
            module_code == kModuleEm160)
            return DispatchAction::Mbim;
        return DispatchAction::NotEnabled;
    case 36:
        if (module_code == kModuleRm520 || module_code == kModuleEm160)
            return DispatchAction::Mbim;
        return DispatchAction::NotEnabled;
    case 37: case 38:
        return module_code == kModuleEm061 ? DispatchAction::Mbim : DispatchAction::NotEnabled;
    default:
        return DispatchAction::NotRequired;
    }
}

bool needs_control_node_wait(int module_code)
{
    return module_code != kModuleEm05G && module_code != kModuleEm05Cn &&
           module_code != kModuleEm061;
}
