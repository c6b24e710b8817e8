// The fake modem itself: answers, recording, a tool that opens the port for
// every command, delays and hang-up.
#include "fake_modem.h"
#include "tty_queue.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

using fake_modem::Chunk;
using fake_modem::Direction;
using fake_modem::FakeModem;
using fake_modem::Step;

namespace {

using Clock = std::chrono::steady_clock;

// Reads what arrives within window_ms, as a blocking-free port reader would.
std::string read_window(int fd, int window_ms) {
    std::string got;
    char buf[256];
    struct pollfd pfd = {fd, POLLIN, 0};
    while (poll(&pfd, 1, window_ms) > 0) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, (size_t)n);
    }
    return got;
}

// Reads until `size` bytes have come, or timeout_ms have passed.
std::string read_bytes(int fd, std::size_t size, int timeout_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    std::string got;
    char buf[256];
    while (got.size() < size && Clock::now() < deadline) {
        struct pollfd pfd = {fd, POLLIN, 0};
        if (poll(&pfd, 1, 10) < 0) break;
        const ssize_t n = read(fd, buf, std::min(sizeof buf, size - got.size()));
        if (n > 0) got.append(buf, (size_t)n);
    }
    return got;
}

TEST(FakeModem, ServesAToolThatOpensThePortForEveryCommand) {
    FakeModem modem;
    modem.reply("at", "\r\nOK\r\n", fake_modem::kUnlimited)
        .reply("at+bodysaren?", "\r\n+BODYSAREN: 0\r\n\r\nOK\r\n");
    std::string replies;
    for (const char* cmd : {"at\r\n", "at+bodysaren?\r\n", "at\r\n"}) {
        int fd = open(modem.slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        tcflush(fd, TCIOFLUSH);
        ASSERT_EQ(write(fd, cmd, strlen(cmd)), (ssize_t)strlen(cmd));
        replies += read_window(fd, 300);
        close(fd);
    }
    EXPECT_EQ(replies, "\r\nOK\r\n\r\n+BODYSAREN: 0\r\n\r\nOK\r\n\r\nOK\r\n");
    EXPECT_EQ(modem.received(), "at\r\nat+bodysaren?\r\nat\r\n");
    EXPECT_EQ(modem.received_lines(), (std::vector<std::string>{"at", "at+bodysaren?", "at"}));
    EXPECT_TRUE(modem.unmatched().empty());
    std::vector<Chunk> d = modem.dialogue();
    ASSERT_EQ(d.size(), 6u);
    EXPECT_EQ(d[0].dir, Direction::FromTool);
    EXPECT_EQ(d[1].dir, Direction::ToTool);
    EXPECT_EQ(modem.transcript().rfind("tool> at\\r\\n\nmodem< \\r\\nOK\\r\\n\n", 0), 0u)
        << modem.transcript();
}

TEST(FakeModem, DelaysEchoUnmatchedAndUnsolicited) {
    FakeModem modem;
    modem.echo(true).on("AT+D", {Step{0, "\r\n+D: 1\r\n"}, Step{200, "\r\nOK\r\n"}});
    int fd = open(modem.slave_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(write(fd, "AT+D\r", 5), 5);
    std::string got;
    while (got.find("OK") == std::string::npos) got += read_window(fd, 1000);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    EXPECT_GE(ms, 195);
    EXPECT_EQ(got, "AT+D\r\r\n+D: 1\r\n\r\nOK\r\n");
    ASSERT_EQ(write(fd, "AT+NONE\r", 8), 8);
    ASSERT_TRUE(modem.wait_lines(2, 1000));
    EXPECT_EQ(modem.unmatched(), std::vector<std::string>{"AT+NONE"});
    EXPECT_EQ(read_window(fd, 100), "AT+NONE\r");  // the echo only
    modem.send("\r\n+PBREADY\r\n", 50);
    EXPECT_EQ(read_window(fd, 500), "\r\n+PBREADY\r\n");
    close(fd);
}

// In order, a slow answer holds back the answer to the next line: the second
// line's reply comes 300 ms after the first reply, not 300 ms after its line.
TEST(FakeModem, InOrderAnswersOneLineAtATime) {
    FakeModem modem;
    modem.in_order(true)
        .on("AT+A", {Step{600, "\r\nOK\r\n"}})
        .on("AT+B", {Step{300, "\r\nERROR\r\n"}});
    int fd = open(modem.slave_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(write(fd, "AT+A\rAT+B\r", 10), 10);
    std::string got;
    char buf[64];
    struct pollfd pfd = {fd, POLLIN, 0};
    while (got.find("ERROR\r\n") == std::string::npos && poll(&pfd, 1, 2000) > 0) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, (size_t)n);
    }
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    EXPECT_EQ(got, "\r\nOK\r\n\r\nERROR\r\n");
    EXPECT_GE(ms, 895);
    close(fd);
}

// Lines that no rule takes go to the responder, numbered as received (rules
// count too); no steps means no answer, and the answers stay in order.
TEST(FakeModem, ResponderAnswersWhatNoRuleTakes) {
    FakeModem modem;
    std::vector<std::string> asked;
    modem.in_order(true).reply("AT+R", "\r\nR\r\n").respond([&](const std::string& line, size_t n) {
        asked.push_back(line + "#" + std::to_string(n));
        if (line == "AT+LOST") return std::vector<Step>{};
        return std::vector<Step>{Step{100, "\r\n" + line + " " + std::to_string(n) + "\r\n"}};
    });
    int fd = open(modem.slave_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "AT+A\rAT+LOST\rAT+R\rAT+B\r", 24), 24);
    ASSERT_TRUE(modem.wait_lines(4, 1000));
    ASSERT_TRUE(modem.wait_idle(2000));
    EXPECT_EQ(read_window(fd, 100), "\r\nAT+A 1\r\n\r\nR\r\n\r\nAT+B 4\r\n");
    EXPECT_EQ(asked, (std::vector<std::string>{"AT+A#1", "AT+LOST#2", "AT+B#4"}));
    EXPECT_TRUE(modem.unmatched().empty());
    close(fd);
}

