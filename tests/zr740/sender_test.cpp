// The blocking AT sender against the fake modem on a pseudo-terminal: every
// command opens the port, probes it with "at", writes the command with CR LF,
// collects 300 ms of answer and closes the port. What a line still owes, and
// whether the sender is paired, outlive the call, so each test runs in a
// process of its own. Replies to band lines are judged by the flow's own
// acceptance test.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "at_replies.h"
#include "at_sender.h"
#include "bodysar_flow.h"
#include "console.h"
#include "fake_modem.h"
#include "files.h"
#include "zr740_test_util.h"

namespace {

using zr740_test::tags_in;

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

using at_reply::kError;
using at_reply::kOk;
using zr740::reply_accepted;
using zr740_test::kMarker;
using zr740_test::kMarkerAnswer;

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

// The first final result line of the collected text, and whether its line
// end has come.
TEST(Zr740Sender, FinalResultLine) {
    using zr740::FinalState;
    const struct {
        const char* text;
        FinalState state;
        std::size_t end;  // just past the final line's first line-end byte
    } cases[] = {
        {"OK", FinalState::Open, 2},  // a bare answer, no line end
        {"\r\nOK\r\n", FinalState::Ended, 5},
        {"\r\nOK", FinalState::Open, 4},  // its CR LF still on the way
        {"ERROR", FinalState::Open, 5},
        {"\r\nERROR\r\n", FinalState::Ended, 8},
        {"\r\nERROR\r\n\r\nOK\r\n", FinalState::Ended, 8},  // the first one
        {"\r\n+CME ERROR: 10\r\n", FinalState::Ended, 17},
        {"\r\n+CME ERROR:", FinalState::Open, 13},
        {"+CMS ERROR: 500", FinalState::Open, 15},
        {"\r\n+BODYSAREN: 0\r\n\r\nOK\r\n", FinalState::Ended, 22},
        {"at+q\r\r\n+Q: 1\r\n\r\nOK\r\n", FinalState::Ended, 19},  // behind an echo
        {"\nOK", FinalState::Open, 3},
        {"\rERROR\r", FinalState::Ended, 7},
        {"probe\r\nOK", FinalState::Open, 9},
        {"", FinalState::None, 0},
        {"\r\n", FinalState::None, 2},
        {"\r\n+BODYSAREN: 0\r\n", FinalState::None, 17},  // information line only
        {"\r\n+GTCUSTDATAVER: \"OK\"\r\n", FinalState::None, 24},
        {"O", FinalState::None, 1},  // a final line still arriving
        {"OKAY", FinalState::None, 4},
        {" OK", FinalState::None, 3},
        {"OK ", FinalState::None, 3},
        {"ok", FinalState::None, 2},
        {"NO CARRIER", FinalState::None, 10},
        {"ERROR: 3", FinalState::None, 8},
        {"+CME ERROR 10", FinalState::None, 13},
        {"+CME: ERROR", FinalState::None, 11},
        {" +CME ERROR: 10", FinalState::None, 15},
        {"Read Error", FinalState::None, 10},
    };
    for (const auto& c : cases) {
        const zr740::FinalLine f = zr740::first_final_line(c.text);
        EXPECT_EQ(f.state, c.state) << FakeModem::escape(c.text);
        EXPECT_EQ(f.end, c.end) << FakeModem::escape(c.text);
    }
}

// Whether a final line has come: once its line end has come, or, unterminated
// and last, once the port has been quiet for 90 ms. The one decision of the
// exchange, the owed-answer wait, the marker wait and the line's "answered".
TEST(Zr740Sender, FinalLineCame) {
    using std::chrono::milliseconds;
    const struct {
        const char* text;
        int quiet_ms;
        long long end;  // -1: no final line has come
    } cases[] = {
        {"\r\nOK\r\n", 0, 5},
        {"\r\nOK\r", 0, 5},
        {"\r\nOK", 0, -1},  // its line end may still come
        {"\r\nOK", 89, -1},
        {"\r\nOK", 90, 4},  // a bare final line, quiet long enough
        {"OK", 500, 2},
        {"\r\n+CME ERROR: 4", 90, 15},
        {"\r\n+CME ERROR: 4", 50, -1},
        {"\r\nERROR\r\n\r\nOK\r\n", 0, 8},  // the first one
        {"\r\n+TAG: 3\r\n\r\nOK\r\n", 0, 16},
        {"\r\n+CMEE: 1\r\n", 1000, -1},  // an answer line, no final line
        {"", 1000, -1},
        {"O", 1000, -1},
        {"OKAY", 1000, -1},
        {"\r\nOK\r\nrest", 0, 5},
    };
    for (const auto& c : cases) {
        const std::optional<std::size_t> end =
            zr740::final_line_came(c.text, milliseconds(c.quiet_ms));
        EXPECT_EQ(end ? static_cast<long long>(*end) : -1, c.end)
            << FakeModem::escape(c.text) << " quiet " << c.quiet_ms;
    }
}

// Pairing again: everything read is dropped until as many marker answer
// lines ("+CMEE:", letter case ignored) as markers were written have come,
// and after the last of them a final line. Each row feeds its pieces in turn
// and gives the decision expected after each piece.
TEST(Zr740Sender, MarkerAnswerScan) {
    struct Piece {
        std::string bytes;
        int quiet_ms;  // quiet since the last byte when the decision is made
        bool paired;
    };
    const std::string kAnswer = "\r\n+CMEE: 1\r\n\r\nOK\r\n";
    const struct {
        const char* name;
        unsigned markers;
        std::vector<Piece> pieces;
    } cases[] = {
        {"one marker answered", 1, {{kAnswer, 0, true}}},
        {"echo in front", 1, {{"at+cmee?\r\n" + kAnswer, 0, true}}},
        {"lower case", 1, {{"\r\n+cmee: 0\r\n\r\nOK\r\n", 0, true}}},
        {"stale answers in front", 1,
         {{"\r\n+CME ERROR: 4\r\n\r\n+TAG: p1\r\n\r\nOK\r\n", 0, false},
          {kAnswer, 0, true}}},
        {"a stale final line alone", 1, {{"\r\nOK\r\n", 1000, false}}},
        {"answer line, final line still to come", 1,
         {{"\r\n+CMEE: 1\r\n", 1000, false}, {"\r\nOK\r\n", 0, true}}},
        {"final line before the answer line only", 1,
         {{"\r\nOK\r\n\r\n+CMEE: 1\r\n", 1000, false}, {"\r\nOK\r\n", 0, true}}},
        {"bare final line: once quiet 90 ms", 1,
         {{"\r\n+CMEE: 1\r\n\r\nOK", 0, false},
          {"", 89, false},
          {"", 90, true}}},
        {"bare final line that gets its end", 1,
         {{"\r\n+CMEE: 1\r\n\r\nOK", 0, false}, {"\r\n", 0, true}}},
        {"unterminated answer line is none yet", 1,
         {{"\r\n+CMEE: 1", 1000, false}, {"\r\n\r\nOK\r\n", 0, true}}},
        {"answer line in pieces", 1,
         {{"\r\n+CM", 0, false},
          {"EE: 1\r", 0, false},
          {"\n\r\nO", 0, false},
          {"K\r\n", 0, true}}},
        {"two markers, answered one by one", 2,
         {{kAnswer, 0, false}, {kAnswer, 0, true}}},
        {"two markers, both answers at once", 2, {{kAnswer + kAnswer, 0, true}}},
        {"two markers, one answer lost", 2, {{kAnswer, 1000, false}, {"", 1000, false}}},
        {"no marker written", 0, {{"\r\nOK\r\n", 1000, false}, {kAnswer, 1000, false}}},
        {"echo only", 1, {{"at+cmee?\r\n\r\nOK\r\n", 1000, false}}},
        {"name not at the line's start", 1,
         {{"\r\n +CMEE: 1\r\n\r\nOK\r\n", 1000, false}}},
        {"a long line in front", 1,
         {{std::string(10000, 'x'), 0, false}, {"\r\n" + kAnswer, 0, true}}},
    };
    for (const auto& c : cases) {
        zr740::MarkerScan scan;
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            const Piece& p = c.pieces[i];
            EXPECT_EQ(zr740::scan_marker_answers(scan, p.bytes, c.markers,
                                                 std::chrono::milliseconds(p.quiet_ms)),
                      p.paired)
                << c.name << ", piece " << i;
            EXPECT_LE(scan.tail.size(), zr740::kReplyMax) << c.name;
        }
    }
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

// A late answer to the probe stays in the probe's exchange; the command's
// reply is its own answer alone. A probe answer without a final line still
// owes one, which may come at any time: once it is given up, the command goes
// out only after the marker's answer has shown where the module stands.
TEST(Zr740Sender, LateProbeAnswerNeverStandsInTheCommandsReply) {
    const struct {
        const char* probe_answer;
        const char* received;
    } cases[] = {{"OK", "at\r\nat+q\r\n"},
                 {"\r\nOK\r\n", "at\r\nat+q\r\n"},
                 {"probe\r\n", "at\r\nat+cmee?\r\nat+q\r\n"}};
    for (const auto& c : cases) {
        FakeModem modem;
        modem.in_order(true);
        modem.on("at", {{400, c.probe_answer}});
        modem.reply(kMarker, kMarkerAnswer);
        modem.on("at+q", {{100, kOk}});
        EXPECT_EQ(sendAt(modem.slave_path(), "at+q"), kOk) << FakeModem::escape(c.probe_answer);
        EXPECT_EQ(modem.received(), c.received);
    }
}

// A late final line that arrives in two pieces (the line end 50 ms behind
// it) counts only once it has ended, so the rest never leaks into the next
// exchange: whether it is the probe's own late answer (400 ms) or one that
// the probe still owes when the command is to go out (2.1 s).
TEST(Zr740Sender, LateFinalLineSplitBeforeItsLineEnd) {
    const struct {
        int late_ms;
        const char* head;
        const char* rest;
    } cases[] = {{400, "\r\nOK", "\r\n"},
                 {400, "\r\n+CME ERROR:", " 10\r\n"},
                 {2100, "\r\nOK", "\r\n"}};
    for (const auto& c : cases) {
        FakeModem modem;
        modem.in_order(true);
        modem.on("at", {{c.late_ms, c.head}, {50, c.rest}});
        modem.on("at+bodysaren?", {{10, "\r\n+BODYSAREN: 0\r\n\r\nOK\r\n"}});
        EXPECT_EQ(sendAt(modem.slave_path(), "at+bodysaren?"), "\r\n+BODYSAREN: 0\r\n\r\nOK\r\n")
            << c.late_ms << " " << FakeModem::escape(c.head);
        EXPECT_EQ(modem.received(), "at\r\nat+bodysaren?\r\n");
    }
}

const char kBandLine[] = R"(at+bodysarcfg=0,"0x1",1,100)";

// A module that answers every line, one at a time and in order, later than
// the 2 s a line waits: 2.1 s and 3 s (paid before the next line goes out) or
// 5 s (past that wait too: given up; the marker's answer is as late, so the
// sender never pairs again and writes nothing but markers). It refuses every
// band line. No reply to a band line may read as accepted, and every call
// ends in bounded time.
struct SlowModuleCase {
    int late_ms;
    std::string received;  // after the profile command's probe
};

class Zr740SlowModule : public testing::TestWithParam<SlowModuleCase> {};

TEST_P(Zr740SlowModule, RefusedBandLineIsNeverAccepted) {
    const int late_ms = GetParam().late_ms;
    FakeModem modem;
    modem.in_order(true);
    modem.on("at", {{late_ms, kOk}}, fake_modem::kUnlimited);
    modem.on(kMarker, {{late_ms, kMarkerAnswer}}, fake_modem::kUnlimited);
    modem.on("at+bodysarprofile=5", {{late_ms, kOk}});
    modem.on(kBandLine, {{late_ms, "\r\n+CME ERROR: 4\r\n"}}, fake_modem::kUnlimited);
    const Timed profile = timed_send(modem.slave_path(), "at+bodysarprofile=5");
    // At most the probe's 2 s, 2 s for its owed answer, 2 s for a marker and
    // the command's 2 s.
    EXPECT_LT(profile.ms, 8500);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const Timed t = timed_send(modem.slave_path(), kBandLine);
        EXPECT_FALSE(reply_accepted(t.reply)) << attempt << ": " << FakeModem::escape(t.reply);
        EXPECT_EQ(t.reply.find("OK"), std::string::npos) << FakeModem::escape(t.reply);
        EXPECT_LT(t.ms, 8500);
    }
    EXPECT_EQ(modem.received(), std::string("at\r\n") + GetParam().received);
}

