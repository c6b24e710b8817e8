// DPR configuration of the EM05-G through the outside library
// "mbim2sar_em05.so", with the helpers shared with the SAR-file path.
#pragma once

#include "vendor_ops.h"

#include <cstddef>

// Handle of the loaded vendor library (either path), null when none.
extern void* vendor_lib_handle;
// The `sar_ops` table looked up by configure_em05_sar, null until then.
extern const sar_ops_t* em05_sar_ops;

constexpr std::size_t vendor_text_size = 10;

// Waits of the path: the cdc-wdm node probed every 2 s after the first probe,
// up to 30 times; module readiness asked again every 10 s, up to 10 times.
constexpr int kCdcNodeRetries = 30;
constexpr unsigned kCdcNodeSleepSeconds = 2;
constexpr int kReadyRetries = 10;
constexpr unsigned kReadySleepSeconds = 10;

// Project name handed to "mbim2sar_em05.so" for a product code, or null.
const char* em05_project_name(int product_code);

// Vendor named by one line of the processor listing: "Intel" (tested first),
// "AMD", or null.
const char* processor_vendor_in_line(const char* line);

// Fills `vendor_text` ("Intel", "AMD" or empty) from the processor listing;
// 0, or -1 when the listing command can't start or ends with a non-zero status.
int read_processor_vendor(char vendor_text[vendor_text_size]);

// Reboots the module through `ops` and watches cdc_node_path until the node
// disappears or is created anew. 0, or the failing operation's value.
int reboot_wwan_module(const sar_ops_t* ops);

// Switches runtime power control to "on" for the module's devices on the
// MHI PCI driver.
void force_mhi_power_on();

// True when the status "vendor" text of a PCI device names the module's
// maker (begins with "0x1eac", any letter case).
bool is_module_vendor_id(const char* vendor);

// True when the operation table exists and holds every entry the launcher calls.
bool sar_ops_usable(const sar_ops_t* ops);

// Probes for the cdc-wdm control node: one probe, then up to 30 more 2 s
// apart while none is found. The last probe's result (1: in cdc_node_path).
int wait_for_cdc_wdm_node();
