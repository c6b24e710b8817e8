// Modem module detection from the PCI and USB listings, and the probes for
// the module's control nodes under /dev.
#pragma once

#include <cstddef>

#include "listing_reader.h"

// Module code of the fitted module; -1 until detection sets it.
extern int module_code;

// Name of the MBIM control node accepted last.
extern char wwan_node_path[64];
// Name of the cdc-wdm node accepted last.
extern char cdc_node_path[64];

// One test of a module scan: the line holds `text` or `alt_text` (may be null).
struct ModuleTest {
    const char* text;
    const char* alt_text;
    int code;
    const char* message;  // LOG_INFO message on a match, or null
};

struct ModuleScan {
    const char* command;
    const char* pipe_message;
    const ModuleTest* tests;
    std::size_t count;
};

struct NodeProbe {
    const char* command;
    const char* const* names;  // accepted names, in test order
    std::size_t count;
    char* path_buffer;
    std::size_t path_buffer_size;
    const char* found_format;   // LOG_INFO, with the path buffer as argument
    const char* not_found_message;
    const char* pipe_message;
};

extern const ModuleScan pci_module_scan;
extern const ModuleScan usb_module_scan;
extern const NodeProbe mbim_node_probe;
extern const NodeProbe cdc_node_probe;

// First test of `scan` whose text occurs in `line`, or null.
const ModuleTest* match_module_line(const ModuleScan& scan, const char* line);

// First accepted name of `probe` that occurs in `line`, or null.
const char* match_node_line(const NodeProbe& probe, const char* line);

// Result of a node probe over the lines read so far.
struct NodeProbeState {
    int result = -1;              // -1 nothing listed, 0 none accepted, 1 found
    const char* accepted = nullptr;
};
// Feeds one listed line; returns true once a name was accepted (the search ends).
bool node_probe_feed(const NodeProbe& probe, NodeProbeState& state, const char* line);

// True when a line of "mmcli -m 0" says that no modem was found.
bool modem_manager_line_reports_none(const char* line);

// Module code from the PCI listing (0, 1, 2, 4, 5, 7, 9) or -1.
int isWWANModuleInstalled();
// Module code from the USB listing (3, 6, 8) or -1.
int find_usb_wwan_module();
// 1 found (name in wwan_node_path), 0 listed but none accepted, -1 nothing listed.
int find_wwan_mbim_node();
// 1 found (name in cdc_node_path), 0 listed but none accepted, -1 nothing listed.
int find_cdc_wdm_node();
// -1 when ModemManager lists no modem or can't be asked, else 0.
int check_modem_manager();