// The profile command and three band lines, each behind its probe.
std::string paired_lines() {
    std::string out = "at+bodysarprofile=5\r\n";
    for (int i = 0; i < 3; ++i) out += std::string("at\r\n") + kBandLine + "\r\n";
    return out;
}

std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// 5 s: one marker in place of the profile command, two for each band line's
// call (its probe's and its own).
INSTANTIATE_TEST_SUITE_P(
    Latency, Zr740SlowModule,
    testing::Values(SlowModuleCase{2100, paired_lines()}, SlowModuleCase{3000, paired_lines()},
                    SlowModuleCase{5000, repeated(std::string(kMarker) + "\r\n", 7)}),
    [](const testing::TestParamInfo<SlowModuleCase>& info) {
        return std::to_string(info.param.late_ms) + "ms";
    });

// A module that loses the answer to one band line and answers everything
// else at once: the line reads as unanswered; sent again, its probe waits for
// the lost answer (2 s), gives it up and pairs again on the marker's answer,
// and the line is accepted; the next line costs the usual 0.6 s again.
TEST(Zr740Sender, LostAnswerThenLineSentAgainIsAccepted) {
    FakeModem modem;
    modem.in_order(true);
    modem.reply("at", "OK", fake_modem::kUnlimited);
    modem.reply(kMarker, kMarkerAnswer, fake_modem::kUnlimited);
    modem.silent(kBandLine);
    modem.reply(kBandLine, kOk);
    modem.reply("at+bodysarprofile=5", kOk);
    const Timed lost = timed_send(modem.slave_path(), kBandLine);
    EXPECT_EQ(lost.reply, "Read Error");
    EXPECT_GE(lost.ms, 2290);
    EXPECT_LT(lost.ms, 3000);
    const Timed again = timed_send(modem.slave_path(), kBandLine);
    EXPECT_EQ(again.reply, kOk);
    EXPECT_GE(again.ms, 2590);
    EXPECT_LT(again.ms, 3500);
    const Timed next = timed_send(modem.slave_path(), "at+bodysarprofile=5");
    EXPECT_EQ(next.reply, kOk);
    EXPECT_LT(next.ms, 1500);
    EXPECT_EQ(modem.received(), std::string("at\r\n") + kBandLine + "\r\nat+cmee?\r\nat\r\n" +
                                    kBandLine + "\r\nat\r\nat+bodysarprofile=5\r\n");
    std::cout << "lost: " << lost.ms << " ms, sent again: " << again.ms << " ms, next: " << next.ms
              << " ms" << std::endl;
}

