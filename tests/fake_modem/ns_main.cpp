// main() of a test binary that runs inside its own mount and IPC namespace.
#include <gtest/gtest.h>
#include <stdio.h>

#include "private_ns.h"

int main(int argc, char** argv) {
    std::string error;
    if (!fake_modem::enter_private_namespace(&error)) {
        fprintf(stderr, "cannot enter a private namespace: %s\n", error.c_str());
        return 1;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
