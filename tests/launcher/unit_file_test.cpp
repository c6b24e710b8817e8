// The systemd unit as `cmake --install` lays it into a scratch root: boot
// does not wait for the run, and a run that cannot end is stopped, but only
// after the longest run that the tool's bounded waits allow.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "files.h"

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

// The longest run that the tool's bounded waits allow, in seconds. A ZR740
// command is two exchanges (the probe and the command), each of which may
// wait 2 s for an answer an earlier line owes and 2 s for its own: 8 s. An
// identifier with four 116-record tables sends per upload attempt four
// profile commands with a 1 s pause each and every line up to three times,
// and a run makes up to three attempts after its three queries. A ZT9+
// command waits 6 s, and the next one up to 6 s more for the answer it owes.
double longest_bounded_run()
{
    const double node_wait = 7 * 10;  // MBIM control node
    const double zr740_command = 2 * (2 + 2);
    const double zr740_attempt = 4 * ((1 + 3 * 116) * zr740_command + 1);  // about 3.1 hours
    const double zr740 = node_wait + 3 * zr740_command + 3 * zr740_attempt;
    const double zt9 = node_wait + (6 + 2 * (6 + 6)) + (6 + 6) + 6 + 30 * 6 + 9 * 2;
    const double em05 = node_wait + 30 * 2 + 10 * 10 + 10 * 10;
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
    // About 9.3 hours; a margin above it, and still a bound.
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
