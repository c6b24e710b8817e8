// The blocking AT sender against the fake modem on a pseudo-terminal: every
// command opens the port, probes it with "at", writes the command with CR LF,
// collects 300 ms of answer and closes the port. What a line still owes, and
// whether the sender is paired, outlive the call, so each test runs in a
// process of its own. Replies to band lines are judged by the flow's own
// acceptance test.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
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

// The kind of a whole line: a final result line, the marker's answer line,
// or anything else. Only the line as a whole counts, from its first byte.
TEST(Zr740Sender, LineKind) {
    using zr740::LineKind;
    const struct {
        std::string line;
        LineKind kind;
    } cases[] = {
        {"OK", LineKind::Final},
        {"ERROR", LineKind::Final},
        {"+CME ERROR: 10", LineKind::Final},
        {"+CME ERROR:", LineKind::Final},
        {"+CMS ERROR: 500", LineKind::Final},
        {"+CME ERROR: " + std::string(9000, 'x'), LineKind::Final},
        {"+CMEE: 1", LineKind::MarkerAnswer},
        {"+cmee: 0", LineKind::MarkerAnswer},
        {"+CMEE:", LineKind::MarkerAnswer},
        {"", LineKind::Other},
        {"O", LineKind::Other},  // a final line still arriving
        {"OKAY", LineKind::Other},
        {" OK", LineKind::Other},
        {"OK ", LineKind::Other},
        {"ok", LineKind::Other},
        {"NO CARRIER", LineKind::Other},
        {"ERROR: 3", LineKind::Other},
        {"+CME ERROR 10", LineKind::Other},
        {"+CME: ERROR", LineKind::Other},
        {" +CME ERROR: 10", LineKind::Other},
        {"Read Error", LineKind::Other},
        {"+BODYSAREN: 0", LineKind::Other},
        {"+GTCUSTDATAVER: \"OK\"", LineKind::Other},
        {"+INFO: TOKEN", LineKind::Other},
        {"+TAG: 3 +CMEE: 1", LineKind::Other},
        {" +CMEE: 1", LineKind::Other},
        {"+CMEE 1", LineKind::Other},
        {"OK" + std::string(16 * 1024, 'x'), LineKind::Other},
        {"at+cmee?", LineKind::Other},  // the marker's echo
    };
    for (const auto& c : cases)
        EXPECT_EQ(zr740::line_kind(c.line), c.kind) << FakeModem::escape(c.line.substr(0, 40));
}

// The three readings of the sender on one pairing state, as the sender runs
// them: paying owed answers before a line, pairing again on marker answers,
// and a line's own answer. Each step hands the bytes read (or none) and then
// lets the port stay quiet for `quiet_ms` after the last bytes read, or opens
// the port, and gives the reading's decision. All readings share one line
// cutter, so a line's head read in one reading and its rest in the next is
// one line. GiveUp gives the owed answers up and writes a marker, as the
// sender does when they do not come.
enum class Reading { Owed, Marker, Own, Open, GiveUp };

struct ReadStep {
    Reading reading;
    std::string bytes;
    int quiet_ms;
    bool decided;  // paid / paired again / own final line came
};

struct ReadingCase {
    const char* name;
    unsigned owed;
    unsigned markers;  // written since the sender became unpaired
    std::vector<ReadStep> steps;
};

void PrintTo(const ReadingCase& c, std::ostream* os) { *os << c.name; }

class Zr740Readings : public testing::TestWithParam<ReadingCase> {};

TEST_P(Zr740Readings, DecideOnWholeLinesOnly) {
    const ReadingCase& c = GetParam();
    zr740::Pairing p;
    p.owed_answers = c.owed;
    p.unpaired = c.markers > 0;
    p.markers_written = c.markers;
    // A clock of the test's own: bytes are read 1 ms after the last look,
    // and the quiet is counted from the last bytes read.
    using std::chrono::milliseconds;
    zr740::Clock::time_point now{}, last_bytes{};
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const ReadStep& s = c.steps[i];
        auto read = [&p, &s](std::string_view bytes, zr740::Clock::time_point at) {
            switch (s.reading) {
            case Reading::Owed: return zr740::read_owed_answers(p, bytes, at);
            case Reading::Marker: return zr740::read_marker_answers(p, bytes, at);
            default: return zr740::read_own_answer(p, bytes, at);
            }
        };
        if (s.reading == Reading::Open) {
            zr740::port_opened(p);
            continue;
        }
        if (s.reading == Reading::GiveUp) {
            p.owed_answers = 0;
            p.unpaired = true;
            p.markers_written++;
            continue;
        }
        bool decided = false;
        if (!s.bytes.empty()) {
            now += milliseconds(1);
            last_bytes = now;
            decided = read(s.bytes, now);
        }
        now = std::max(now, last_bytes + milliseconds(s.quiet_ms));
        decided = read(std::string_view(), now) || decided;
        EXPECT_EQ(decided, s.decided) << "step " << i << ": " << FakeModem::escape(s.bytes);
        if (s.reading == Reading::Marker && decided) {
            EXPECT_FALSE(p.unpaired) << "step " << i;
        }
    }
}

const std::string kMarkerAnswerBytes = "\r\n+CMEE: 1\r\n\r\nOK\r\n";
constexpr Reading kOwed = Reading::Owed;
constexpr Reading kMark = Reading::Marker;
constexpr Reading kOwn = Reading::Own;
const ReadStep kOpen{Reading::Open, "", 0, false};
const ReadStep kGiveUp{Reading::GiveUp, "", 0, false};

