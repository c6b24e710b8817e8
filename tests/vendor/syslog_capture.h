// Captures the launcher code's syslog calls inside a unit-test process: the
// test program defines syslog itself, so the linked launcher code calls it.
#pragma once

#include <string>
#include <vector>

namespace vendor_test {

struct Logged {
    int level;
    std::string text;
};

std::vector<Logged>& captured_syslog();
std::vector<std::string> captured_texts();

}  // namespace vendor_test
