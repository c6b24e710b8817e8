// The configuration run with the real blocking sender against a module that
// answers every line late, one line at a time and in order, as a busy module
// does. The binary runs in a private namespace so that the fake modem stands
// at /dev/wwan0at0; the one-second pauses are real. Each case runs once per
// latency of the table at the end: later than the 300 ms window, and later
// than a whole probe-and-command exchange of 600 ms. What a line still owes
// outlives the call, so each test runs in a process of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "at_replies.h"
#include "at_sender.h"
#include "bodysar_flow.h"
#include "console.h"
#include "fake_modem.h"
#include "private_ns.h"
#include "smbios.h"
#include "zr740_test_util.h"

namespace {

using at_reply::kError;
using at_reply::kOk;
using fake_modem::FakeModem;
using fake_modem::kUnlimited;
using test_support::count_of;
using test_support::strip_console_prefixes;
using zr740_test::enable_reply;
using zr740_test::kBanner;
using zr740_test::kDisabledLine;
using zr740_test::kEnable;
using zr740_test::kEnabledLine;
using zr740_test::kFailedLine;
using zr740_test::kQuery;
using zr740_test::kRefusedLine;
using zr740_test::kSameLine;
using zr740_test::kUnreadLine;
using zr740_test::kVersionQuery;
using zr740_test::ends_with;
using zr740_test::kMarker;
using zr740_test::kMarkerAnswer;
using zr740_test::version_reply;

const char kPort[] = "/dev/wwan0at0";
const char kId[] = "5003.0410.0001.0000";
const char kDefaultVersion[] = "5003.0410.0001_Default_001.000.000.013";
const char kOlderVersion[] = "5003.0410.0001_Default_001.000.000.012";
const char kBandLine[] = R"(at+bodysarcfg=0,"0x1",1,100)";

// The run against a module that answers every line `latency_ms_` late.
class Zr740ModuleRun : public testing::Test {
protected:
    void SetUp() override {
        // A short catalogue: one table of one line under the identifier.
        band_740 band{"WCDMA", "WCDMA_I_IMT_2000", "0x1", "1", "100", "", "", ""};
        table_740 table{"5", {data{"1", "0", {band}}}};
        saved_tables_.swap(bodysar_tables);
        bodysar_tables.emplace(kId, table);
        modem_.in_order(true);
        if (answer_probes_) answer("at", "OK", kUnlimited);
        std::string error;
        ASSERT_TRUE(fake_modem::bind_file(modem_.slave_path(), kPort, &error)) << error;
    }

    void TearDown() override {
        saved_tables_.swap(bodysar_tables);
        fake_modem::unbind_file(kPort);
    }

    // The module answers `command` with `bytes`, latency_ms_ late.
    void answer(const std::string& command, const std::string& bytes, int times = 1) {
        modem_.on(command, {{latency_ms_, bytes}}, times);
    }

    // Runs the entry; returns the console without the time prefixes.
    std::string run(int& result) {
        testing::internal::CaptureStdout();
        result = configservice_zr740();
        return strip_console_prefixes(testing::internal::GetCapturedStdout());
    }

    // Commands received, the probes left out.
    std::vector<std::string> commands() const {
        std::vector<std::string> out;
        for (const std::string& line : modem_.received_lines())
            if (line != "at") out.push_back(line);
        return out;
    }

    int latency_ms_ = 0;
    bool answer_probes_ = true;  // every probe answered "OK", latency_ms_ late
    smbios::DmidecodeOnPath dmidecode_{smbios::identifier_dump(kId)};
    FakeModem modem_;
    std::multimap<std::string, table_740> saved_tables_;
};

// Answer latency in milliseconds.
class Zr740LateModule : public Zr740ModuleRun, public testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        latency_ms_ = GetParam();
        Zr740ModuleRun::SetUp();
    }
};

