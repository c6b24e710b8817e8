// Reader thread: line cutting and the lines that reach the unsolicited
// handler when no command is pending, fed through a socketpair.
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "at_channel.h"
#include "runtime_test_util.h"

using namespace std::string_literals;
using rt_test::HandlerCall;
using rt_test::L;
using rt_test::P;

namespace {

rt_test::HandlerLog g_log;

void record(const char* line, const char* pdu) { g_log.add(line, pdu); }

struct Feed {
    std::string bytes;
    size_t wait_calls;  // handler calls to wait for after this feed (0: none)
};

struct ReaderCase {
    const char* name;
    std::vector<Feed> feeds;
    bool byte_by_byte;
    std::vector<HandlerCall> expected;
    bool overflow_message;
};

std::string repeat(char c, size_t n) { return std::string(n, c); }

const std::vector<ReaderCase>& cases() {
    static const std::vector<ReaderCase> table = {
        {"crlf_ok", {{"\r\nOK\r\n", 0}}, false, {L("OK")}, false},
        {"runs_of_newlines", {{"\r\n\r\n\n\r\rOK\n\n\r\nX\r", 0}}, false, {L("OK"), L("X")}, false},
        {"cr_then_ok_lf_one_read",
         {{"+GETOEMTABLEVER: 1.0\rOK\n", 0}},
         false,
         {L("+GETOEMTABLEVER: 1.0"), L("OK")},
         false},
        {"lone_prompt", {{"> ", 0}}, false, {L("> ")}, false},
        {"prompt_crlf", {{"> \r\n", 0}}, false, {L("> ")}, false},
        {"prompt_then_more", {{"> abc\r\n", 0}}, false, {L("> abc")}, false},
        {"prompt_then_new_read", {{"> ", 1}, {"X\r\n", 0}}, false, {L("> "), L("X")}, false},
        {"two_line_pair", {{"+CMT: 1,2\r\nPDU01\r\n", 0}}, false, {P("+CMT: 1,2", "PDU01")}, false},
        {"two_line_cds_cbm",
         {{"+CDS: 7\r\nAA\r\n+CBM: 8\r\nBB\r\n", 0}},
         false,
         {P("+CDS: 7", "AA"), P("+CBM: 8", "BB")},
         false},
        {"two_line_cut_by_eof", {{"A\r\n+CMT: 1\r\n", 0}}, false, {L("A")}, false},
        {"split_bytes",
         {{"\r\nOK\r\n+CMT: x\r\nPDU\r\nDPR_VER: 1.2\r\n", 0}},
         true,
         {L("OK"), P("+CMT: x", "PDU"), L("DPR_VER: 1.2")},
         false},
        // "> " at the end of what one read brought is a prompt line of its own.
        {"split_prompt_at_data_end", {{"> ", 1}, {"Z\r\n", 0}}, true, {L("> "), L("Z")}, false},
        {"overflow_exact",
         {{repeat('A', 8192) + "\r\nSHORT\r\n", 0}},
         false,
         {L("SHORT")},
         true},
        // The rest of an overlong line is dropped up to its own line end.
        {"overflow_rest_dropped",
         {{repeat('B', 8195) + "\r\nS\r\n", 0}},
         false,
         {L("S")},
         true},
        // A rest that reads as a final line is no line at all.
        {"overflow_rest_ok_dropped",
         {{repeat('B', 8192) + "OK\r\nERROR\r\n", 0}},
         false,
         {L("ERROR")},
         true},
        {"long_line_fits", {{repeat('C', 8000) + "\r\n", 0}}, false, {L(repeat('C', 8000))}, false},
        // NUL bytes from the module are dropped; the lines around them read as
        // if they were not there, also when a read brings nothing else.
        {"nul_bytes_dropped",
         {{"\r\nO\0K\r\n\0DPR_VER: 1\0.2\r\n\0\0"s, 0}},
         false,
         {L("OK"), L("DPR_VER: 1.2")},
         false},
        {"nul_bytes_byte_by_byte", {{"\0O\0K\r\0\nX\0\r\n"s, 0}}, true, {L("OK"), L("X")}, false},
    };
    return table;
}

class ReaderTest : public testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderTest, LinesReachHandler) {
    const ReaderCase& c = GetParam();
    g_log.clear();
    at_set_on_reader_closed(nullptr);
    int baseline = test_support::thread_count();
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    testing::internal::CaptureStdout();
    ASSERT_EQ(at_open(sv[0], record), 0);
    for (const Feed& f : c.feeds) {
        if (c.byte_by_byte) {
            for (char ch : f.bytes) {
                ASSERT_EQ(write(sv[1], &ch, 1), 1);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        } else {
            ASSERT_EQ(write(sv[1], f.bytes.data(), f.bytes.size()), (ssize_t)f.bytes.size());
        }
        if (f.wait_calls > 0) {
            ASSERT_TRUE(g_log.wait_count(f.wait_calls));
        }
    }
    close(sv[1]);  // end of file: the reader ends
    ASSERT_TRUE(test_support::wait_threads(baseline));
    std::string out = testing::internal::GetCapturedStdout();
    at_close();
    EXPECT_EQ(g_log.calls(), c.expected);
    EXPECT_EQ(out.find("ERROR: Input line exceeded buffer\n") != std::string::npos,
              c.overflow_message)
        << out;
}

INSTANTIATE_TEST_SUITE_P(Table, ReaderTest, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<ReaderCase>& i) { return i.param.name; });

