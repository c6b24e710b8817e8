// Tests of the simulated laptop itself, with a probe program in place of the
// launcher.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "sim_laptop.h"

namespace fs = std::filesystem;

namespace {

// Key of the queue that the probe program creates.
constexpr key_t kProbeQueueKey = 0x5566;

struct DatagramCase {
    const char* name;
    std::string datagram;
    bool ok;
    int priority;
    std::string ident;
    std::string message;
};

class SyslogDatagram : public ::testing::TestWithParam<DatagramCase> {};

TEST_P(SyslogDatagram, Parses)
{
    const DatagramCase& c = GetParam();
    sim::SyslogRecord r;
    ASSERT_EQ(sim::parse_syslog_datagram(c.datagram, r), c.ok);
    if (!c.ok)
        return;
    EXPECT_EQ(r.priority, c.priority);
    EXPECT_EQ(r.ident, c.ident);
    EXPECT_EQ(r.message, c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Datagrams, SyslogDatagram,
    ::testing::Values(
        DatagramCase{"Plain", "<14>Dec 12 14:20:01 wwansar-setup: WWAN device ZR740 found", true, 14,
                     "wwansar-setup", "WWAN device ZR740 found"},
        DatagramCase{"WithPid", "<11>Dec 12 14:20:01 wwansar-setup[42]: SAR Config is failed", true,
                     11, "wwansar-setup", "SAR Config is failed"},
        DatagramCase{"SingleDigitDay", "<11>Jan  2 03:04:05 tool: x", true, 11, "tool", "x"},
        DatagramCase{"MessageWithColonAndNewline",
                     "<11>Dec 12 14:20:01 tool: ERROR:/usr/lib/x.so: cannot open\n", true, 11, "tool",
                     "ERROR:/usr/lib/x.so: cannot open\n"},
        DatagramCase{"EmptyMessage", "<14>Dec 12 14:20:01 tool: ", true, 14, "tool", ""},
        DatagramCase{"NoPriority", "Dec 12 14:20:01 tool: x", false, 0, "", ""},
        DatagramCase{"Truncated", "<14>Dec 12", false, 0, "", ""},
        DatagramCase{"BadPriority", "<1x>Dec 12 14:20:01 tool: x", false, 0, "", ""}),
    [](const ::testing::TestParamInfo<DatagramCase>& info) { return info.param.name; });

sim::RunOptions probe(std::chrono::milliseconds timeout = std::chrono::seconds(30))
{
    sim::RunOptions o;
    o.program = HARNESS_PROBE_PATH;
    o.timeout = timeout;
    return o;
}

struct Pty {
    int master = -1;
    std::string slave;
    Pty()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0)
            slave = ptsname(master);
    }
    ~Pty()
    {
        if (master >= 0)
            close(master);
    }
};

TEST(SimLaptop, FixturesStandAtTheFixedPaths)
{
    Pty pty;
    ASSERT_FALSE(pty.slave.empty());
    sim::Laptop laptop;
    laptop.env("HARNESS_PROBE_MODE", "fixture")
        .env("EXTRA", "given")
        .product_family("Veltrano P9 Gen 2\n")
        .cpuinfo("vendor_id\t: GenuineIntel\n")
        .usr_lib_bytes("libharness_fixture.so", "not really a library\n")
        .sys_file("/sys/bus/pci/drivers/mhi-pci-generic/marker", "mhi\n")
        .opt_file("fcc_halvik/given.txt", "opt content\n")
        .cwd_file("given.txt", "cwd content\n")
        .dev_node("/dev/wwan0mbim0")
        .at_port(pty.slave)
        .after_sleep(2, "create /dev/created-after-2")
        .after_sleep(5, "create /dev/created-after-5");
    const sim::RunResult r = sim::run(laptop, probe());
    ASSERT_EQ(r.harness_error, "");
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out,
              "product_family: Veltrano P9 Gen 2\n"
              "cpuinfo: vendor_id\t: GenuineIntel\n"
              "usrlib: not really a library\n"
              "sysbus: mhi\n"
              "opt: opt content\n"
              "cwd: cwd content\n"
              "EXTRA=given\n"
              "/dev/wwan0mbim0: present\n"
              "/dev/null: present\n"
              "/dev/created-after-2: absent\n"
              "at_port_tty: 1\n"
              "msgq: created\n"
              "/dev/created-after-2: present\n"
              "/dev/created-after-2: present\n"
              "/dev/created-after-5: present\n");

    ASSERT_EQ(r.syslog.size(), 2u);
    EXPECT_EQ(r.syslog[0].level(), LOG_INFO);
    EXPECT_EQ(r.syslog[0].message, "hello 1");
    EXPECT_EQ(r.syslog[0].ident, "harness_probe");
    EXPECT_EQ(r.syslog[1].priority, LOG_USER | LOG_ERR);
    EXPECT_EQ(r.syslog[1].message, " with newline\n");

    // The program's own sleeps and the one of its child, in order.
    EXPECT_EQ(r.sleeps, std::vector<double>({10.0, 0.0015, 0.25, 2.0, 7.0}));

    EXPECT_EQ(r.opt.at("fcc_halvik/given.txt"), "opt content\n");
    EXPECT_EQ(r.opt.at("fcc_halvik/written.txt"), "from the run");
    EXPECT_TRUE(fs::exists(r.cwd + "/log.log"));
}

