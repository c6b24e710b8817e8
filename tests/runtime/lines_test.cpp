// The reader's line cutting and line classification as pure functions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "at_channel.h"
#include "at_lines.h"
#include "at_names.h"
#include "feed_lines.h"

using namespace std::string_literals;
using at_lines::LineClass;

namespace {

// One row of the cut table: the chunks go to feed_lines::feed in order, and a chunk arrives as a
// single read whenever the buffer's free room is at least its size; otherwise it is split across
// several reads.
struct CutCase {
    const char* name;
    std::vector<std::string> chunks;  // what each read of the port brings
    // The lines expected, in cutting order and without their line ends; a held incomplete tail is
    // not among them.
    std::vector<std::string> lines;
    // Compared with Cut::overflows, which counts each read where read_space reported overflowed;
    // e.g. 8192 'A' bytes give 1, while 8191 do not.
    int overflows;
};

// Built on the first call and returned by reference, so the rows, and the name pointers the
// instantiation's name generator returns, stay valid for the whole run.
const std::vector<CutCase>& cut_cases() {
    // Chunks with NUL bytes use the s suffix: a std::string literal keeps embedded NULs, whereas a
    // plain char array would end its string at the first one.
    static const std::vector<CutCase> table = {
        {"crlf_ok", {"\r\nOK\r\n"}, {"OK"}, 0},
        {"line_over_three_reads", {"+CI", "MI: 1", "23\r", "\nOK\r\n"}, {"+CIMI: 123", "OK"}, 0},
        {"incomplete_last_line_is_held", {"A\r\nB"}, {"A"}, 0},
        {"prompt_at_end_of_a_read", {"> ", "X\r\n"}, {"> ", "X"}, 0},
        {"prompt_inside_a_read_is_text", {"> X\r\n"}, {"> X"}, 0},
        {"prompt_after_lines_of_the_same_read", {"A\r\n> ", "B\n"}, {"A", "> ", "B"}, 0},
        {"nul_bytes_are_dropped",
         {"\r\nO\0K\r\n\0DPR_VER: 1\0.2\r\n\0"s, "\0\0"s, "+CI\0"s, "MI: 5\r\n"},
         {"OK", "DPR_VER: 1.2", "+CIMI: 5"},
         0},
        {"nul_between_prompt_and_end_of_read", {"> \0"s, "Z\r\n"}, {"> ", "Z"}, 0},
        {"line_of_8191_bytes_fits", {std::string(8191, 'A') + "\r\nB\r\n"}, {std::string(8191, 'A'), "B"}, 0},
        {"line_of_8192_bytes_is_discarded", {std::string(8192, 'A') + "\r\nB\r\n"}, {"B"}, 1},
        // The rest of an overflowed line, up to its own line end, is no line:
        // a tail that begins with "OK" completes nothing.
        {"rest_of_a_long_line_is_dropped", {std::string(8195, 'A') + "\r\nB\r\n"}, {"B"}, 1},
        {"overlong_tail_ok_is_not_a_line",
         {std::string(16384, 'A') + "OK\r\n", "ERROR\r\n"},
         {"ERROR"},
         1},
        {"rest_dropped_over_reads", {std::string(8192, 'A'), "AA", "A\rOK\r\n"}, {"OK"}, 1},
        {"overflow_ends_at_the_buffer_end", {std::string(8192, 'A'), "\r\nOK\r\n"}, {"OK"}, 1},
        {"rest_drop_then_prompt", {std::string(8192, 'A') + "B\n> "}, {"> "}, 1},
        // Only the line's own bytes fill the buffer, not the line ends before it.
        {"leading_line_ends_do_not_fill_the_buffer",
         {"\r\n\r\n" + std::string(8190, 'A') + "\r\n"},
         {std::string(8190, 'A')},
         0},
    };
    return table;
}

// The fixture holds no state; each parameter is one CutCase.
class CutTable : public testing::TestWithParam<CutCase> {};

TEST_P(CutTable, Lines) {
    const CutCase& c = GetParam();
    // One buffer shared by every case, so it is reset before each feed; otherwise bytes held from
    // an earlier case, such as the "B" of incomplete_last_line_is_held, could join this case's
    // first line.
    static at_lines::ReceiveBuffer buffer;
    at_lines::reset(buffer);
    // The overload without a callback only collects the lines.
    feed_lines::Cut cut = feed_lines::feed(buffer, c.chunks);
    EXPECT_EQ(cut.lines, c.lines);
    EXPECT_EQ(cut.overflows, c.overflows);
}

// Test names come from CutCase::name, so each name in the table must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, CutTable, testing::ValuesIn(cut_cases()),
                         [](const testing::TestParamInfo<CutCase>& i) { return i.param.name; });

// One classify_line call: a line, the channel state it is judged against, and the class expected.
struct ClassifyCase {
    const char* name;
    const char* line;
    at_lines::PendingView pending;
    LineClass expected;
};