TEST(FakeModem, HangUpEndsTheToolsRead) {
    FakeModem modem;
    modem.hang_up_on("AT+H", "\r\npartial");
    int fd = open(modem.slave_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "AT+H\r", 5), 5);
    std::string got;
    char buf[64];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) got.append(buf, (size_t)n);
    EXPECT_LE(n, 0);  // end of file or EIO
    EXPECT_EQ(got, "\r\npartial");
    EXPECT_EQ(modem.dialogue().back().dir, Direction::HangUp);
    close(fd);
}

}  // namespace

namespace {

// The port model: a step held until the port is marked closed goes out then,
// one held until it is open again goes out its delay after that opening, and
// what is behind them waits for them. A port that drops what comes while
// closed loses the first; one that keeps it queues it for the tool, which
// the opening's flush drops.
TEST(FakeModem, StepsHeldUntilThePortClosesAndOpens) {
    constexpr int kAfterOpeningMs = 300;
    for (const bool drops : {false, true}) {
        SCOPED_TRACE(drops ? "drops while closed" : "keeps while closed");
        FakeModem modem;
        modem.in_order(true).drop_while_closed(drops);
        modem.on("at+q", {{0, "\r\n+HEAD", fake_modem::Gate::WhileClosed},
                          {kAfterOpeningMs, ": TAIL\r\n", fake_modem::Gate::AfterOpening}});
        modem.reply("at+r", "\r\nOK\r\n");
        int fd = open(modem.slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "at+q\r\nat+r\r\n", 12), 12);
        EXPECT_EQ(read_window(fd, 200), "");  // held: nothing while the port is open
        close(fd);
        modem.port_closed(true);
        ASSERT_TRUE(modem.wait_idle(1000));
        fd = open(modem.slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(test_support::queued_within(fd, 7, 1000), drops ? 0 : 7);
        tcflush(fd, TCIFLUSH);
        const auto opened = Clock::now();
        modem.port_closed(false);
        const std::string rest = ": TAIL\r\n\r\nOK\r\n";
        EXPECT_EQ(read_bytes(fd, rest.size(), 5000), rest);
        // Timed from the opening, not from the line it answers.
        EXPECT_GE(Clock::now() - opened, std::chrono::milliseconds(kAfterOpeningMs));
        close(fd);
        const std::string transcript = modem.transcript();
        EXPECT_EQ(transcript.find("lost while closed< \\r\\n+HEAD") != std::string::npos, drops)
            << transcript;
    }
}

}  // namespace