INSTANTIATE_TEST_SUITE_P(
    OwnAnswer, Zr740Readings,
    testing::Values(
        ReadingCase{"ended_final", 0, 0, {{kOwn, "\r\nOK\r\n", 0, true}}},
        ReadingCase{"final_ended_by_cr", 0, 0, {{kOwn, "\r\nOK\r", 0, true}}},
        ReadingCase{"answer_behind_an_echo", 0, 0,
                    {{kOwn, "at+q\r\r\n+Q: 1\r\n\r\nOK\r\n", 0, true}}},
        ReadingCase{"refusal", 0, 0, {{kOwn, "\r\n+CME ERROR: 10\r\n", 0, true}}},
        ReadingCase{"information_only", 0, 0, {{kOwn, "\r\n+BODYSAREN: 0\r\n", 1000, false}}},
        ReadingCase{"nothing", 0, 0, {{kOwn, "", 1000, false}}},
        // A bare final line counts once the port has been quiet 90 ms.
        ReadingCase{"bare_final_quiet", 0, 0,
                    {{kOwn, "\r\nOK", 0, false}, {kOwn, "", 89, false}, {kOwn, "", 90, true}}},
        ReadingCase{"bare_refusal_quiet", 0, 0,
                    {{kOwn, "\r\n+CME ERROR: 4", 50, false}, {kOwn, "", 90, true}}},
        ReadingCase{"bare_answer_alone", 0, 0, {{kOwn, "OK", 500, true}}},
        ReadingCase{"final_still_arriving", 0, 0, {{kOwn, "O", 1000, false}, {kOwn, "K\r\n", 0, true}}},
        ReadingCase{"okay_is_no_final", 0, 0, {{kOwn, "OKAY", 1000, false}}},
        // Letters of a final line inside an information line, or at the head
        // of one over 8 KiB, are no final line.
        ReadingCase{"final_letters_inside_a_line", 0, 0,
                    {{kOwn, "\r\n+BODYSARCFG: TOKEN\r\n", 1000, false}}},
        ReadingCase{"long_line_beginning_ok", 0, 0,
                    {{kOwn, "\r\nOK" + std::string(8190, 'x'), 1000, false},
                     {kOwn, std::string(8192, 'x') + "\r\n", 1000, false},
                     {kOwn, "+CME ERROR: 4\r\n", 0, true}}},
        // A pause inside a line: its head and its rest are one line.
        ReadingCase{"pause_inside_a_line", 0, 0,
                    {{kOwn, "\r\n+INFO: state ", 1000, false}, {kOwn, "OK\r\n", 1000, false}}},
        ReadingCase{"quiet_final_then_its_line_end", 0, 0,
                    {{kOwn, "OK", 90, true}, {kOwn, "\r\n", 0, false}}}),
    [](const testing::TestParamInfo<ReadingCase>& i) { return std::string(i.param.name); });

INSTANTIATE_TEST_SUITE_P(
    OwedAnswers, Zr740Readings,
    testing::Values(
        ReadingCase{"one_owed_one_final", 1, 0, {{kOwed, "\r\nOK\r\n", 0, true}}},
        ReadingCase{"two_owed", 2, 0,
                    {{kOwed, "\r\nOK\r\n", 0, false}, {kOwed, "\r\nERROR\r\n", 0, true}}},
        ReadingCase{"information_pays_nothing", 1, 0, {{kOwed, "\r\n+TAG: 1\r\n", 1000, false}}},
        ReadingCase{"bare_final_pays_once_quiet", 1, 0,
                    {{kOwed, "\r\nOK", 89, false}, {kOwed, "", 90, true}}},
        // A bare final line counted once quiet, then its line end: one line.
        ReadingCase{"quiet_final_counts_once", 2, 0,
                    {{kOwed, "OK", 90, false}, {kOwed, "\r\n", 1000, false}}},
        // The rest of the owed line's head, read in its line's own reading, is
        // not a final line: the refusal after it pays the debt.
        ReadingCase{"rest_of_a_line_is_no_final", 1, 0,
                    {{kOwed, "+INFO: state ", 1000, false},
                     {kOwed, "OK\r\n", 1000, false},
                     {kOwed, "+CME ERROR: 4\r\n", 0, true}}},
        // Bytes after a paid debt stay with the cutter: the next line's own
        // reading continues the unfinished line, never starts a new one.
        ReadingCase{"bytes_after_a_paid_debt", 1, 0,
                    {{kOwed, "\r\nOK\r\n+INFO: ", 0, true},
                     {kOwn, "OK\r\n", 1000, false},
                     {kOwn, "\r\nOK\r\n", 0, true}}}),
    [](const testing::TestParamInfo<ReadingCase>& i) { return std::string(i.param.name); });

