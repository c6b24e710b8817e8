// The vendor-library paths in the simulated laptop: fixtures for the EM05-G
// and SAR-file paths, the doubles' control and call record, and syslog checks.
#pragma once

#include "sim_laptop.h"
#include "vendor_test_util.h"

#include <syslog.h>

#include <string>
#include <vector>

namespace vendor_test {

// Listing lines.
extern const char* const kNoModulePci;
extern const char* const kEm05gUsb;
extern const char* const kEm05cnUsb;
extern const char* const kEm061Usb;
extern const char* const kRm520Pci;
extern const char* const kEm160Pci;
extern const char* const kIntelCpu;
extern const char* const kAmdCpu;

// Product family text of a product code (19, 20, 35 to 38).
std::string product_family_of(int product_code);

enum class Match { Exact, Prefix };
struct Log {
    int level;
    std::string text;
    Match match = Match::Exact;
};
inline Log err(const std::string& t, Match m = Match::Exact) { return {LOG_ERR, t, m}; }
inline Log info(const std::string& t) { return {LOG_INFO, t, Match::Exact}; }
std::vector<Log> repeat(int n, const std::vector<Log>& block);
std::vector<Log> join(std::initializer_list<std::vector<Log>> parts);
void expect_logs(const sim::RunResult& r, const std::vector<Log>& expected);

// One recorded call of a double: its fields (name first).
using Call = std::vector<std::string>;

struct VendorRun {
    sim::RunResult result;
    std::vector<Call> calls;   // every call recorded by the double, in order
    std::string dpr_seen;      // the DPR file as set_sar_config found it
    // Recorded calls whose name is `name`.
    std::vector<Call> calls_named(const std::string& name) const;
    std::vector<std::string> call_names() const;
};

// A simulated laptop with a vendor double's control file.
class VendorLaptop {
public:
    VendorLaptop();
    sim::Laptop& laptop() { return laptop_; }
    // One control line for the double ("ready 1 1 0").
    VendorLaptop& control(const std::string& line);
    // The shipped signature at /opt/fcc_halvik/DPRConfig.xml.sig.
    VendorLaptop& shipped_signature();
    VendorRun run();

private:
    TempDir dir_;
    sim::Laptop laptop_;
    std::string control_;
};

std::string source_document();
std::string shipped_signature_bytes();

}  // namespace vendor_test
