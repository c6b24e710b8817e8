// Modem link: AT port bring-up and close, the unsolicited-line handler that
// keeps the module's version texts and the SIM plug flag, the table-version
// and SIM queries, and two small helpers.
//
// Linkage: C (plain symbol names). Only what is marked SAR_EXPORT is exported
// from the plug-ins: the four globals and strStartsWith.
#pragma once

#include <atomic>
#include <stddef.h>

#include "sar_export.h"

// Path of the module's AT port.
#define SAR_AT_PORT_PATH "/dev/wwan0at0"

enum {
    SAR_VERSION_SLOTS = 6,
    SAR_VERSION_SLOT_SIZE = 128,  // at most 127 characters and the terminator
};

// Times the table-version query is sent at most.
constexpr int kGetOemVersionAttempts = 3;

extern "C" {

// AT port path; SAR_AT_PORT_PATH at load, NULL after the channel closed by itself.
SAR_EXPORT extern std::atomic<const char*> g_atport;
// 1 while the port is closed (at load, and after the channel closed by itself).
SAR_EXPORT extern std::atomic<int> s_closed;
// Six version slots of 128 bytes: DPR, TAS FCC, TAS CE, TAS ISED, ANT GPO, ANT MIPI.
// Written on the reader thread under a lock of their own: read them through
// copy_dpr_version (or use a getter's pointer only where no version line can arrive).
SAR_EXPORT extern char cur_sar_version[SAR_VERSION_SLOTS * SAR_VERSION_SLOT_SIZE];
// Set by a "+PBREADY" line.
SAR_EXPORT extern std::atomic<bool> sim_plug_flag;

SAR_EXPORT int strStartsWith(const char* line, const char* prefix);
int check_file_exist(const char* path);

// Opens the AT port and starts the channel, retrying every 2 s without limit; 1.
int port_open(void);
bool ATPortInit(void);
void ATPortClose(void);
void onUnsolicited(const char* line, const char* pdu);

bool get_sim_plug_state(void);
void clean_sim_plug_flag(void);

// Pointers to slots 0, 1, 2, 3 and 5.
char* get_dpr_version(void);
char* get_fcc_version(void);
char* get_ce_version(void);
char* get_ised_version(void);
char* get_mipi_version(void);
// Copies slot 0 (the module's DPR table version) into out under the slots'
// lock; out is always terminated when size > 0.
void copy_dpr_version(char* out, size_t size);

// "AT+GETOEMTABLEVER?", sent up to kGetOemVersionAttempts times until one
// is answered: true when the module answered with the prefixed line.
bool GetOEMVerdByAt(void);
// "AT+CIMI?": the IMSI without its last ten characters (at most 5), "SIM ERROR"
// after a "+CME ERROR:" final line, or NULL. Valid until the next call.
const char* GetMccMncIdByAt(void);

}  // extern "C"
