// AT port bring-up, unsolicited version lines and the modem queries, with the
// fake modem's pty bound at /dev/wwan0at0 inside a private namespace.
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "at_channel.h"
#include "fake_modem.h"
#include "misc.h"
#include "private_ns.h"
#include "console.h"
#include "runtime_test_util.h"
#include "trace_on.h"

using fake_modem::FakeModem;
using fake_modem::Step;

namespace {

// The fake modem's pty is bound at this path, which the trace records in the retry test show as
// /dev/wwan0at0.
const char kPort[] = SAR_AT_PORT_PATH;

class Port : public testing::Test {
protected:
    void SetUp() override {
        // Each test brings the port up afresh.
        s_closed = 1;
        // Clearing the port path, with the closed mark set just above, makes port_open take its
        // full opening path in every test instead of returning at once.
        g_atport = nullptr;
        // The count is taken before the FakeModem exists, so every later wait allows baseline_ + 1
        // threads: the modem's own thread is still running.
        baseline_ = test_support::thread_count();
        modem_.reset(new FakeModem);
        std::string error;
        ASSERT_TRUE(fake_modem::bind_file(modem_->slave_path(), kPort, &error)) << error;
    }
    void TearDown() override {
        // The port is closed before the modem hangs up and the path is unbound, so the channel's
        // reader thread ends on a port that is still bound.
        ATPortClose();
        // On failure the modem's transcript is printed to stdout to show what was exchanged.
        if (HasFailure()) printf("%s", modem_->transcript().c_str());
        modem_->hang_up();
        fake_modem::unbind_file(kPort);
        EXPECT_TRUE(test_support::wait_threads(baseline_ + 1));  // the modem's own thread remains
        modem_.reset();
    }
    void open_port() {
        // Stdout is captured so the test can require that opening prints exactly one console line.
        testing::internal::CaptureStdout();
        ASSERT_EQ(port_open(), 1);
        EXPECT_EQ(test_support::console_lines(testing::internal::GetCapturedStdout()),
                  std::vector<std::string>{"Open AT port"});
        EXPECT_EQ(s_closed.load(), 0);
    }
    std::unique_ptr<FakeModem> modem_;
    int baseline_ = 0;
};

TEST_F(Port, OpenReturnsAtOnceWhenAlreadyOpen) {
    open_port();
    testing::internal::CaptureStdout();
    // A second port_open on an open port returns 1 and prints nothing.
    EXPECT_EQ(port_open(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(Port, VersionLinesWithTableVersionAnswer) {
    open_port();
    // The version lines come before the final +GETOEMTABLEVER line, so they are unsolicited lines
    // that fill the version slots while the command is pending.
    modem_->reply("AT+GETOEMTABLEVER?",
                  "\r\nDPR_VER: 0x0203\r\nTAS_FCC_VER: FCC-2\r\nTAS_ISED_VER: ISED-3\r\n"
                  "ANT_GPO_VER: GPO-4\r\nANT_MIPI_VER: MIPI-5\r\n+GETOEMTABLEVER: 1,2\r\nOK\r\n");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(GetOEMVerdByAt());
    EXPECT_EQ(test_support::console_lines(testing::internal::GetCapturedStdout()),
              std::vector<std::string>{"getoemver result is +GETOEMTABLEVER: 1,2"});
    char dpr[SAR_VERSION_SLOT_SIZE];
    copy_dpr_version(dpr, sizeof dpr);
    EXPECT_STREQ(dpr, "0x0203");
    EXPECT_STREQ(get_fcc_version(), "FCC-2");
    // The CE getter reads back the same text as the FCC line; the answer has no line of its own
    // for it.
    EXPECT_STREQ(get_ce_version(), "FCC-2");
    EXPECT_STREQ(get_ised_version(), "ISED-3");
    // The GPO slot has no getter, so it is read directly as the fifth slot, at offset 4 *
    // SAR_VERSION_SLOT_SIZE.
    EXPECT_STREQ(cur_sar_version + 4 * SAR_VERSION_SLOT_SIZE, "GPO-4");
    EXPECT_STREQ(get_mipi_version(), "MIPI-5");
    // The query goes out terminated by a lone carriage return, with no line feed.
    EXPECT_EQ(modem_->received(), "AT+GETOEMTABLEVER?\r");
}

TEST_F(Port, PbReadySetsTheSimPlugFlag) {
    open_port();
    // The flag is cleared first so that only the +PBREADY line inside this AT answer can set it.
    clean_sim_plug_flag();
    modem_->reply("AT", "\r\n+PBREADY\r\nOK\r\n");
    EXPECT_EQ(at_send_command("AT", nullptr), 0);
    EXPECT_TRUE(get_sim_plug_state());
    clean_sim_plug_flag();
    EXPECT_FALSE(get_sim_plug_state());
}

struct OemCase {
    const char* name;
    std::vector<Step> answer;  // empty: silent
    bool result;
    // The count is used twice: it limits how often the modem gives the answer, and it is the
    // number of query lines the modem must receive.
    int attempts;
    std::vector<std::string> console;
};

TEST_F(Port, TableVersionQueryAnswers) {
    open_port();
    const OemCase cases[] = {
        {"error_not_retried", {Step{0, "\r\nERROR\r\n"}}, false, 1, {}},
        {"cme_error_not_retried", {Step{0, "\r\n+CME ERROR: 4\r\n"}}, false, 1, {}},
        {"ok_alone_three_attempts", {Step{0, "\r\nOK\r\n"}}, false, 3, {}},
    };
    for (const OemCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The modem's received lines add up across the cases, so each case counts only the lines
        // it adds.
        size_t before = modem_->received_lines().size();
        modem_->on("AT+GETOEMTABLEVER?", c.answer, c.attempts);
        testing::internal::CaptureStdout();
        EXPECT_EQ(GetOEMVerdByAt(), c.result);
        EXPECT_EQ(test_support::console_lines(testing::internal::GetCapturedStdout()), c.console);
        EXPECT_EQ(modem_->received_lines().size() - before, (size_t)c.attempts);
    }
}

// The SIM query's trace records: the IMSI taken apart, or the refused command.
TEST_F(Port, SimQueryTraceRecords) {
    open_port();
    struct Case {
        std::string answer;
        std::string record;  // message of the query's record
    } cases[] = {
        {"\r\n+CIMI: 310260123456789\r\nOK\r\n", "[310260123456789][15][5][31026][5]\r\n"},
        {"\r\n+CIMI: 12345\r\nOK\r\n", "[12345][5][-5][][0]\r\n"},
        {"\r\n+CME ERROR: 10\r\n", "[GetMccMncIdByAt][%d]   final response[+CME ERROR: 10]\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        modem_->reply("AT+CIMI?", c.answer);
        test_support::TraceOn trace;
        GetMccMncIdByAt();
        std::string log = trace.stop();
        // The query's record is found by its function tag; the number after "#" is the source line
        // of the trace call.
        size_t at = log.find("<GetMccMncIdByAt>: #");
        ASSERT_NE(at, std::string::npos) << log;
        // The message follows " \t " in both record formats and runs up to its
        // own "\r\n" (the record adds one more line end).
        size_t begin = log.find(" \t ", at) + 3;
        // The substring keeps the message's own trailing "\r\n", so the expected records end with
        // one.
        std::string message = log.substr(begin, log.find("\r\n", begin) + 2 - begin);
        std::string expected = c.record;
        size_t line_mark = expected.find("%d");
        // Only the refused-command record holds "%d". It is replaced by the line number read from
        // the record header, so a header "#123" gives "[GetMccMncIdByAt][123]".
        if (line_mark != std::string::npos) {
            // The source line of the trace call, as the record's own line field shows it.
            size_t num = at + strlen("<GetMccMncIdByAt>: #");
            std::string line = log.substr(num, log.find(' ', num) - num);
            expected.replace(line_mark, 2, line);
        }
        EXPECT_EQ(message, expected) << log;
    }
}

// A silent modem: the first attempt times out after 6 s and owes its answer;
// the second waits 6 s for it, then, the answer forgiven, writes the marker in
// place of the query and waits 6 s for its answer; the third writes another
// marker and waits 6 s (24 s in all). Each attempt counts as a timeout.
TEST_F(Port, TableVersionQueryTimesOutThreeTimes) {
    open_port();
    // AT+CMEE? must stay unanswered as well, because the later attempts write it in place of the
    // query.
    modem_->silent("AT+GETOEMTABLEVER?", fake_modem::kUnlimited)
        .silent("AT+CMEE?", fake_modem::kUnlimited);
    testing::internal::CaptureStdout();
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(GetOEMVerdByAt());
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(test_support::console_lines(testing::internal::GetCapturedStdout()),
              (std::vector<std::string>{"Receive AT command timeout, try 0 times",
                                        "Receive AT command timeout, try 1 times",
                                        "Receive AT command timeout, try 2 times"}));
    // The lower bound allows 10 ms below the three 6 s waits and the wait for the owed answer; the
    // upper bound allows 1 s of slack.
    EXPECT_GE(waited, std::chrono::milliseconds(24000 - 10));
    EXPECT_LT(waited, std::chrono::milliseconds(24000 + 1000));
    EXPECT_EQ(modem_->received_lines(),
              (std::vector<std::string>{"AT+GETOEMTABLEVER?", "AT+CMEE?", "AT+CMEE?"}));
}

struct CimiCase {
    const char* name;
    std::string answer;
    // A null result means the query must return NULL rather than a string.
    const char* result;  // nullptr: NULL
};

TEST_F(Port, SimQueryAnswers) {
    open_port();
    const CimiCase cases[] = {
        {"imsi_15", "\r\n+CIMI: 310260123456789\r\nOK\r\n", "31026"},
        {"imsi_15_no_blank", "\r\n+CIMI:310260123456789\r\nOK\r\n", "31026"},
        {"imsi_20_cut_to_5", "\r\n+CIMI: 12345678901234567890\r\nOK\r\n", "12345"},
        {"imsi_5_digits", "\r\n+CIMI: 12345\r\nOK\r\n", ""},
        {"cme_error", "\r\n+CME ERROR: 10\r\n", "SIM ERROR"},
        {"plain_error", "\r\nERROR\r\n", nullptr},
        {"no_prefix", "\r\n310260123456789\r\nOK\r\n", nullptr},
        {"high_bytes_as_blank", "\r\n+CIMI:\xa0\xff" "310260123456789\r\nOK\r\n", "\xa0\xff" "310"},
    };
    for (const CimiCase& c : cases) {
        SCOPED_TRACE(c.name);
        modem_->reply("AT+CIMI?", c.answer);
        const char* got = GetMccMncIdByAt();
        if (c.result == nullptr) {
            EXPECT_EQ(got, nullptr);
        } else {
            ASSERT_NE(got, nullptr);
            EXPECT_STREQ(got, c.result);
        }
    }
}

TEST_F(Port, HangUpMidCommandClosesThePort) {
    open_port();
    // The modem sends only part of the +CIMI line and then hangs up, so the command sees the port
    // close before any final response arrives.
    modem_->hang_up_on("AT+CIMI?", "\r\n+CIMI: 1");
    ATResponse* r = nullptr;
    testing::internal::CaptureStdout();
    // On failure the response is still filled in; the test frees it below.
    EXPECT_EQ(at_send_command_singleline("AT+CIMI?", "+CIMI:", &r), AT_FAIL_CLOSED);
    // The reader thread must have ended before the closed-channel message and the closed state are
    // checked.
    ASSERT_TRUE(test_support::wait_threads(baseline_ + 1));
    EXPECT_EQ(test_support::console_lines(testing::internal::GetCapturedStdout()),
              std::vector<std::string>{"AT channel closed"});
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->final_response, nullptr);
    at_response_free(r);
    EXPECT_EQ(s_closed.load(), 1);
    EXPECT_EQ(g_atport.load(), nullptr);
    // Once the port is closed, a new command fails at once with AT_FAIL_CLOSED and does not wait
    // for a timeout.
    EXPECT_EQ(at_send_command("AT", nullptr), AT_FAIL_CLOSED);

    // A new module on the same path: port_open puts the path back and opens it.
    fake_modem::unbind_file(kPort);
    modem_.reset(new FakeModem);
    std::string error;
    ASSERT_TRUE(fake_modem::bind_file(modem_->slave_path(), kPort, &error)) << error;
    // Although g_atport was cleared by the hang-up, port_open restores it to kPort, as the check
    // below shows.
    open_port();
    EXPECT_STREQ(g_atport.load(), kPort);
    modem_->reply("AT", "\r\nOK\r\n");
    EXPECT_EQ(at_send_command("AT", nullptr), 0);
}

// port_open tries again every 2 s (a real 2 s wait) until the device appears.
TEST_F(Port, OpenRetriesUntilThePortAppears) {
    fake_modem::unbind_file(kPort);
    std::thread binder([this] {
        // The device appears 700 ms in, between the first attempt and the retry 2 s later.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        std::string error;
        fake_modem::bind_file(modem_->slave_path(), kPort, &error);
    });
    test_support::TraceOn trace;
    auto start = std::chrono::steady_clock::now();
    testing::internal::CaptureStdout();
    EXPECT_EQ(port_open(), 1);
    std::string out = testing::internal::GetCapturedStdout();
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
    std::string log = trace.stop();
    binder.join();
    // One 2 s wait, less 10 ms of slack, must have passed. Under 4 s means the second attempt
    // succeeded.
    EXPECT_GE(waited, 1990);
    EXPECT_LT(waited, 4000);
    EXPECT_EQ(test_support::console_lines(out), std::vector<std::string>{"Open AT port"});
    // Two attempts each trace the port path. Only the first attempt fails, tracing fd=-1 and one
    // retry message.
    EXPECT_EQ(test_support::count_of(log, "Need open at port\r\n"), 2u);
    EXPECT_EQ(test_support::count_of(log, "g_atport =/dev/wwan0at0 \r\n"), 2u);
    EXPECT_EQ(test_support::count_of(log, "Opening AT interface, retrying ...\r\n"), 1u);
    EXPECT_NE(log.find("port =/dev/wwan0at0  fd=-1"), std::string::npos);
    EXPECT_NE(log.find("init port ok"), std::string::npos);
}

}  // namespace