TEST_P(Zr740LateModule, RefusedBandLineEndsInFailure) {
    answer("at+bodysaren?", enable_reply(" 1"));
    answer("at+gtcustdataver?", version_reply(kOlderVersion));
    answer("at+bodysarprofile=5", kOk, kUnlimited);
    answer(kBandLine, kError, kUnlimited);
    int result = -1;
    const std::string console = run(result);
    EXPECT_EQ(result, 1);
    std::vector<std::string> expected = {"at+bodysaren?", "at+gtcustdataver?"};
    for (int attempt = 0; attempt < 3; ++attempt)
        expected.insert(expected.end(), {"at+bodysarprofile=5", kBandLine, kBandLine, kBandLine});
    EXPECT_EQ(commands(), expected);
    EXPECT_TRUE(modem_.unmatched().empty()) << testing::PrintToString(modem_.unmatched());
    // Every refusal read as one, with the line's own answer as its reply.
    EXPECT_EQ(count_of(console, std::string("AT command Error: ") + kBandLine +
                                    "\n\nError res: " + kError + "\n"),
              9u)
        << console;
    EXPECT_EQ(count_of(console, std::string("will sleep 1 res: ") + kOk + "\n"), 3u) << console;
    EXPECT_EQ(console.find("AT OK!"), std::string::npos) << console;
    EXPECT_TRUE(ends_with(console, "bodysar error : 3th\nSet bodysar failed\n")) << console;
}