// Pairing again: everything read is dropped until as many marker answer
// lines as markers were written have come, and after the last of them a
// final line.
INSTANTIATE_TEST_SUITE_P(
    MarkerAnswers, Zr740Readings,
    testing::Values(
        ReadingCase{"one_marker_answered", 0, 1, {{kMark, kMarkerAnswerBytes, 0, true}}},
        ReadingCase{"echo_in_front", 0, 1, {{kMark, "at+cmee?\r\n" + kMarkerAnswerBytes, 0, true}}},
        ReadingCase{"lower_case", 0, 1, {{kMark, "\r\n+cmee: 0\r\n\r\nOK\r\n", 0, true}}},
        ReadingCase{"stale_answers_in_front", 0, 1,
                    {{kMark, "\r\n+CME ERROR: 4\r\n\r\n+TAG: p1\r\n\r\nOK\r\n", 0, false},
                     {kMark, kMarkerAnswerBytes, 0, true}}},
        ReadingCase{"a_stale_final_line_alone", 0, 1, {{kMark, "\r\nOK\r\n", 1000, false}}},
        ReadingCase{"answer_line_final_line_still_to_come", 0, 1,
                    {{kMark, "\r\n+CMEE: 1\r\n", 1000, false}, {kMark, "\r\nOK\r\n", 0, true}}},
        ReadingCase{"final_line_before_the_answer_line_only", 0, 1,
                    {{kMark, "\r\nOK\r\n\r\n+CMEE: 1\r\n", 1000, false},
                     {kMark, "\r\nOK\r\n", 0, true}}},
        ReadingCase{"bare_final_line_once_quiet", 0, 1,
                    {{kMark, "\r\n+CMEE: 1\r\n\r\nOK", 0, false},
                     {kMark, "", 89, false},
                     {kMark, "", 90, true}}},
        ReadingCase{"bare_final_line_that_gets_its_end", 0, 1,
                    {{kMark, "\r\n+CMEE: 1\r\n\r\nOK", 0, false}, {kMark, "\r\n", 0, true}}},
        ReadingCase{"unterminated_answer_line_is_none_yet", 0, 1,
                    {{kMark, "\r\n+CMEE: 1", 1000, false}, {kMark, "\r\n\r\nOK\r\n", 0, true}}},
        ReadingCase{"answer_line_in_pieces", 0, 1,
                    {{kMark, "\r\n+CM", 0, false},
                     {kMark, "EE: 1\r", 0, false},
                     {kMark, "\n\r\nO", 0, false},
                     {kMark, "K\r\n", 0, true}}},
        ReadingCase{"two_markers_answered_one_by_one", 0, 2,
                    {{kMark, kMarkerAnswerBytes, 0, false}, {kMark, kMarkerAnswerBytes, 0, true}}},
        ReadingCase{"two_markers_both_answers_at_once", 0, 2,
                    {{kMark, kMarkerAnswerBytes + kMarkerAnswerBytes, 0, true}}},
        ReadingCase{"two_markers_one_answer_lost", 0, 2,
                    {{kMark, kMarkerAnswerBytes, 1000, false}, {kMark, "", 1000, false}}},
        ReadingCase{"no_marker_written", 0, 0,
                    {{kMark, "\r\nOK\r\n", 1000, false}, {kMark, kMarkerAnswerBytes, 1000, false}}},
        ReadingCase{"echo_only", 0, 1, {{kMark, "at+cmee?\r\n\r\nOK\r\n", 1000, false}}},
        ReadingCase{"name_not_at_the_lines_start", 0, 1,
                    {{kMark, "\r\n +CMEE: 1\r\n\r\nOK\r\n", 1000, false}}},
        ReadingCase{"name_inside_an_information_line", 0, 1,
                    {{kMark, "\r\n+TAG: 1 +CMEE: 1\r\n\r\nOK\r\n", 1000, false},
                     {kMark, kMarkerAnswerBytes, 0, true}}},
        ReadingCase{"a_long_line_in_front", 0, 1,
                    {{kMark, std::string(10000, 'x'), 0, false},
                     {kMark, "\r\n" + kMarkerAnswerBytes, 0, true}}},
        // An owed line whose head came in the owed-answer wait and whose rest
        // holds the marker's name: the rest is no answer line of its own.
        ReadingCase{"marker_name_in_the_rest_of_an_owed_line", 1, 0,
                    {{kOwed, "\r\n+TAG: 1 ", 1000, false},
                     kGiveUp,
                     {kMark, "+CMEE: 1 x\r\n\r\nOK\r\n", 1000, false},
                     {kMark, kMarkerAnswerBytes, 0, true}}},
        ReadingCase{"paired_then_more_bytes", 0, 1,
                    {{kMark, kMarkerAnswerBytes + "\r\n+INFO: ", 0, true},
                     {kOwn, "OK\r\n", 1000, false}}}),
    [](const testing::TestParamInfo<ReadingCase>& i) { return std::string(i.param.name); });

