// The launcher's dispatch: which configuration path a (product code, module
// code) pair takes, and whether a module needs the control-node wait.
#pragma once

// Module codes that the dispatch and the run itself single out.
constexpr int kModuleEm05G = 3;
constexpr int kModuleZr740 = 4;
constexpr int kModuleZt9 = 5;
constexpr int kModuleEm05Cn = 6;
constexpr int kModuleRm520 = 7;
constexpr int kModuleEm061 = 8;
constexpr int kModuleEm160 = 9;

enum class DispatchAction {
    NotRequired,  // the product needs no SAR configuration
    NotEnabled,   // the product has no configuration for this module
    Zt9,          // run_zt9_plugin
    Zr740,        // run_zr740_plugin
    Mbim,         // configure_mbim_sar(module_code, product_code)
    Em05,         // fresh USB scan, then configure_em05_sar(product_code)
};

DispatchAction dispatch_action(int product_code, int module_code);

// False for the USB modules, which have no MBIM control node to wait for.
bool needs_control_node_wait(int module_code);

// Probes of the control-node wait: one probe, then at most this many retries.
constexpr int kControlNodeRetries = 7;
constexpr unsigned kControlNodeRetrySleepSeconds = 10;
