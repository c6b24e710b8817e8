// reboot_wwan_module with an in-process operation table, run in a forked
// child whose /sys/bus/pci/drivers is a fake folder (the branch for a module
// on the MHI PCI driver switches its power control on).
#include "em05_sar.h"
#include "module_detect.h"
#include "syslog_capture.h"
#include "vendor_test_util.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace vendor_test;
namespace fs = std::filesystem;

namespace {

// Mount point the child covers with the fake driver folder.
constexpr const char kDriversDir[] = "/sys/bus/pci/drivers";

// What the fake table answers, and the calls it saw.
struct FakeLibrary {
    int set_sar_enable = 0;
    bool reboot_creates_node = false;
    std::vector<std::string> calls;
} fake;

// Records nothing, so sar_init never shows up among the expected calls.
int fake_sar_init(const char*) { return 0; }
int fake_sar_deinit()
{
    fake.calls.push_back("sar_deinit");
    return 0;
}
// Always reports the device ready by setting the flag to 1.
int fake_check_device_ready(int arg, int* flag)
{
    fake.calls.push_back("check_device_ready " + std::to_string(arg));
    *flag = 1;
    return 0;
}
int fake_set_sar_enable(int arg, int enable)
{
    fake.calls.push_back("SetSarEnable " + std::to_string(arg) + " " + std::to_string(enable));
    return fake.set_sar_enable;
}
// Stands in for the module going away and maybe coming back: it either creates or removes the node
// named by cdc_node_path.
int fake_reboot_module(int arg)
{
    fake.calls.push_back("reboot_module " + std::to_string(arg));
    if (fake.reboot_creates_node)
        close(open(cdc_node_path, O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    else
        unlink(cdc_node_path);
    return 0;
}
// Answers 1 but records nothing; none of the expected call lists include it.
int fake_set_sar_config(int, const char*, const char*, const char*) { return 1; }

// Filled positionally in sar_ops_t member order. The first and sixth members are left empty and
// the rest point at the fakes.
const sar_ops_t kFakeOps = {nullptr, fake_sar_init, fake_sar_deinit, fake_check_device_ready,
                            fake_set_sar_enable, {}, fake_reboot_module, fake_set_sar_config};

// result stays -100 when the child wrote nothing, for example after a failed mount. Lines hold all
// calls first, then all log entries.
struct Outcome {
    int result = -100;
    std::vector<std::string> lines;  // "call ..." and "log LEVEL text" in order of kind
};

// Runs reboot_wwan_module in a child with `drivers` bound over the drivers
// folder and `node` as the control node.
Outcome reboot_in_namespace(const std::string& drivers, const std::string& node, const std::string& out_path)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(drivers.c_str(), kDriversDir, nullptr, MS_BIND, nullptr) != 0)
            _exit(2);
        // Points the global control-node path used by the code under test at the test's node.
        snprintf(cdc_node_path, sizeof cdc_node_path, "%s", node.c_str());
        captured_syslog().clear();
        const int result = reboot_wwan_module(&kFakeOps);
        std::string text = std::to_string(result) + '\x1e';
        for (const auto& c : fake.calls)
            text += "call " + c + '\x1e';
        for (const auto& l : captured_syslog())
            text += "log " + std::to_string(l.level) + " " + l.text + '\x1e';
        write_file(out_path, text);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    Outcome o;
    // The first piece is the return value; the remaining non-empty pieces are the call and log
    // lines.
    auto parts = split(read_file(out_path), '\x1e');
    if (parts.empty() || parts[0].empty())
        return o;
    o.result = std::stoi(parts[0]);
    for (std::size_t i = 1; i < parts.size(); ++i)
        if (!parts[i].empty())
            o.lines.push_back(parts[i]);
    return o;
}

}  // namespace

// For a module on the PCI driver, the expected order is check_device_ready, SetSarEnable 0 1,
// reboot_module, then sar_deinit. The driver folder is bound to the fake one, and its device gets
// "on" plus NUL written to power/control.
TEST(RebootWwanModule, PciModuleGetsSarEnabledAndPowerOnFirst)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for a private mount namespace";
    TempDir dir;
    const std::string driver = dir / "drivers/mhi-pci-generic";
    fs::create_directories(driver + "/0000:55:00.0/power");
    write_file(driver + "/0000:55:00.0/vendor", "0x1eac\n");
    write_file(driver + "/0000:55:00.0/power/control", "");
    write_file(dir / "wwan0mbim0", "");
    const Outcome o = reboot_in_namespace(dir / "drivers", dir / "wwan0mbim0", dir / "out");
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.lines, (std::vector<std::string>{"call check_device_ready 0", "call SetSarEnable 0 1",
                                                 "call reboot_module 0", "call sar_deinit",
                                                 "log 3 vendor is 0x1eac\n"}));
    EXPECT_EQ(read_file(driver + "/0000:55:00.0/power/control"), std::string("on\0", 3));
}

// With SetSarEnable answering 5, reboot_module is never called and the node is left in place.
// sar_deinit still runs, and 5 becomes the result.
TEST(RebootWwanModule, SetSarEnableFailureEndsTheReboot)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for a private mount namespace";
    TempDir dir;
    fs::create_directories(dir / "drivers");
    write_file(dir / "wwan0mbim0", "");
    fake.set_sar_enable = 5;
    const Outcome o = reboot_in_namespace(dir / "drivers", dir / "wwan0mbim0", dir / "out");
    fake.set_sar_enable = 0;
    EXPECT_EQ(o.result, 5);
    EXPECT_EQ(o.lines, (std::vector<std::string>{"call check_device_ready 0", "call SetSarEnable 0 1",
                                                 "call sar_deinit", "log 3 SetSarEnable is failed "}));
    EXPECT_TRUE(fs::exists(dir / "wwan0mbim0"));
}

TEST(RebootWwanModule, NodeMissingBeforeTheRebootComparesWithZeroTime)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for a private mount namespace";
    TempDir dir;
    // The drivers folder is empty, so the power step logs the open error.
    fs::create_directories(dir / "drivers");
    // No node before reboot_module; it appears afterwards with a real
    // status-change time, which differs from zero: the watch ends at once.
    fake.reboot_creates_node = true;
    const Outcome o = reboot_in_namespace(dir / "drivers", dir / "wwan0mbim0", dir / "out");
    fake.reboot_creates_node = false;
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.lines, (std::vector<std::string>{"call check_device_ready 0", "call SetSarEnable 0 1",
                                                 "call reboot_module 0", "call sar_deinit",
                                                 "log 3 Cannot open directory:/sys/bus/pci/drivers/mhi-pci-generic/"}));
}
