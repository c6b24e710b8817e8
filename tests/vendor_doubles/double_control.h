// Control and call record shared by the test doubles of the two outside
// vendor libraries. The test names a control file in the environment variable
// VENDOR_DOUBLE_CONTROL; each line is a key followed by blank-separated values:
//   record PATH        append one line per call to PATH (tab-separated fields)
//   <key> V1 V2 ...    values of the double's own keys (see each double)
// Without the variable the doubles take their defaults and record nothing.
#pragma once

#include <string>
#include <vector>

namespace vendor_double {

constexpr const char kControlVar[] = "VENDOR_DOUBLE_CONTROL";

// Values of `key` in the control file (read once), empty when absent.
const std::vector<std::string>& values(const std::string& key);
// Integer value number `index` of `key`; the last value repeats for larger
// indexes; `fallback` when the key has no value.
int int_at(const std::string& key, std::size_t index, int fallback);
// The record file (empty when none).
std::string record_path();
// Appends one record line made of `fields` joined by tabs.
void record(const std::vector<std::string>& fields);

}  // namespace vendor_double
