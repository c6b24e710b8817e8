// Trace log and console print. The trace keeps for the life of the process
// the path of its file, the thread of its first record and the time base of
// the console lines, so each test runs in a process of its own (see
// fresh_process.h), inside its own temporary working directory. Built for
// both plug-in editions.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "runtime_test_util.h"
#include "at_channel.h"
#include "trace_log.h"

namespace {

const char kTime[] = R"(\[\d{4}-\d{1,2}-\d{1,2} \d{1,2}:\d{1,2}:\d{1,2}\.\d{1,6}\])";

using test_support::read_file;

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

void touch(const std::string& path) { std::ofstream(path) << ""; }

// Runs body with dir as the working directory; returns what it printed on
// standard output.
std::string in_dir(const std::string& dir, const std::function<void()>& body) {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr || chdir(dir.c_str()) != 0) {
        ADD_FAILURE() << "cannot work in " << dir;
        return "";
    }
    testing::internal::CaptureStdout();
    body();
    fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(chdir(cwd), 0);
    return out;
}

void trace(int tid, const char* message) {
    TESSARO_LOGINFO(F_DEBUG_0, 4321, tid, 42, "plugin/x.cpp", "fn", "%s", message);
}

TEST(Trace, WithoutSwitchNothingIsWritten) {
    test_support::TempDir d;
    std::string out = in_dir(d.path(), [] { trace(7, "a"); });
    EXPECT_EQ(out, "");
    EXPECT_FALSE(exists(d.path() + "/log.log"));
}

TEST(Trace, SwitchTakesEffectWithTheNextCall) {
    test_support::TempDir d;
    in_dir(d.path(), [] {
        trace(7, "before");
        touch("LOG_ON");
        trace(7, "during");
        unlink("LOG_ON");
        trace(7, "after");
    });
    std::string log = read_file(d.path() + "/log.log");
    EXPECT_TRUE(std::regex_match(log, std::regex(std::string(kTime) +
                                                 " PID=4321 TID=7 <fn>: #42 @ plugin/x.cpp\n \t during\n")))
        << log;
}

