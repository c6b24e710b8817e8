#include "fresh_process.h"

#include <fnmatch.h>
#include <gtest/gtest.h>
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

// Runs `name` in a forked child; true when it passed.
bool run_in_child(const std::string& name, bool (*child_setup)(std::string* error))
{
    fflush(stdout);
    fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) {
        perror("fork");
        return false;
    }
    if (pid == 0) {
        std::string error;
        if (child_setup != nullptr && !child_setup(&error)) {
            fprintf(stderr, "%s: set-up failed: %s\n", name.c_str(), error.c_str());
            _exit(1);
        }
        GTEST_FLAG_SET(filter, name);
        GTEST_FLAG_SET(shuffle, false);
        GTEST_FLAG_SET(repeat, 1);
        exit(RUN_ALL_TESTS());
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int run_each_test_in_own_process(bool (*child_setup)(std::string* error))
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
            if (!run_in_child(name, child_setup))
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

}  // namespace test_support
