// Serial set-up of the AT port (115200 bit/s, 8N1, non-canonical, no echo).
// Also brings in the port bring-up and modem queries of misc.h.
//
// Linkage: C (plain symbol names).
#pragma once

#include <termios.h>

#include "misc.h"
#include "sar_export.h"

extern "C" {

// Opens path (read/write, no controlling terminal, close-on-exec) and sets
// it up; the blocking descriptor, or -1.
SAR_EXPORT int port_init(const char* path);

#if !defined(SAR_EDITION_ZR740) || !SAR_EDITION_ZR740
// Setting tables used by port_init (not in the ZR740 edition).
bool baud_code_for(unsigned int bits_per_second, speed_t* code);
int data_bits_flag(unsigned int bits);
int parity_flag(char parity);
int stop_bits_flag(unsigned int bits);
#endif

}  // extern "C"