TEST(Trace, OwnThreadAndOtherThreadFormats) {
    test_support::TempDir d;
    in_dir(d.path(), [] {
        touch("LOG_ON");
        trace(7, "own 1\r\n");
        trace(9, "other");
        TESSARO_LOGINFO((F_DEBUG)1, 1, 7, 1, "f", "g", "above the level");
        trace(7, "own 2");
    });
    std::string own = std::string(kTime) + " PID=4321 TID=7 <fn>: #42 @ plugin/x.cpp\n \t ";
#if SAR_EDITION_ZR740
    std::string other = std::string("\t\t") + kTime + " PID=4321 TID=9 <fn>: #42 @ plugin/x.cpp\n \t other\n";
#else
    std::string other = std::string("\t\t") + kTime + " PID=4321 TID=9 <fn>: #42 @ plugin/x.cpp \t other\n";
#endif
    std::string log = read_file(d.path() + "/log.log");
    EXPECT_TRUE(std::regex_match(log, std::regex(own + "own 1\r\n\n" + other + own + "own 2\n"))) << log;
    struct stat st;
    ASSERT_EQ(stat((d.path() + "/log.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Trace, RealCallerFieldsFromTheMacro) {
    test_support::TempDir d;
    in_dir(d.path(), [] {
        touch("LOG_ON");
        SAR_TRACE("value %d", 5);
    });
    std::string log = read_file(d.path() + "/log.log");
    EXPECT_NE(log.find("<operator()>: #"), std::string::npos) << log;
    EXPECT_NE(log.find("trace_test.cpp\n \t value 5\n"), std::string::npos) << log;
}

TEST(Trace, PathKeptAfterChdir) {
    test_support::TempDir d;
    in_dir(d.path(), [] {
        touch("LOG_ON");
        trace(7, "first");
        mkdir("sub", 0700);
        ASSERT_EQ(chdir("sub"), 0);
        trace(7, "no switch here");
        touch("LOG_ON");
        trace(7, "second");
    });
    std::string log = read_file(d.path() + "/log.log");
    EXPECT_NE(log.find("first"), std::string::npos);
    EXPECT_NE(log.find("second"), std::string::npos);
    EXPECT_EQ(log.find("no switch"), std::string::npos);
    EXPECT_FALSE(exists(d.path() + "/sub/log.log"));
}

TEST(Trace, UnopenableFileIsReportedEveryTimeAndNoPathIsKept) {
    test_support::TempDir d;
    std::string out = in_dir(d.path(), [] {
        touch("LOG_ON");
        mkdir("log.log", 0700);
        trace(7, "lost 1");
        trace(7, "lost 2");
        mkdir("sub", 0700);
        ASSERT_EQ(chdir("sub"), 0);
        touch("LOG_ON");
        trace(7, "kept");
    });
    EXPECT_EQ(out, "can not open file [log.log]\r\ncan not open file [log.log]\r\n");
    EXPECT_NE(read_file(d.path() + "/sub/log.log").find("kept"), std::string::npos);
}

TEST(Trace, SymlinkIsNotFollowed) {
    test_support::TempDir d;
    std::string out = in_dir(d.path(), [] {
        touch("LOG_ON");
        ASSERT_EQ(symlink("target", "log.log"), 0);
        trace(7, "secret");
    });
    EXPECT_EQ(out, "can not open file [log.log]\r\n");
    EXPECT_FALSE(exists(d.path() + "/target"));
}

// A log file planted before the first record: an existing file of a wider
// mode is made owner-only and gets the record; a second name of another file,
// or a file of another user, is refused like an unopenable file and keeps its
// bytes, its mode and its owner; a new file is created owner-only.
struct PlantedLogFile {
    const char* name;
    const char* bytes;  // content of the planted file, or null: none planted
    bool hard_link;     // "log.log" is a second name of the file "other"
    bool foreign;       // the planted file belongs to kOtherUser
    bool written;
};

const uid_t kOtherUser = 65534;  // "nobody"

class TracePlantedLogFile : public ::testing::TestWithParam<PlantedLogFile> {};

TEST_P(TracePlantedLogFile, IsOwnerOnlyOrRefused) {
    const PlantedLogFile& c = GetParam();
    test_support::TempDir d;
    const std::string file = d.path() + (c.hard_link ? "/other" : "/log.log");
    if (c.bytes != nullptr) {
        std::ofstream(file) << c.bytes;
        ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    }
    if (c.foreign && chown(file.c_str(), kOtherUser, (gid_t)-1) != 0) {
        GTEST_SKIP() << "needs root to give the file to another user";
    }
    if (c.hard_link) {
        ASSERT_EQ(link(file.c_str(), (d.path() + "/log.log").c_str()), 0);
    }
    const std::string out = in_dir(d.path(), [] {
        touch("LOG_ON");
        trace(7, "imsi");
    });
    EXPECT_EQ(out, c.written ? "" : "can not open file [log.log]\r\n");
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.written ? 0600u : 0644u);
    EXPECT_EQ(st.st_uid, c.foreign ? kOtherUser : geteuid());
    const std::string before = c.bytes != nullptr ? c.bytes : "";
    const std::string log = read_file(file);
    if (c.written) {
        EXPECT_EQ(log.substr(0, before.size()), before);
        EXPECT_NE(log.find(" \t imsi\n"), std::string::npos) << log;
    } else {
        EXPECT_EQ(log, before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, TracePlantedLogFile,
    ::testing::Values(PlantedLogFile{"NewFile", nullptr, false, false, true},
                      PlantedLogFile{"ExistingWorldReadableFile", "old\n", false, false, true},
                      PlantedLogFile{"HardLinkToAnotherName", "other\n", true, false, false},
                      PlantedLogFile{"AnotherUsersFile", "", false, true, false}),
    [](const ::testing::TestParamInfo<PlantedLogFile>& p) { return p.param.name; });

// "LOG_ON" is tested without waiting: a FIFO of that name switches the trace
// on instead of blocking the record (and the trace lock) until a writer comes.
TEST(Trace, FifoNamedLogOnSwitchesTheTraceOn) {
    test_support::TempDir d;
    std::string out = in_dir(d.path(), [] {
        alarm(30);  // a blocked record ends the test
        ASSERT_EQ(mkfifo("LOG_ON", 0644), 0);
        trace(7, "on");
    });
    EXPECT_EQ(out, "");
    EXPECT_NE(read_file(d.path() + "/log.log").find(" \t on\n"), std::string::npos);
}

// A log file that is not a regular file is refused like one that cannot be
// opened, without waiting and without writing into it; once a regular file
// can be made, records go there.
struct OddLogFile {
    const char* name;
    bool reader;  // a reader holds the FIFO open
};

class TraceOddLogFile : public ::testing::TestWithParam<OddLogFile> {};

TEST_P(TraceOddLogFile, IsRefusedLikeAnUnopenableFile) {
    const bool reader = GetParam().reader;
    test_support::TempDir d;
    std::string out = in_dir(d.path(), [reader] {
        alarm(30);  // a blocked record ends the test
        touch("LOG_ON");
        ASSERT_EQ(mkfifo("log.log", 0644), 0);
        const int rfd = reader ? open("log.log", O_RDONLY | O_NONBLOCK) : -1;
        ASSERT_FALSE(reader && rfd < 0);
        trace(7, "lost");
        char byte;
        EXPECT_FALSE(reader && read(rfd, &byte, 1) > 0);  // nothing was written into it
        if (rfd >= 0) close(rfd);
        unlink("log.log");
        trace(7, "kept");
    });
    EXPECT_EQ(out, "can not open file [log.log]\r\n");
    struct stat st;
    ASSERT_EQ(lstat((d.path() + "/log.log").c_str(), &st), 0);
    ASSERT_TRUE(S_ISREG(st.st_mode));  // the record got past the FIFO, which was removed
    const std::string log = read_file(d.path() + "/log.log");
    EXPECT_NE(log.find("kept"), std::string::npos) << log;
    EXPECT_EQ(log.find("lost"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Fifo, TraceOddLogFile,
                         ::testing::Values(OddLogFile{"WithoutReader", false}, OddLogFile{"WithReader", true}),
                         [](const ::testing::TestParamInfo<OddLogFile>& p) { return p.param.name; });

TEST(Trace, LongMessageIsCutAtTheRecordSize) {
    test_support::TempDir d;
    in_dir(d.path(), [] {
        touch("LOG_ON");
        std::string big(70000, 'm');
        trace(7, big.c_str());
    });
    std::string log = read_file(d.path() + "/log.log");
    EXPECT_EQ(log.size(), 65535u);
    EXPECT_EQ(log[0], '[');
    EXPECT_EQ(log.back(), 'm');
}

// Working directories whose "/log.log" path does not fit 255 characters, or
// that getcwd cannot give (longer than PATH_MAX): records go to the working
// directory of each call.
TEST(Trace, DeepWorkingDirectoryIsNotRemembered) {
    test_support::TempDir d;
    const std::string part(240, 'p');  // "/log.log" after it is past 255
    const std::string top = d.path();
    std::string out = in_dir(d.path(), [&] {
        touch("LOG_ON");
        mkdir(part.c_str(), 0700);
        ASSERT_EQ(chdir(part.c_str()), 0);
        touch("LOG_ON");
        trace(7, "deep");
        for (int i = 0; i < 18; i++) {  // past PATH_MAX
            mkdir(part.c_str(), 0700);
            ASSERT_EQ(chdir(part.c_str()), 0);
        }
        touch("LOG_ON");
        trace(7, "deeper");
        ASSERT_EQ(chdir(top.c_str()), 0);
        trace(7, "top");
    });
    EXPECT_NE(read_file(d.path() + "/" + part + "/log.log").find("deep"), std::string::npos);
    EXPECT_NE(read_file(d.path() + "/log.log").find("top"), std::string::npos);
#if SAR_EDITION_ZR740
    EXPECT_EQ(out, "temp is null of getcwd");
#else
    EXPECT_EQ(out, "");
#endif
}

TEST(Trace, PrintHexOneRecordPerCharacter) {
    test_support::TempDir d;
    in_dir(d.path(), [] {
        touch("LOG_ON");
        print_hex("A\xc8");
    });
    std::string log = read_file(d.path() + "/log.log");
    std::regex message(" \t (.*)\n");
    std::vector<std::string> messages;
    for (std::sregex_iterator it(log.begin(), log.end(), message), end; it != end; ++it) {
        messages.push_back((*it)[1]);
    }
    EXPECT_EQ(messages, (std::vector<std::string>{"41 ", "ffffffc8 ", "line len=2"})) << log;
}

TEST(DebugPrint, PrefixAndLineEnd) {
    test_support::TempDir d;
    std::string out = in_dir(d.path(), [] {
        debug_print(F_DEBUG_0, "hello %d", 1);
        debug_print((F_DEBUG)1, "hidden");
        debug_print(F_DEBUG_0, "ends with crlf\r\n");
    });
    // The first line shows 0 ms (1 when a millisecond passes between its two
    // clock readings; more only on a heavily loaded machine).
    std::smatch m;
    ASSERT_TRUE(std::regex_match(out, m, std::regex("TESSARO (\\d+)ms: hello 1\nTESSARO \\d+ms: ends with crlf\r\n\n")))
        << out;
    EXPECT_LT(std::stoi(m[1]), 100);
    EXPECT_FALSE(exists(d.path() + "/log.log"));
}

TEST(DebugPrint, FirstLinesOfTwoThreadsShareOneBase) {
    test_support::TempDir d;
    std::string out = in_dir(d.path(), [] {
        std::thread a([] { debug_print(F_DEBUG_0, "a"); });
        std::thread b([] { debug_print(F_DEBUG_0, "b"); });
        a.join();
        b.join();
    });
    // Lines of two threads may interleave; both count from one base.
    std::smatch m;
    std::string rest = out;
    int lines = 0;
    while (std::regex_search(rest, m, std::regex("TESSARO (\\d+)ms: "))) {
        EXPECT_LT(std::stoi(m[1]), 1000) << out;
        rest = m.suffix();
        lines++;
    }
    EXPECT_EQ(lines, 2) << out;
}

}  // namespace
