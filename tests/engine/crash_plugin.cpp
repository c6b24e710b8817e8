// A stand-in ZT9+ plug-in whose entry installs the real crash report and then
// faults, for the launcher-level crash test.
#include <cstdint>

#include "crash_report.h"

extern "C" int configservice_zt9() {
    install_debug_backtrace();
    volatile std::uintptr_t address = 16;  // unmapped page
    *reinterpret_cast<volatile int*>(address) = 1;
    return 0;
}
