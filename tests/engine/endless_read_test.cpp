// The plug-in's command reads against tools that never stop writing: each
// test runs in a process (and process group) of its own, killed as a whole
// when it has not ended after 30 s, so a read that hangs fails instead of
// holding ctest. Each test also caps its address space, so a read without
// bound fails quickly instead of filling the machine's memory.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "fresh_process.h"
#include "halvik_config.h"
#include "smbios.h"

namespace {

// The most the plug-in reads of a command's output: 1 MiB.
constexpr std::size_t kReadLimit = 1048576;
constexpr unsigned kHangSeconds = 30;
// Address space a test may take beyond what it holds when it starts.
constexpr rlim_t kHeadroom = rlim_t{512} << 20;

void cap_address_space() {
    unsigned long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t cap = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + kHeadroom;
    const struct rlimit limit = {cap, cap};
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
}

// A dmidecode that prints on without end after its dump: the identifier
// comes from the first 1 MiB, the tool ends by the closed pipe (also one that
// ignores its write errors while SIGPIPE is ignored, as systemd starts the
// service), and the call returns.
struct EndlessCase {
    const char* name;
    std::string dump;
    std::string then;  // shell lines after the real dmidecode
    bool ignore_sigpipe;
    const char* expected;
};

void PrintTo(const EndlessCase& c, std::ostream* os) { *os << c.name; }

class EndlessDmidecode : public ::testing::TestWithParam<EndlessCase> {};

TEST_P(EndlessDmidecode, IdentifierFromWhatWasRead) {
    const EndlessCase& c = GetParam();
    smbios::DmidecodeOnPath fake(c.dump, c.then);
    cap_address_space();
    if (c.ignore_sigpipe) signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(get_wwan_config_id(), c.expected);
}

const char kYes[] = "exec yes\n";
const char kLoopIgnoringWriteErrors[] = "while :; do echo y; done 2>/dev/null\n";
const std::vector<uint8_t> kSupportedTokens = {0x03, 0x50, 0x00, 0x04, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00};

INSTANTIATE_TEST_SUITE_P(
    Tools, EndlessDmidecode,
    ::testing::Values(
        EndlessCase{"IdentifierThenYes", smbios::identifier_dump(kSupportedTokens), kYes, false,
                    "5003.0410.0001.0000"},
        EndlessCase{"IdentifierThenYesWithSigpipeIgnored", smbios::identifier_dump(kSupportedTokens),
                    kYes, true, "5003.0410.0001.0000"},
        EndlessCase{"IdentifierThenLoopWithSigpipeIgnored", smbios::identifier_dump(kSupportedTokens),
                    kLoopIgnoringWriteErrors, true, "5003.0410.0001.0000"},
        // Only dmidecode's header lines before the endless output: no identifier.
        EndlessCase{"NoStructureThenYes", smbios::no_smbios_dump(), kYes, false, ""}),
    [](const ::testing::TestParamInfo<EndlessCase>& info) { return std::string(info.param.name); });

// Output of exactly the limit, one byte more, and without end comes back up
// to 1 MiB.
struct SizeCase {
    const char* name;
    const char* command;
    std::size_t expected_size;
};

class CommandSysLimit : public ::testing::TestWithParam<SizeCase> {};

TEST_P(CommandSysLimit, ReadsAtMostOneMebibyte) {
    const SizeCase& c = GetParam();
    cap_address_space();
    const std::string out = command_sys(c.command);
    EXPECT_EQ(out.size(), c.expected_size);
    EXPECT_EQ(out.find_first_not_of('x'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, CommandSysLimit,
    ::testing::Values(SizeCase{"ExactlyTheLimit", "head -c 1048576 /dev/zero | tr '\\0' x", kReadLimit},
                      SizeCase{"OneByteOver", "head -c 1048577 /dev/zero | tr '\\0' x", kReadLimit},
                      SizeCase{"WithoutEnd", "yes x | tr -d '\\n'", kReadLimit}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    test_support::FreshProcessOptions options;
    options.deadline_seconds = kHangSeconds;
    return test_support::run_each_test_in_own_process(options);
}