// The longest a command can take: a module that answers the marker just
// within its 2 s and loses every other line. Each of the probe and the
// command waits 2 s for the answer an earlier line owes, gives it up, waits
// for the marker's answer (1.9 s) and then 2 s for its own answer: about
// 12 s in all, and the reply is "Read Error".
TEST(Zr740Sender, LongestCommand) {
    FakeModem modem;
    modem.in_order(true);
    modem.on(kMarker, {{1900, kMarkerAnswer}}, fake_modem::kUnlimited);
    modem.silent("at", fake_modem::kUnlimited);
    modem.silent("at+q", fake_modem::kUnlimited);
    const Timed first = timed_send(modem.slave_path(), "at+q");  // leaves its answer owed
    EXPECT_EQ(first.reply, "Read Error");
    const Timed longest = timed_send(modem.slave_path(), "at+q");
    EXPECT_EQ(longest.reply, "Read Error");
    EXPECT_GE(longest.ms, 2 * (2000 + 1900 + 2000) - 10);
    EXPECT_LT(longest.ms, 2 * (2000 + 2000 + 2000) + 500);
    EXPECT_EQ(modem.received(), "at\r\nat+cmee?\r\nat+q\r\n"
                                "at+cmee?\r\nat\r\nat+cmee?\r\nat+q\r\n");
    std::cout << "the longest command took " << longest.ms << " ms" << std::endl;
}

