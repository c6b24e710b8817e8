// The channel pairs commands with their answers again after it forgave an
// owed answer. Each case plays a module that answers in order, one line at a
// time, its answers tagged with the line they answer, and a run of calls; it
// checks each call's result and time, the exact bytes written and the lines
// that went the unsolicited way. Then: an opening on a new port starts
// afresh whatever the earlier one left, and the longest command stays within
// at_waits::kLongestCommandMs. The channel is a test-only copy whose waits
// are divided by AT_WAIT_DIVISOR; the module's delays and the expected times
// are given in real milliseconds and divided alike.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "at_channel.h"
#include "at_waits.h"
#include "channel_fixture.h"
#include "fake_modem.h"
#include "runtime_test_util.h"

using fake_modem::Step;
using rt_test::elapsed_ms;
using rt_test::HandlerCall;
using rt_test::L;
using rt_test::lines_of;

namespace {

constexpr long long kDivisor = AT_WAIT_DIVISOR;

// A real duration in milliseconds as this copy of the channel counts it.
constexpr int scaled(long long real_ms) { return static_cast<int>(real_ms / kDivisor); }

// How much later than expected (milliseconds as measured) a call may return
// on a loaded machine: less than the channel's shortest wait (6 s, divided),
// so a wait that should not have happened still shows.
constexpr long long kLatenessMs = 500;

constexpr long long kTimeout = at_waits::kCommandTimeoutMs;
constexpr long long kOwedBound = at_waits::kOwedAnswerBoundMs;
constexpr long long kMarkerWait = at_waits::kMarkerWaitMs;

constexpr char kMarker[] = "AT+CMEE?";
constexpr char kMarkerAnswer[] = "\r\n+CMEE: 1\r\n\r\nOK\r\n";
constexpr char kTableVersion[] = "AT+GETOEMTABLEVER?";
constexpr char kTableVersionPrefix[] = "+GETOEMTABLEVER:";
constexpr char kImsi[] = "AT+CIMI?";
constexpr char kImsiPrefix[] = "+CIMI:";
constexpr char kTagPrefix[] = "+TAG:";
constexpr int kUnlimited = fake_modem::kUnlimited;

// ---- the module ----

// A rule of the module: `command` answered with `steps` (delays in real
// milliseconds, the first timed from when the module is done with the lines
// before), `times` times. No steps: never answered.
struct Rule {
    std::string command;
    std::vector<Step> steps;
    int times;
};

std::string ok_answer(const std::string& line) { return "\r\n" + line + "\r\n\r\nOK\r\n"; }
std::string refusal(int k) { return "\r\n+CME ERROR: " + std::to_string(k) + "\r\n"; }
std::string tag_command(int k) { return "AT+TAG=" + std::to_string(k); }
std::string tag_line(int k) { return "+TAG: " + std::to_string(k); }

Rule answers(const std::string& command, int delay_ms, const std::string& bytes, int times = 1) {
    return Rule{command, {Step{delay_ms, bytes}}, times};
}
Rule never_answers(const std::string& command, int times = 1) { return Rule{command, {}, times}; }
// "AT+TAG=<k>" answered "+TAG: <k>" and "OK".
Rule tagged(int k, int delay_ms) { return answers(tag_command(k), delay_ms, ok_answer(tag_line(k))); }
Rule markers_answered(int delay_ms) { return answers(kMarker, delay_ms, kMarkerAnswer, kUnlimited); }

// ---- the calls ----

enum class Kind { Plain, Single };

struct Call {
    Kind kind;
    std::string command;
    const char* prefix;  // of a singleline command
    int rc;
    bool handed_out;  // a response is handed out
    std::vector<std::string> lines;
    std::string final_line;
    long long took_ms;  // real; -1: not checked
};

Call single(const std::string& command, const char* prefix, const std::string& line,
            long long took_ms = -1) {
    return Call{Kind::Single, command, prefix, 0, true, {line}, "OK", took_ms};
}
Call plain_ok(const std::string& command) {
    return Call{Kind::Plain, command, nullptr, 0, true, {}, "OK", -1};
}
// A command refused "+CME ERROR: <k>": that final line is its reply.
Call refused(Kind kind, const std::string& command, const char* prefix, int k,
             long long took_ms = -1) {
    return Call{kind, command, prefix, 0, true, {}, "+CME ERROR: " + std::to_string(k), took_ms};
}
Call times_out(Kind kind, const std::string& command, const char* prefix, long long took_ms) {
    return Call{kind, command, prefix, AT_FAIL_TIMEOUT, false, {}, "", took_ms};
}
Call tag_times_out(int k, long long took_ms, Kind kind = Kind::Single) {
    return times_out(kind, tag_command(k), kTagPrefix, took_ms);
}

struct PairingCase {
    const char* name;
    bool echo;
    std::vector<Rule> module;
    std::vector<Call> calls;
    std::vector<std::string> written;      // the lines the module receives, in order
    std::vector<std::string> unsolicited;  // the lines that reach the handler
};

const std::vector<PairingCase>& cases() {
    static const std::vector<PairingCase> table = {
        // The ZT9+ order: table version, IMSI, band lines. The IMSI answer
        // comes 15 s late: the band line's sender forgives it after its own
        // 6 s and the 6 s bound, writes the marker, drops the late answer and
        // pairs on the marker's; the refusal is then the band line's reply.
        // The late answer lands 3 s after the bound and 3 s before the
        // marker wait ends, so a late-running call still sees it there.
        {"imsi_query_late_then_band_line_refused",
         false,
         {answers(kTableVersion, 100, ok_answer("+GETOEMTABLEVER: 1")),
          answers(kImsi, 15000, ok_answer("+CIMI: 2")),
          answers("AT+BAND=3", 100, refusal(3)),
          answers("AT+BAND=4", 100, ok_answer(tag_line(4))),
          markers_answered(100)},
         {single(kTableVersion, kTableVersionPrefix, "+GETOEMTABLEVER: 1"),
          times_out(Kind::Single, kImsi, kImsiPrefix, kTimeout),
          refused(Kind::Plain, "AT+BAND=3", nullptr, 3, kOwedBound + 3200),
          plain_ok("AT+BAND=4")},
         {kTableVersion, kImsi, kMarker, "AT+BAND=3", "AT+BAND=4"},
         {"+CIMI: 2", tag_line(4)}},
        // The table version query 15 s late: the flow's second attempt goes out
        // after the marker and gets its own answer, not the late one; the
        // version lines of both go the unsolicited way.
        {"table_version_query_late_then_band_line_refused",
         false,
         {answers(kTableVersion, 15000, "\r\nDPR_VER: 1" + ok_answer("+GETOEMTABLEVER: 1")),
          answers(kTableVersion, 100, "\r\nDPR_VER: 2" + ok_answer("+GETOEMTABLEVER: 2")),
          answers(kImsi, 100, ok_answer("+CIMI: 3")),
          answers("AT+BAND=4", 100, refusal(4)),
          markers_answered(100)},
         {times_out(Kind::Single, kTableVersion, kTableVersionPrefix, kTimeout),
          single(kTableVersion, kTableVersionPrefix, "+GETOEMTABLEVER: 2", kOwedBound + 3200),
          single(kImsi, kImsiPrefix, "+CIMI: 3"),
          refused(Kind::Plain, "AT+BAND=4", nullptr, 4)},
         {kTableVersion, kMarker, kTableVersion, kImsi, "AT+BAND=4"},
         {"DPR_VER: 1", "+GETOEMTABLEVER: 1", "DPR_VER: 2"}},
        // The first marker's answer comes 2.5 s after the marker wait: that
        // command is not written; the next one writes a second marker and
        // pairs once both are answered.
        {"late_marker_answer_pairs_with_the_next_marker",
         false,
         {never_answers(tag_command(1)),
          answers(kMarker, 8500, kMarkerAnswer),
          answers(kMarker, 100, kMarkerAnswer),
          tagged(2, 100),
          tagged(3, 100)},
         {tag_times_out(1, kTimeout),
          tag_times_out(2, kOwedBound + kMarkerWait),
          single(tag_command(3), kTagPrefix, tag_line(3), 2700)},
         {tag_command(1), kMarker, kMarker, tag_command(3)},
         {}},
        // A marker never answered: the later markers' answers are one short,
        // so the channel stays unpaired and no command is written again.
        {"lost_marker_answer_keeps_the_channel_unpaired",
         false,
         {never_answers(tag_command(1)),
          never_answers(kMarker),
          markers_answered(100),
          tagged(2, 100),
          tagged(3, 100),
          tagged(4, 100)},
         {tag_times_out(1, kTimeout),
          tag_times_out(2, kOwedBound + kMarkerWait),
          tag_times_out(3, kMarkerWait),
          tag_times_out(4, kMarkerWait, Kind::Plain)},
         {tag_command(1), kMarker, kMarker, kMarker},
         {}},
        // A module that never answers again: the second command costs the owed
        // answer's bound and the marker wait, each later one the marker wait;
        // none is written.
        {"markers_never_answered",
         false,
         {never_answers(tag_command(1)),
          never_answers(kMarker, kUnlimited),
          tagged(2, 100),
          tagged(3, 100),
          tagged(4, 100)},
         {tag_times_out(1, kTimeout),
          tag_times_out(2, kOwedBound + kMarkerWait),
          tag_times_out(3, kMarkerWait),
          tag_times_out(4, kMarkerWait, Kind::Plain)},
         {tag_command(1), kMarker, kMarker, kMarker},
         {}},
        // With echo on, the marker comes back before the late answer (15 s)
        // and its own: the echo is no marker answer, so the late "OK" does
        // not pair.
        {"echoed_marker_is_no_answer",
         true,
         {answers(tag_command(1), 15000, ok_answer(tag_line(1))),
          answers(tag_command(2), 100, refusal(2)),
          markers_answered(100)},
         {tag_times_out(1, kTimeout),
          refused(Kind::Plain, tag_command(2), nullptr, 2, kOwedBound + 3200)},
         {tag_command(1), kMarker, tag_command(2)},
         {tag_command(1), kMarker, tag_line(1), tag_command(2)}},
        // Answers within the commands' waits (the latest 1.5 s before its
        // end): no marker, only the commands.
        {"timely_module_never_sees_a_marker",
         false,
         {answers(kTableVersion, 100, ok_answer("+GETOEMTABLEVER: 1")),
          answers(kImsi, 4500, ok_answer("+CIMI: 2")),
          answers("AT+BAND=3", 3000, refusal(3)),
          answers("AT+BAND=4", 100, ok_answer(tag_line(4)))},
         {single(kTableVersion, kTableVersionPrefix, "+GETOEMTABLEVER: 1", 100),
          single(kImsi, kImsiPrefix, "+CIMI: 2", 4500),
          refused(Kind::Plain, "AT+BAND=3", nullptr, 3, 3000),
          plain_ok("AT+BAND=4")},
         {kTableVersion, kImsi, "AT+BAND=3", "AT+BAND=4"},
         {tag_line(4)}},
        // An answer 8 s late pays the debt 2 s into the next call, which goes
        // out at once, well before the 6 s bound, without a marker.
        {"paid_debt_next_command_goes_out_at_once",
         false,
         {answers(tag_command(1), 8000, ok_answer(tag_line(1))), tagged(2, 100)},
         {tag_times_out(1, kTimeout), single(tag_command(2), kTagPrefix, tag_line(2), 2100)},
         {tag_command(1), tag_command(2)},
         {tag_line(1)}},
        // The marker's final line comes without its CR LF: not taken until
        // the line end comes 2 s later; then the channel pairs.
        {"bare_marker_final_pairs_at_the_next_line_end",
         false,
         {never_answers(tag_command(1)),
          Rule{kMarker, {Step{100, "\r\n+CMEE: 1\r\n\r\nOK"}, Step{2000, "\r\n"}}, 1},
          tagged(2, 100)},
         {tag_times_out(1, kTimeout),
          single(tag_command(2), kTagPrefix, tag_line(2), kOwedBound + 2200)},
         {tag_command(1), kMarker, tag_command(2)},
         {}},
        // A module that ends its final lines only with the next answer's CR LF
        // fails from its first answer on, and never with a success.
        {"bare_finals_never_succeed",
         false,
         {answers(tag_command(1), 100, "\r\n+TAG: 1\r\n\r\nOK"),
          answers(tag_command(2), 100, "\r\n+TAG: 2\r\n\r\nOK"),
          answers(tag_command(3), 100, "\r\n+TAG: 3\r\n\r\nOK"),
          answers(tag_command(4), 100, "\r\n+TAG: 4\r\n\r\nOK"),
          answers(kMarker, 100, "\r\n+CMEE: 1\r\n\r\nOK", kUnlimited)},
         {tag_times_out(1, kTimeout),
          tag_times_out(2, kOwedBound + kMarkerWait),
          tag_times_out(3, kMarkerWait, Kind::Plain),
          tag_times_out(4, kMarkerWait)},
         {tag_command(1), kMarker, kMarker, kMarker},
         {}},
    };
    return table;
}

class Pairing : public rt_test::ChannelTest, public testing::WithParamInterface<PairingCase> {};

TEST_P(Pairing, RepliesAreTheirCommandsOwn) {
    const PairingCase& c = GetParam();
    modem_.in_order(true).echo(c.echo);
    for (const Rule& rule : c.module) {
        std::vector<Step> steps;
        for (const Step& s : rule.steps) steps.push_back(Step{scaled(s.delay_ms), s.bytes});
        modem_.on(rule.command, steps, rule.times);
    }
    // The module's answers are timed from the lines it receives, so its
    // schedule runs from the first call: a call that ends late lets the next
    // one end sooner after its own start, never sooner on that schedule. A
    // call ends no sooner than the checked times of the calls up to it, added
    // from the first call's start; each ends no later than its own time after
    // its own start.
    const auto first_start = std::chrono::steady_clock::now();
    long long scheduled_ms = 0;
    for (size_t i = 0; i < c.calls.size(); i++) {
        const Call& call = c.calls[i];
        SCOPED_TRACE("call " + std::to_string(i + 1) + ": " + call.command);
        ATResponse* r = nullptr;
        const auto start = std::chrono::steady_clock::now();
        const int rc = call.kind == Kind::Single
                           ? at_send_command_singleline(call.command.c_str(), call.prefix, &r)
                           : at_send_command(call.command.c_str(), &r);
        const long long took = elapsed_ms(start);
        EXPECT_EQ(rc, call.rc);
        if (call.took_ms >= 0) {
            scheduled_ms += scaled(call.took_ms);
            EXPECT_GE(elapsed_ms(first_start), scheduled_ms - 2);
            EXPECT_LE(took, scaled(call.took_ms) + kLatenessMs);
        }
        if (!call.handed_out) {
            EXPECT_EQ(r, nullptr);
            continue;
        }
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(lines_of(r), call.lines);
        ASSERT_NE(r->final_response, nullptr);
        EXPECT_EQ(r->final_response, call.final_line);
        EXPECT_EQ(r->success, call.final_line == "OK" ? 1 : 0);
        at_response_free(r);
    }
    std::string written;
    for (const std::string& line : c.written) written += line + "\r";
    EXPECT_EQ(modem_.received(), written);
    // Whatever the module still sends reaches the handler before it is checked.
    EXPECT_TRUE(modem_.wait_idle(scaled(30000)));
    EXPECT_TRUE(rt_test::channel_log().wait_count(c.unsolicited.size(), scaled(30000)));
    std::this_thread::sleep_for(std::chrono::milliseconds(scaled(1000)));
    std::vector<HandlerCall> unsolicited;
    for (const std::string& line : c.unsolicited) unsolicited.push_back(L(line));
    EXPECT_EQ(rt_test::channel_log().calls(), unsolicited);
}

INSTANTIATE_TEST_SUITE_P(Table, Pairing, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<PairingCase>& i) { return i.param.name; });