// pending, kind, prefix, PDU waiting, line collected, owed answers, final line come,
// unpaired, markers written, marker answers read
const at_lines::PendingView kIdle = {false, AT_KIND_NO_RESULT, nullptr, false, false, 0, false, false, 0, 0};
// A command is pending but expects no result lines, so only final lines belong to it.
const at_lines::PendingView kNoResult = {true, AT_KIND_NO_RESULT, nullptr, false, false, 0, false, false, 0, 0};
const at_lines::PendingView kSingle = {true, AT_KIND_SINGLELINE, "+CIMI:", false, false, 0, false, false, 0, 0};
// The single line is already collected, so a second "+CIMI:" line goes unsolicited.
const at_lines::PendingView kSingleHasLine = {true, AT_KIND_SINGLELINE, "+CIMI:", false, true, 0, false, false, 0, 0};
const at_lines::PendingView kNumeric = {true, AT_KIND_NUMERIC, nullptr, false, false, 0, false, false, 0, 0};
// Line collected is true, yet a multiline command still collects further "+M:" lines.
const at_lines::PendingView kMulti = {true, AT_KIND_MULTILINE, "+M:", false, true, 0, false, false, 0, 0};
// PDU waiting is set, so "> " is taken as the prompt; kNoResult has it unset and the same text is
// unsolicited.
const at_lines::PendingView kSms = {true, AT_KIND_SINGLELINE, "+CMGS:", true, false, 0, false, false, 0, 0};
// Kind 7 is none of the named AT_KIND values, which the table expects as UnsupportedKind.
const at_lines::PendingView kUnknownKind = {true, 7, nullptr, false, false, 0, false, false, 0, 0};
// One answer owed while nothing is pending: the next final line pays that debt.
const at_lines::PendingView kOwedIdle = {false, AT_KIND_NO_RESULT, nullptr, false, false, 1, false, false, 0, 0};
const at_lines::PendingView kOwedSingle = {true, AT_KIND_SINGLELINE, "+CIMI:", false, false, 2, false, false, 0, 0};
const at_lines::PendingView kOwedSms = {true, AT_KIND_SINGLELINE, "+CMGS:", true, false, 1, false, false, 0, 0};
// Final line come is set, so every later line is AfterFinal, whatever its text.
const at_lines::PendingView kSingleAnswered = {true, AT_KIND_SINGLELINE, "+CIMI:", false, false, 0, true, false, 0, 0};
const at_lines::PendingView kSmsAnswered = {true, AT_KIND_SINGLELINE, "+CMGS:", true, false, 0, true, false, 0, 0};

// Unpaired: one marker written, its answer line not read yet / read.
const at_lines::PendingView kUnpaired = {false, AT_KIND_NO_RESULT, nullptr, false, false, 0, false, true, 1, 0};
// Marker answers read equals markers written (1 of 1), so the next final line is PairingFinal, not
// StaleFinal.
const at_lines::PendingView kUnpairedAnswered = {false, AT_KIND_NO_RESULT, nullptr, false, false, 0, false, true, 1, 1};
// Two markers written (the first one's wait ended), one answer line read.
const at_lines::PendingView kUnpairedSecond = {false, AT_KIND_NO_RESULT, nullptr, false, false, 0, false, true, 2, 1};

