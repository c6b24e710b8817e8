// SIGSEGV crash report shared by both plug-ins.
#include "crash_report.h"

#include <cstdio>
#include <cstring>
#include <execinfo.h>
#include <unistd.h>

namespace {

constexpr int kMaxFrames = 10;
const char kSignalHead[] = "Error: signal ";
const char kSignalTail[] = ":\n";

// Appends the decimal form of `value` at `out`; returns the new end.
// Async-signal-safe (no stdio).
char* put_int(char* out, int value) {
    char digits[12];
    int n = 0;
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) *out++ = '-';
    while (n > 0) *out++ = digits[--n];
    return out;
}

}  // namespace

void DebugBacktrace(int sig, siginfo_t* info, void* context) {
    (void)info;
    (void)context;
    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);

    char line[sizeof kSignalHead + 12 + sizeof kSignalTail];
    char* end = line;
    std::memcpy(end, kSignalHead, sizeof kSignalHead - 1);
    end += sizeof kSignalHead - 1;
    end = put_int(end, sig);
    std::memcpy(end, kSignalTail, sizeof kSignalTail - 1);
    end += sizeof kSignalTail - 1;
    const char* p = line;
    while (p < end) {
        const ssize_t n = write(STDERR_FILENO, p, static_cast<std::size_t>(end - p));
        if (n <= 0) break;
        p += n;
    }

    backtrace_symbols_fd(frames, count, STDERR_FILENO);
    _exit(1);
}

void install_debug_backtrace() {
    // The first call of backtrace loads the unwinder; do it here, not in the handler.
    void* warm[1];
    (void)backtrace(warm, 1);

    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = DebugBacktrace;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    (void)sigaction(SIGSEGV, &action, nullptr);
}

void print_service_banner() {
    std::puts("Halvik Config Service Version 1.0");
    std::fflush(stdout);
}
