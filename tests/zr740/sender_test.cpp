// The blocking AT sender against the fake modem on a pseudo-terminal: every
// command opens the port, probes it with "at", writes the command with CR LF,
// collects 300 ms of answer and closes the port.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "at_replies.h"
#include "at_sender.h"
#include "fake_modem.h"
#include "files.h"

namespace {

using Clock = std::chrono::steady_clock;
using fake_modem::FakeModem;
using fake_modem::Step;

struct Timed {
    std::string reply;
    long long ms;
};

Timed timed_send(const std::string& port, const std::string& cmd) {
    const auto start = Clock::now();
    std::string reply = sendAt(port, cmd);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    return {reply, static_cast<long long>(ms)};
}

using at_reply::kOk;

TEST(Zr740Sender, ProbeAndCommandFraming) {
    FakeModem modem;
    modem.reply("at", "OK");
    modem.reply("at+bodysaren?", "\r\n+BODYSAREN: 1\r\n\r\nOK\r\n");
    const Timed t = timed_send(modem.slave_path(), "at+bodysaren?");
    EXPECT_EQ(t.reply, "\r\n+BODYSAREN: 1\r\n\r\nOK\r\n");
    EXPECT_EQ(modem.received(), "at\r\nat+bodysaren?\r\n");
    EXPECT_EQ(serial_port_fd, -1);
    // Two reading windows of 300 ms: the probe's and the command's.
    EXPECT_GE(t.ms, 590);
    EXPECT_LT(t.ms, 1500);
}

TEST(Zr740Sender, EachCommandOpensAndProbesAgain) {
    FakeModem modem;
    modem.reply("at", "\r\nOK\r\n", fake_modem::kUnlimited);  // framed: probe "fails", command still goes
    modem.reply("at+gtcustdataver?", "\r\n+GTCUSTDATAVER: \"v1\"\r\n\r\nOK\r\n");
    modem.reply("at+bodysarprofile=5", kOk);
    EXPECT_EQ(sendAt(modem.slave_path(), "at+gtcustdataver?"),
              "\r\n+GTCUSTDATAVER: \"v1\"\r\n\r\nOK\r\n");
    EXPECT_EQ(sendAt(modem.slave_path(), "at+bodysarprofile=5"), kOk);
    EXPECT_EQ(modem.received(), "at\r\nat+gtcustdataver?\r\nat\r\nat+bodysarprofile=5\r\n");
}

TEST(Zr740Sender, ProbeResultIsTrueOnlyForExactlyOk) {
    for (const char* answer : {"OK", "\r\nOK\r\n", "ERROR"}) {
        FakeModem modem;
        modem.reply("at", answer);
        const bool ok = init(modem.slave_path());
        EXPECT_EQ(ok, std::string(answer) == "OK") << FakeModem::escape(answer);
        ASSERT_GE(serial_port_fd, 0);
        close(serial_port_fd);
        serial_port_fd = -1;
        EXPECT_EQ(modem.received(), "at\r\n");
    }
}

TEST(Zr740Sender, AnswerInPiecesWithinTheWindowIsOneReply) {
    FakeModem modem;
    modem.reply("at", "OK");
    modem.on("at+q", {{20, "\r\n+Q: 1"}, {80, "\r\n"}, {80, "\r\nOK\r\n"}});
    EXPECT_EQ(sendAt(modem.slave_path(), "at+q"), "\r\n+Q: 1\r\n\r\nOK\r\n");
}

TEST(Zr740Sender, WindowIsOneBudgetOf300Ms) {
    FakeModem modem;
    modem.reply("at", "OK");
    // The first piece ends one wait early; the loop waits on with what is
    // left, so the piece at 450 ms, after the final line, falls outside the
    // window.
    modem.on("at+q", {{50, "first\r\n"}, {100, "OK\r\n"}, {300, "late"}});
    const Timed t = timed_send(modem.slave_path(), "at+q");
    EXPECT_EQ(t.reply, "first\r\nOK\r\n");
    EXPECT_LT(t.ms, 1500);
}

// Lines of the collected text that end an answer.
TEST(Zr740Sender, FinalResultLine) {
    const struct {
        const char* text;
        bool final;
    } cases[] = {
        {"OK", true},  // a bare answer, no line end
        {"\r\nOK\r\n", true},
        {"ERROR", true},
        {"\r\nERROR\r\n", true},
        {"\r\n+CME ERROR: 10\r\n", true},
        {"+CMS ERROR: 500", true},
        {"\r\n+CME ERROR:", true},
        {"\r\n+BODYSAREN: 0\r\n\r\nOK\r\n", true},
        {"at+q\r\r\n+Q: 1\r\n\r\nOK\r\n", true},  // behind an echo
        {"\nOK", true},
        {"\rERROR\r", true},
        {"probe\r\nOK", true},  // the last, unterminated piece
        {"", false},
        {"\r\n", false},
        {"\r\n+BODYSAREN: 0\r\n", false},  // information line only
        {"\r\n+GTCUSTDATAVER: \"OK\"\r\n", false},
        {"O", false},  // a final line still arriving
        {"OKAY", false},
        {" OK", false},
        {"OK ", false},
        {"ok", false},
        {"NO CARRIER", false},
        {"ERROR: 3", false},
        {"+CME ERROR 10", false},
        {"+CME: ERROR", false},
        {" +CME ERROR: 10", false},
        {"Read Error", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zr740::holds_final_line(c.text), c.final) << FakeModem::escape(c.text);
}

// An answer later than the 300 ms window is still the command's reply: the
// exchange waits on for its final line and ends as soon as it has come.
TEST(Zr740Sender, LateAnswerIsCollectedUpToItsFinalLine) {
    const struct {
        std::vector<Step> steps;
        const char* reply;
        int last_ms;  // when the final line arrives, after the command
    } cases[] = {
        {{{450, kOk}}, "\r\nOK\r\n", 450},
        {{{350, "ERROR"}}, "ERROR", 350},
        {{{250, "\r\n+Q: 1\r\n"}, {200, "\r\n+Q: 2\r\n"}, {100, "\r\nOK\r\n"}},
         "\r\n+Q: 1\r\n\r\n+Q: 2\r\n\r\nOK\r\n", 550},
        {{{1000, "\r\n+CME ERROR: 10\r\n"}}, "\r\n+CME ERROR: 10\r\n", 1000},
    };
    for (const auto& c : cases) {
        FakeModem modem;
        modem.reply("at", "OK");
        modem.on("at+q", c.steps);
        const Timed t = timed_send(modem.slave_path(), "at+q");
        EXPECT_EQ(t.reply, c.reply);
        // The probe's window, the answer, and no wait after the final line
        // (waiting on would take the command's exchange to 2 s).
        EXPECT_GE(t.ms, 300 + c.last_ms - 10) << c.reply;
        EXPECT_LT(t.ms, 300 + c.last_ms + 800) << c.reply;
        EXPECT_EQ(modem.received(), "at\r\nat+q\r\n");
    }
}

TEST(Zr740Sender, SilentModuleGivesReadErrorWithin2s) {
    FakeModem modem;
    modem.reply("at", "OK");
    modem.silent("at+silent");
    const Timed silent = timed_send(modem.slave_path(), "at+silent");
    EXPECT_EQ(silent.reply, "Read Error");
    // The probe's 300 ms, then 2 s from the command's write.
    EXPECT_GE(silent.ms, 2290);
    EXPECT_LT(silent.ms, 3000);
    EXPECT_EQ(modem.received(), "at\r\nat+silent\r\n");
}

TEST(Zr740Sender, AnswerWithoutFinalLineIsWaitedForUntilTheBound) {
    FakeModem modem;
    modem.reply("at", "OK");
    modem.on("at+q", {{100, "\r\n+Q: 1\r\n"}, {1200, "\r\n+Q: 2\r\n"}, {1700, "\r\nOK\r\n"}});
    const Timed t = timed_send(modem.slave_path(), "at+q");
    EXPECT_EQ(t.reply, "\r\n+Q: 1\r\n\r\n+Q: 2\r\n");  // the final line comes at 3 s
    EXPECT_GE(t.ms, 2290);
    EXPECT_LT(t.ms, 3000);
}

// A late answer to the probe stays in the probe's exchange, whether it ends
// in a final line or not; the command's reply is its own answer alone.
TEST(Zr740Sender, LateProbeAnswerNeverStandsInTheCommandsReply) {
    for (const char* probe_answer : {"OK", "\r\nOK\r\n", "probe\r\n"}) {
        FakeModem modem;
        modem.in_order(true);
        modem.on("at", {{400, probe_answer}});
        modem.on("at+q", {{100, kOk}});
        EXPECT_EQ(sendAt(modem.slave_path(), "at+q"), kOk) << FakeModem::escape(probe_answer);
        EXPECT_EQ(modem.received(), "at\r\nat+q\r\n");
    }
}

TEST(Zr740Sender, ProbeAnsweredLateWithOkIsTrue) {
    FakeModem modem;
    modem.on("at", {{350, "OK"}});
    EXPECT_TRUE(init(modem.slave_path()));
    ASSERT_GE(serial_port_fd, 0);
    close(serial_port_fd);
    serial_port_fd = -1;
}

TEST(Zr740Sender, ProbeAnswerWithinItsWindowIsNotInTheReply) {
    FakeModem modem;
    modem.on("at", {{10, "\r\nOK\r\n"}, {100, "+EXTRA\r\n"}});
    modem.reply("at+q", kOk);
    EXPECT_EQ(sendAt(modem.slave_path(), "at+q"), kOk);
}

TEST(Zr740Sender, NulBytes) {
    FakeModem modem;
    modem.reply("at", "OK", 2);
    modem.reply("at+first", std::string("\0OK\r\n", 5));
    modem.reply("at+inner", std::string("A\0B\r\n", 5));
    EXPECT_EQ(sendAt(modem.slave_path(), "at+first"), "Read Error");
    EXPECT_EQ(sendAt(modem.slave_path(), "at+inner"), std::string("A\0B\r\n", 5));
}

TEST(Zr740Sender, ReplyIsCappedAt8192Bytes) {
    FakeModem modem;
    modem.reply("at", "OK");
    modem.reply("at+big", std::string(3000, 'a') + std::string(3000, 'b') + std::string(4000, 'c'));
    const std::string reply = sendAt(modem.slave_path(), "at+big");
    ASSERT_EQ(reply.size(), 8192u);
    EXPECT_EQ(reply, std::string(3000, 'a') + std::string(3000, 'b') + std::string(2192, 'c'));
}

TEST(Zr740Sender, CommandWithLineEndGetsAnotherOne) {
    FakeModem modem;
    modem.reply("at", "OK");
    modem.reply("at+q", kOk);
    EXPECT_EQ(sendAt(modem.slave_path(), "at+q\r\n"), kOk);
    EXPECT_EQ(modem.received(), "at\r\nat+q\r\n\r\n");
}

TEST(Zr740Sender, EchoingModuleRepliesWithTheEcho) {
    FakeModem modem;
    modem.echo(true);
    modem.reply("at", "\r\nOK\r\n");
    modem.reply("at+bodysaren?", "\r\n+BODYSAREN: 0\r\n\r\nOK\r\n");
    EXPECT_EQ(sendAt(modem.slave_path(), "at+bodysaren?"),
              "at+bodysaren?\r\n\r\n+BODYSAREN: 0\r\n\r\nOK\r\n");
}

TEST(Zr740Sender, ModuleHangingUpEndsTheExchange) {
    FakeModem modem;
    modem.reply("at", "OK");
    modem.hang_up_on("at+q", "\r\n+Q: 1\r\n", 20);
    const Timed t = timed_send(modem.slave_path(), "at+q");
    EXPECT_EQ(t.reply, "\r\n+Q: 1\r\n");
    EXPECT_LT(t.ms, 1500);
    EXPECT_EQ(serial_port_fd, -1);
    // The port is gone now: the next command costs nothing and gets no answer.
    const Timed next = timed_send(modem.slave_path(), "at+q");
    EXPECT_EQ(next.reply, "Read Error");
    EXPECT_LT(next.ms, 250);
}

TEST(Zr740Sender, WriteOfNothingIsReportedAndTheWindowIsWaitedOut) {
    // A port whose output is suspended takes no byte: every write fails.
    int master = -1, slave = -1;
    char name[64];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    ASSERT_EQ(tcflow(slave, TCOOFF), 0);
    testing::internal::CaptureStdout();
    const Timed t = timed_send(name, "at+q");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "wirte of 0 len\nwirte of 0 len\n");  // the probe's and the command's
    EXPECT_EQ(t.reply, "Read Error");
    EXPECT_GE(t.ms, 590);
    EXPECT_LT(t.ms, 1500);
    EXPECT_EQ(serial_port_fd, -1);
    close(slave);
    close(master);
}

TEST(Zr740Sender, MissingPortGivesReadErrorAtOnce) {
    testing::internal::CaptureStdout();
    const Timed t = timed_send("/dev/zr740-no-such-port", "at+bodysaren?");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(t.reply, "Read Error");
    EXPECT_LT(t.ms, 250);
    EXPECT_EQ(serial_port_fd, -1);
}

TEST(Zr740Sender, PortThatCannotBeOpenedGivesReadErrorAtOnce) {
    test_support::TempDir dir("zr740-port");  // a directory does not open for writing
    testing::internal::CaptureStdout();
    const Timed t = timed_send(dir.path(), "at+bodysaren?");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Open port failed\n");
    EXPECT_EQ(t.reply, "Read Error");
    EXPECT_LT(t.ms, 250);
    EXPECT_EQ(serial_port_fd, -1);
}

TEST(Zr740Sender, PortThatIsNotATerminalSkipsTheProbe) {
    test_support::TempDir dir("zr740-file");
    const std::string path = dir / "port";
    test_support::write_file(path, "");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const std::string reply = sendAt(path, "at+q");
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "Set parity failed]n");
    EXPECT_EQ(err,
              "tcsetattr fd1: Inappropriate ioctl for device\n"
              "SetupSerial 1: Inappropriate ioctl for device\n");
    EXPECT_EQ(reply, "Read Error");
    EXPECT_EQ(test_support::read_file(path), "at+q\r\n");  // the command, no probe
    EXPECT_EQ(serial_port_fd, -1);
}

}  // namespace