// ---- a new opening ----

// What the earlier opening left when its port went away: the module and the
// calls on it.
struct LeftBehindCase {
    const char* name;
    std::vector<Rule> module;
    std::vector<Call> calls;
};

const std::vector<LeftBehindCase>& left_behind_cases() {
    static const std::vector<LeftBehindCase> table = {
        // An answer forgiven, and the marker never answered: unpaired.
        {"unpaired",
         {never_answers(tag_command(1)), never_answers(kMarker, kUnlimited)},
         {tag_times_out(1, kTimeout), tag_times_out(2, kOwedBound + kMarkerWait)}},
        // A timed-out command whose answer never came: an answer owed.
        {"answer_owed", {never_answers(tag_command(1))}, {tag_times_out(1, kTimeout)}},
        // Unpaired, the marker's answer line begun and never ended: the
        // reader holds "+CMEE: 1" without its line end.
        {"unpaired_marker_answer_unfinished",
         {never_answers(tag_command(1)), Rule{kMarker, {Step{100, "\r\n+CMEE: 1"}}, 1}},
         {tag_times_out(1, kTimeout), tag_times_out(2, kOwedBound + kMarkerWait)}},
        // The answer owed, its final line cut after "O": the reader holds it.
        {"answer_owed_final_line_unfinished",
         {Rule{tag_command(1), {Step{100, "\r\n" + tag_line(1) + "\r\n\r\nO"}}, 1}},
         {tag_times_out(1, kTimeout)}},
    };
    return table;
}

