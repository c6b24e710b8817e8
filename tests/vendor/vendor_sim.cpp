/*
 * Builds the vendor-library test fixtures: listing constants, a product-code table, helpers that
 * build and compare expected syslog sequences, and VendorLaptop. VendorLaptop collects the
 * doubles' control lines, starting with a record line that points at "calls" in its temp folder.
 * run writes the control file, runs the simulated laptop, then parses the tab-separated call
 * record into a VendorRun, which calls_named and call_names read afterwards.
 */
#include "vendor_sim.h"

#include <gtest/gtest.h>

namespace vendor_test {

const char* const kNoModulePci = "00:00.0 Host bridge: Intel Corporation Device a706\n";
const char* const kEm05gUsb =
    "Bus 001 Device 001: ID 1d6b:0002 Linux Foundation 2.0 root hub\n"
    "Bus 003 Device 002: ID 2c7c:030a Quectel Wireless Solutions Co., Ltd.\n";
const char* const kEm05cnUsb = "Bus 003 Device 002: ID 2c7c:0310 Quectel Wireless Solutions Co., Ltd.\n";
const char* const kEm061Usb = "Bus 003 Device 002: ID 2c7c:6008 Quectel Wireless Solutions Co., Ltd.\n";
const char* const kRm520Pci = "55:00.0 Wireless controller [0d40]: Device 1eac:1007\n";
const char* const kEm160Pci = "55:00.0 Wireless controller [0d40]: Device 1eac:100d\n";
const char* const kIntelCpu = "processor\t: 0\nvendor_id\t: GenuineIntel\nprocessor\t: 1\nvendor_id\t: GenuineIntel\n";
const char* const kAmdCpu = "processor\t: 0\nvendor_id\t: AuthenticAMD\n";

namespace {
// Same text as vendor_double::kControlVar, the variable the doubles read to find the control file.
const char* const kControlVar = "VENDOR_DOUBLE_CONTROL";
}

std::string product_family_of(int product_code)
{
    switch (product_code) {
    case 19: return "Veltrano R7 Gen 4\n";
    case 20: return "Veltrano R7 Fold Gen 4\n";
    case 35: return "Veltrano Q9 Slate Gen 12\n";
    case 36: return "Veltrano Q9 2-in-1 Gen 9\n";
    case 37: return "Veltrano R7 Gen 5\n";
    case 38: return "Veltrano R7 2-in-1 Gen 5\n";
    // A code outside the table gives an empty family text.
    default: return "";
    }
}

// repeat(2, {a, b}) gives {a, b, a, b}; an n of zero or less gives an empty list.
std::vector<Log> repeat(int n, const std::vector<Log>& block)
{
    std::vector<Log> out;
    for (int i = 0; i < n; ++i)
        out.insert(out.end(), block.begin(), block.end());
    return out;
}

std::vector<Log> join(std::initializer_list<std::vector<Log>> parts)
{
    std::vector<Log> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

void expect_logs(const sim::RunResult& r, const std::vector<Log>& expected)
{
    // ASSERT stops the test on a count mismatch, so the loop below never reads past r.syslog; the
    // message prints every captured text.
    ASSERT_EQ(r.syslog.size(), expected.size()) << ::testing::PrintToString(r.syslog_texts());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const sim::SyslogRecord& got = r.syslog[i];
        const Log& want = expected[i];
        EXPECT_EQ(got.level(), want.level) << "record " << i << ": " << got.message;
        if (want.match == Match::Exact) {
            EXPECT_EQ(got.message, want.text) << "record " << i;
        } else {
            // rfind starting at 0 returns 0 only when the message begins with want.text, which
            // makes this a prefix check.
            EXPECT_EQ(got.message.rfind(want.text, 0), 0u) << "record " << i << ": " << got.message;
        }
    }
}

std::vector<Call> VendorRun::calls_named(const std::string& name) const
{
    std::vector<Call> out;
    // Calls with no fields are skipped here, since they have no name to compare.
    for (const Call& c : calls)
        if (!c.empty() && c[0] == name)
            out.push_back(c);
    return out;
}

std::vector<std::string> VendorRun::call_names() const
{
    std::vector<std::string> names;
    // An empty call keeps its place as an empty name, so indexes here match indexes into calls.
    for (const Call& c : calls)
        names.push_back(c.empty() ? std::string() : c[0]);
    return names;
}

VendorLaptop::VendorLaptop()
{
    // The record line comes first; lines added through control follow it in call order.
    control_ = "record " + (dir_ / "calls") + "\n";
    laptop_.env(kControlVar, dir_ / "control");
}

VendorLaptop& VendorLaptop::control(const std::string& line)
{
    control_ += line + "\n";
    return *this;
}

VendorLaptop& VendorLaptop::shipped_signature()
{
    laptop_.opt_file("fcc_halvik/DPRConfig.xml.sig", shipped_signature_bytes());
    return *this;
}

VendorRun VendorLaptop::run()
{
    // The control file is written only here, so every control line added before run takes effect.
    write_file(dir_ / "control", control_);
    VendorRun r;
    r.result = sim::run(laptop_);
    EXPECT_EQ(r.result.harness_error, "") << r.result.harness_log;
    EXPECT_FALSE(r.result.timed_out);
    // Each non-empty line of the record is one call, with its fields split on tabs.
    for (const std::string& line : split(read_file(dir_ / "calls"), '\n'))
        if (!line.empty())
            r.calls.push_back(split(line, '\t'));
    // calls.dpr is the copy of the DPR file that the set_sar_config double writes next to the
    // record.
    r.dpr_seen = read_file(dir_ / "calls.dpr");
    return r;
}

std::string source_document()
{
    return read_file(DPR_XML_SOURCE);
}

std::string shipped_signature_bytes()
{
    return read_file(DPR_SIG_SOURCE);
}

}  // namespace vendor_test
