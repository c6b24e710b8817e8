// AT channel commands against the fake modem on a pty.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "at_channel.h"
#include "channel_fixture.h"
#include "fake_modem.h"
#include "runtime_test_util.h"

using fake_modem::FakeModem;
using fake_modem::Step;
using rt_test::elapsed_ms;
using rt_test::HandlerCall;
using rt_test::L;
using rt_test::lines_of;
using rt_test::P;

namespace {

rt_test::HandlerLog& g_log = rt_test::channel_log();
const ATUnsolHandler record = rt_test::record_in_channel_log;

using Channel = rt_test::ChannelTest;

enum class Op { Send, SendNullOut, Single, Numeric, Multi };

struct CommandCase {
    const char* name;
    Op op;
    const char* command;
    const char* prefix;
    bool echo;
    std::string reply;
    int result;
    bool has_response;
    std::vector<std::string> lines;
    const char* final_line;
    int success;
    std::vector<HandlerCall> handler;
};

const std::vector<CommandCase>& command_cases() {
    static const std::vector<CommandCase> table = {
        {"ok", Op::Send, "AT", nullptr, false, "\r\nOK\r\n", 0, true, {}, "OK", 1, {}},
        {"connect", Op::Send, "ATD1", nullptr, false, "\r\nCONNECT 100\r\n", 0, true, {}, "CONNECT 100", 1, {}},
        {"no_carrier", Op::Send, "ATD2", nullptr, false, "\r\nNO CARRIER\r\n", 0, true, {}, "NO CARRIER", 0, {}},
        // Every final prefix ends the command; a line only has to begin with it.
        {"okay_is_success", Op::Send, "AT", nullptr, false, "\r\nOKAY\r\n", 0, true, {}, "OKAY", 1, {}},
        {"cms_error", Op::Send, "AT+CMGS", nullptr, false, "\r\n+CMS ERROR: 500\r\n", 0, true, {}, "+CMS ERROR: 500", 0, {}},
        {"no_answer", Op::Send, "ATD3", nullptr, false, "\r\nNO ANSWER\r\n", 0, true, {}, "NO ANSWER", 0, {}},
        {"no_dialtone", Op::Send, "ATD4", nullptr, false, "\r\nNO DIALTONE\r\n", 0, true, {}, "NO DIALTONE", 0, {}},
        {"errors_is_error", Op::Send, "AT+E", nullptr, false, "\r\nERRORS\r\n", 0, true, {}, "ERRORS", 0, {}},
        {"lower_case_ok_is_not_final", Op::Send, "AT+L", nullptr, false, "\r\nok\r\nOK\r\n", 0, true, {}, "OK", 1, {L("ok")}},
        {"error_null_out", Op::SendNullOut, "AT+X", nullptr, false, "\r\nERROR\r\n", 0, false, {}, nullptr, 0, {}},
        {"no_result_lines_are_unsolicited", Op::Send, "AT+Y", nullptr, false, "\r\n+Y: 1\r\nOK\r\n", 0, true, {}, "OK", 1, {L("+Y: 1")}},
        {"echo_is_unsolicited", Op::Send, "ATI", nullptr, true, "\r\nOK\r\n", 0, true, {}, "OK", 1, {L("ATI")}},
        {"prompt_without_pdu", Op::Send, "AT+P", nullptr, false, "\r\n> \r\nOK\r\n", 0, true, {}, "OK", 1, {L("> ")}},
        {"single_only_ok", Op::Single, "AT+CIMI?", "+CIMI:", false, "\r\nOK\r\n", AT_FAIL_NO_LINE, false, {}, nullptr, 0, {}},
        {"single_cme_10", Op::Single, "AT+CIMI?", "+CIMI:", false, "\r\n+CME ERROR: 10\r\n", 0, true, {}, "+CME ERROR: 10", 0, {}},
        {"single_second_line_unsolicited", Op::Single, "AT+CIMI?", "+CIMI:", false,
         "\r\n+CIMI: 1\r\n+CIMI: 2\r\nOK\r\n", 0, true, {"+CIMI: 1"}, "OK", 1, {L("+CIMI: 2")}},
        {"single_two_line_pair_while_pending", Op::Single, "AT+CIMI?", "+CIMI:", false,
         "\r\n+CMT: 1\r\nOK\r\n+CIMI: 5\r\nOK\r\n", 0, true, {"+CIMI: 5"}, "OK", 1, {P("+CMT: 1", "OK")}},
        {"single_version_lines_first", Op::Single, "AT+GETOEMTABLEVER?", "+GETOEMTABLEVER:", false,
         "\r\nDPR_VER: 1.0\r\n+GETOEMTABLEVER: 1\r\nOK\r\n", 0, true, {"+GETOEMTABLEVER: 1"}, "OK", 1,
         {L("DPR_VER: 1.0")}},
        {"numeric_digits", Op::Numeric, "AT+CGSN", nullptr, false, "\r\n12345\r\n67\r\nOK\r\n", 0, true,
         {"12345"}, "OK", 1, {L("67")}},
        {"numeric_plus_line", Op::Numeric, "AT+CGSN", nullptr, false, "\r\n+X: 1\r\nOK\r\n",
         AT_FAIL_NO_LINE, false, {}, nullptr, 0, {L("+X: 1")}},
        {"multiline_order", Op::Multi, "AT+M", "+M:", false,
         "\r\n+M: 1\r\n+M: 2\r\nOTHER\r\n+M: 3\r\nOK\r\n", 0, true, {"+M: 1", "+M: 2", "+M: 3"}, "OK", 1,
         {L("OTHER")}},
        {"multiline_error", Op::Multi, "AT+M", "+M:", false, "\r\n+M: 1\r\nERROR\r\n", 0, true, {"+M: 1"},
         "ERROR", 0, {}},
    };
    return table;
}

class CommandTable : public Channel, public testing::WithParamInterface<CommandCase> {};

TEST_P(CommandTable, Answer) {
    const CommandCase& c = GetParam();
    modem_.echo(c.echo).reply(c.command, c.reply);
    ATResponse* r = reinterpret_cast<ATResponse*>(0x1);  // must be replaced or cleared
    int rc = 0;
    switch (c.op) {
    case Op::Send: rc = at_send_command(c.command, &r); break;
    case Op::SendNullOut: rc = at_send_command(c.command, nullptr); r = nullptr; break;
    case Op::Single: rc = at_send_command_singleline(c.command, c.prefix, &r); break;
    case Op::Numeric: rc = at_send_command_numeric(c.command, &r); break;
    case Op::Multi: rc = at_send_command_multiline(c.command, c.prefix, &r); break;
    }
    EXPECT_EQ(rc, c.result);
    EXPECT_EQ(modem_.received(), std::string(c.command) + "\r");
    if (c.has_response) {
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(lines_of(r), c.lines);
        ASSERT_NE(r->final_response, nullptr);
        EXPECT_STREQ(r->final_response, c.final_line);
        EXPECT_EQ(r->success, c.success);
        at_response_free(r);
    } else {
        EXPECT_EQ(r, nullptr);
    }
    EXPECT_EQ(g_log.calls(), c.handler);
}

INSTANTIATE_TEST_SUITE_P(Table, CommandTable, testing::ValuesIn(command_cases()),
                         [](const testing::TestParamInfo<CommandCase>& i) { return i.param.name; });

TEST_F(Channel, CmeErrorNumberOfTheFinalLine) {
    modem_.reply("AT+CIMI?", "\r\n+CME ERROR: 10\r\n");
    ATResponse* r = nullptr;
    ASSERT_EQ(at_send_command_singleline("AT+CIMI?", "+CIMI:", &r), 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(at_get_cme_error(r), 10);
    at_response_free(r);
}

TEST_F(Channel, CommandOf1020CharactersIsSent1021Refused) {
    const std::string ok(1020, 'A');
    const std::string too_long(1021, 'B');
    modem_.reply(ok, "\r\nOK\r\n").reply("AT", "\r\nOK\r\n");
    EXPECT_EQ(at_send_command(ok.c_str(), nullptr), 0);
    EXPECT_EQ(at_send_command(too_long.c_str(), nullptr), AT_FAIL_IO);
    EXPECT_EQ(at_send_command("AT", nullptr), 0);
    EXPECT_EQ(modem_.received(), ok + "\r" + "AT\r");
}

TEST_F(Channel, ClosedChannelRefusesWithoutWriting) {
    at_close();
    ATResponse* r = reinterpret_cast<ATResponse*>(0x1);
    EXPECT_EQ(at_send_command("AT", &r), AT_FAIL_CLOSED);
    EXPECT_EQ(at_send_command_singleline("AT+CIMI?", "+CIMI:", &r), AT_FAIL_CLOSED);
    EXPECT_EQ(r, reinterpret_cast<ATResponse*>(0x1));
    EXPECT_EQ(modem_.received(), "");
}

// The module answers in order: the late answer of a command that timed out
// comes before the next command's own. Its final line is handed to no one,
// its other lines go to the handler, and the next command gets its own answer.
TEST_F(Channel, TimeoutThenLateAnswerIsOwedAndNextCommandGetsItsOwn) {
    modem_.in_order(true)
        .on("AT+S=1", {Step{7000, "\r\n+S: old\r\nERROR\r\n"}})
        .reply("AT+S=2", "\r\n+S: new\r\nOK\r\n");
    ATResponse* r = reinterpret_cast<ATResponse*>(0x1);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(at_send_command_singleline("AT+S=1", "+S:", &r), AT_FAIL_TIMEOUT);
    long long waited = elapsed_ms(start);
    EXPECT_GE(waited, 5990);
    EXPECT_LT(waited, 7000);
    EXPECT_EQ(r, reinterpret_cast<ATResponse*>(0x1));
    EXPECT_EQ(at_send_command_singleline("AT+S=2", "+S:", &r), 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(lines_of(r), std::vector<std::string>{"+S: new"});
    EXPECT_STREQ(r->final_response, "OK");
    EXPECT_EQ(r->success, 1);
    at_response_free(r);
    EXPECT_EQ(g_log.calls(), std::vector<HandlerCall>{L("+S: old")});
}

// A module that never answers one command: before the next command goes out
// the channel waits for the owed answer as long as the lost command waited,
// never over 6 s, then takes it as lost. The lost answer may still come, so
// the marker goes out first; once the module has answered it the next
// command, with a time limit or without, is written and gets its own answer.
struct LostCase {
    const char* name;
    int64_t lost_timeout_ms;
    int64_t next_timeout_ms;  // 0: no limit
    long long debt_wait_ms;
};

class LostAnswer : public Channel, public testing::WithParamInterface<LostCase> {};

TEST_P(LostAnswer, IsForgivenAfterTheBound) {
    const LostCase& c = GetParam();
    modem_.in_order(true)
        .silent("AT+Q")
        .reply("AT+CMEE?", "\r\n+CMEE: 1\r\n\r\nOK\r\n")
        .reply("AT", "\r\nOK\r\n");
    EXPECT_EQ(at_send_command_timeout("AT+Q", nullptr, c.lost_timeout_ms), AT_FAIL_TIMEOUT);
    ATResponse* r = nullptr;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(at_send_command_timeout("AT", &r, c.next_timeout_ms), 0);
    long long waited = elapsed_ms(start);
    EXPECT_GE(waited, c.debt_wait_ms - 10);
    EXPECT_LT(waited, c.debt_wait_ms + 700);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->final_response, "OK");
    at_response_free(r);
    EXPECT_EQ(modem_.received(), "AT+Q\rAT+CMEE?\rAT\r");
    // The marker's answer line is counted, not handed to the handler.
    EXPECT_EQ(g_log.calls(), std::vector<HandlerCall>{});
}

INSTANTIATE_TEST_SUITE_P(Table, LostAnswer,
                         testing::Values(LostCase{"then_timed", 300, 6000, 300},
                                         LostCase{"then_no_limit", 300, 0, 300},
                                         LostCase{"bound_is_6s_at_most", 7000, 0, 6000}),
                         [](const testing::TestParamInfo<LostCase>& i) { return i.param.name; });

// While a sender waits for an owed answer, and then for the marker's answer,
// the channel is busy.
TEST_F(Channel, SecondSenderWhileAnOwedAnswerIsAwaitedIsBusy) {
    modem_.silent("AT+Q")
        .on("AT+CMEE?", {Step{600, "\r\n+CMEE: 1\r\n\r\nOK\r\n"}})
        .reply("AT+A", "\r\nOK\r\n");
    EXPECT_EQ(at_send_command_timeout("AT+Q", nullptr, 1000), AT_FAIL_TIMEOUT);
    std::atomic<int> first{1};
    std::thread sender([&] { first = at_send_command("AT+A", nullptr); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(at_send_command("AT+B", nullptr), AT_FAIL_BUSY);  // owed answer awaited
    ASSERT_TRUE(modem_.wait_lines(2, 3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(at_send_command("AT+C", nullptr), AT_FAIL_BUSY);  // marker's answer awaited
    sender.join();
    EXPECT_EQ(first.load(), 0);
    EXPECT_EQ(modem_.received(), "AT+Q\rAT+CMEE?\rAT+A\r");
}

// A new opening owes nothing for the timed-out commands of an earlier one.
TEST_F(Channel, ReopenedChannelOwesNothing) {
    modem_.silent("AT+Q").reply("AT", "\r\nOK\r\n");
    EXPECT_EQ(at_send_command_timeout("AT+Q", nullptr, 200), AT_FAIL_TIMEOUT);
    ASSERT_EQ(at_open(fd_, record), 0);
    EXPECT_EQ(at_send_command_timeout("AT", nullptr, 3000), 0);
}

// A timeout of 1500 ms; then, in order after the late answer, a command
// without a time limit gets its own answer.
TEST_F(Channel, TimeoutOf1500MsAndNoLimit) {
    modem_.in_order(true).on("AT+Q", {Step{2000, "\r\nOK\r\n"}}).on("AT+Z", {Step{300, "\r\nOK\r\n"}});
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(at_send_command_timeout("AT+Q", nullptr, 1500), AT_FAIL_TIMEOUT);
    long long waited = elapsed_ms(start);
    EXPECT_GE(waited, 1490);
    EXPECT_LT(waited, 3000);
    ATResponse* r = nullptr;
    EXPECT_EQ(at_send_command_timeout("AT+Z", &r, 0), 0);
    EXPECT_GE(elapsed_ms(start), 2290);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->final_response, "OK");
    at_response_free(r);
}

// The reader runs pinned to one processor, and the sender runs on that same
// processor in the idle scheduling class: once the reader has lines in hand
// it classifies all of them before the woken sender runs. That makes "the
// reader is ahead of the sender" certain instead of merely likely.
class PinnedChannel : public Channel {
protected:
    void SetUp() override {
        cpu_set_t all;
        ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
        CPU_ZERO(&cpu_);
        for (int i = 0; i < CPU_SETSIZE; i++) {
            if (CPU_ISSET(i, &all)) {
                CPU_SET(i, &cpu_);
                break;
            }
        }
        // The reader thread that at_open starts inherits the pin.
        ASSERT_EQ(sched_setaffinity(0, sizeof cpu_, &cpu_), 0);
        Channel::SetUp();
        ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    }

    // Runs `send` on a thread that yields to the reader.
    template <typename Send>
    int send_behind_reader(Send send) {
        int rc = 1;
        std::thread sender([&] {
            sched_param idle = {};
            if (pthread_setaffinity_np(pthread_self(), sizeof cpu_, &cpu_) != 0 ||
                pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle) != 0) {
                ADD_FAILURE() << "cannot pin the sender";
                return;
            }
            rc = send();
        });
        sender.join();
        return rc;
    }

    cpu_set_t cpu_;
};

// "ERROR" and "OK" in one burst: the first final line decides; the second is
// not the command's and goes to the handler.
TEST_F(PinnedChannel, FirstFinalLineDecides) {
    modem_.reply("AT+BAND", "\r\nERROR\r\n\r\nOK\r\n");
    ATResponse* r = nullptr;
    EXPECT_EQ(send_behind_reader([&] { return at_send_command("AT+BAND", &r); }), 0);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->final_response, "ERROR");
    EXPECT_EQ(r->success, 0);
    at_response_free(r);
    EXPECT_EQ(g_log.calls(), std::vector<HandlerCall>{L("OK")});
}

// The reader is held in the handler past the command's deadline with the
// final line queued behind the held line: the sender wakes with the deadline
// passed but finds the final line stored, and the command is answered.
std::atomic<bool> g_holding{false};
void hold_on_line(const char* line, const char* pdu) {
    if (std::string(line) == "+HOLD") {
        g_holding = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
    }
    g_log.add(line, pdu);
}

TEST_F(PinnedChannel, FinalLineStoredAsTheDeadlinePassesCounts) {
    ASSERT_EQ(at_open(fd_, hold_on_line), 0);  // the running reader goes on
    modem_.on("AT+W", {Step{100, "\r\n+HOLD\r\n\r\nOK\r\n"}});
    ATResponse* r = nullptr;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(send_behind_reader([&] { return at_send_command_timeout("AT+W", &r, 300); }), 0);
    EXPECT_GE(elapsed_ms(start), 690);
    EXPECT_TRUE(g_holding.load());
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->final_response, "OK");
    at_response_free(r);
    // Nothing is owed: the next command is written at once, without the
    // 300 ms wait for an owed answer.
    modem_.reply("AT", "\r\nOK\r\n");
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(at_send_command_timeout("AT", nullptr, 300), 0);
    EXPECT_LT(elapsed_ms(start), 300);
}

TEST_F(Channel, CloseDuringWaitHandsOutWhatWasCollected) {
    modem_.on("AT+W", {Step{0, "\r\n+W: 1\r\n"}});
    std::thread closer([this] {
        modem_.wait_lines(1, 3000);
        modem_.wait_idle(3000);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the reader takes the line
        at_close();
    });
    ATResponse* r = nullptr;
    EXPECT_EQ(at_send_command_multiline("AT+W", "+W:", &r), AT_FAIL_CLOSED);
    closer.join();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->final_response, nullptr);
    EXPECT_EQ(lines_of(r), std::vector<std::string>{"+W: 1"});
    at_response_free(r);
}

std::atomic<int> g_inner_result{1};
void send_from_handler(const char* line, const char*) {
    if (std::string(line) == "RING") g_inner_result = at_send_command("AT", nullptr);
    g_log.add(line, nullptr);
}

TEST_F(Channel, CommandFromHandlerAndReopenWhileReaderRuns) {
    int threads = test_support::thread_count();
    EXPECT_EQ(at_open(fd_, send_from_handler), 0);  // the running reader goes on
    EXPECT_EQ(test_support::thread_count(), threads);
    modem_.send("\r\nRING\r\n");
    ASSERT_TRUE(g_log.wait_count(1));
    EXPECT_EQ(g_inner_result.load(), AT_FAIL_READER_THREAD);
    EXPECT_EQ(modem_.received(), "");
}

TEST_F(Channel, SecondSenderWhilePendingIsBusy) {
    modem_.silent("AT+A");
    std::atomic<int> first{1};
    std::thread sender([&] { first = at_send_command_timeout("AT+A", nullptr, 5000); });
    ASSERT_TRUE(modem_.wait_lines(1, 3000));
    ATResponse* r = reinterpret_cast<ATResponse*>(0x1);
    EXPECT_EQ(at_send_command("AT+B", &r), AT_FAIL_BUSY);
    EXPECT_EQ(r, reinterpret_cast<ATResponse*>(0x1));
    modem_.send("\r\nOK\r\n");
    sender.join();
    EXPECT_EQ(first.load(), 0);
    EXPECT_EQ(modem_.received(), "AT+A\r");
}

TEST_F(Channel, SmsPduFollowsThePrompt) {
    modem_.on("AT+CMGS=3", {Step{0, "\r\n> "}});
    std::atomic<int> rc{1};
    ATResponse* r = nullptr;
    std::thread sender([&] { rc = at_send_command_sms("AT+CMGS=3", "0011AB", "+CMGS:", &r); });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (modem_.received().find('\x1a') == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    modem_.send("\r\n+CMGS: 7\r\n\r\nOK\r\n");
    sender.join();
    EXPECT_EQ(rc.load(), 0);
    EXPECT_EQ(modem_.received(), "AT+CMGS=3\r0011AB\x1a");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(lines_of(r), std::vector<std::string>{"+CMGS: 7"});
    at_response_free(r);
}

TEST_F(Channel, HandshakeAnsweredPausesAfterwards) {
    modem_.reply("ATE0Q0V1", "\r\nOK\r\n");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(at_handshake(), 0);
    EXPECT_GE(elapsed_ms(start), 250);
    EXPECT_EQ(modem_.received(), "ATE0Q0V1\r");
}

// A silent modem: the first attempt times out after 6 s and owes its answer;
// the second waits 6 s for it, forgives it and writes the marker in place of
// the command, whose answer it waits 6 s for; each later attempt writes
// another marker and waits 6 s. The command goes out once: 6 + 12 + 6 * 6 s.
TEST_F(Channel, HandshakeSilentModemTimesOutAfterEightAttempts) {
    modem_.silent("ATE0Q0V1", fake_modem::kUnlimited).silent("AT+CMEE?", fake_modem::kUnlimited);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(at_handshake(), AT_FAIL_TIMEOUT);
    long long waited = elapsed_ms(start);
    EXPECT_GE(waited, 54000 - 10);
    EXPECT_LT(waited, 54000 + 1500);
    std::vector<std::string> expected(8, "AT+CMEE?");
    expected[0] = "ATE0Q0V1";
    EXPECT_EQ(modem_.received_lines(), expected);
}

struct CmeCase {
    int success;
    const char* final_line;
    int cme;
    int cme_2;
};

TEST(CmeError, Table) {
    const CmeCase cases[] = {
        {1, "OK", 0, -1},
        {0, "ERROR", -1, -1},
        {0, "+CME ERROR: x", -1, -1},
        {0, "+CME ERROR: 10", 10, 10},
        {0, "+CME ERROR:3,4", 3, 3},
        {0, nullptr, -1, -1},
    };
    for (const CmeCase& c : cases) {
        std::string a = c.final_line ? c.final_line : "";
        std::string b = a;
        ATResponse r1 = {c.success, c.final_line ? &a[0] : nullptr, nullptr};
        ATResponse r2 = {c.success, c.final_line ? &b[0] : nullptr, nullptr};
        EXPECT_EQ(at_get_cme_error(&r1), c.cme) << (c.final_line ? c.final_line : "NULL");
        EXPECT_EQ(at_get_cme_error_2(&r2), c.cme_2) << (c.final_line ? c.final_line : "NULL");
    }
}

TEST(ResponseFree, NullIsIgnored) { at_response_free(nullptr); }

}  // namespace