TEST(ReaderEnd, EofWithoutClosedHandlerLeavesChannelOpen) {
    g_log.clear();
    at_set_on_reader_closed(nullptr);
    int baseline = test_support::thread_count();
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    ASSERT_EQ(at_open(sv[0], record), 0);
    shutdown(sv[1], SHUT_WR);  // end of file for the reader; the port still takes writes
    ASSERT_TRUE(test_support::wait_threads(baseline));
    // The closed mark is unchanged: the command is written, then times out.
    EXPECT_EQ(at_send_command_timeout("AT", nullptr, 50), AT_FAIL_TIMEOUT);
    char buf[8] = {};
    EXPECT_EQ(read(sv[1], buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "AT\r");
    at_close();
    close(sv[1]);
    EXPECT_EQ(at_send_command("AT", nullptr), AT_FAIL_CLOSED);
}

std::atomic<int> g_closed_calls{0};
void count_closed() { g_closed_calls++; }

TEST(ReaderEnd, EofAfterAtCloseRunsNoClosedHandler) {
    g_closed_calls = 0;
    at_set_on_reader_closed(count_closed);
    int baseline = test_support::thread_count();
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    ASSERT_EQ(at_open(sv[0], record), 0);
    at_close();
    close(sv[1]);  // the reader's pending read ends with end of file
    ASSERT_TRUE(test_support::wait_threads(baseline));
    EXPECT_EQ(g_closed_calls, 0);
    at_set_on_reader_closed(nullptr);
}

TEST(ReaderEnd, EofWithClosedHandlerMarksClosedAndCallsIt) {
    g_closed_calls = 0;
    at_set_on_reader_closed(count_closed);
    int baseline = test_support::thread_count();
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    ASSERT_EQ(at_open(sv[0], record), 0);
    close(sv[1]);
    ASSERT_TRUE(test_support::wait_threads(baseline));
    EXPECT_EQ(g_closed_calls, 1);
    EXPECT_EQ(at_send_command("AT", nullptr), AT_FAIL_CLOSED);
    at_close();
    at_set_on_reader_closed(nullptr);
}

// Opens the channel on a socket, writes `bytes` to it and ends it: the reader
// takes what it can and ends at the end of file.
void read_until_end(const std::string& bytes) {
    int baseline = test_support::thread_count();
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    testing::internal::CaptureStdout();
    ASSERT_EQ(at_open(sv[0], record), 0);
    ASSERT_EQ(write(sv[1], bytes.data(), bytes.size()), (ssize_t)bytes.size());
    close(sv[1]);
    ASSERT_TRUE(test_support::wait_threads(baseline));
    testing::internal::GetCapturedStdout();
    at_close();
}

// The reader that a new opening starts, once the earlier one has ended,
// begins with an empty buffer: what the earlier port left without a line
// end, a line or the rest of an overlong one, is no part of the new port's
// lines.
struct RestartCase {
    const char* name;
    std::string earlier_port;
    std::string new_port;
    std::vector<HandlerCall> expected;
};

TEST(ReaderRestart, NewReaderStartsWithAnEmptyBuffer) {
    const RestartCase cases[] = {
        {"unterminated_final_line", "\r\nOK", "\r\nRING\r\n", {L("RING")}},
        {"unterminated_line", "\r\n+CIMI: 3102", "\r\nRING\r\n", {L("RING")}},
        {"overlong_line_being_dropped", repeat('B', 8200), "RING\r\n", {L("RING")}},
    };
    at_set_on_reader_closed(nullptr);
    for (const RestartCase& c : cases) {
        SCOPED_TRACE(c.name);
        read_until_end(c.earlier_port);
        g_log.clear();
        read_until_end(c.new_port);
        EXPECT_EQ(g_log.calls(), c.expected);
    }
}

// The same at a command: a final line the earlier port left without its line
// end does not answer the first command on the new port.
TEST(ReaderRestart, UnterminatedFinalLineOfTheEarlierPortAnswersNothing) {
    at_set_on_reader_closed(nullptr);
    read_until_end("\r\nOK");
    int baseline = test_support::thread_count();
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    ASSERT_EQ(at_open(sv[0], record), 0);
    std::thread module([&] {
        char buf[16] = {};
        if (read(sv[1], buf, sizeof buf) > 0) {
            const char refusal[] = "\r\n+CME ERROR: 3\r\n";
            EXPECT_EQ(write(sv[1], refusal, sizeof refusal - 1), (ssize_t)(sizeof refusal - 1));
        }
    });
    ATResponse* r = nullptr;
    EXPECT_EQ(at_send_command_timeout("AT+BAND=3", &r, 3000), 0);
    module.join();
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->final_response, "+CME ERROR: 3");
    EXPECT_EQ(r->success, 0);
    at_response_free(r);
    close(sv[1]);
    ASSERT_TRUE(test_support::wait_threads(baseline));
    at_close();
}