// The port opened again. Its input was flushed, so a line that was
// unfinished, or any line while an answer is still expected (owed, or
// unpaired), may have lost its head: what comes up to the next line end ends
// that line and is never a line of its own, whatever its letters, even when
// the cutter saw none of it; the lines after it count as usual. With nothing
// expected and no line unfinished, an opening changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Opening, Zr740Readings,
    testing::Values(
        ReadingCase{"final_letters_glued_to_a_cut_line", 0, 0,
                    {{kOwn, "\r\nO", 1000, false}, kOpen, {kOwn, "K\r\n", 1000, false},
                     {kOwn, "\r\nOK\r\n", 0, true}}},
        ReadingCase{"bare_final_head_cut", 1, 0,
                    {{kOwed, "OK", 50, false}, kOpen, {kOwed, "", 1000, false},
                     {kOwed, "\r\n+CME ERROR: 4\r\n", 0, true}}},
        ReadingCase{"marker_answer_cut", 0, 1,
                    {{kMark, "\r\n+CMEE: 1", 1000, false}, kOpen,
                     {kMark, "\r\n\r\nOK\r\n", 1000, false}}},
        // Something owed or unpaired, the cutter empty: the tail of a line
        // whose head the flush dropped is nothing, whatever its letters.
        ReadingCase{"owed_tail_error", 1, 0,
                    {kOpen, {kOwed, "ERROR\r\n", 1000, false}, {kOwed, "\r\nOK\r\n", 0, true}}},
        ReadingCase{"owed_tail_ok", 1, 0,
                    {kOpen, {kOwed, "OK\r\n", 1000, false}, {kOwed, "\r\nOK\r\n", 0, true}}},
        ReadingCase{"owed_tail_marker_answer", 1, 0,
                    {kOpen, {kOwed, "", 2000, false}, kGiveUp,
                     {kMark, "+CMEE: 1\r\n", 1000, false},
                     {kMark, "\r\nOK\r\n", 1000, false},
                     {kMark, kMarkerAnswerBytes, 0, true}}},
        ReadingCase{"unpaired_tail_marker_answer", 0, 1,
                    {kOpen, {kMark, "+CMEE: 1\r\n\r\nOK\r\n", 1000, false},
                     {kMark, kMarkerAnswerBytes, 0, true}}},
        // A framed answer after such an opening costs nothing: its leading
        // line end ends the broken line.
        ReadingCase{"owed_framed_answer_pays", 1, 0, {kOpen, {kOwed, "\r\nOK\r\n", 0, true}}},
        // A bare final line after such an opening is nothing too, but it
        // ends once quiet: the next line is a line of its own.
        ReadingCase{"owed_bare_final_ends_as_nothing", 1, 0,
                    {kOpen, {kOwed, "OK", 90, false}, kGiveUp,
                     {kMark, "+CMEE: 1\r\nOK", 89, false}, {kMark, "", 90, true}}},
        // Nothing expected: a bare final line still counts once quiet.
        ReadingCase{"nothing_owed_bare_final", 0, 0,
                    {kOpen, {kOwn, "OK", 89, false}, {kOwn, "", 90, true}}},
        ReadingCase{"nothing_owed_ended_final", 0, 0, {kOpen, {kOwn, "ERROR\r\n", 0, true}}},
        ReadingCase{"nothing_owed_at_a_line_start", 0, 0,
                    {{kOwn, "\r\n+TAG: 1\r\n", 1000, false}, kOpen, {kOwn, "OK\r\n", 0, true}}},
        ReadingCase{"quiet_final_ended_before_opening", 0, 0,
                    {{kOwn, "OK", 90, true}, kOpen, {kOwn, "OK\r\n", 0, true}}},
        // What the cutter had of the broken line before the opening is gone:
        // a bare final line after it is that line's rest, ended once quiet,
        // and the next bare final line is a line of its own.
        ReadingCase{"head_before_the_opening_is_dropped", 0, 0,
                    {{kOwn, "\r\n+INFO: ", 1000, false}, kOpen, {kOwn, "OK", 90, false},
                     {kOwn, "OK", 90, true}}}),
    [](const testing::TestParamInfo<ReadingCase>& i) { return std::string(i.param.name); });

// Lines ended by LF alone are lines like any other, in every reading.
INSTANTIATE_TEST_SUITE_P(
    LineFeedAlone, Zr740Readings,
    testing::Values(
        ReadingCase{"own_answer", 0, 0, {{kOwn, "\n+Q: 1\n\nOK\n", 0, true}}},
        ReadingCase{"own_refusal", 0, 0, {{kOwn, "\n+CME ERROR: 3\n", 0, true}}},
        ReadingCase{"owed_answer", 1, 0, {{kOwed, "\nERROR\n", 0, true}}},
        ReadingCase{"marker_answer", 0, 1, {{kMark, "\n+CMEE: 1\n\nOK\n", 0, true}}},
        ReadingCase{"cut_tail_ended_by_lf", 1, 0,
                    {kOpen, {kOwed, "OK\n", 1000, false}, {kOwed, "\nOK\n", 0, true}}}),
    [](const testing::TestParamInfo<ReadingCase>& i) { return std::string(i.param.name); });

