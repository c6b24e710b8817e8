// Each test of a program in a process of its own, for tests of state that
// only a new process resets (a product thread that runs for the life of the
// process, ...). A program's main() calls run_each_test_in_own_process()
// after testing::InitGoogleTest(): every test the flags select
// (--gtest_filter, --gtest_also_run_disabled_tests) runs in a forked child of
// the program, one after the other, in order or shuffled (--gtest_shuffle,
// --gtest_random_seed), --gtest_repeat times. The parent runs no test code
// and starts no thread, so each child starts from the state the program had
// when it was started. --gtest_list_tests lists the tests as usual, so ctest
// finds them; ctest then runs one test per call, in one child.
#pragma once

#include <string>

namespace test_support {

// `child_setup` (may be null) runs first in each child, e.g. to enter a
// private namespace; when it fails, the test counts as failed. Returns the
// program's exit status: 0 when every test passed.
int run_each_test_in_own_process(bool (*child_setup)(std::string* error) = nullptr);

}  // namespace test_support
