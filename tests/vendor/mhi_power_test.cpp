// force_mhi_power_on against a fake driver folder laid over
// /sys/bus/pci/drivers in a private mount namespace of a forked child.
#include "em05_sar.h"
#include "syslog_capture.h"
#include "vendor_test_util.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace vendor_test;
namespace fs = std::filesystem;

namespace {

// Mount point the child covers with the fake driver folder; force_mhi_power_on then reads this
// path unchanged.
constexpr const char kDriversDir[] = "/sys/bus/pci/drivers";

// Runs force_mhi_power_on in a child whose /sys/bus/pci/drivers is `drivers`;
// returns the messages it logged.
std::vector<std::string> run_in_namespace(const std::string& drivers, const std::string& log_path)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(drivers.c_str(), kDriversDir, nullptr, MS_BIND, nullptr) != 0)
            _exit(2);
        captured_syslog().clear();
        force_mhi_power_on();
        std::string text;
        for (const auto& l : captured_syslog())
            text += std::to_string(l.level) + " " + l.text + '\x1e';
        write_file(log_path, text);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    // Empty pieces, such as the one after the trailing separator, are dropped.
    std::vector<std::string> messages;
    for (const std::string& m : split(read_file(log_path), '\x1e'))
        if (!m.empty())
            messages.push_back(m);
    return messages;
}

// Builds one fake device folder with a power subfolder. The vendor file is written only when
// vendor is given, and an empty power/control file only when with_control is true.
void device(const std::string& driver, const std::string& name, const char* vendor, bool with_control)
{
    fs::create_directories(driver + "/" + name + "/power");
    if (vendor)
        write_file(driver + "/" + name + "/vendor", vendor);
    if (with_control)
        write_file(driver + "/" + name + "/power/control", "");
}

}  // namespace

// Vendor ids 0x1eac in any letter case, with or without a newline, get "on" written. 0x17cb is
// left alone. Device 05 has a matching vendor but no control file, and none is created for it.
// Every device with a vendor file is logged, 0x17cb and 05 included. Messages are sorted because
// directory order is not fixed.
TEST(MhiPowerOn, WritesOnToEveryModuleDeviceOnly)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for a private mount namespace";
    TempDir dir;
    const std::string drivers = dir / "drivers";
    const std::string driver = drivers + "/mhi-pci-generic";
    device(driver, "0000:01:00.0", "0x1eac\n", true);
    device(driver, "0000:02:00.0", "0x1EAC\n", true);
    device(driver, "0000:03:00.0", "0x17cb\n", true);
    device(driver, "0000:04:00.0", "0X1eAc", true);
    device(driver, "0000:05:00.0", "0x1eac\n", false);  // no power control: skipped
    device(driver, "module", nullptr, true);             // no vendor file: skipped
    write_file(driver + "/bind", "");                      // a plain file: skipped

    const auto messages = run_in_namespace(drivers, dir / "log");

    // The expected write is three bytes, the terminating NUL included.
    const std::string on("on\0", 3);
    EXPECT_EQ(read_file(driver + "/0000:01:00.0/power/control"), on);
    EXPECT_EQ(read_file(driver + "/0000:02:00.0/power/control"), on);
    EXPECT_EQ(read_file(driver + "/0000:04:00.0/power/control"), on);
    EXPECT_EQ(read_file(driver + "/0000:03:00.0/power/control"), "");
    EXPECT_EQ(read_file(driver + "/module/power/control"), "");
    EXPECT_FALSE(fs::exists(driver + "/0000:05:00.0/power/control"));

    std::vector<std::string> sorted = messages;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> expected = {"3 vendor is 0x1eac\n", "3 vendor is 0x1EAC\n", "3 vendor is 0x17cb\n",
                                         "3 vendor is 0X1eAc", "3 vendor is 0x1eac\n"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected);
}

// Only the first twelve bytes, "0x1eacABCDEF", are read and logged. The prefix still matches
// 0x1eac, so "on" is written.
TEST(MhiPowerOn, VendorTextIsCutAtTwelveBytes)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for a private mount namespace";
    TempDir dir;
    const std::string drivers = dir / "drivers";
    const std::string driver = drivers + "/mhi-pci-generic";
    device(driver, "0000:01:00.0", "0x1eacABCDEFGHIJKLMNOP", true);
    const auto messages = run_in_namespace(drivers, dir / "log");
    EXPECT_EQ(messages, std::vector<std::string>{"3 vendor is 0x1eacABCDEF"});
    EXPECT_EQ(read_file(driver + "/0000:01:00.0/power/control"), std::string("on\0", 3));
}

// Without a mhi-pci-generic folder, nothing is written and the only message is the open error.
TEST(MhiPowerOn, MissingDriverFolderIsOnlyLogged)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for a private mount namespace";
    TempDir dir;
    const std::string drivers = dir / "drivers";
    fs::create_directories(drivers + "/other-driver");
    const auto messages = run_in_namespace(drivers, dir / "log");
    EXPECT_EQ(messages, std::vector<std::string>{"3 Cannot open directory:/sys/bus/pci/drivers/mhi-pci-generic/"});
}
