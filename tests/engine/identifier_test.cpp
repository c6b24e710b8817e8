// Platform configuration identifier from real dmidecode output: small SMBIOS
// dumps printed by /usr/sbin/dmidecode through a `dmidecode` on PATH. Reads
// from tools that never stop writing run in a child process with a timeout.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "halvik_config.h"
#include "smbios.h"

namespace {

using smbios::DmidecodeOnPath;

// The most the plug-in reads of a command's output: 1 MiB.
constexpr std::size_t kReadLimit = 1048576;

// What a call gave in a child process that leads a process group of its own.
struct ChildCall {
    bool returned = false;  // the call came back and the child exited normally
    std::string result;
    std::string failure;    // otherwise how the child ended
};

constexpr std::chrono::seconds kCallTimeout(30);
constexpr rlim_t kChildHeadroom = rlim_t{512} << 20;

// Runs `call` in a forked child, with SIGPIPE ignored there when
// `ignore_sigpipe` (as systemd starts the service). A call that has not come
// back within kCallTimeout hangs: the whole process group, the child with the
// shell and the tool it started, is killed. The child may grow its address
// space by kChildHeadroom at most, so a read without bound fails there instead
// of filling the machine's memory.
ChildCall call_in_own_group(const std::function<std::string()>& call, bool ignore_sigpipe) {
    const auto deadline = std::chrono::steady_clock::now() + kCallTimeout;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return {false, "", "pipe failed"};
    fflush(stdout);
    fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) return {false, "", "fork failed"};
    if (pid == 0) {
        setpgid(0, 0);
        close(fds[0]);
        unsigned long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t cap = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + kChildHeadroom;
        const struct rlimit limit = {cap, cap};
        setrlimit(RLIMIT_AS, &limit);
        if (ignore_sigpipe) signal(SIGPIPE, SIG_IGN);
        const std::string result = call();
        for (std::size_t done = 0; done < result.size();) {
            const ssize_t n = write(fds[1], result.data() + done, result.size() - done);
            if (n <= 0) _exit(2);
            done += static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    setpgid(pid, pid);
    close(fds[1]);
    ChildCall out;
    bool hung = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            hung = true;
            break;
        }
        struct pollfd p = {fds[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buf[65536];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the child has written all and ended
        out.result.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    // Wait without reaping, so that the group id stays the child's for the kill.
    siginfo_t info{};
    while (!hung && waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    kill(-pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (hung) {
        out.failure = "no answer within " + std::to_string(kCallTimeout.count()) + " s";
    } else if (WIFSIGNALED(status)) {
        out.failure = "child ended by signal " + std::to_string(WTERMSIG(status));
    } else if (WEXITSTATUS(status) != 0) {
        out.failure = "child exit status " + std::to_string(WEXITSTATUS(status));
    } else {
        out.returned = true;
    }
    return out;
}

struct IdCase {
    const char* name;
    std::vector<uint8_t> tokens;  // tokens 20 to 29 as bytes
    const char* expected;
};

void PrintTo(const IdCase& c, std::ostream* os) { *os << c.name; }

class IdentifierFromDump : public ::testing::TestWithParam<IdCase> {};

TEST_P(IdentifierFromDump, BuildsTheIdentifier) {
    const IdCase& c = GetParam();
    DmidecodeOnPath fake(smbios::identifier_dump(c.tokens));
    EXPECT_EQ(get_wwan_config_id(), c.expected) << fake.output();
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, IdentifierFromDump,
    ::testing::Values(
        IdCase{"supported", {0x03, 0x50, 0x00, 0x04, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00},
               "5003.0410.0001.0000"},
        IdCase{"hex_letter_copied", {0x03, 0x50, 0x00, 0x03, 0x01, 0x00, 0x0A, 0x00, 0x00, 0x00},
               "5003.0310.000A.0000"},
        IdCase{"two_digit_group", {0x03, 0x50, 0x00, 0x10, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00},
               "5003.01010.0001.0000"},
        IdCase{"letter_ends_number", {0x03, 0x50, 0x0A, 0x04, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00},
               "5003.0410.0001.0000"},
        IdCase{"group_order", {0x03, 0x50, 0x00, 0x04, 0x01, 0x00, 0x12, 0x34, 0x12, 0x34},
               "5003.0410.3412.1234"},
        IdCase{"leading_zeros", {0x03, 0x50, 0x09, 0x00, 0x07, 0x05, 0x01, 0x00, 0x00, 0x00},
               "5003.9075.0001.0000"},
        IdCase{"capital_letters_kept", {0xAB, 0xCD, 0x00, 0x04, 0x01, 0x00, 0xEF, 0x00, 0x00, 0x00},
               "CDAB.0410.00EF.0000"},
        IdCase{"letter_first_in_converted", {0x03, 0x50, 0x00, 0xA0, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00},
               ""}),
    [](const ::testing::TestParamInfo<IdCase>& info) { return std::string(info.param.name); });

TEST(IdentifierLayout, ThreeStructuresWithoutStrings) {
    const std::vector<uint8_t> tokens = {0x03, 0x50, 0x00, 0x04, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00};
    DmidecodeOnPath fake(smbios::dump({smbios::oem_structure({}), smbios::oem_structure({}),
                                       smbios::oem_structure(tokens)}));
    EXPECT_EQ(get_wwan_config_id(), "5003.0410.0001.0000") << fake.output();
}

TEST(IdentifierLayout, OneStructureAloneGivesNoIdentifier) {
    const std::vector<uint8_t> tokens = {0x03, 0x50, 0x00, 0x04, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00};
    DmidecodeOnPath fake(smbios::dump({smbios::oem_structure(tokens)}));
    EXPECT_EQ(get_wwan_config_id(), "") << fake.output();
}

TEST(IdentifierLayout, TooFewTokensGivesEmptyText) {
    // The data structure ends before token 29.
    DmidecodeOnPath fake(smbios::dump({smbios::oem_with_strings(),
                                       smbios::oem_structure({0x03, 0x50, 0x00, 0x04}, 26)}));
    EXPECT_EQ(get_wwan_config_id(), "") << fake.output();
}

TEST(IdentifierLayout, NoColonGivesEmptyText) {
    // No type-133 structure: dmidecode prints only lines without a colon.
    DmidecodeOnPath fake(smbios::dump({smbios::Structure{134, {0x01}, {}}}));
    const std::string out = fake.output();
    EXPECT_EQ(out.find(':'), std::string::npos) << out;
    EXPECT_EQ(get_wwan_config_id(), "");
}

// A dmidecode that prints on without end after its dump: the identifier
// comes from the first 1 MiB, the tool ends by the closed pipe (also one that
// ignores its write errors while SIGPIPE is ignored), and the call returns.
struct EndlessCase {
    const char* name;
    std::string dump;
    std::string then;     // shell lines after the real dmidecode
    bool ignore_sigpipe;
    const char* expected;
};

void PrintTo(const EndlessCase& c, std::ostream* os) { *os << c.name; }

class EndlessDmidecode : public ::testing::TestWithParam<EndlessCase> {};

TEST_P(EndlessDmidecode, IdentifierFromWhatWasRead) {
    const EndlessCase& c = GetParam();
    DmidecodeOnPath fake(c.dump, c.then);
    const ChildCall r = call_in_own_group(get_wwan_config_id, c.ignore_sigpipe);
    ASSERT_TRUE(r.returned) << r.failure;
    EXPECT_EQ(r.result, c.expected);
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

TEST(IdentifierLayout, MissingCommandGivesEmptyText) {
    const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    setenv("PATH", "/nonexistent", 1);
    EXPECT_EQ(get_wwan_config_id(), "");
    setenv("PATH", path.c_str(), 1);
}

// The pure builder on texts dmidecode cannot print.
struct TextCase {
    const char* name;
    std::string converted;  // tokens 22 to 25, joined by spaces
    const char* expected;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class IdentifierFromText : public ::testing::TestWithParam<TextCase> {};

TEST_P(IdentifierFromText, ConvertsTokens) {
    std::string text = "a:b:c:";
    for (int t = 0; t < 20; ++t) text += "00 ";
    text += "03 50 " + GetParam().converted + " 01 00 00 00";
    EXPECT_EQ(wwan_config_id_from_dmidecode(text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, IdentifierFromText,
    ::testing::Values(TextCase{"plain", "00 04 01 00", "5003.0410.0001.0000"},
                      TextCase{"leading_tab", "\t04 00 01 00", "5003.4010.0001.0000"},
                      TextCase{"sign", "-1 +2 0 0", "5003.-1200.0001.0000"},
                      TextCase{"too_big", "99999999999 0 0 0", ""},
                      TextCase{"empty_token", "0  0 0", ""},
                      TextCase{"no_digits", "x 0 0 0", ""}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST(IdentifierFromText, EmptyOutput) { EXPECT_EQ(wwan_config_id_from_dmidecode(""), ""); }

struct SplitCase {
    const char* name;
    std::string text;
    std::string delim;
    std::vector<std::string> pieces;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class Split : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Split, Pieces) { EXPECT_EQ(split(GetParam().text, GetParam().delim), GetParam().pieces); }

INSTANTIATE_TEST_SUITE_P(
    Texts, Split,
    ::testing::Values(SplitCase{"empty", "", ":", {}},
                      SplitCase{"no_delimiter", "abc", ":", {"abc"}},
                      SplitCase{"two", "a:b", ":", {"a", "b"}},
                      SplitCase{"trailing", "a:b:", ":", {"a", "b"}},
                      SplitCase{"leading", ":a", ":", {"", "a"}},
                      SplitCase{"adjacent", "a::b", ":", {"a", "", "b"}},
                      SplitCase{"delimiter_alone", ":", ":", {""}},
                      SplitCase{"pair_only", "a\r\nb\rc\nd\r\n", "\r\n", {"a", "b\rc\nd"}},
                      SplitCase{"empty_delimiter", "a:b", "", {"a:b"}},
                      SplitCase{"empty_delimiter_empty_text", "", "", {}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

TEST(CommandSys, SilentCommandGivesEmptyText) { EXPECT_EQ(command_sys("true"), ""); }

TEST(CommandSys, LongLinesComeBackWhole) {
    const std::string line(200, 'x');
    EXPECT_EQ(command_sys(("printf '" + line + "\\n" + line + "'").c_str()), line + "\n" + line);
}

// Output of `size` bytes "x" (0: without end) comes back up to 1 MiB.
struct SizeCase {
    const char* name;
    const char* command;
    std::size_t expected_size;
};

class CommandSysLimit : public ::testing::TestWithParam<SizeCase> {};

TEST_P(CommandSysLimit, ReadsAtMostOneMebibyte) {
    const SizeCase& c = GetParam();
    const ChildCall r = call_in_own_group([&c] { return command_sys(c.command); }, false);
    ASSERT_TRUE(r.returned) << r.failure;
    EXPECT_EQ(r.result.size(), c.expected_size);
    EXPECT_EQ(r.result.find_first_not_of('x'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, CommandSysLimit,
    ::testing::Values(SizeCase{"ExactlyTheLimit", "head -c 1048576 /dev/zero | tr '\\0' x", kReadLimit},
                      SizeCase{"OneByteOver", "head -c 1048577 /dev/zero | tr '\\0' x", kReadLimit},
                      SizeCase{"WithoutEnd", "yes x | tr -d '\\n'", kReadLimit}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

TEST(CommandSys, StandardErrorIsNotCaptured) {
    EXPECT_EQ(command_sys("echo out; echo err >&2; exit 3"), "out\n");
}

}  // namespace
