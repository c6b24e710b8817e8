// Helpers, the unsolicited version lines, and the serial set-up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "at_channel.h"
#include "fake_modem.h"
#include "console.h"
#include "misc.h"
#include "port_init.h"
#include "runtime_test_util.h"

namespace {

// This binary never opens the channel: it is as the library was loaded.
TEST(ChannelNeverOpened, EveryCommandIsRefusedAsClosed) {
    ATResponse* r = reinterpret_cast<ATResponse*>(0x1);
    EXPECT_EQ(at_send_command("AT", &r), AT_FAIL_CLOSED);
    EXPECT_EQ(at_send_command_singleline("AT+CIMI?", "+CIMI:", &r), AT_FAIL_CLOSED);
    EXPECT_EQ(at_send_command_multiline("AT+M", "+M:", &r), AT_FAIL_CLOSED);
    EXPECT_EQ(at_send_command_numeric("AT+CGSN", &r), AT_FAIL_CLOSED);
    EXPECT_EQ(at_send_command_sms("AT+CMGS=1", "00", "+CMGS:", &r), AT_FAIL_CLOSED);
    // The handshake is refused with the same code as the commands.
    EXPECT_EQ(at_handshake(), AT_FAIL_CLOSED);
    // Still the dummy value: a command refused as closed leaves *r as it was.
    EXPECT_EQ(r, reinterpret_cast<ATResponse*>(0x1));
    // Even an overlong command: the closed test comes first.
    EXPECT_EQ(at_send_command(std::string(1021, 'A').c_str(), nullptr), AT_FAIL_CLOSED);
}

// strStartsWith returns 1 or 0, compares case-sensitively, and an empty prefix matches any line,
// the empty line included.
TEST(StrStartsWith, Table) {
    struct Case {
        const char* line;
        const char* prefix;
        int result;
    } cases[] = {
        {"OK", "OK", 1}, {"O", "OK", 0},     {"", "", 1},        {"ERROR", "", 1},
        {"OKAY", "OK", 1}, {"ok", "OK", 0},  {"+CME ERROR: 3", "+CME ERROR:", 1}, {"", "A", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(strStartsWith(c.line, c.prefix), c.result) << c.line << " / " << c.prefix;
    }
}

// The temporary ofstream is destroyed at the end of its statement, which flushes and closes the
// file before the second check.
TEST(CheckFileExist, MissingAndReadable) {
    test_support::TempDir dir;
    const std::string path = dir.path() + "/f";
    EXPECT_EQ(check_file_exist(path.c_str()), 0);
    std::ofstream(path) << "data";
    EXPECT_EQ(check_file_exist(path.c_str()), 1);
    // Reading back shows the check left the file's content unchanged.
    std::ifstream in(path);
    std::string content;
    in >> content;
    EXPECT_EQ(content, "data");
}

// slot index -> text; a slot not listed must keep its earlier text.
struct VersionCase {
    const char* name;
    const char* line;
    // Pairs of slot index and expected text; slots not listed must keep their earlier text.
    std::vector<std::pair<int, std::string>> slots;
    // Expected value of get_sim_plug_state after the line.
    bool flag;
};

// cur_sar_version is flat storage: slot i starts i * SAR_VERSION_SLOT_SIZE bytes in, and its text
// ends at the first NUL.
std::string slot(int i) { return std::string(cur_sar_version + i * SAR_VERSION_SLOT_SIZE); }

// The rows run in order on global state; expected slots are built from a snapshot taken before
// each line, so a row needs to know nothing about earlier rows.
TEST(OnUnsolicited, VersionLinesTable) {
    const std::string long_value(200, 'v');
    // "DPR_VER:_4.5" still gives "4.5", and "ANT_MIPI_VER: M 1 " keeps its trailing space, so a
    // fixed number of bytes is skipped after the name; "TAS_FCC_V" is shorter than that skip and
    // empties both FCC slots.
    const VersionCase cases[] = {
        {"dpr", "DPR_VER: 1.2.3", {{0, "1.2.3"}}, false},
        {"dpr_replaced", "DPR_VER:_4.5", {{0, "4.5"}}, false},
        {"tas_fcc_fills_two_slots", "TAS_FCC_VER: FCC01", {{1, "FCC01"}, {2, "FCC01"}}, false},
        {"tas_ised", "TAS_ISED_VER: IS1", {{3, "IS1"}}, false},
        {"ant_gpo", "ANT_GPO_VER: G1", {{4, "G1"}}, false},
        {"ant_mipi", "ANT_MIPI_VER: M 1 ", {{5, "M 1 "}}, false},
        {"pbready_keeps_slots", "+PBREADY", {}, true},
        {"pbready_with_more", "+PBREADY: 1", {}, true},
        {"pbready_with_space", " +PBREADY", {}, false},
        {"pbready_lower_case", "+pbready", {}, false},
        {"dpr_value_is_pbready", "DPR_VER: +PBREADY", {{0, "+PBREADY"}}, true},
        {"dpr_shorter_than_skip", "DPR_VER:", {{0, ""}}, false},
        {"tas_shorter_than_skip", "TAS_FCC_V", {{1, ""}, {2, ""}}, false},
        {"other_line", "RING", {}, false},
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the flag so that it reflects only this row's line.
        clean_sim_plug_flag();
        std::vector<std::string> before;
        for (int i = 0; i < SAR_VERSION_SLOTS; i++) before.push_back(slot(i));
        onUnsolicited(c.line, nullptr);
        std::vector<std::string> expected = before;
        for (const auto& s : c.slots) expected[s.first] = s.second;
        for (int i = 0; i < SAR_VERSION_SLOTS; i++) EXPECT_EQ(slot(i), expected[i]) << "slot " << i;
        // " +PBREADY" and "+pbready" leave the flag unset, while "DPR_VER: +PBREADY" sets it and
        // also fills slot 0.
        EXPECT_EQ(get_sim_plug_state(), c.flag);
    }
    // A value of 128 characters or more is cut to 127.
    const std::string line = "DPR_VER: " + long_value;
    // 200 'v' characters after the name; slot 0 must hold only the first 127.
    onUnsolicited(line.c_str(), nullptr);
    EXPECT_EQ(slot(0), long_value.substr(0, 127));
    // A null line; the test only requires that the call returns.
    onUnsolicited(nullptr, nullptr);
    clean_sim_plug_flag();
    EXPECT_FALSE(get_sim_plug_state());
}

// "TAS_FCC_VER" fills slots 1 and 2, so the FCC and CE getters return different pointers with the
// same text.
TEST(OnUnsolicited, GettersAndCopy) {
    onUnsolicited("TAS_FCC_VER: F9", nullptr);
    onUnsolicited("DPR_VER: D7", nullptr);
    onUnsolicited("TAS_ISED_VER: I5", nullptr);
    onUnsolicited("ANT_MIPI_VER: M3", nullptr);
    EXPECT_NE(get_fcc_version(), get_ce_version());
    EXPECT_STREQ(get_fcc_version(), "F9");
    EXPECT_STREQ(get_ce_version(), "F9");
    EXPECT_STREQ(get_dpr_version(), "D7");
    EXPECT_STREQ(get_ised_version(), "I5");
    EXPECT_STREQ(get_mipi_version(), "M3");
    // The DPR getter returns slot 0 itself, the start of cur_sar_version.
    EXPECT_EQ(get_dpr_version(), cur_sar_version);
    char out[3];
    // The copy holds at most size minus 1 characters plus a NUL: out[3] takes "D7", small[2] takes
    // only "D".
    copy_dpr_version(out, sizeof out);
    EXPECT_STREQ(out, "D7");
    char small[2];
    copy_dpr_version(small, sizeof small);
    EXPECT_STREQ(small, "D");
}

TEST(SerialTables, Speeds) {
    struct Case {
        unsigned int bps;
        bool found;
        speed_t code;
    } cases[] = {{0, true, B0},           {50, true, B50},         {9600, true, B9600},
                 {115200, true, B115200}, {921600, true, B921600}, {134, false, 0},
                 {200, false, 0},         {1800, false, 0},        {500000, false, 0},
                 {576000, false, 0}};
    for (const Case& c : cases) {
        speed_t code = 4242;
        EXPECT_EQ(baud_code_for(c.bps, &code), c.found) << c.bps;
        EXPECT_EQ(code, c.found ? c.code : 4242u) << c.bps;
    }
    EXPECT_TRUE(baud_code_for(300, nullptr));
}

// Each invalid value returns a fallback (CS8 for bits, 0 for parity and stop bits) and prints a
// message; valid values print nothing.
TEST(SerialTables, FlagsAndMessages) {
    struct Case {
        int (*fn)(int);
        int arg;
        int flags;
        const char* message;
    };
    // Captureless lambdas, turned into plain function pointers by the unary + so they fit
    // Case::fn.
    auto bits = [](int v) { return data_bits_flag((unsigned)v); };
    auto parity = [](int v) { return parity_flag((char)v); };
    auto stops = [](int v) { return stop_bits_flag((unsigned)v); };
    const Case cases[] = {
        {+bits, 5, CS5, ""},
        {+bits, 8, CS8, ""},
        {+bits, 9, CS8, "Invalid bits (9). Valid values are 5, 6, 7, 8.\n"},
        {+parity, 'n', 0, ""},
        {+parity, 'E', PARENB, ""},
        {+parity, 'o', PARENB | PARODD, ""},
        {+parity, 'O', PARENB | PARODD, ""},
        {+parity, 'x', 0, "Invalid parity (x). Valid values are n, e, o\n"},
        {+stops, 1, 0, ""},
        {+stops, 2, CSTOPB, ""},
        {+stops, 3, 0, "Invalid stop bits (3). Valid values are 1 and 2)\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        int flags = c.fn(c.arg);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(flags, c.flags) << c.arg;
        if (c.message[0] == '\0') {
            EXPECT_EQ(out, "");
        } else {
            // "TESSARO <n>ms: " then the message.
            ASSERT_EQ(out.rfind("TESSARO ", 0), 0u) << out;
            EXPECT_EQ(test_support::strip_console_prefixes(out), c.message);
        }
    }
}

// A failed open gives -1 and prints nothing, unlike the terminal calls' failures below.
TEST(PortInit, MissingPathGivesMinusOneSilently) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(port_init("/nonexistent/wwan0at0"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// A regular file opens, but each terminal call on it fails and prints a warning, in the order
// tcgetattr, tcsetattr, tcgetattr; the descriptor is still returned.
TEST(PortInit, NonTerminalWarnsAndKeepsDescriptor) {
    test_support::TempDir dir;
    const std::string path = dir.path() + "/plain";
    std::ofstream(path) << "";
    testing::internal::CaptureStdout();
    int fd = port_init(path.c_str());
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_GE(fd, 0);
    // The descriptor is opened close-on-exec.
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    close(fd);
    EXPECT_EQ(test_support::strip_console_prefixes(out),
              "warning tcgetattr \r\n\nwarning tcsetattr \r\n\nwarning tcgetattr \r\n\n");
}

// The fake modem's pseudo-terminal slave stands in for the serial port, so the settings can be
// read back.
TEST(PortInit, PtyGetsRawishSettings) {
    fake_modem::FakeModem modem;
    testing::internal::CaptureStdout();
    int fd = port_init(modem.slave_path().c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_GE(fd, 0);
    struct termios t;
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    // Non-canonical mode without echo: bytes reach the reader as they come, not line by line.
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ECHOE | ECHONL), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | IXON | IXOFF | IGNCR), 0u);
    EXPECT_NE(t.c_iflag & IGNPAR, 0u);
    EXPECT_EQ(t.c_cflag & CSIZE, (tcflag_t)CS8);
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_NE(t.c_cflag & CLOCAL, 0u);
    EXPECT_NE(t.c_cflag & CREAD, 0u);
    // VMIN 1 with VTIME 0: a read blocks until at least one byte is there.
    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    EXPECT_EQ(cfgetospeed(&t), (speed_t)B115200);
    // Not made the controlling terminal of this process.
    EXPECT_NE(tcgetpgrp(fd), getpgrp());
    close(fd);
}

}  // namespace
