// main() of a test binary whose tests each need a process of their own
// (see fresh_process.h).
#include <gtest/gtest.h>

#include "fresh_process.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    return test_support::run_each_test_in_own_process();
}
