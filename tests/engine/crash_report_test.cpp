// Crash report: a segmentation fault after the handler is installed ends the
// process with status 1 and "Error: signal 11:" on standard error.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>

#include "crash_report.h"

namespace {

void fault_through_bad_pointer() {
    volatile std::uintptr_t address = 16;  // unmapped page
    *reinterpret_cast<volatile int*>(address) = 1;
}

TEST(CrashReportDeathTest, RaisedSignal) {
    EXPECT_EXIT(
        {
            install_debug_backtrace();
            std::raise(SIGSEGV);
        },
        ::testing::ExitedWithCode(1), "^Error: signal 11:\n");
}

TEST(CrashReportDeathTest, RealFaultListsFrames) {
    EXPECT_EXIT(
        {
            install_debug_backtrace();
            fault_through_bad_pointer();
        },
        ::testing::ExitedWithCode(1), "^Error: signal 11:\n(.*\n){1,10}$");
}

TEST(CrashReport, ActionIsSiginfoWithEmptyMask) {
    struct sigaction before;
    ASSERT_EQ(sigaction(SIGSEGV, nullptr, &before), 0);
    install_debug_backtrace();
    struct sigaction now;
    const int got = sigaction(SIGSEGV, nullptr, &now);
    sigaction(SIGSEGV, &before, nullptr);  // the test program's own action again
    ASSERT_EQ(got, 0);
    EXPECT_EQ(now.sa_sigaction, &DebugBacktrace);
    EXPECT_EQ(now.sa_flags & ~0x04000000, SA_SIGINFO);  // the kernel adds SA_RESTORER
    for (int s = 1; s < NSIG; ++s) EXPECT_EQ(sigismember(&now.sa_mask, s), 0) << s;
}

}  // namespace
