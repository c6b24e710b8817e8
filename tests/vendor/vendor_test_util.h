// Small helpers of the vendor-path tests: temp folders, files, commands.
#pragma once

#include <string>
#include <vector>

#include "files.h"

namespace vendor_test {

using test_support::read_file;
using test_support::shell_quote;
using test_support::TempDir;
using test_support::write_file;

// Standard output of a shell command; `status` gets its exit status.
std::string command_output(const std::string& command, int* status = nullptr);
// Splits on a single character; keeps empty fields.
std::vector<std::string> split(const std::string& text, char sep);

}  // namespace vendor_test