// at_close sets the closed mark before it closes the descriptor, so a reader
// that finds the descriptor closed ends without the reader-closed handler.
// The reader is held in the unsolicited handler (with the channel's lock)
// while at_close begins; the handler lets it go once the channel's end of the
// socket is closed, or after 50 ms.
int g_peer = -1;
std::atomic<bool> g_holding{false};

void hold_reader(const char*, const char*) {
    g_holding = true;
    struct pollfd p = {g_peer, POLLRDHUP, 0};
    poll(&p, 1, 50);
}

TEST(ReaderEnd, ReaderThatFindsThePortClosedRunsNoClosedHandler) {
    at_set_on_reader_closed(count_closed);
    for (int i = 0; i < 20; i++) {
        SCOPED_TRACE(i);
        g_closed_calls = 0;
        g_holding = false;
        int baseline = test_support::thread_count();
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        g_peer = sv[1];
        ASSERT_EQ(at_open(sv[0], hold_reader), 0);
        ASSERT_EQ(write(sv[1], "HOLD\r\n", 6), 6);
        while (!g_holding) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        at_close();
        close(sv[1]);
        ASSERT_TRUE(test_support::wait_threads(baseline));
        EXPECT_EQ(g_closed_calls, 0);
    }
    at_set_on_reader_closed(nullptr);
}

// A thread of the caller's that is given the id of a reader that has ended
// (the system reuses ids) sends its commands normally.
std::atomic<pthread_t> g_reader_id{};
void note_reader(const char*, const char*) { g_reader_id = pthread_self(); }

TEST(ReaderEnd, EndedReadersThreadIdReusedByACaller) {
    at_set_on_reader_closed(nullptr);
    int baseline = test_support::thread_count();
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    ASSERT_EQ(at_open(sv[0], note_reader), 0);
    ASSERT_EQ(write(sv[1], "X\r\n", 3), 3);
    shutdown(sv[1], SHUT_WR);  // the reader ends; the channel stays open for writes
    ASSERT_TRUE(test_support::wait_threads(baseline));
    bool reused = false;
    int rc = 1;
    for (int i = 0; i < 20 && !reused; i++) {
        std::thread([&] {
            if (pthread_equal(pthread_self(), g_reader_id.load())) {
                reused = true;
                rc = at_send_command_timeout("AT", nullptr, 50);
            }
        }).join();
    }
    if (!reused) {
        at_close();
        close(sv[1]);
        GTEST_SKIP() << "no new thread was given the ended reader's id";
    }
    EXPECT_EQ(rc, AT_FAIL_TIMEOUT);  // written, and no reader to take an answer
    char buf[8] = {};
    EXPECT_EQ(recv(sv[1], buf, sizeof buf, MSG_DONTWAIT), 3);
    EXPECT_STREQ(buf, "AT\r");
    at_close();
    close(sv[1]);
}

}  // namespace