// Each row runs through a single classify_line call; the comments before the groups give the
// precedence the rows check.
const ClassifyCase kClassifyCases[] = {
    {"idle_ok_is_unsolicited", "OK", kIdle, LineClass::Unsolicited},
    {"ok", "OK", kNoResult, LineClass::FinalSuccess},
    {"connect", "CONNECT 100", kNoResult, LineClass::FinalSuccess},
    {"error", "ERROR", kNoResult, LineClass::FinalError},
    {"cme_error", "+CME ERROR: 10", kSingle, LineClass::FinalError},
    {"cms_error", "+CMS ERROR: 500", kNoResult, LineClass::FinalError},
    {"no_carrier", "NO CARRIER", kNoResult, LineClass::FinalError},
    {"no_answer", "NO ANSWER", kNoResult, LineClass::FinalError},
    {"no_dialtone", "NO DIALTONE", kNoResult, LineClass::FinalError},
    {"lower_case_ok_is_not_final", "ok", kNoResult, LineClass::Unsolicited},
    {"no_result_takes_no_line", "+Y: 1", kNoResult, LineClass::Unsolicited},
    {"singleline_first", "+CIMI: 1", kSingle, LineClass::Collected},
    {"singleline_second", "+CIMI: 2", kSingleHasLine, LineClass::Unsolicited},
    {"singleline_other_prefix", "DPR_VER: 1", kSingle, LineClass::Unsolicited},
    {"numeric_digit", "123", kNumeric, LineClass::Collected},
    {"numeric_plus", "+X: 1", kNumeric, LineClass::Unsolicited},
    {"multiline_further", "+M: 2", kMulti, LineClass::Collected},
    {"prompt_with_pdu", "> ", kSms, LineClass::Prompt},
    {"prompt_without_pdu", "> ", kNoResult, LineClass::Unsolicited},
    {"unknown_kind", "X", kUnknownKind, LineClass::UnsupportedKind},
    // Answers owed by commands that timed out come first.
    {"owed_ok_while_idle", "OK", kOwedIdle, LineClass::OwedFinal},
    {"owed_error_while_pending", "ERROR", kOwedSingle, LineClass::OwedFinal},
    {"owed_cme_error", "+CME ERROR: 3", kOwedSingle, LineClass::OwedFinal},
    {"owed_other_line_is_unsolicited", "DPR_VER: 1", kOwedIdle, LineClass::Unsolicited},
    {"owed_prefixed_line_not_collected", "+CIMI: 1", kOwedSingle, LineClass::Unsolicited},
    {"owed_prompt_not_taken", "> ", kOwedSms, LineClass::Unsolicited},
    // The first final line decides: nothing after it is the command's.
    {"ok_after_error", "OK", kSingleAnswered, LineClass::AfterFinal},
    {"error_after_ok", "ERROR", kSingleAnswered, LineClass::AfterFinal},
    {"prefixed_line_after_final", "+CIMI: 1", kSingleAnswered, LineClass::AfterFinal},
    {"prompt_after_final", "> ", kSmsAnswered, LineClass::AfterFinal},
    // Unpaired: only the marker's answer and the final line after it count.
    {"unpaired_stale_ok", "OK", kUnpaired, LineClass::StaleFinal},
    {"unpaired_stale_refusal", "+CME ERROR: 4", kUnpaired, LineClass::StaleFinal},
    {"unpaired_marker_answer", "+CMEE: 1", kUnpaired, LineClass::MarkerAnswer},
    {"unpaired_marker_answer_lower_case", "+cmee: 0", kUnpaired, LineClass::MarkerAnswer},
    {"unpaired_echoed_marker_is_no_answer", "AT+CMEE?", kUnpaired, LineClass::Unsolicited},
    {"unpaired_version_line_goes_unsolicited", "DPR_VER: 1", kUnpaired, LineClass::Unsolicited},
    {"unpaired_final_after_marker_answer", "OK", kUnpairedAnswered, LineClass::PairingFinal},
    {"unpaired_error_after_marker_answer", "ERROR", kUnpairedAnswered, LineClass::PairingFinal},
    {"unpaired_final_before_last_marker_answer", "OK", kUnpairedSecond, LineClass::StaleFinal},
    {"unpaired_second_marker_answer", "+CMEE: 1", kUnpairedSecond, LineClass::MarkerAnswer},
};

class ClassifyTable : public testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifyTable, Class) {
    const ClassifyCase& c = GetParam();
    // classify_line is pure: the class depends only on the line and the PendingView passed.
    EXPECT_EQ(at_lines::classify_line(c.line, c.pending), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ClassifyTable, testing::ValuesIn(kClassifyCases),
                         [](const testing::TestParamInfo<ClassifyCase>& i) { return i.param.name; });

// "+CMTI:" is rejected although it begins with "+CMT", so a shorter text that merely starts the
// line does not match.
TEST(TwoLineUnsolicited, Prefixes) {
    EXPECT_TRUE(at_lines::is_two_line_unsolicited("+CMT: 1,2"));
    EXPECT_TRUE(at_lines::is_two_line_unsolicited("+CDS: 7"));
    EXPECT_TRUE(at_lines::is_two_line_unsolicited("+CBM: 8"));
    EXPECT_FALSE(at_lines::is_two_line_unsolicited("+CMTI: \"SM\",1"));
    EXPECT_FALSE(at_lines::is_two_line_unsolicited("OK"));
}

}  // namespace

namespace {

// Answer lines are found by their name, letter case ignored; an echo of the
// query is not its answer.
TEST(AnswerName, BeginsWithNameIgnoringCase) {
    // Rows pair a line with a name; "+CMEE" without its colon fails, so the whole name, colon
    // included, must begin the line, and an empty name matches any line.
    const struct {
        const char* line;
        const char* name;
        bool begins;
    } cases[] = {
        {"+CMEE: 1", at_names::kMarkerAnswer, true},
        {"+cmee: 2", at_names::kMarkerAnswer, true},
        {"+CmEe:0", at_names::kMarkerAnswer, true},
        {"+CMEE:", at_names::kMarkerAnswer, true},
        {"+CMEE", at_names::kMarkerAnswer, false},
        {"AT+CMEE?", at_names::kMarkerAnswer, false},
        {"at+cmee?", at_names::kMarkerAnswer, false},
        {" +CMEE: 1", at_names::kMarkerAnswer, false},
        {"+CME ERROR: 3", at_names::kMarkerAnswer, false},
        {"", at_names::kMarkerAnswer, false},
        {"+BODYSAREN: 0", "+BODYSAREN:", true},
        {"+bodysaren: 0", "+BODYSAREN:", true},
        {"+BODYSAREN: 0", "", true},
        {"+[ODYSAREN: 0", "+{ODYSAREN:", false},  // only letters fold
    };
    // The message names both strings, so a failing row can be found within the loop.
    for (const auto& c : cases) {
        EXPECT_EQ(at_names::begins_with_name(c.line, c.name), c.begins) << c.line << " / " << c.name;
    }
}

}  // namespace
