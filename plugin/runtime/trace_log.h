// Trace log ("log.log" while "LOG_ON" exists in the working directory) and
// console print (standard output, stamped with milliseconds since the first
// call). Both plug-ins carry this module, each with its own state.
//
// Linkage: C (plain symbol names); the two calls, check_log_file and
// debug_level are exported from the plug-ins.
#pragma once

#include <pthread.h>
#include <stdint.h>
#include <unistd.h>

#include "sar_export.h"

#ifdef __cplusplus
extern "C" {
#endif

// Level of a trace record or console line. Every call passes 0.
typedef enum F_DEBUG { F_DEBUG_0 = 0 } F_DEBUG;

// Highest level that is written; 0 and never changed.
SAR_EXPORT extern int debug_level;

// Appends one record to the trace file, when "LOG_ON" can be opened in the
// current working directory and level <= debug_level. Callers pass getpid(),
// the low 32 bits of pthread_self(), __LINE__, __FILE__ and __func__.
SAR_EXPORT void TESSARO_LOGINFO(F_DEBUG level, int pid, int tid, int line, const char* file,
                                const char* function, const char* format, ...)
    __attribute__((format(printf, 7, 8)));

// Tests for "LOG_ON" in the current working directory (sets the switch).
SAR_EXPORT void check_log_file(void);

// Writes "TESSARO <ms>ms: " + message + "\n" to standard output and flushes.
SAR_EXPORT void debug_print(F_DEBUG level, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

#ifdef __cplusplus
}
#endif

// Trace record from the calling function at level 0.
#define SAR_TRACE(...)                                                                  \
    TESSARO_LOGINFO(F_DEBUG_0, (int)getpid(), (int)(uint32_t)pthread_self(), __LINE__, \
                    __FILE__, __func__, __VA_ARGS__)

// Console line at level 0.
#define SAR_PRINT(...) debug_print(F_DEBUG_0, __VA_ARGS__)