TEST_P(Zr740LateModule, DisabledBodysarIsEnabled) {
    answer("at+bodysaren?", enable_reply(" 0"));
    answer("at+bodysaren=1", kOk);
    answer("at+gtcustdataver?", version_reply(kDefaultVersion));
    int result = -1;
    const std::string console = run(result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(commands(),
              (std::vector<std::string>{"at+bodysaren?", "at+bodysaren=1", "at+gtcustdataver?"}));
    EXPECT_TRUE(modem_.unmatched().empty()) << testing::PrintToString(modem_.unmatched());
    EXPECT_EQ(console,
              "Halvik Config Service Version 1.0\n"
              "Bodysar is disabled, try to enable bodysar\n"
              "Bodysar is enabled, try to get bodysar ver\n"
              "bodysar version is same, no need update\n");
}

TEST_P(Zr740LateModule, CurrentVersionNeedsNoUpload) {
    answer("at+bodysaren?", enable_reply(" 1"));
    answer("at+gtcustdataver?", version_reply(kDefaultVersion));
    int result = -1;
    const std::string console = run(result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(commands(), (std::vector<std::string>{"at+bodysaren?", "at+gtcustdataver?"}));
    EXPECT_TRUE(modem_.unmatched().empty()) << testing::PrintToString(modem_.unmatched());
    EXPECT_EQ(console,
              "Halvik Config Service Version 1.0\n"
              "Bodysar is enabled, try to get bodysar ver\n"
              "bodysar version is same, no need update\n");
}

// A module that answers at once but loses the answer to the band line once:
// the line reads as refused; sent again, its probe waits for the lost answer,
// gives it up and pairs again on the marker's answer, and the line is
// accepted; the upload succeeds in its first attempt.
TEST_F(Zr740ModuleRun, LostBandLineAnswerIsSentAgainAndAccepted) {
    answer("at+bodysaren?", enable_reply(" 1"));
    answer("at+gtcustdataver?", version_reply(kOlderVersion));
    answer("at+bodysarprofile=5", kOk);
    answer(kMarker, kMarkerAnswer, kUnlimited);
    modem_.silent(kBandLine);
    answer(kBandLine, kOk);
    int result = -1;
    const std::string console = run(result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(commands(),
              (std::vector<std::string>{"at+bodysaren?", "at+gtcustdataver?", "at+bodysarprofile=5",
                                        kBandLine, kMarker, kBandLine}));
    EXPECT_TRUE(modem_.unmatched().empty()) << testing::PrintToString(modem_.unmatched());
    EXPECT_EQ(count_of(console, std::string("Error res: Read Error\n")), 1u) << console;
    EXPECT_EQ(count_of(console, "AT OK!"), 1u) << console;
    EXPECT_EQ(console.find("bodysar error"), std::string::npos) << console;
    EXPECT_TRUE(ends_with(console, "Set bodysar success\n")) << console;
}

// The body-SAR enable state and command with the real sender, against a
// module that answers every line at once: the query's answer in a form that
// cannot be read (asked three times, then body SAR is switched on anyway), or
// the enable command refused (sent three times; the run fails).
struct EnableCase {
    const char* name;
    std::string query_answer;                 // to every "at+bodysaren?"
    std::vector<std::string> enable_answers;  // to the sends of "at+bodysaren=1", in turn
    std::vector<std::string> commands;
    int result;
    std::string console;
};

void PrintTo(const EnableCase& c, std::ostream* os) { *os << c.name; }

class Zr740EnableWithSender : public Zr740ModuleRun,
                              public testing::WithParamInterface<EnableCase> {};

TEST_P(Zr740EnableWithSender, CommandsConsoleAndResult) {
    const EnableCase& c = GetParam();
    // A reply without a final line leaves its answer owed and then given up;
    // the module answers the standard query a sender may use to pair again
    // after that, as a real module does, and that query is no command of
    // the run.
    answer(kMarker, kMarkerAnswer, kUnlimited);
    answer("at+bodysaren?", c.query_answer, kUnlimited);
    for (std::size_t i = 0; i < c.enable_answers.size(); ++i) {
        const bool last = i + 1 == c.enable_answers.size();
        answer("at+bodysaren=1", c.enable_answers[i], last ? kUnlimited : 1);
    }
    answer("at+gtcustdataver?", version_reply(kDefaultVersion));
    int result = -1;
    const std::string console = run(result);
    EXPECT_EQ(result, c.result);
    std::vector<std::string> sent = commands();
    sent.erase(std::remove(sent.begin(), sent.end(), kMarker), sent.end());
    EXPECT_EQ(sent, c.commands);
    EXPECT_TRUE(modem_.unmatched().empty()) << testing::PrintToString(modem_.unmatched());
    EXPECT_EQ(console, c.console) << modem_.transcript();
}

const std::vector<std::string> kAskedThriceEnabledOnce = {kQuery, kQuery, kQuery, kEnable,
                                                          kVersionQuery};
const std::string kEnabledAfterUnread = std::string(kBanner) + kUnreadLine + kEnabledLine + kSameLine;
const std::string kRefusedThrice = std::string(kBanner) + kDisabledLine + kRefusedLine +
                                   kEnabledLine + kSameLine + kFailedLine;

INSTANTIATE_TEST_SUITE_P(
    Replies, Zr740EnableWithSender,
    testing::Values(
        EnableCase{"nul_before_answer", std::string("\0", 1) + enable_reply(" 0"), {kOk},
                   kAskedThriceEnabledOnce, 0, kEnabledAfterUnread},
        EnableCase{"long_line_before_answer", std::string(70 * 1024, 'x') + enable_reply(" 0"),
                   {kOk}, kAskedThriceEnabledOnce, 0, kEnabledAfterUnread},
        EnableCase{"answer_without_line_ends", "+BODYSAREN: 1OK", {kOk},
                   kAskedThriceEnabledOnce, 0, kEnabledAfterUnread},
        EnableCase{"enable_refused_error", enable_reply(" 0"), {kError},
                   {kQuery, kEnable, kEnable, kEnable, kVersionQuery}, 1, kRefusedThrice},
        EnableCase{"enable_refused_cme_error", enable_reply(" 0"), {"\r\n+CME ERROR: 3\r\n"},
                   {kQuery, kEnable, kEnable, kEnable, kVersionQuery}, 1, kRefusedThrice},
        EnableCase{"enable_refused_once", enable_reply(" 0"), {kError, kOk},
                   {kQuery, kEnable, kEnable, kVersionQuery}, 0,
                   std::string(kBanner) + kDisabledLine + kEnabledLine + kSameLine}),
    [](const testing::TestParamInfo<EnableCase>& info) { return std::string(info.param.name); });

// The enable command answered at once with an information line holding "OK"
// among its letters ("+BODYSAREN: LOOKUP") and refused 2.6 s later, after the
// command's wait: the reply has no final line of its own, so the command is
// not accepted and is sent again; the late refusal is the owed answer that
// the next probe waits for. Refused so every time: sent three times, the run
// fails; once, then accepted at once: sent twice, the run succeeds.
struct LateEnableCase {
    const char* name;
    int refused_sends;  // sends answered "LOOKUP" and refused late; then "OK"
    std::vector<std::string> commands;
    int result;
    std::string console;
};

void PrintTo(const LateEnableCase& c, std::ostream* os) { *os << c.name; }

class Zr740LateEnableRefusal : public Zr740ModuleRun,
                               public testing::WithParamInterface<LateEnableCase> {};

TEST_P(Zr740LateEnableRefusal, LetteredLineIsNoAcceptance) {
    const LateEnableCase& c = GetParam();
    answer("at+bodysaren?", enable_reply(" 0"));
    modem_.on(kEnable, {{0, "\r\n+BODYSAREN: LOOKUP\r\n"}, {2600, "\r\nERROR\r\n"}},
              c.refused_sends);
    answer(kEnable, kOk, kUnlimited);
    answer("at+gtcustdataver?", version_reply(kDefaultVersion));
    int result = -1;
    const std::string console = run(result);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(commands(), c.commands) << modem_.transcript();  // no marker among them
    EXPECT_TRUE(modem_.unmatched().empty()) << testing::PrintToString(modem_.unmatched());
    EXPECT_EQ(console, c.console);
}

INSTANTIATE_TEST_SUITE_P(
    Enable, Zr740LateEnableRefusal,
    testing::Values(
        LateEnableCase{"refused_late_every_time", 3,
                       {kQuery, kEnable, kEnable, kEnable, kVersionQuery}, 1,
                       std::string(kBanner) + kDisabledLine + kRefusedLine + kEnabledLine +
                           kSameLine + kFailedLine},
        LateEnableCase{"refused_late_once", 1, {kQuery, kEnable, kEnable, kVersionQuery}, 0,
                       std::string(kBanner) + kDisabledLine + kEnabledLine + kSameLine}),
    [](const testing::TestParamInfo<LateEnableCase>& info) { return std::string(info.param.name); });

// A module that loses the answer to the version query and then falls behind:
// the profile command's probe is answered after 2.15 s, the profile command
// after 1.3 s, every later line after 1.0 s, and the band line is refused.
// Left to timing, the 1 s pause after the profile command would put two
// stale answers into two windows in a row and a probe's "OK" into the band
// line's reply. The marker written once the lost answer is given up pairs
// the sender again, so every band line gets its own refusal and the run
// fails.
class Zr740FallingBehindModule : public Zr740ModuleRun {
protected:
    void SetUp() override {
        answer_probes_ = false;
        Zr740ModuleRun::SetUp();
    }
};

TEST_F(Zr740FallingBehindModule, RefusedBandLineIsNeverAccepted) {
    modem_.reply("at", "OK", 2);  // the queries' probes
    modem_.reply("at+bodysaren?", enable_reply(" 1"));
    modem_.silent("at+gtcustdataver?");
    modem_.on("at", {{2150, "OK"}});  // the profile command's probe
    modem_.on("at+bodysarprofile=5", {{1300, kOk}});
    modem_.on("at+bodysarprofile=5", {{1000, kOk}}, kUnlimited);
    modem_.on("at", {{1000, "OK"}}, kUnlimited);
    modem_.on(kMarker, {{1000, kMarkerAnswer}}, kUnlimited);
    modem_.on(kBandLine, {{1000, kError}}, kUnlimited);
    int result = -1;
    const std::string console = run(result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(console.find("AT OK!"), std::string::npos) << console;
    EXPECT_EQ(count_of(console, std::string("AT command Error: ") + kBandLine +
                                    "\n\nError res: " + kError + "\n"),
              9u)
        << console;
    std::vector<std::string> expected = {"at+bodysaren?", "at+gtcustdataver?", kMarker};
    for (int attempt = 0; attempt < 3; ++attempt)
        expected.insert(expected.end(), {"at+bodysarprofile=5", kBandLine, kBandLine, kBandLine});
    EXPECT_EQ(commands(), expected);
    EXPECT_TRUE(modem_.unmatched().empty()) << testing::PrintToString(modem_.unmatched());
    EXPECT_TRUE(ends_with(console, "bodysar error : 3th\nSet bodysar failed\n")) << console;
}

// The enable state's answer lost to the real sender, with every other line
// answered at once: the very first probe unanswered, the first query's answer
// lost, or 5 s late. The owed answer is given up and the marker pairs the
// sender again, so the state is read (" 0": body SAR is off) and the enable
// command goes out.
struct LostStateCase {
    const char* name;
    std::vector<fake_modem::Step> first_probe;  // empty: never answered
    std::vector<fake_modem::Step> first_query;
    std::vector<std::string> commands;          // probes left out
};

void PrintTo(const LostStateCase& c, std::ostream* os) { *os << c.name; }

class Zr740StateAnswerLost : public Zr740ModuleRun,
                             public testing::WithParamInterface<LostStateCase> {
protected:
    void SetUp() override {
        answer_probes_ = false;
        Zr740ModuleRun::SetUp();
    }
};

TEST_P(Zr740StateAnswerLost, EnableCommandGoesOut) {
    const LostStateCase& c = GetParam();
    modem_.on("at", c.first_probe);
    modem_.reply("at", "OK", kUnlimited);
    modem_.on("at+bodysaren?", c.first_query);
    modem_.reply("at+bodysaren?", enable_reply(" 0"), kUnlimited);
    modem_.reply(kMarker, kMarkerAnswer, kUnlimited);
    modem_.reply("at+bodysaren=1", kOk);
    modem_.reply("at+gtcustdataver?", version_reply(kDefaultVersion));
    int result = -1;
    const std::string console = run(result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(commands(), c.commands) << modem_.transcript();
    EXPECT_TRUE(modem_.unmatched().empty()) << testing::PrintToString(modem_.unmatched());
    EXPECT_EQ(console,
              "Halvik Config Service Version 1.0\n"
              "Bodysar is disabled, try to enable bodysar\n"
              "Bodysar is enabled, try to get bodysar ver\n"
              "bodysar version is same, no need update\n");
}

INSTANTIATE_TEST_SUITE_P(
    Lost, Zr740StateAnswerLost,
    testing::Values(
        LostStateCase{"first_probe_unanswered", {}, {{0, enable_reply(" 0")}},
                      {kMarker, "at+bodysaren?", "at+bodysaren=1", "at+gtcustdataver?"}},
        LostStateCase{"query_answer_lost_once", {{0, "OK"}}, {},
                      {"at+bodysaren?", kMarker, "at+bodysaren?", "at+bodysaren=1",
                       "at+gtcustdataver?"}},
        LostStateCase{"query_answer_5s_late", {{0, "OK"}}, {{5000, enable_reply(" 0")}},
                      {"at+bodysaren?", kMarker, "at+bodysaren?", "at+bodysaren=1",
                       "at+gtcustdataver?"}}),
    [](const testing::TestParamInfo<LostStateCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Latency, Zr740LateModule, testing::Values(350, 1000),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "ms";
                         });

}  // namespace
