// The systemd unit as `cmake --install` lays it into a scratch root: boot
// does not wait for the run, and a run that cannot end is stopped, but only
// after the longest run that the tool's bounded waits allow.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "at_sender.h"
#include "at_waits.h"
#include "bodysar_flow.h"
#include "dispatch.h"
#include "dprsarcfg_nonmultimode.h"
#include "em05_sar.h"
#include "files.h"
#include "misc.h"

namespace fs = std::filesystem;

namespace {

const char kUnitPath[] = "usr/lib/systemd/system/wwansar-setup.service";

// Seconds of a systemd time span written as one number with an optional
// unit ("90", "90s", "15min", "1h"); -1 for any other form.
double seconds_of(const std::string& span)
{
    std::size_t digits = 0;
    while (digits < span.size() && span[digits] >= '0' && span[digits] <= '9')
        ++digits;
    if (digits == 0)
        return -1;
    const double n = std::stod(span.substr(0, digits));
    const std::map<std::string, double> units = {
        {"", 1}, {"s", 1}, {"sec", 1}, {"m", 60}, {"min", 60}, {"h", 3600}, {"hr", 3600}};
    const auto unit = units.find(span.substr(digits));
    return unit == units.end() ? -1 : n * unit->second;
}

// "Key" -> "value" of the lines of one section.
std::map<std::string, std::string> section(const std::string& text, const std::string& name)
{
    std::map<std::string, std::string> keys;
    std::istringstream in(text);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') {
            inside = line == "[" + name + "]";
            continue;
        }
        const std::size_t eq = line.find('=');
        if (inside && !line.empty() && line[0] != '#' && eq != std::string::npos)
            keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
}

using test_support::read_file;

int run(const std::string& command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The longest run that the tool's bounded waits allow, in seconds, from the
// waits and counts of the code.
//
// ZR740: a command is two exchanges (the probe and the command); an exchange
// may wait for an answer an earlier line owes, then, the sender being
// unpaired, for its marker's answer, then for its own answer, each wait
// running on at most 90 ms to decide a final line without its line end
// (zr740::kLongestCommand). A run asks up
// to three times whether body SAR is on, sends the enable up to three times,
// asks the version, then makes up to three upload attempts; with an
// identifier of four 116-record tables an attempt sends four profile
// commands with a pause each and every line up to three times.
//
// ZT9+: a command may wait for an owed answer, a marker's answer and its
// own. Only a command that times out leaves a debt, and the upload stops at
// the first command that fails, so only the first upload command can carry
// one; the others wait for their own answers.
//
// EM05: the CDC node poll and two readiness polls.
double longest_bounded_run()
{
    using std::chrono::duration;
    const auto secs = [](auto d) { return std::chrono::duration_cast<duration<double>>(d).count(); };
    const double node_wait = kControlNodeRetries * kControlNodeRetrySleepSeconds;

    constexpr int kLargestTables = 4;          // tables of the largest identifier
    constexpr int kLargestTableRecords = 116;  // records of each
    const double zr740_command = secs(zr740::kLongestCommand);
    const double zr740_queries = zr740::kEnableQueries + zr740::kEnableSends + 1;
    const double zr740_attempt =
        kLargestTables * ((1 + zr740::kLineAttempts * kLargestTableRecords) * zr740_command + zr740::kProfilePause);
    const double zr740 = node_wait + zr740_queries * zr740_command + zr740::kUploadAttempts * zr740_attempt;

    const double zt9_timeout = at_waits::kCommandTimeoutMs / 1000.0;
    const double zt9_longest = at_waits::kLongestCommandMs / 1000.0;
    const double zt9_versions = zt9_timeout + (kGetOemVersionAttempts - 1) * zt9_longest;
    const double zt9_imsi = zt9_longest;
    const double zt9_upload_commands = 1 + 3 * dpr_upload::kProfiles + 2;  // enable, tables, version, table on
    const double zt9_upload = zt9_longest + (zt9_upload_commands - 1) * zt9_timeout +
                              dpr_upload::kProfiles * dpr_upload::kBandTablePauseSeconds;
    const double zt9 = node_wait + zt9_versions + zt9_imsi + zt9_upload;

    const double em05 = node_wait + kCdcNodeRetries * kCdcNodeSleepSeconds +
                        2 * kReadyRetries * kReadySleepSeconds;
    return std::max({zr740, zt9, em05});
}

class InstalledUnit : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        scratch_ = new test_support::TempDir("wwansar-unit");
        root_ = scratch_->path();
        const std::string log = root_ + "/install.log";
        const std::string command = "DESTDIR='" + root_ + "' '" CMAKE_COMMAND_PATH "' --install '" BUILD_DIR
                                    "' --prefix /usr >'" + log + "' 2>&1";
        ASSERT_EQ(run(command), 0) << read_file(log);
        text_ = read_file(fs::path(root_) / kUnitPath);
    }
    static void TearDownTestSuite()
    {
        delete scratch_;
        scratch_ = nullptr;
    }

    static test_support::TempDir* scratch_;
    static std::string root_;
    static std::string text_;
};

test_support::TempDir* InstalledUnit::scratch_ = nullptr;
std::string InstalledUnit::root_;
std::string InstalledUnit::text_;

TEST_F(InstalledUnit, BootDoesNotWaitForTheRun)
{
    ASSERT_FALSE(text_.empty()) << "no unit at " << kUnitPath;
    const auto service = section(text_, "Service");
    ASSERT_EQ(service.count("Type"), 1u);
    EXPECT_EQ(service.at("Type"), "exec");
    EXPECT_EQ(section(text_, "Install").at("WantedBy"), "multi-user.target");
}

TEST_F(InstalledUnit, RunThatCannotEndIsStoppedAfterTheLongestBoundedRun)
{
    const auto service = section(text_, "Service");
    ASSERT_EQ(service.count("RuntimeMaxSec"), 1u);
    const double limit = seconds_of(service.at("RuntimeMaxSec"));
    ASSERT_GT(limit, 0) << service.at("RuntimeMaxSec");
    // About 14 hours; a margin above it, and still a bound.
    EXPECT_GE(limit, 1.2 * longest_bounded_run());
    EXPECT_LE(limit, 2 * longest_bounded_run());
}

TEST_F(InstalledUnit, WorkingDirectoryIsTheServiceLogFolder)
{
    // "LOG_ON" and "log.log" are sought there; systemd makes the folder.
    const auto service = section(text_, "Service");
    ASSERT_EQ(service.count("WorkingDirectory"), 1u);
    ASSERT_EQ(service.count("LogsDirectory"), 1u);
    EXPECT_EQ(service.at("WorkingDirectory"), "/var/log/" + service.at("LogsDirectory"));
}

TEST_F(InstalledUnit, SystemdAcceptsEveryLine)
{
    if (run("command -v systemd-analyze >/dev/null") != 0)
        GTEST_SKIP() << "no systemd-analyze";
    // The program path of the build's own prefix need not exist here.
    std::string text = text_;
    const std::size_t exec = text.find("ExecStart=");
    ASSERT_NE(exec, std::string::npos);
    text.replace(exec, text.find('\n', exec) - exec, "ExecStart=/bin/true");
    const fs::path copy = fs::path(root_) / "check/wwansar-setup.service";
    test_support::write_file(copy, text);
    const std::string out = root_ + "/verify.log";
    EXPECT_EQ(run("systemd-analyze verify '" + copy.string() + "' >'" + out + "' 2>&1"), 0) << read_file(out);
    EXPECT_EQ(read_file(out), "");
}

}  // namespace
