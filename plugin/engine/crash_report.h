// Crash report of both plug-ins: a process-wide SIGSEGV action that prints
// "Error: signal <n>:" and up to ten frames to standard error and ends the
// process with exit status 1.
#ifndef WWANSAR_ENGINE_CRASH_REPORT_H
#define WWANSAR_ENGINE_CRASH_REPORT_H

#include <csignal>

#include "sar_export.h"

// The SA_SIGINFO handler; does not return.
SAR_EXPORT void DebugBacktrace(int sig, siginfo_t* info, void* context);

// Installs DebugBacktrace for SIGSEGV (SA_SIGINFO alone, empty mask). Calls
// backtrace once beforehand, so that the handler never has to load the
// unwinder library itself. The result of the installation is ignored.
void install_debug_backtrace();

// Writes the service banner line that both plug-in entries start with and
// flushes standard output, so the line survives a crash report.
void print_service_banner();

#endif  // WWANSAR_ENGINE_CRASH_REPORT_H
