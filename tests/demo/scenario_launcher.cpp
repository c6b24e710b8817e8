// Launcher scenarios: detection, the control-node wait and dispatch, without
// a working plug-in.
#include "demo_scenario.h"

namespace {

// Besides the host bridge, this holds the Intel 7560 wireless-controller line that the launcher's
// detection sees as a ZT9+ module.
const char* const kZt9Pci =
    "00:00.0 Host bridge: Intel Corporation Device a706\n"
    "08:00.0 Wireless controller [0d40]: Intel Corporation Device 7560 (rev 01)\n";
// This is the same host bridge without the wireless line, used where no known module must be
// found.
const char* const kOtherPci = "00:00.0 Host bridge: Intel Corporation Device a706\n";
// Only the root hub is listed, so USB gives no module.
const char* const kHubUsb = "Bus 001 Device 001: ID 1d6b:0002 Linux Foundation 2.0 root hub\n";

}  // namespace

// Its name equals kDefaultScenario, but it is the default only while no scenario claims a priority
// above 0; zt9-upload claims 10.
DEMO_SCENARIO(zt9_missing_plugin, "zt9-missing-plugin",
              "ZT9+ laptop (Veltrano P9 Gen 2) dispatched to a plug-in that is not installed", 0)
{
    // None of these bodies call run.execute(), so the program runs after the body returns, with
    // only this laptop layout.
    run.laptop.product_family("Veltrano P9 Gen 2\n")
        .lspci(kZt9Pci)
        .lsusb(kHubUsb)
        .dev_node("/dev/wwan0at0")
        .dev_node("/dev/wwan0mbim0");
}

DEMO_SCENARIO(unrecognised_model, "unrecognised-model",
              "a laptop whose product family is in no row of the table", 0)
{
    run.laptop.product_family("Veltrano X1 Gen 9\n").lspci(kZt9Pci).lsusb(kHubUsb);
}

DEMO_SCENARIO(not_required, "not-required",
              "Ridgecast G2 with a ZT9+ module: no configuration required", 0)
{
    run.laptop.product_family("Ridgecast G2\n")
        .lspci(kZt9Pci)
        .lsusb(kHubUsb)
        .dev_node("/dev/wwan0mbim0");
}

DEMO_SCENARIO(node_late, "node-late",
              "ZT9+ laptop whose MBIM control node appears only for the eighth probe", 0)
{
    // No dev_node is set here; the MBIM node is created only by the after_sleep hook, counted 6.
    run.laptop.product_family("Veltrano Q9 Fold Gen 8\n")
        .lspci(kZt9Pci)
        .lsusb(kHubUsb)
        .after_sleep(6, "create /dev/wwan0mbim0");
}

DEMO_SCENARIO(no_module, "no-module", "Veltrano P9 Gen 2 without any known WWAN module", 0)
{
    run.laptop.product_family("Veltrano P9 Gen 2\n").lspci(kOtherPci).lsusb(kHubUsb);
}