// Once an answer was given up, an answer within the window proves nothing:
// here the given-up answer (5 s late) would end the probe's exchange and the
// probe's own "OK" land in the band line's window, ahead of the line's
// refusal. The marker written after the give-up is answered only after the
// given-up answer, so the probe and the line get their own answers.
TEST(Zr740Sender, StaleAnswerInTheWindowAfterAGivenUpAnswerDoesNotCount) {
    FakeModem modem;
    modem.in_order(true);
    modem.on("at", {{0, "OK"}});
    modem.on("at+q", {{5000, kOk}});
    modem.reply(kMarker, kMarkerAnswer);
    modem.on("at", {{100, kOk}});
    modem.on(kBandLine, {{1000, kError}});
    EXPECT_EQ(sendAt(modem.slave_path(), "at+q"), "Read Error");
    const std::string reply = sendAt(modem.slave_path(), kBandLine);
    EXPECT_FALSE(reply_accepted(reply)) << FakeModem::escape(reply);
    EXPECT_EQ(reply, kError);
    EXPECT_EQ(modem.received(),
              std::string("at\r\nat+q\r\nat+cmee?\r\nat\r\n") + kBandLine + "\r\n");
}

// Numbered lines that the tagging module below answers: accepted with
// "+TAG: <k>", refused with "+CME ERROR: <k>".
std::string tag_line(int k) { return "at+tag=" + std::to_string(k); }