TEST(SimLaptop, NothingIsLeftOnTheHost)
{
    const bool host_log = fs::exists("/dev/log");
    const bool host_queue = msgget(kProbeQueueKey, 0) >= 0;
    std::string dir;
    {
        sim::Laptop laptop;
        dir = laptop.dir();
        laptop.env("HARNESS_PROBE_MODE", "fixture")
            .dev_node("/dev/wwan0mbim0")
            .after_sleep(2, "create /dev/created-after-2");
        const sim::RunResult r = sim::run(laptop, probe());
        ASSERT_EQ(r.harness_error, "");
        EXPECT_EQ(r.opt.count("fcc_halvik/written.txt"), 1u);
    }
    EXPECT_FALSE(fs::exists("/dev/wwan0mbim0"));
    EXPECT_FALSE(fs::exists("/dev/created-after-2"));
    EXPECT_FALSE(fs::exists("/opt/fcc_halvik/written.txt"));
    EXPECT_EQ(fs::exists("/dev/log"), host_log);
    EXPECT_EQ(msgget(kProbeQueueKey, 0) >= 0, host_queue);
    EXPECT_FALSE(fs::exists(dir));
}

TEST(SimLaptop, HelperRefusesToRunOutsideItsOwnNamespace)
{
    // sim-enter started without unshare: it must lay out nothing and run
    // nothing. The plan holds a harmless step only, in case it did.
    sim::Laptop laptop;
    const std::string dir = laptop.dir();
    {
        std::ofstream(dir + "/mounts") << "mkdir\t" << dir << "/made-by-plan\n";
        std::ofstream(dir + "/env");
    }
    const std::string helper = sim::enter_helper_path();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 2);
        execl(helper.c_str(), "sim-enter", dir.c_str(), "/bin/true", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_FALSE(fs::exists(dir + "/made-by-plan"));
    EXPECT_FALSE(fs::exists(dir + "/out"));
}

TEST(SimLaptop, DevNodeRefusesTheHostsOwnMounts)
{
    // /dev/pts and /dev/shm are the host's, also inside the namespace.
    sim::Laptop laptop;
    EXPECT_THROW(laptop.dev_node("/dev/shm/wwan0mbim0"), std::runtime_error);
    EXPECT_THROW(laptop.dev_node("/dev/pts/wwan0mbim0"), std::runtime_error);
    EXPECT_NO_THROW(laptop.dev_node("/dev/wwan0mbim0"));
}

TEST(SimLaptop, ExitStatusAndStandardError)
{
    sim::Laptop laptop;
    laptop.env("HARNESS_PROBE_MODE", "exit");
    const sim::RunResult r = sim::run(laptop, probe());
    ASSERT_EQ(r.harness_error, "");
    EXPECT_EQ(r.exit_status, 3);
    EXPECT_EQ(r.term_signal, 0);
    EXPECT_EQ(r.err, "leaving with 3\n");
    EXPECT_TRUE(r.sleeps.empty());
}

TEST(SimLaptop, TimeoutKillsTheRun)
{
    sim::Laptop laptop;
    laptop.env("HARNESS_PROBE_MODE", "hang");
    const auto start = std::chrono::steady_clock::now();
    const sim::RunResult r = sim::run(laptop, probe(std::chrono::milliseconds(300)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(r.timed_out);
    EXPECT_EQ(r.exit_status, -1);
    EXPECT_EQ(r.term_signal, SIGKILL);
}

TEST(SimLaptop, SignalIsReported)
{
    sim::Laptop laptop;
    laptop.env("HARNESS_PROBE_MODE", "signal");
    const sim::RunResult r = sim::run(laptop, probe());
    ASSERT_EQ(r.harness_error, "");
    EXPECT_EQ(r.exit_status, -1);
    EXPECT_EQ(r.term_signal, SIGTERM);
}

TEST(SimLaptop, FailedSetUpIsReportedNotRun)
{
    // sysfs has no such folder to lay the overlay on.
    sim::Laptop laptop;
    laptop.env("HARNESS_PROBE_MODE", "exit").sys_file("/sys/no-such-folder/x", "1");
    const sim::RunResult r = sim::run(laptop, probe());
    EXPECT_NE(r.harness_error.find("/sys/no-such-folder"), std::string::npos) << r.harness_error;
    EXPECT_EQ(r.exit_status, -1);
    EXPECT_EQ(r.err, "");
}

TEST(SimLaptop, CannedListingTool)
{
    // The listing tools are plain scripts; run one as the program itself.
    sim::Laptop laptop;
    laptop.lspci("line one\nline two\n", 4);
    sim::RunOptions o;
    o.program = laptop.dir() + "/snap/usr/bin/lspci";
    const sim::RunResult r = sim::run(laptop, o);
    ASSERT_EQ(r.harness_error, "");
    EXPECT_EQ(r.out, "line one\nline two\n");
    EXPECT_EQ(r.exit_status, 4);
}

// With real pauses the sleeps are recorded and really taken; by default they
// are recorded and skipped.
TEST(SimLaptop, RealSleepsAreTakenAndStillRecorded)
{
    sim::Laptop laptop;
    laptop.lspci_script("sleep 0.4\necho done");
    for (bool real : {false, true}) {
        sim::RunOptions o;
        o.program = laptop.dir() + "/snap/usr/bin/lspci";
        o.real_sleeps = real;
        const auto start = std::chrono::steady_clock::now();
        const sim::RunResult r = sim::run(laptop, o);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        ASSERT_EQ(r.harness_error, "");
        EXPECT_EQ(r.out, "done\n");
        EXPECT_EQ(r.sleeps, std::vector<double>({0.4})) << "real " << real;
        if (real) {
            EXPECT_GE(elapsed, std::chrono::milliseconds(400));
        }
    }
}

}  // namespace