// When a wait really ends: never while the unfinished line waits on the
// quiet rule (a final line's text from its start, not yet quiet 90 ms), but
// at most 90 ms past its end; input that is no final line never keeps it.
TEST(Zr740Sender, WaitEnd) {
    using std::chrono::milliseconds;
    const zr740::Clock::time_point end = zr740::Clock::time_point{} + std::chrono::seconds(10);
    const struct {
        const char* name;
        bool broken;
        std::string head;
        int last_byte_ms;  // relative to the wait's end
        int ends_ms;       // when the wait ends, relative to its end
    } cases[] = {
        {"no_unfinished_line", false, "", -10, 0},
        {"bare_ok_50_ms_before", false, "OK", -50, 40},
        {"bare_ok_just_before", false, "OK", -1, 89},
        {"bare_ok_quiet_at_the_end", false, "OK", -90, 0},
        {"bare_ok_quiet_before", false, "OK", -100, 0},
        {"bare_refusal", false, "+CME ERROR: 4", -30, 60},
        {"refusal_still_growing", false, "+CME ERROR: 4", 60, 90},
        {"information_line", false, "+INFO: ", -10, 0},
        {"final_still_arriving", false, "O", -10, 0},
        {"okay", false, "OKAY", -10, 0},
        {"marker_answer_head", false, "+CMEE: 1", -10, 0},
        {"broken_line_ok_since_opening", true, "OK", -30, 60},
        {"broken_line_nothing_since_opening", true, "", -30, 0},
    };
    for (const auto& c : cases) {
        zr740::LineCut cut;
        cut.broken = c.broken;
        cut.head = c.head;
        cut.last_byte = end + milliseconds(c.last_byte_ms);
        EXPECT_EQ(zr740::wait_end(cut, end), end + milliseconds(c.ends_ms)) << c.name;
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
// 12 s in all, within zr740::kLongestCommand, and the reply is "Read Error".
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
    EXPECT_LT(longest.ms, zr740::kLongestCommand.count() + 500);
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

// The flow's decision on the reply that the last sendAt returned.
bool accepted(const std::string& reply) {
    return zr740::line_accepted(reply, zr740::last_line_answered());
}

// A module that answers every line once and in order, but the first numbered
// line oddly: final-line letters or the marker's name inside its lines, a
// line over 8 KiB, pauses inside a line across the sender's waits, its own
// final line late. The probe is answered "OK", the marker answered, and
// every numbered line refused; lines other than the first are answered
// `later_ms` after the module is done with the one before. No reply passes
// as accepted, the first line's reply is not its answer, and every later
// line gets its own refusal.
struct OddCase {
    const char* name;
    std::vector<Step> first;  // the answer to the first numbered line
    int later_ms;
    std::string first_reply;
    int markers;  // markers written in all; -1: not checked
};

void PrintTo(const OddCase& c, std::ostream* os) { *os << c.name; }

class Zr740OddModule : public testing::TestWithParam<OddCase> {};

TEST_P(Zr740OddModule, OnlyALinesOwnFinalLineAnswersIt) {
    const OddCase& c = GetParam();
    FakeModem modem;
    modem.in_order(true);
    modem.respond([&c](const std::string& line, std::size_t) -> std::vector<Step> {
        if (line == tag_line(1)) return c.first;
        std::string answer = kOk;
        if (line == kMarker) answer = kMarkerAnswer;
        if (line.rfind("at+tag=", 0) == 0) answer = "\r\n+CME ERROR: " + line.substr(7) + "\r\n";
        return {{c.later_ms, answer}};
    });
    for (int k = 1; k <= 4; ++k) {
        const std::string reply = sendAt(modem.slave_path(), tag_line(k));
        EXPECT_FALSE(accepted(reply)) << k << ": " << FakeModem::escape(reply);
        EXPECT_EQ(zr740::last_line_answered(), k > 1) << k;
        EXPECT_EQ(reply, k == 1 ? c.first_reply : "\r\n+CME ERROR: " + std::to_string(k) + "\r\n")
            << k;
    }
    if (c.markers >= 0) {
        EXPECT_EQ(test_support::count_of(modem.received(), kMarker), std::size_t(c.markers))
            << modem.transcript();
    }
}

const std::string kLongOkLine = "\r\nOK" + std::string(16 * 1024, 'x') + "\r\n";

INSTANTIATE_TEST_SUITE_P(
    Odd, Zr740OddModule,
    testing::Values(
        // "OK" letters inside an information line, the refusal 2.6 s later:
        // paid in the next probe's owed-answer wait.
        OddCase{"info_line_with_ok_letters_then_late_refusal",
                {{0, "\r\n+BODYSARCFG: TOKEN\r\n"}, {2600, "\r\n+CME ERROR: 1\r\n"}},
                0,
                "\r\n+BODYSARCFG: TOKEN\r\n",
                0},
        // A line of 16 KiB beginning "OK", then the refusal: the reply is cut
        // at 8 KiB and holds no final line of its own.
        OddCase{"line_over_8k_beginning_ok",
                {{0, kLongOkLine + "\r\n+CME ERROR: 1\r\n"}},
                0,
                kLongOkLine.substr(0, zr740::kReplyMax),
                -1},
        // "+INFO: state " at 1.9 s, its rest "OK" at 2.4 s (after the port
        // was closed and opened again), the refusal at 3.4 s.
        OddCase{"pause_inside_a_line_across_the_wait",
                {{1900, "\r\n+INFO: state "}, {500, "OK\r\n"}, {1000, "\r\n+CME ERROR: 1\r\n"}},
                400,
                "\r\n+INFO: state ",
                0},
        // The owed answer's head at 3.0 s, in the owed-answer wait; its rest,
        // holding the marker's name, at 4.3 s, in the marker wait: no marker
        // answer. The marker's own answer pairs the sender.
        OddCase{"marker_name_in_the_rest_of_an_owed_line",
                {{3000, "\r\n+TAG: 1 "}, {1300, "+CMEE: 1 x\r\n\r\n+CME ERROR: 1\r\n"}},
                400,
                "Read Error",
                1}),
    [](const testing::TestParamInfo<OddCase>& info) { return std::string(info.param.name); });

// A module that ends every final line without CR LF, the probe's included:
// each counts after 90 ms of quiet, so every line is accepted in its usual
// time and no marker goes out.
TEST(Zr740Sender, BareFinalLinesAreAcceptedOnceQuiet) {
    FakeModem modem;
    modem.in_order(true);
    modem.reply("at", "OK", fake_modem::kUnlimited);
    std::string expected;
    for (int k = 1; k <= 3; ++k) {
        modem.reply(tag_line(k), "\r\n+TAG: " + std::to_string(k) + "\r\n\r\nOK");
        expected += "at\r\n" + tag_line(k) + "\r\n";
    }
    for (int k = 1; k <= 3; ++k) {
        const Timed t = timed_send(modem.slave_path(), tag_line(k));
        EXPECT_EQ(t.reply, "\r\n+TAG: " + std::to_string(k) + "\r\n\r\nOK");
        EXPECT_TRUE(accepted(t.reply)) << k;
        EXPECT_LT(t.ms, 1500) << k;
    }
    EXPECT_EQ(modem.received(), expected);
}

// A module that answers every line once and in order, the profile command
// late: the head of its answer comes while the port is closed in the flow's
// 1 s pause (the flush at the next opening drops it), its tail after the
// opening, then its real final line. The tail is no line of its own, even
// though the cutter never saw the head: the band line after it gets its own
// refusal, never the probe's "OK". Real timings: the pause and the waits
// decide where each piece lands.
struct FlushedHeadCase {
    const char* name;
    std::vector<Step> profile_answer;  // timed from the profile command's arrival
    int markers;
};

void PrintTo(const FlushedHeadCase& c, std::ostream* os) { *os << c.name; }

class Zr740FlushedHead : public testing::TestWithParam<FlushedHeadCase> {};

TEST_P(Zr740FlushedHead, TailAfterTheOpeningIsNoLine) {
    const FlushedHeadCase& c = GetParam();
    FakeModem modem;
    modem.in_order(true);
    // The probe answered 0.4 s late: a stray final line before it would
    // answer the probe, and the probe's "OK" then the band line.
    // A marker is answered 0.1 s after the module is done with what came
    // before it, so its answer is read apart from that.
    modem.on("at", {{400, kOk}}, fake_modem::kUnlimited);
    modem.on(kMarker, {{100, kMarkerAnswer}}, fake_modem::kUnlimited);
    modem.on("at+bodysarprofile=5", c.profile_answer);
    modem.reply(kBandLine, "\r\n+CME ERROR: 4\r\n", fake_modem::kUnlimited);
    EXPECT_EQ(sendAt(modem.slave_path(), "at+bodysarprofile=5"), "Read Error");
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the flow's pause, port closed
    const std::string reply = sendAt(modem.slave_path(), kBandLine);
    EXPECT_FALSE(accepted(reply)) << FakeModem::escape(reply);
    EXPECT_EQ(reply, "\r\n+CME ERROR: 4\r\n");
    EXPECT_EQ(modem.received(), std::string("at\r\nat+bodysarprofile=5\r\n") +
                                    repeated(std::string(kMarker) + "\r\n", c.markers) +
                                    "at\r\n" + kBandLine + "\r\n")
        << modem.transcript();
}

// The profile command goes out about 0.4 s after the probe; its wait ends
// 2 s later and the port stays closed for 1 s. The head comes 0.3 s into
// that pause; "ERROR" or "OK" 0.5 s after the next opening, in the owed
// answer's wait; "+CMEE: 1" in the marker wait, after that wait gave up.
INSTANTIATE_TEST_SUITE_P(
    Closed, Zr740FlushedHead,
    testing::Values(
        FlushedHeadCase{"tail_error_in_the_owed_wait",
                        {{2300, "\r\n+INFO: "}, {1200, "ERROR\r\n"}, {200, kOk}},
                        0},
        FlushedHeadCase{"tail_ok_in_the_owed_wait",
                        {{2300, "\r\n+INFO: "}, {1200, "OK\r\n"}, {200, kOk}},
                        0},
        FlushedHeadCase{"tail_marker_answer_in_the_marker_wait",
                        {{2300, "\r\n+INFO: "}, {3000, "+CMEE: 1\r\n"}, {200, kOk}},
                        1}),
    [](const testing::TestParamInfo<FlushedHeadCase>& i) { return std::string(i.param.name); });

// A module that sends its final lines without CR LF around them and answers
// one line late, its final line in the last 90 ms of a wait: the wait runs on
// until that line is quiet, so it is decided before anything is written or
// the port closed, and the lines after it pair with one marker at most (none
// when a line end in front of the final line marks its start). Every other
// line, the probe and the marker are answered at once.
struct BareLateCase {
    const char* name;
    std::vector<Step> first_answer;   // to the first numbered line; none: lost
    std::vector<Step> marker_answer;  // to the first marker; none: at once
    bool first_accepted;
    int markers;  // written in all
};

void PrintTo(const BareLateCase& c, std::ostream* os) { *os << c.name; }

class Zr740BareLateFinal : public testing::TestWithParam<BareLateCase> {};

TEST_P(Zr740BareLateFinal, DecidedBeforeTheWaitEnds) {
    const BareLateCase& c = GetParam();
    FakeModem modem;
    modem.in_order(true);
    modem.reply("at", "OK", fake_modem::kUnlimited);
    if (!c.marker_answer.empty()) modem.on(kMarker, c.marker_answer);
    modem.reply(kMarker, "+CMEE: 1\r\nOK", fake_modem::kUnlimited);
    modem.on(tag_line(1), c.first_answer);
    for (int k = 2; k <= 3; ++k) modem.reply(tag_line(k), "+TAG: " + std::to_string(k) + "\r\nOK");
    const std::string first = sendAt(modem.slave_path(), tag_line(1));
    EXPECT_EQ(accepted(first), c.first_accepted) << FakeModem::escape(first);
    for (int k = 2; k <= 3; ++k) {
        const std::string reply = sendAt(modem.slave_path(), tag_line(k));
        EXPECT_EQ(reply, "+TAG: " + std::to_string(k) + "\r\nOK") << k;
        EXPECT_TRUE(accepted(reply)) << k;
    }
    EXPECT_EQ(test_support::count_of(modem.received(), kMarker), std::size_t(c.markers))
        << modem.transcript();
}

// The first line goes out at about 0.3 s and waits 2 s; the next call opens
// the port at once and waits 2 s for the owed answer (to about 4 s after the
// first line's write); a marker written then waits 2 s for its answer.
INSTANTIATE_TEST_SUITE_P(
    Bare, Zr740BareLateFinal,
    testing::Values(
        BareLateCase{"final_in_the_lines_own_wait", {{1940, "+TAG: 1\r\nOK"}}, {}, true, 0},
        // The answer's information line ends the broken line at the opening,
        // so its final line pays the debt.
        BareLateCase{"final_in_the_owed_wait", {{3950, "+TAG: 1\r\nOK"}}, {}, false, 0},
        // A bare "OK" alone after the opening may be the rest of a line the
        // flush cut: it is decided as nothing, and one marker pairs.
        BareLateCase{"bare_ok_in_the_owed_wait", {{3950, "OK"}}, {}, false, 1},
        // After an opening while an answer is owed, an answer's first line
        // must have a line end in front to count (see Opening above), so
        // here the marker's answer has one; only its final line is bare.
        BareLateCase{"final_in_the_marker_wait", {}, {{1940, "\r\n+CMEE: 1\r\n\r\nOK"}}, false, 1}),
    [](const testing::TestParamInfo<BareLateCase>& i) { return std::string(i.param.name); });

// A final line's text in the last 90 ms of a line's wait, its next bytes
// just after the wait's end: the wait runs on and reads them, so "OK" going
// on as "OKAY" is no final line; a refusal whose digits keep coming is
// decided as it stands 90 ms past the wait's end.
struct GoingOnCase {
    const char* name;
    std::vector<Step> answer;  // timed from the line's arrival; its wait ends at 2 s
    bool answered;
};

void PrintTo(const GoingOnCase& c, std::ostream* os) { *os << c.name; }

class Zr740GoingOn : public testing::TestWithParam<GoingOnCase> {};

TEST_P(Zr740GoingOn, FinalLineGoingOnPastTheWaitsEnd) {
    const GoingOnCase& c = GetParam();
    FakeModem modem;
    modem.in_order(true);
    modem.reply("at", kOk);
    modem.on("at+q", c.answer);
    const std::string reply = sendAt(modem.slave_path(), "at+q");
    EXPECT_EQ(zr740::last_line_answered(), c.answered) << FakeModem::escape(reply);
    EXPECT_FALSE(accepted(reply));
}

INSTANTIATE_TEST_SUITE_P(
    PastTheEnd, Zr740GoingOn,
    testing::Values(
        GoingOnCase{"okay", {{1960, "\r\n+Q: 1\r\nOK"}, {60, "AY\r\n"}}, false},
        GoingOnCase{"refusal_growing",
                    {{1940, "\r\n+CME ERROR: 1"}, {40, "2"}, {40, "3"}, {40, "4"}, {200, "\r\n"}},
                    true}),
    [](const testing::TestParamInfo<GoingOnCase>& i) { return std::string(i.param.name); });

// The reply holds at most 8,192 bytes: an answer of exactly that size, its
// final line last, is whole and answered; two bytes more leave its final
// line unfinished at the cap, and the reply is no answer.
TEST(Zr740Sender, ReplyCapAtExactly8192Bytes) {
    const struct {
        std::size_t size;
        bool answered;
    } cases[] = {{zr740::kReplyMax, true}, {zr740::kReplyMax + 2, false}};
    for (const auto& c : cases) {
        FakeModem modem;
        modem.reply("at", kOk);
        const std::string answer = "\r\n+Q: " + std::string(c.size - 12, 'x') + "\r\nOK\r\n";
        ASSERT_EQ(answer.size(), c.size);
        modem.reply("at+q", answer);
        const std::string reply = sendAt(modem.slave_path(), "at+q");
        EXPECT_EQ(reply, answer.substr(0, zr740::kReplyMax)) << c.size;
        EXPECT_EQ(zr740::last_line_answered(), c.answered) << c.size;
    }
}

// A marker that cannot be written (the port's output suspended) is not
// counted: no answer to it will come. Once output resumes, one marker is
// written and its answer pairs the sender again.
TEST(Zr740Sender, MarkerNotWrittenIsNotCounted) {
    FakeModem modem;
    modem.in_order(true);
    modem.reply("at", kOk, fake_modem::kUnlimited);
    modem.reply(kMarker, kMarkerAnswer, fake_modem::kUnlimited);
    modem.silent(tag_line(1));
    modem.reply(tag_line(3), "\r\n+TAG: 3\r\n\r\nOK\r\n");
    EXPECT_EQ(sendAt(modem.slave_path(), tag_line(1)), "Read Error");  // its answer owed
    const int port = open(modem.slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(port, 0);
    ASSERT_EQ(tcflow(port, TCOOFF), 0);
    testing::internal::CaptureStdout();
    // The owed answer is given up; neither marker nor line can be written.
    EXPECT_EQ(sendAt(modem.slave_path(), tag_line(2)), "Read Error");
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(tcflow(port, TCOON), 0);
    close(port);
    const std::string reply = sendAt(modem.slave_path(), tag_line(3));
    EXPECT_EQ(reply, "\r\n+TAG: 3\r\n\r\nOK\r\n");
    EXPECT_TRUE(accepted(reply));
    EXPECT_EQ(modem.received(), "at\r\n" + tag_line(1) + "\r\nat+cmee?\r\nat\r\n" + tag_line(3) + "\r\n");
}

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
    // The port is gone now: the next command costs nothing and gets no answer
    // (a reading window would take at least its 300 ms).
    const Timed next = timed_send(modem.slave_path(), "at+q");
    EXPECT_EQ(next.reply, "Read Error");
    EXPECT_LT(next.ms, 300);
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
    EXPECT_LT(t.ms, 300);  // no 300 ms reading window
    EXPECT_EQ(serial_port_fd, -1);
}

TEST(Zr740Sender, PortThatCannotBeOpenedGivesReadErrorAtOnce) {
    test_support::TempDir dir("zr740-port");  // a directory does not open for writing
    testing::internal::CaptureStdout();
    const Timed t = timed_send(dir.path(), "at+bodysaren?");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Open port failed\n");
    EXPECT_EQ(t.reply, "Read Error");
    EXPECT_LT(t.ms, 300);  // no 300 ms reading window
    EXPECT_EQ(serial_port_fd, -1);
}

// A line that could not be written is not answered, whatever its reply
// holds: here the module's "OK" is already waiting on the port when the
// write fails (output suspended), and the exchange reads it.
TEST(Zr740Sender, LineNotWrittenIsNotAnswered) {
    FakeModem modem;
    modem.reply("at", "OK");
    ASSERT_TRUE(init(modem.slave_path()));
    modem.send(kOk);
    pollfd pfd = {serial_port_fd, POLLIN, 0};
    ASSERT_EQ(poll(&pfd, 1, 5000), 1);  // the "OK" is pending
    ASSERT_EQ(tcflow(serial_port_fd, TCOOFF), 0);
    testing::internal::CaptureStdout();
    const std::string reply = atSender("at+q");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "wirte of 0 len\n");
    EXPECT_EQ(reply, kOk);
    EXPECT_FALSE(zr740::last_line_answered());
    EXPECT_FALSE(accepted(reply));
    tcflow(serial_port_fd, TCOON);
    close(serial_port_fd);
    serial_port_fd = -1;
}

// A port that never stops being readable: a device that yields NUL bytes
// without end (no terminal, so no probe). No final line ever comes, yet every
// sendAt ends within zr740::kLongestCommand: the first, whose line is left
// owing its answer, the second, which waits for that answer and then for a
// marker's, and the third, which starts unpaired. (A sendAt that did not end
// would meet the alarm.)
TEST(Zr740Sender, PortThatNeverStopsYieldingEndsEveryCommandInTime) {
    constexpr char kEndless[] = "/dev/zero";
    constexpr int kCalls = 3;
    const long long bound = zr740::kLongestCommand.count();
    alarm(static_cast<unsigned>(kCalls * bound / 1000 + 10));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    for (int k = 1; k <= kCalls; ++k) {
        const Timed t = timed_send(kEndless, "at+q");
        EXPECT_EQ(t.reply, "Read Error") << "call " << k;
        EXPECT_LE(t.ms, bound) << "call " << k;
    }
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    alarm(0);
}

// A signal that interrupts the owed-answer wait does not end it: the owed
// answer that comes after the signal is paid, and no marker goes out.
TEST(Zr740Sender, SignalDuringTheOwedWaitDoesNotEndIt) {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, nullptr), 0);
    FakeModem modem;
    modem.in_order(true);
    modem.reply("at", kOk, fake_modem::kUnlimited);
    modem.reply(kMarker, kMarkerAnswer, fake_modem::kUnlimited);
    // Answered 3 s after the line: 0.7 s after its own wait has ended.
    modem.on(tag_line(1), {{3000, "\r\n+TAG: 1\r\n\r\nOK\r\n"}});
    modem.reply(tag_line(2), "\r\n+TAG: 2\r\n\r\nOK\r\n");
    EXPECT_EQ(sendAt(modem.slave_path(), tag_line(1)), "Read Error");
    const pthread_t sender = pthread_self();
    std::thread signaller([sender] {
        for (int i = 0; i < 3; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            pthread_kill(sender, SIGUSR1);  // within the owed wait's first 0.7 s
        }
    });
    const std::string reply = sendAt(modem.slave_path(), tag_line(2));
    signaller.join();
    EXPECT_EQ(reply, "\r\n+TAG: 2\r\n\r\nOK\r\n");
    EXPECT_EQ(modem.received(), "at\r\n" + tag_line(1) + "\r\nat\r\n" + tag_line(2) + "\r\n")
        << modem.transcript();
    signal(SIGUSR1, SIG_DFL);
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