// A module that stalls once and then answers steadily, one line at a time
// and in order, with the probe "at" answered "OK", the marker answered, and
// every numbered line refused. The stalled line is the first numbered line;
// the lines after it are answered after the latencies of `after` in turn
// (the last one repeated), those before it after the last one.
struct StallCase {
    const char* name;
    int stall_ms;
    std::vector<int> after;
};

class Zr740StalledModule : public testing::TestWithParam<StallCase> {};

TEST_P(Zr740StalledModule, NoReplyHoldsAnotherLinesAnswer) {
    const StallCase& c = GetParam();
    FakeModem modem;
    modem.in_order(true);
    std::size_t stalled_at = 0;  // number of the stalled line once received
    modem.respond([&c, &stalled_at](const std::string& line,
                                    std::size_t number) -> std::vector<Step> {
        std::string answer = kOk;
        if (line == kMarker) answer = kMarkerAnswer;
        if (line.rfind("at+tag=", 0) == 0) answer = "\r\n+CME ERROR: " + line.substr(7) + "\r\n";
        if (stalled_at == 0 && line == tag_line(1)) {
            stalled_at = number;
            return {{c.stall_ms, answer}};
        }
        int latency = c.after.back();
        if (stalled_at != 0)
            latency = c.after[std::min(number - stalled_at - 1, c.after.size() - 1)];
        return {{latency, answer}};
    });
    const int kLines = 6;
    for (int k = 1; k <= kLines; ++k) {
        const Timed t = timed_send(modem.slave_path(), tag_line(k));
        EXPECT_FALSE(reply_accepted(t.reply)) << k << ": " << FakeModem::escape(t.reply);
        for (const std::string& tag : tags_in(t.reply))
            EXPECT_EQ(tag, std::to_string(k)) << FakeModem::escape(t.reply);
        // The stalled line reads as unanswered; every later one gets its own
        // refusal, whether its probe paid the owed answer or paired again.
        const std::string own = "\r\n+CME ERROR: " + std::to_string(k) + "\r\n";
        EXPECT_EQ(t.reply, k == 1 ? std::string("Read Error") : own) << k;
        EXPECT_LT(t.ms, 12500) << k;
    }
    std::cout << "markers written: " << test_support::count_of(modem.received(), kMarker)
              << std::endl;
}

INSTANTIATE_TEST_SUITE_P(
    Stall, Zr740StalledModule,
    testing::Values(StallCase{"Stall4150Then400", 4150, {400}},
                    StallCase{"Stall5000Then50Then400", 5000, {50, 400}},
                    StallCase{"Stall4300Then290Then620", 4300, {290, 620}}),
    [](const testing::TestParamInfo<StallCase>& info) { return std::string(info.param.name); });

// A module that loses one answer and then also the answer to the first
// marker: the sender never pairs again, every later line reads as
// unanswered and none is written. A line whose probe gives the owed answer
// up costs 2 s for it and 2 s for each of two markers; a later line 2 s for
// each of its two markers.
TEST(Zr740Sender, LostMarkerAnswerKeepsTheSenderUnpaired) {
    FakeModem modem;
    modem.in_order(true);
    modem.reply("at", kOk, fake_modem::kUnlimited);
    modem.silent(tag_line(1));
    modem.silent(kMarker);
    modem.reply(kMarker, kMarkerAnswer, fake_modem::kUnlimited);
    modem.reply(tag_line(2), kOk);
    modem.reply(tag_line(3), kOk);
    const Timed lost = timed_send(modem.slave_path(), tag_line(1));
    EXPECT_EQ(lost.reply, "Read Error");
    const Timed given_up = timed_send(modem.slave_path(), tag_line(2));
    EXPECT_EQ(given_up.reply, "Read Error");
    EXPECT_GE(given_up.ms, 5990);
    EXPECT_LT(given_up.ms, 7000);
    const Timed unpaired = timed_send(modem.slave_path(), tag_line(3));
    EXPECT_EQ(unpaired.reply, "Read Error");
    EXPECT_GE(unpaired.ms, 3990);
    EXPECT_LT(unpaired.ms, 5000);
    EXPECT_EQ(modem.received(), "at\r\n" + tag_line(1) + "\r\n" + repeated("at+cmee?\r\n", 4));
}

