// Each test of a program in a process of its own, for tests of state that
// only a new process resets (a product thread that runs for the life of the
// process, ...) and for tests that may block and leave processes behind. A
// program's main() calls run_each_test_in_own_process() after
// testing::InitGoogleTest(): every test the flags select (--gtest_filter,
// --gtest_also_run_disabled_tests) runs in a forked child of the program, one
// after the other, in order or shuffled (--gtest_shuffle,
// --gtest_random_seed), --gtest_repeat times. The parent runs no test code
// and starts no thread, so each child starts from the state the program had
// when it was started. --gtest_list_tests lists the tests as usual, so ctest
// finds them; ctest then runs one test per call, in one child.
#pragma once

#include <string>

namespace test_support {

struct FreshProcessOptions {
    // Runs first in each child, e.g. to enter a private namespace; when it
    // fails, the test counts as failed. May be null.
    bool (*child_setup)(std::string* error) = nullptr;
    // When not 0: each child leads a process group of its own, which holds
    // the processes the test starts (unless they leave it). A test that has
    // not ended after this many seconds counts as failed, and its whole
    // group is killed, so that nothing it started keeps the program's output
    // (ctest's pipe) open. Whatever is left in the group when the test ends
    // is killed too. SIGINT, SIGTERM and SIGHUP to the program kill the group
    // before they end the program.
    unsigned deadline_seconds = 0;
};

// Returns the program's exit status: 0 when every test passed.
int run_each_test_in_own_process(const FreshProcessOptions& options);

// The same, with only `child_setup` (may be null).
int run_each_test_in_own_process(bool (*child_setup)(std::string* error) = nullptr);

}  // namespace test_support
