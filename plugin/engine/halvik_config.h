// ZT9+ configuration run: platform configuration identifier from SMBIOS
// type 133, the supported-identifier gate with its service table, the run
// itself and the module reset request.
//
// `split`, `command_sys` and `get_wwan_config_id` are shared with the ZR740
// flow, which is built with this source as well. What is marked SAR_EXPORT is
// exported from both plug-ins under its C++ name; the rest stays inside.
#ifndef WWANSAR_ENGINE_HALVIK_CONFIG_H
#define WWANSAR_ENGINE_HALVIK_CONFIG_H

#include <string>
#include <vector>

#include "sar_export.h"

// The standard output of a shell command (popen "r"), or the empty text when
// the command cannot be started. At most kListingReadLimit bytes are read: a
// command that writes on is cut there and ends by the closed pipe. The exit
// status is not looked at.
SAR_EXPORT std::string command_sys(const char* cmd);

// Pieces of `text` between the non-overlapping occurrences of `delim`, left to
// right. An empty text gives no piece; a delimiter at the very end gives no
// empty last piece. An empty delimiter gives the whole text as one piece (an
// empty text still none).
SAR_EXPORT std::vector<std::string> split(const std::string& text, const std::string& delim);

// Builds the platform configuration identifier from what "dmidecode -t 133"
// printed: the fourth ":"-piece cut at " " into tokens; tokens 21 20, then 22
// to 25 as decimal numbers, then 27 26, then 28 29, groups joined by ".".
// Returns the empty text when the output has no fourth piece, the piece has
// fewer than 30 tokens, or a converted token does not begin with a decimal
// number that fits a 32-bit int. Never throws.
std::string wwan_config_id_from_dmidecode(const std::string& output);

// Runs "dmidecode -t 133" and builds the identifier from what command_sys
// read of its output.
SAR_EXPORT std::string get_wwan_config_id();

// Service table: eight arrays of 64 text pointers; only `net_cfg_ids` and
// `net_cfg_mcc_ids` are read. Holds pointers only; clearing releases nothing.
struct srv_cfg_file {
    char* srv_cfg_slot0[64];
    char* srv_cfg_slot1[64];
    char* net_cfg_ids[64];
    char* srv_cfg_slot3[64];
    char* net_cfg_mcc_ids[64];
    char* srv_cfg_slot5[64];
    char* srv_cfg_slot6[64];
    char* srv_cfg_slot7[64];
};

SAR_EXPORT extern srv_cfg_file srv_cfg_table;

// Sets all 512 pointers of `table` to null.
SAR_EXPORT void init_srv_cfg_table(srv_cfg_file* table);
// Reader of the service configuration file; reads nothing in this system.
SAR_EXPORT void read_srv_cfg_xml(char* path, srv_cfg_file* table);

// The service-table part of the gate: -1 when `id` is not in `net_cfg_ids`;
// else 0 without an MCC/MNC text, or 1, emptying `mccmnc` unless the key
// "<id>_<first three characters>" is in `net_cfg_mcc_ids`.
int service_table_gate(const srv_cfg_file& table, char* mccmnc, const char* id);

// The gate: 1 when the run goes on to the table upload, else 0. Empties
// `mccmnc` (first byte NUL) for every identifier of the supported list.
SAR_EXPORT int cfg_enable_halvik(char* mccmnc, const char* wwan_config_id);

// True when an identifier was read from the "dmidecode -t 133" output. The
// empty text means that the tool could not run or printed no identifier, so
// the platform is not known: no table set can be chosen, and the run is a
// failure (an identifier that was read but is not supported is none).
bool wwan_config_id_read(const std::string& wwan_config_id);

// Result of one configuration run.
enum {
    CFG_RUN_DONE = 0,           // nothing to upload, or the upload completed
    CFG_RUN_UPLOAD_FAILED = 1,  // an upload was attempted and failed
    CFG_RUN_NO_CONFIG_ID = 2,   // no identifier could be read: the platform is unknown
};

// The result of a run that computed `wwan_config_id` and whose upload, if one
// was made, failed when `upload_failed`.
int cfg_run_result(const std::string& wwan_config_id, bool upload_failed);

// One configuration of the ZT9+ module over the open AT port.
SAR_EXPORT int execute_cfg_info_halvik();

// Asks the platform service to reset the module after a completed upload.
SAR_EXPORT void reset_modem();

#endif  // WWANSAR_ENGINE_HALVIK_CONFIG_H