// Pairing again on a module with echo on (the marker comes back in front of
// its answer) and on one that ends the marker's final line without CR LF
// (it counts after 90 ms of quiet): the line sent after the lost one goes out
// and its reply is its own answer, the echo included.
TEST(Zr740Sender, PairsAgainOnAnEchoedOrBareMarkerAnswer) {
    const struct {
        bool echo;
        const char* marker_answer;
        const char* reply;
    } cases[] = {
        {true, kMarkerAnswer, "at+tag=2\r\n\r\n+TAG: 2\r\n\r\nOK\r\n"},
        {false, "\r\n+CMEE: 1\r\n\r\nOK", "\r\n+TAG: 2\r\n\r\nOK\r\n"},
    };
    for (const auto& c : cases) {
        FakeModem modem;
        modem.in_order(true);
        modem.echo(c.echo);
        modem.reply("at", kOk, fake_modem::kUnlimited);
        modem.reply(kMarker, c.marker_answer);
        modem.silent(tag_line(1));
        modem.reply(tag_line(2), "\r\n+TAG: 2\r\n\r\nOK\r\n");
        EXPECT_EQ(sendAt(modem.slave_path(), tag_line(1)), c.echo ? "at+tag=1\r\n" : "Read Error");
        const std::string reply = sendAt(modem.slave_path(), tag_line(2));
        EXPECT_EQ(reply, c.reply) << FakeModem::escape(c.marker_answer);
        EXPECT_TRUE(reply_accepted(reply));
        EXPECT_EQ(modem.received(), "at\r\nat+tag=1\r\nat+cmee?\r\nat\r\nat+tag=2\r\n");
    }
}

// A module that answers every line in time, some after the 300 ms window but
// within the 2 s: no marker goes out, and each reply is its line's answer.
TEST(Zr740Sender, ModuleAnsweringInTimeNeverSeesAMarker) {
    const int latencies_ms[] = {0, 120, 350, 1500, 40};
    FakeModem modem;
    modem.in_order(true);
    std::string expected;
    for (int i = 0; i < 5; ++i) {
        const int k = i + 1;
        modem.on("at", {{latencies_ms[(i + 2) % 5], kOk}});
        modem.on(tag_line(k), {{latencies_ms[i], "\r\n+TAG: " + std::to_string(k) + "\r\n\r\nOK\r\n"}});
        expected += "at\r\n" + tag_line(k) + "\r\n";
    }
    for (int k = 1; k <= 5; ++k)
        EXPECT_EQ(sendAt(modem.slave_path(), tag_line(k)),
                  "\r\n+TAG: " + std::to_string(k) + "\r\n\r\nOK\r\n");
    EXPECT_EQ(modem.received(), expected);
}

// A paid debt needs no marker and no further wait: the probe's answer comes
// 2.1 s late, is taken as the owed answer as it arrives, and the command goes
// out at once (not after the owed answer's 2 s bound).
TEST(Zr740Sender, PaidDebtLetsTheNextLineGoOutAtOnce) {
    FakeModem modem;
    modem.in_order(true);
    modem.on("at", {{2100, kOk}});
    modem.reply("at+q", kOk);
    const Timed t = timed_send(modem.slave_path(), "at+q");
    EXPECT_EQ(t.reply, kOk);
    // 2.1 s for the probe's answer, then the command's 300 ms window.
    EXPECT_GE(t.ms, 2390);
    EXPECT_LT(t.ms, 3000);
    EXPECT_EQ(modem.received(), "at\r\nat+q\r\n");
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
    modem.reply("at+first", std::string("\0\r\nOK\r\n", 7));
    modem.reply("at+inner", std::string("A\0B\r\nOK\r\n", 9));
    EXPECT_EQ(sendAt(modem.slave_path(), "at+first"), "Read Error");
    EXPECT_EQ(sendAt(modem.slave_path(), "at+inner"), std::string("A\0B\r\nOK\r\n", 9));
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