class NewOpening : public rt_test::ChannelTest,
                   public testing::WithParamInterface<LeftBehindCase> {};

// Whatever the earlier opening left (an owed answer, the channel unpaired, an
// unfinished line in the reader), once its port went away (the module hung
// up, the channel closed) an opening on a new port starts afresh: its first
// command is written at once, without a marker, gets its own answer and
// takes only as long as the module takes to answer. The new module's first
// bytes begin a line with no CR LF before it, so a rest left in the reader
// would be glued to that line.
TEST_P(NewOpening, FirstCommandGoesOutAtOnceAndGetsItsOwnAnswer) {
    const LeftBehindCase& c = GetParam();
    modem_.in_order(true);
    for (const Rule& rule : c.module) {
        std::vector<Step> steps;
        for (const Step& s : rule.steps) steps.push_back(Step{scaled(s.delay_ms), s.bytes});
        modem_.on(rule.command, steps, rule.times);
    }
    for (const Call& call : c.calls) {
        SCOPED_TRACE(call.command);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(at_send_command_singleline(call.command.c_str(), call.prefix, nullptr), call.rc);
        EXPECT_GE(elapsed_ms(start), scaled(call.took_ms) - 2);
        EXPECT_LE(elapsed_ms(start), scaled(call.took_ms) + kLatenessMs);
    }
    ASSERT_TRUE(modem_.wait_idle(scaled(30000)));
    modem_.hang_up();  // once the reader has read what was sent
    ASSERT_TRUE(test_support::wait_threads(baseline_));
    at_close();

    rt_test::channel_log().clear();
    fake_modem::FakeModem fresh;
    const int answer_ms = 1000;
    fresh.in_order(true).on(tag_command(3), {Step{scaled(answer_ms), tag_line(3) + "\r\n\r\nOK\r\n"}});
    const int fd = open(fresh.slave_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(at_open(fd, rt_test::record_in_channel_log), 0);
    ATResponse* r = nullptr;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(at_send_command_singleline(tag_command(3).c_str(), kTagPrefix, &r), 0);
    const long long took = elapsed_ms(start);
    EXPECT_GE(took, scaled(answer_ms) - 2);
    EXPECT_LE(took, scaled(answer_ms) + kLatenessMs);
    if (r != nullptr) {
        EXPECT_EQ(lines_of(r), std::vector<std::string>{tag_line(3)});
        EXPECT_STREQ(r->final_response, "OK");
        EXPECT_EQ(r->success, 1);
    }
    at_response_free(r);
    EXPECT_EQ(fresh.received(), tag_command(3) + "\r");
    EXPECT_EQ(rt_test::channel_log().calls(), std::vector<HandlerCall>{});
    fresh.hang_up();
    EXPECT_TRUE(test_support::wait_threads(baseline_ + 1));  // the fresh modem's thread remains
    if (HasFailure()) printf("new port:\n%s", fresh.transcript().c_str());
}

INSTANTIATE_TEST_SUITE_P(Table, NewOpening, testing::ValuesIn(left_behind_cases()),
                         [](const testing::TestParamInfo<LeftBehindCase>& i) { return i.param.name; });

// ---- a marker that cannot be written ----

using MarkerWrite = rt_test::ChannelTest;

// A marker that cannot be written (the port's output suspended, so the write
// fails) is not counted: no answer to it will come. Once output resumes, the
// next command writes one marker, whose answer pairs the channel again, and
// goes out. Counted, the failed marker would leave one answer short for good.
TEST_F(MarkerWrite, MarkerNotWrittenIsNotCounted) {
    modem_.in_order(true)
        .silent(tag_command(1))
        .on(kMarker, {Step{scaled(100), kMarkerAnswer}}, kUnlimited)
        .on(tag_command(3), {Step{scaled(100), ok_answer(tag_line(3))}});
    EXPECT_EQ(at_send_command_singleline(tag_command(1).c_str(), kTagPrefix, nullptr),
              AT_FAIL_TIMEOUT);
    // Output suspended, and writes that would wait fail at once. The reader
    // stays blocked in its read: nothing arrives meanwhile.
    const int flags = fcntl(fd_, F_GETFL);
    ASSERT_EQ(tcflow(fd_, TCOOFF), 0);
    ASSERT_EQ(fcntl(fd_, F_SETFL, flags | O_NONBLOCK), 0);
    EXPECT_EQ(at_send_command_singleline(tag_command(2).c_str(), kTagPrefix, nullptr), AT_FAIL_IO);
    ASSERT_EQ(fcntl(fd_, F_SETFL, flags), 0);
    ASSERT_EQ(tcflow(fd_, TCOON), 0);
    ATResponse* r = nullptr;
    EXPECT_EQ(at_send_command_singleline(tag_command(3).c_str(), kTagPrefix, &r), 0);
    if (r != nullptr) {
        EXPECT_EQ(lines_of(r), std::vector<std::string>{tag_line(3)});
    }
    at_response_free(r);
    EXPECT_EQ(modem_.received(), tag_command(1) + "\r" + kMarker + "\r" + tag_command(3) + "\r");
}

// ---- the longest command ----

using Longest = rt_test::ChannelTest;

// The longest a command of the default timeout can take: a module that
// answers the marker within the marker wait (2 s before its end, which a
// loaded machine still meets) and loses every other line.
// The second command waits out the bound for the answer the first owes,
// then for the marker's answer, then its own wait; at_waits::kLongestCommandMs
// covers that.
TEST_F(Longest, CommandStaysWithinItsBound) {
    const long long marker_ms = kMarkerWait - 2000;
    modem_.in_order(true)
        .silent(tag_command(1))
        .silent(tag_command(2))
        .on(kMarker, {Step{scaled(marker_ms), kMarkerAnswer}}, kUnlimited);
    EXPECT_EQ(at_send_command_singleline(tag_command(1).c_str(), kTagPrefix, nullptr),
              AT_FAIL_TIMEOUT);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(at_send_command_singleline(tag_command(2).c_str(), kTagPrefix, nullptr),
              AT_FAIL_TIMEOUT);
    const long long took = elapsed_ms(start);
    EXPECT_GE(took, scaled(kOwedBound + marker_ms + kTimeout) - 2);
    // Room for a loaded machine, less than any of the channel's waits.
    EXPECT_LE(took, scaled(at_waits::kLongestCommandMs) + kLatenessMs);
    EXPECT_EQ(modem_.received(),
              tag_command(1) + "\r" + std::string(kMarker) + "\r" + tag_command(2) + "\r");
    std::cout << "the longest command took " << took << " ms of "
              << scaled(at_waits::kLongestCommandMs) << std::endl;
}

}  // namespace
