#include "fresh_process.h"

#include <errno.h>
#include <fnmatch.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <vector>

namespace test_support {

namespace {

// True when `name` matches one of the ':'-separated patterns.
bool matches_any(const std::string& name, const std::string& patterns)
{
    std::istringstream in(patterns);
    std::string pattern;
    while (std::getline(in, pattern, ':'))
        if (!pattern.empty() && fnmatch(pattern.c_str(), name.c_str(), 0) == 0)
            return true;
    return false;
}

// gtest's filter: positive patterns, then optionally '-' and negative ones.
bool selected(const std::string& name, const std::string& filter)
{
    const std::size_t minus = filter.find('-');
    std::string positive = filter.substr(0, minus);
    const std::string negative = minus == std::string::npos ? "" : filter.substr(minus + 1);
    if (positive.empty())
        positive = "*";
    return matches_any(name, positive) && !matches_any(name, negative);
}

std::vector<std::string> selected_tests()
{
    const std::string filter = GTEST_FLAG_GET(filter);
    const bool disabled_too = GTEST_FLAG_GET(also_run_disabled_tests);
    const testing::UnitTest& all = *testing::UnitTest::GetInstance();
    std::vector<std::string> names;
    for (int i = 0; i < all.total_test_suite_count(); ++i) {
        const testing::TestSuite& suite = *all.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count(); ++j) {
            const std::string test = suite.GetTestInfo(j)->name();
            const std::string name = std::string(suite.name()) + "." + test;
            const bool disabled = std::string(suite.name()).rfind("DISABLED_", 0) == 0 ||
                                  test.rfind("DISABLED_", 0) == 0;
            if ((!disabled || disabled_too) && selected(name, filter))
                names.push_back(name);
        }
    }
    return names;
}

// The signals a grouped child's parent waits for: the child's end, and the
// signals that end the program (then the child's group goes first).
sigset_t waited_signals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGCHLD, SIGINT, SIGTERM, SIGHUP})
        sigaddset(&set, sig);
    return set;
}

// Time left until `deadline` on the monotonic clock; false when none is left.
bool time_left(const timespec& deadline, timespec* left)
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    left->tv_sec = deadline.tv_sec - now.tv_sec;
    left->tv_nsec = deadline.tv_nsec - now.tv_nsec;
    if (left->tv_nsec < 0) {
        left->tv_nsec += 1000000000L;
        --left->tv_sec;
    }
    return left->tv_sec >= 0 && (left->tv_sec > 0 || left->tv_nsec > 0);
}

// Waits for the child `pid`, the leader of its own process group, at most
// `seconds`, then kills what is left of its group (all of it when the child
// has not ended) and reaps the child. The signals of waited_signals() are
// blocked. Sets `*timed_out`, and `*end_signal` to a signal that asks the
// program to end (0: none came). Returns the child's wait status.
int wait_for_group(pid_t pid, unsigned seconds, bool* timed_out, int* end_signal)
{
    const sigset_t waited = waited_signals();
    timespec deadline {};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += seconds;
    *timed_out = false;
    *end_signal = 0;
    for (;;) {
        // WNOWAIT: the child stays a zombie, so its group's number cannot be
        // taken by another process before the group's rest is killed below.
        siginfo_t info {};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0 ||
            info.si_pid == pid)
            break;
        timespec left {};
        if (!time_left(deadline, &left)) {
            *timed_out = true;
            break;
        }
        const int sig = sigtimedwait(&waited, nullptr, &left);
        if (sig == SIGINT || sig == SIGTERM || sig == SIGHUP) {
            *end_signal = sig;
            break;
        }
    }
    kill(-pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Runs `name` in a forked child; true when it passed.
bool run_in_child(const std::string& name, const FreshProcessOptions& options)
{
    const bool grouped = options.deadline_seconds > 0;
    // A grouped child's parent takes its signals with sigtimedwait, so they
    // are blocked from before the fork; the child starts with the old mask.
    const sigset_t waited = waited_signals();
    sigset_t mask {};
    if (grouped)
        sigprocmask(SIG_BLOCK, &waited, &mask);
    fflush(stdout);
    fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) {
        perror("fork");
        if (grouped)
            sigprocmask(SIG_SETMASK, &mask, nullptr);
        return false;
    }
    if (pid == 0) {
        if (grouped) {
            setpgid(0, 0);
            sigprocmask(SIG_SETMASK, &mask, nullptr);
        }
        std::string error;
        if (options.child_setup != nullptr && !options.child_setup(&error)) {
            fprintf(stderr, "%s: set-up failed: %s\n", name.c_str(), error.c_str());
            _exit(1);
        }
        GTEST_FLAG_SET(filter, name);
        GTEST_FLAG_SET(shuffle, false);
        GTEST_FLAG_SET(repeat, 1);
        exit(RUN_ALL_TESTS());
    }
    int status = 0;
    if (!grouped) {
        while (waitpid(pid, &status, 0) < 0) {
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    // Also here: the kill of the group must not come before the child's own
    // setpgid.
    setpgid(pid, pid);
    bool timed_out = false;
    int end_signal = 0;
    status = wait_for_group(pid, options.deadline_seconds, &timed_out, &end_signal);
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    if (end_signal != 0) {
        signal(end_signal, SIG_DFL);
        raise(end_signal);
    }
    if (timed_out) {
        printf("[ process ] %s: not ended after %u s, its process group killed\n", name.c_str(),
               options.deadline_seconds);
        return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int run_each_test_in_own_process(const FreshProcessOptions& options)
{
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    const std::vector<std::string> names = selected_tests();
    int seed = GTEST_FLAG_GET(random_seed);
    if (seed == 0)
        seed = static_cast<int>(time(nullptr) % 99999) + 1;
    std::mt19937 random(static_cast<unsigned>(seed));
    const int repeat = std::max(1, static_cast<int>(GTEST_FLAG_GET(repeat)));

    std::vector<std::string> failed;
    for (int round = 1; round <= repeat; ++round) {
        std::vector<std::string> order = names;
        if (GTEST_FLAG_GET(shuffle))
            std::shuffle(order.begin(), order.end(), random);
        printf("[ process ] %zu test(s), each in a process of its own", order.size());
        if (repeat > 1)
            printf(", round %d of %d", round, repeat);
        if (GTEST_FLAG_GET(shuffle))
            printf(", shuffled with seed %d", seed);
        printf("\n");
        for (const std::string& name : order)
            if (!run_in_child(name, options))
                failed.push_back(name);
    }
    if (failed.empty()) {
        printf("[ process ] all passed\n");
        return 0;
    }
    printf("[ process ] %zu failed:\n", failed.size());
    for (const std::string& name : failed)
        printf("[ process ]   %s\n", name.c_str());
    return 1;
}

int run_each_test_in_own_process(bool (*child_setup)(std::string* error))
{
    FreshProcessOptions options;
    options.child_setup = child_setup;
    return run_each_test_in_own_process(options);
}

}  // namespace test_support
