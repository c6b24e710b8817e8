// The configuration run and the profile upload against a module played by
// this test: the sender is replaced at link time (this executable links the
// flow without the real sender) and the one-second pauses are recorded, so
// the logic runs in milliseconds. The identifier comes from the real
// dmidecode, put first on PATH with an SMBIOS dump of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "at_replies.h"
#include "at_sender.h"
#include "bodysar_flow.h"
#include "console.h"
#include "smbios.h"
#include "zr740_test_util.h"

namespace {

struct Sent {
    std::string port;
    std::string command;
};

// What the played module gives for a line: the reply text and whether its
// own final line came, as the sender reports it. A reply given as a text
// counts as answered unless it is "Read Error" (nothing came).
struct Answer {
    Answer(std::string t) : text(std::move(t)), answered(text != "Read Error") {}
    Answer(const char* t) : Answer(std::string(t)) {}
    std::string text;
    bool answered;
};

// A reply whose final line had not come by the end of its line's wait.
Answer unfinished(const std::string& text) {
    Answer a(text);
    a.answered = false;
    return a;
}

std::vector<Sent> g_sent;
std::vector<unsigned> g_sleeps;
std::function<Answer(const std::string&)> g_module;
bool g_answered = false;

}  // namespace

// The flow's only way to the module, played by the test.
std::string sendAt(const std::string& port, std::string cmd) {
    g_sent.push_back({port, cmd});
    const Answer answer = g_module(cmd);
    g_answered = answer.answered;
    return answer.text;
}

bool zr740::last_line_answered() { return g_answered; }

// The flow's pause after each profile command: recorded, not slept.
extern "C" unsigned int sleep(unsigned int seconds) {
    g_sleeps.push_back(seconds);
    return 0;
}

namespace {

using at_reply::kError;
using at_reply::kOk;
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
using zr740_test::version_reply;

bool starts_with(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

// A module that answers every query; band configuration lines are judged by
// `line_reply` (default: accepted).
struct Module {
    std::string enable_field = " 1";
    std::string version;
    std::function<Answer(const std::string&)> line_reply = [](const std::string&) {
        return std::string(kOk);
    };

    Answer operator()(const std::string& cmd) const {
        if (cmd == "at+bodysaren?") return enable_reply(enable_field);
        if (cmd == "at+bodysaren=1") return kOk;
        if (cmd == "at+gtcustdataver?") return version_reply(version);
        if (starts_with(cmd, "at+bodysarprofile=")) return kOk;
        return line_reply(cmd);
    }
};

// The run's state is the test's records and the catalogue's version map,
// to which a run adds an unknown identifier: both are as the program started
// them before and after each test.
class Zr740Flow : public testing::Test {
protected:
    void SetUp() override {
        g_sent.clear();
        g_sleeps.clear();
        saved_versions_ = bodysar_versions;
    }

    void TearDown() override {
        dmidecode_.reset();
        bodysar_versions = saved_versions_;
    }

    // "dmidecode -t 133" prints an SMBIOS dump `dump_bytes`.
    void laptop_dump(const std::string& dump_bytes) {
        dmidecode_.reset();
        dmidecode_ = std::make_unique<smbios::DmidecodeOnPath>(dump_bytes);
    }
    // "dmidecode -t 133" gives the identifier `id`.
    void laptop_id(const std::string& id) { laptop_dump(smbios::identifier_dump(id)); }

    // Runs the entry with `module`; returns the console transcript without
    // the time prefixes.
    std::string run(const std::function<Answer(const std::string&)>& module, int& result) {
        g_module = module;
        testing::internal::CaptureStdout();
        result = configservice_zr740();
        return strip_console_prefixes(testing::internal::GetCapturedStdout());
    }

    std::vector<std::string> commands() const {
        std::vector<std::string> out;
        for (const Sent& s : g_sent) out.push_back(s.command);
        return out;
    }

    std::vector<std::string> profile_commands() const {
        std::vector<std::string> out;
        for (const Sent& s : g_sent)
            if (starts_with(s.command, "at+bodysarprofile=")) out.push_back(s.command);
        return out;
    }

    std::unique_ptr<smbios::DmidecodeOnPath> dmidecode_;
    std::map<std::string, std::string> saved_versions_;
};

const char kId0410[] = "5003.0410.0001.0000";
const char kVer0410[] = "5003.0410.0001_Default_001.000.000.013";

TEST_F(Zr740Flow, VersionCurrentAndEnabledSendsTwoQueries) {
    laptop_id(kId0410);
    Module module;
    module.version = kVer0410;
    int result = -1;
    const std::string console = run(module, result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(commands(), (std::vector<std::string>{"at+bodysaren?", "at+gtcustdataver?"}));
    for (const Sent& s : g_sent) EXPECT_EQ(s.port, "/dev/wwan0at0");
    EXPECT_EQ(console,
              "Halvik Config Service Version 1.0\n"
              "Bodysar is enabled, try to get bodysar ver\n"
              "bodysar version is same, no need update\n");
    EXPECT_TRUE(g_sleeps.empty());
}

TEST_F(Zr740Flow, DisabledBodysarIsEnabledFirst) {
    laptop_id(kId0410);
    Module module;
    module.enable_field = " 0";
    module.version = kVer0410;
    int result = -1;
    const std::string console = run(module, result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(commands(), (std::vector<std::string>{"at+bodysaren?", "at+bodysaren=1",
                                                    "at+gtcustdataver?"}));
    EXPECT_EQ(console,
              "Halvik Config Service Version 1.0\n"
              "Bodysar is disabled, try to enable bodysar\n"
              "Bodysar is enabled, try to get bodysar ver\n"
              "bodysar version is same, no need update\n");
}

// A module with echo on repeats each line before its answer, and a module
// may put an unsolicited line in front of it: the answer line is still read,
// so body SAR is enabled and the current version needs no upload.
TEST_F(Zr740Flow, AnswerLineBehindAnEchoOrAnUnsolicitedLine) {
    laptop_id(kId0410);
    const std::function<std::string(const std::string&)> before[] = {
        [](const std::string& cmd) { return cmd + "\r\n"; },
        [](const std::string&) { return std::string("\r\n+CREG: 1\r\n"); },
    };
    for (const auto& lead : before) {
        g_sent.clear();
        Module module;
        module.enable_field = " 0";
        module.version = kVer0410;
        int result = -1;
        run([&](const std::string& cmd) { return lead(cmd) + module(cmd).text; }, result);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(commands(), (std::vector<std::string>{"at+bodysaren?", "at+bodysaren=1",
                                                        "at+gtcustdataver?"}))
            << lead("at");
    }
}

TEST_F(Zr740Flow, OnlyTheExactDisabledFieldEnables) {
    laptop_id(kId0410);
    for (const char* field : {"0", " 1", " 0 ", "  0", ""}) {
        g_sent.clear();
        Module module;
        module.enable_field = field;
        module.version = kVer0410;
        int result = -1;
        const std::string console = run(module, result);
        EXPECT_EQ(result, 0) << field;
        EXPECT_EQ(commands(), (std::vector<std::string>{"at+bodysaren?", "at+gtcustdataver?"}))
            << "field '" << field << "'";
        EXPECT_EQ(console.find("disabled"), std::string::npos) << field;
    }
}

TEST_F(Zr740Flow, OlderVersionUploadsBothTablesInOrder) {
    laptop_id(kId0410);
    Module module;
    module.version = "5003.0410.0001_Default_001.000.000.012";
    int result = -1;
    const std::string console = run(module, result);
    EXPECT_EQ(result, 0);
    const std::vector<std::string> sent = commands();
    // Two queries, then per table its profile command and 116 lines.
    ASSERT_EQ(sent.size(), 2u + 2u * (1u + 116u));
    EXPECT_EQ(sent[2], "at+bodysarprofile=5");
    EXPECT_EQ(sent[2 + 117], "at+bodysarprofile=7");
    for (std::size_t i = 0; i < sent.size(); ++i) {
        if (i < 2 || i == 2 || i == 119) continue;
        EXPECT_TRUE(starts_with(sent[i], "at+bodysarcfg=")) << i << ": " << sent[i];
    }
    // Entries 4 and 72 of the first table (entries count from 1).
    EXPECT_EQ(sent[2 + 4], R"(at+bodysarcfg=0,"0x10",1,100)");
    EXPECT_EQ(sent[2 + 72],
              R"(at+bodysarcfg=3,"0x10",1,100,"0x20000000000000000000",15,100,100,100,100)");
    // Both tables hold the same entries.
    for (std::size_t k = 1; k <= 116; ++k) EXPECT_EQ(sent[2 + k], sent[119 + k]);
    EXPECT_EQ(g_sleeps, (std::vector<unsigned>{1, 1}));
    EXPECT_EQ(count_of(console, "AT OK!===========\n"), 232u);
    EXPECT_EQ(count_of(console, "sar_table.first: "), 32u);
    EXPECT_NE(console.find("sar_table.first: 5003.0410.0001.0000\nwwan_config_id:5003.0410.0001.0000\n"),
              std::string::npos);
    EXPECT_NE(console.find("AT command will send: at+bodysarprofile=5\n\nwill sleep 1 res: \r\nOK\r\n\n"),
              std::string::npos);
    EXPECT_TRUE(ends_with(console, "\nSet bodysar success\n")) << console.substr(console.size() > 200 ? console.size() - 200 : 0);
    EXPECT_EQ(console.find("bodysar error"), std::string::npos);
}

TEST_F(Zr740Flow, FourTablesGoOutInCatalogueOrder) {
    laptop_id("5003.2310.0021.0000");
    Module module;
    module.version = "other";
    int result = -1;
    run(module, result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(profile_commands(),
              (std::vector<std::string>{"at+bodysarprofile=6", "at+bodysarprofile=4",
                                        "at+bodysarprofile=5", "at+bodysarprofile=7"}));
    // Entry 4 of the first table: a value mask "5" item without value3.
    ASSERT_GT(g_sent.size(), 6u);
    EXPECT_EQ(g_sent[2 + 4].command, R"(at+bodysarcfg=0,"0x10",1,188)");
    EXPECT_EQ(g_sleeps.size(), 4u);
}

// A band line refused once, or answered once without its own final line by
// the end of the line's wait (whatever letters the reply holds, "OK" among
// them), is sent again at once; accepted then, the upload goes on.
TEST_F(Zr740Flow, LineRefusedOnceIsSentAgainAndTheUploadGoesOn) {
    laptop_id(kId0410);
    const std::string refused = R"(at+bodysarcfg=0,"0x10",1,100)";  // entry 4
    const Answer firsts[] = {
        kError,
        unfinished("\r\n+BODYSARCFG: TOKEN\r\n"),
        unfinished("\r\nOK" + std::string(8190, 'x')),  // the head of a line over 8 KiB
        unfinished("\r\nOK\r\n"),
    };
    for (const Answer& first : firsts) {
        g_sent.clear();
        Module module;
        module.version = "";
        int sends = 0;
        module.line_reply = [&](const std::string& cmd) -> Answer {
            if (cmd == refused && sends++ == 0) return first;
            return kOk;
        };
        int result = -1;
        const std::string console = run(module, result);
        EXPECT_EQ(result, 0);
        const std::vector<std::string> sent = commands();
        ASSERT_EQ(sent.size(), 2u + 2u * 117u + 1u);
        EXPECT_EQ(sent[2 + 4], refused);
        EXPECT_EQ(sent[2 + 5], refused);
        EXPECT_EQ(count_of(console, "AT command Error: " + refused + "\n\nError res: " + first.text + "\n"),
                  1u);
        EXPECT_EQ(count_of(console, "AT OK!"), 232u);
        EXPECT_EQ(count_of(console, "try 3 error"), 0u);
        EXPECT_EQ(console.find("bodysar error"), std::string::npos);
        EXPECT_NE(console.find("Set bodysar success"), std::string::npos);
    }
}

// A band line refused, or never answered with its own final line, in every
// send: three sends per attempt, three attempts, failure.
TEST_F(Zr740Flow, LineRefusedEveryTimeFailsAfterThreeAttempts) {
    laptop_id(kId0410);
    const std::string refused = R"(at+bodysarcfg=0,"0x10",1,100)";  // entry 4 of profile 5
    for (const Answer& refusal : {Answer(kError), unfinished("\r\nOK\r\n")}) {
        g_sent.clear();
        Module module;
        module.version = "";
        module.line_reply = [&](const std::string& cmd) { return cmd == refused ? refusal : kOk; };
        int result = -1;
        const std::string console = run(module, result);
        EXPECT_EQ(result, 1);
        std::size_t refused_sends = 0;
        for (const std::string& c : commands()) refused_sends += (c == refused);
        EXPECT_EQ(refused_sends, 9u);
        // Every attempt starts again from the first table and never reaches the second.
        EXPECT_EQ(profile_commands(), std::vector<std::string>(3, "at+bodysarprofile=5"));
        // Per attempt: profile, entries 1 to 3, entry 4 three times.
        EXPECT_EQ(commands().size(), 2u + 3u * (1u + 3u + 3u));
        EXPECT_EQ(count_of(console, "try 3 error!-------pls check\n"), 3u);
        // The third refusal of the first attempt, the give-up line, the attempt's error.
        EXPECT_EQ(count_of(console, "AT command Error: " + refused + "\n\nError res: " + refusal.text +
                                        "\ntry 3 error!-------pls check\n\nbodysar error : 1th\n"),
                  1u);
        EXPECT_EQ(count_of(console, "AT command Error: "), 9u);
        // Each failed call stops the walk after the identifier's first table.
        EXPECT_EQ(count_of(console, "sar_table.first: "), 3u);
        const std::size_t e1 = console.find("bodysar error : 1th\n");
        const std::size_t e2 = console.find("bodysar error : 2th\n");
        const std::size_t e3 = console.find("bodysar error : 3th\n");
        ASSERT_NE(e1, std::string::npos);
        ASSERT_NE(e2, std::string::npos);
        ASSERT_NE(e3, std::string::npos);
        EXPECT_LT(e1, e2);
        EXPECT_LT(e2, e3);
        EXPECT_EQ(console.substr(e3), "bodysar error : 3th\nSet bodysar failed\n");
        EXPECT_EQ(console.find("Set bodysar success"), std::string::npos);
    }
}

// A version reply without its own final line reads as no version: the
// tables are uploaded although the letters name the current version.
TEST_F(Zr740Flow, VersionReplyWithoutItsOwnFinalLineUploads) {
    laptop_id(kId0410);
    Module module;
    module.version = kVer0410;
    int result = -1;
    const std::string console = run(
        [&module](const std::string& cmd) {
            return cmd == kVersionQuery ? unfinished(version_reply(kVer0410)) : module(cmd);
        },
        result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(profile_commands(), (std::vector<std::string>{"at+bodysarprofile=5", "at+bodysarprofile=7"}));
    EXPECT_EQ(console.find("bodysar version is same"), std::string::npos);
    EXPECT_TRUE(ends_with(console, "Set bodysar success\n"));
}

TEST_F(Zr740Flow, SecondAttemptSucceeds) {
    laptop_id(kId0410);
    Module module;
    module.version = "";
    int refusals = 0;  // the first line is refused in the whole first attempt
    module.line_reply = [&](const std::string&) -> std::string {
        if (refusals < 3) {
            ++refusals;
            return std::string("Read Error");
        }
        return kOk;
    };
    int result = -1;
    const std::string console = run(module, result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(profile_commands(), (std::vector<std::string>{"at+bodysarprofile=5",
                                                            "at+bodysarprofile=5",
                                                            "at+bodysarprofile=7"}));
    EXPECT_EQ(count_of(console, "bodysar error : 1th\n"), 1u);
    EXPECT_EQ(count_of(console, "bodysar error : 2th"), 0u);
    EXPECT_NE(console.find("bodysar error : 1th\n"), std::string::npos);
    EXPECT_TRUE(ends_with(console, "\nSet bodysar success\n")) << console.substr(console.size() > 200 ? console.size() - 200 : 0);
}

TEST_F(Zr740Flow, IdentifierWithoutTablesSendsNothingAndSucceeds) {
    laptop_id("5003.2410.0003.0000");
    Module module;
    module.version = "5003.2410.0003_Default_001.000.000.004";
    int result = -1;
    const std::string console = run(module, result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(commands(), (std::vector<std::string>{"at+bodysaren?", "at+gtcustdataver?"}));
    EXPECT_EQ(count_of(console, "sar_table.first: "), 32u);
    EXPECT_TRUE(g_sleeps.empty());
    EXPECT_TRUE(ends_with(console, "\nSet bodysar success\n")) << console.substr(console.size() > 200 ? console.size() - 200 : 0);
}

TEST_F(Zr740Flow, VersionDifferingOnlyByCaseOrTrailingBlankUploads) {
    laptop_id("5003.2410.000F.0000");  // a default version, no tables
    for (const char* version : {"5003.2410.000f_Default_001.000.000.005",
                                "5003.2410.000F_Default_001.000.000.005 "}) {
        Module module;
        module.version = version;
        int result = -1;
        const std::string console = run(module, result);
        EXPECT_EQ(result, 0);
        EXPECT_NE(console.find("Set bodysar success"), std::string::npos) << version;
    }
}

TEST_F(Zr740Flow, UnknownIdentifierGetsAnEmptyDefaultVersion) {
    const std::string unknown = "5003.9910.0001.0000";
    laptop_id(unknown);
    ASSERT_EQ(bodysar_versions.count(unknown), 0u);
    const std::size_t before = bodysar_versions.size();

    Module module;
    module.version = "";
    int result = -1;
    std::string console = run(module, result);
    EXPECT_EQ(result, 0);
    EXPECT_NE(console.find("bodysar version is same, no need update"), std::string::npos);
    EXPECT_EQ(bodysar_versions.size(), before + 1);
    EXPECT_EQ(bodysar_versions.at(unknown), "");

    module.version = "5003.9910.0001_Default_001.000.000.001";
    console = run(module, result);
    EXPECT_EQ(result, 0);
    EXPECT_NE(console.find("Set bodysar success"), std::string::npos);
    EXPECT_TRUE(profile_commands().empty());
    EXPECT_EQ(bodysar_versions.size(), before + 1);
}

TEST_F(Zr740Flow, SilentModuleFailsThreeAttempts) {
    laptop_id(kId0410);
    g_module = [](const std::string&) { return std::string("Read Error"); };
    testing::internal::CaptureStdout();
    const int result = configservice_zr740();
    const std::string console = strip_console_prefixes(testing::internal::GetCapturedStdout());
    EXPECT_EQ(result, 1);
    // The state is asked three times and cannot be read, so the enable
    // command goes out three times; the empty version differs from the
    // default one, and each attempt gives up on the first line.
    EXPECT_EQ(console.find("disabled"), std::string::npos);
    std::vector<std::string> expected = {"at+bodysaren?",  "at+bodysaren?",  "at+bodysaren?",
                                         "at+bodysaren=1", "at+bodysaren=1", "at+bodysaren=1",
                                         "at+gtcustdataver?"};
    const std::string first_line = R"(at+bodysarcfg=0,"0x1",5,100,100)";
    for (int attempt = 0; attempt < 3; ++attempt)
        expected.insert(expected.end(), {"at+bodysarprofile=5", first_line, first_line, first_line});
    EXPECT_EQ(commands(), expected);
    EXPECT_NE(console.find("Halvik Config Service Version 1.0\n"
                           "Bodysar state could not be read, try to enable bodysar\n"
                           "Bodysar enable was not accepted\n"
                           "Bodysar is enabled, try to get bodysar ver\n"),
              std::string::npos)
        << console;
    EXPECT_NE(console.find("Error res: Read Error\n"), std::string::npos);
    EXPECT_TRUE(ends_with(console, "\nbodysar error : 3th\nSet bodysar failed\n"));
    EXPECT_EQ(count_of(console, "Set bodysar failed"), 1u);
}

TEST_F(Zr740Flow, ReplyWithFormatDirectivesIsPrintedVerbatim) {
    laptop_id("5003.2410.0007.0000");
    Module module;
    module.version = "";
    module.line_reply = [](const std::string&) { return std::string("%s%n%s ERROR"); };
    int result = -1;
    const std::string console = run(module, result);
    EXPECT_EQ(result, 1);
    EXPECT_NE(console.find("Error res: %s%n%s ERROR\n"), std::string::npos);
}

// Replies of a module to the two body-SAR enable commands, one after the
// other (the last one again once they run out); the data version is current.
struct EnableModule {
    std::vector<Answer> query_replies;
    std::vector<Answer> enable_replies;
    std::string version = kVer0410;
    std::size_t queries = 0;
    std::size_t enables = 0;

    static Answer next(const std::vector<Answer>& replies, std::size_t& used) {
        if (replies.empty()) return "Read Error";
        return replies[std::min(used++, replies.size() - 1)];
    }

    Answer operator()(const std::string& cmd) {
        if (cmd == kQuery) return next(query_replies, queries);
        if (cmd == kEnable) return next(enable_replies, enables);
        if (cmd == kVersionQuery) return version_reply(version);
        return kOk;
    }
};

const char kReadError[] = "Read Error";
const char kCmeError3[] = "\r\n+CME ERROR: 3\r\n";

struct EnableCase {
    const char* name;
    std::vector<Answer> query_replies;
    std::vector<Answer> enable_replies;
    std::vector<std::string> commands;
    int result;
    std::string console;
};

void PrintTo(const EnableCase& c, std::ostream* os) { *os << c.name; }

class Zr740FlowEnable : public Zr740Flow, public testing::WithParamInterface<EnableCase> {};

// The state is asked up to three times until a reply holds its answer line;
// body SAR reported off, or a state that cannot be read, leads to the enable
// command, sent up to three times until its reply is accepted. A command
// never accepted ends the run in failure after the version check.
TEST_P(Zr740FlowEnable, CommandsConsoleAndResult) {
    laptop_id(kId0410);
    EnableModule module;
    module.query_replies = GetParam().query_replies;
    module.enable_replies = GetParam().enable_replies;
    int result = -1;
    const std::string console =
        run([&module](const std::string& cmd) { return module(cmd); }, result);
    EXPECT_EQ(result, GetParam().result);
    EXPECT_EQ(commands(), GetParam().commands);
    EXPECT_EQ(console, GetParam().console);
    EXPECT_TRUE(g_sleeps.empty());
}

const std::string kOn = enable_reply(" 1");
const std::string kOff = enable_reply(" 0");
const std::string kRefused = std::string(kBanner) + kDisabledLine + kRefusedLine + kEnabledLine +
                             kSameLine + kFailedLine;
const std::string kEnabledAfterUnread = std::string(kBanner) + kUnreadLine + kEnabledLine + kSameLine;

INSTANTIATE_TEST_SUITE_P(
    Replies, Zr740FlowEnable,
    testing::Values(
        // The forms the module is documented to give: today's dialogue.
        EnableCase{"on", {kOn}, {}, {kQuery, kVersionQuery}, 0,
                   std::string(kBanner) + kEnabledLine + kSameLine},
        EnableCase{"off_accepted_at_once", {kOff}, {kOk}, {kQuery, kEnable, kVersionQuery}, 0,
                   std::string(kBanner) + kDisabledLine + kEnabledLine + kSameLine},
        // The enable command refused or unanswered.
        EnableCase{"off_refused_error", {kOff}, {kError},
                   {kQuery, kEnable, kEnable, kEnable, kVersionQuery}, 1, kRefused},
        EnableCase{"off_refused_cme_error", {kOff}, {kCmeError3},
                   {kQuery, kEnable, kEnable, kEnable, kVersionQuery}, 1, kRefused},
        EnableCase{"off_ok_and_error", {kOff}, {"\r\nOK\r\n\r\nERROR\r\n"},
                   {kQuery, kEnable, kEnable, kEnable, kVersionQuery}, 1, kRefused},
        EnableCase{"off_unanswered", {kOff}, {kReadError},
                   {kQuery, kEnable, kEnable, kEnable, kVersionQuery}, 1, kRefused},
        EnableCase{"off_refused_once", {kOff}, {kError, kOk},
                   {kQuery, kEnable, kEnable, kVersionQuery}, 0,
                   std::string(kBanner) + kDisabledLine + kEnabledLine + kSameLine},
        EnableCase{"off_refused_twice", {kOff}, {kCmeError3, kReadError, kOk},
                   {kQuery, kEnable, kEnable, kEnable, kVersionQuery}, 0,
                   std::string(kBanner) + kDisabledLine + kEnabledLine + kSameLine},
        // The state cannot be read: asked three times, then enabled.
        EnableCase{"unread_read_error", {kReadError}, {kOk},
                   {kQuery, kQuery, kQuery, kEnable, kVersionQuery}, 0, kEnabledAfterUnread},
        EnableCase{"unread_nul_before_answer",
                   {std::string("\r\n\0+BODYSAREN: 0\r\n\r\nOK\r\n", 24)}, {kOk},
                   {kQuery, kQuery, kQuery, kEnable, kVersionQuery}, 0, kEnabledAfterUnread},
        EnableCase{"unread_long_line_before_answer", {std::string(8192, 'x')}, {kOk},
                   {kQuery, kQuery, kQuery, kEnable, kVersionQuery}, 0, kEnabledAfterUnread},
        EnableCase{"unread_no_line_ends", {"+BODYSAREN: 1OK"}, {kOk},
                   {kQuery, kQuery, kQuery, kEnable, kVersionQuery}, 0, kEnabledAfterUnread},
        EnableCase{"unread_no_answer_line", {kOk}, {kOk},
                   {kQuery, kQuery, kQuery, kEnable, kVersionQuery}, 0, kEnabledAfterUnread},
        EnableCase{"unread_and_refused", {kReadError}, {kError},
                   {kQuery, kQuery, kQuery, kEnable, kEnable, kEnable, kVersionQuery}, 1,
                   std::string(kBanner) + kUnreadLine + kRefusedLine + kEnabledLine + kSameLine +
                       kFailedLine},
        // An answer lost once: the second query reads it.
        EnableCase{"lost_once_then_off", {kReadError, kOff}, {kOk},
                   {kQuery, kQuery, kEnable, kVersionQuery}, 0,
                   std::string(kBanner) + kDisabledLine + kEnabledLine + kSameLine},
        EnableCase{"lost_once_then_on", {kReadError, kOn}, {},
                   {kQuery, kQuery, kVersionQuery}, 0,
                   std::string(kBanner) + kEnabledLine + kSameLine},
        EnableCase{"lost_twice_then_off", {kReadError, "+BODYSAREN: 0", kOff}, {kOk},
                   {kQuery, kQuery, kQuery, kEnable, kVersionQuery}, 0,
                   std::string(kBanner) + kDisabledLine + kEnabledLine + kSameLine},
        // A reply whose own final line had not come is no answer, whatever
        // its letters: the command counts as not accepted, the state as
        // unread.
        EnableCase{"enable_unfinished_every_time", {kOff},
                   {unfinished("\r\n+BODYSAREN: LOOKUP\r\n")},
                   {kQuery, kEnable, kEnable, kEnable, kVersionQuery}, 1, kRefused},
        EnableCase{"enable_unfinished_holding_ok", {kOff}, {unfinished("\r\nOK\r\n")},
                   {kQuery, kEnable, kEnable, kEnable, kVersionQuery}, 1, kRefused},
        EnableCase{"enable_unfinished_once", {kOff},
                   {unfinished("\r\n+BODYSAREN: LOOKUP\r\n"), kOk},
                   {kQuery, kEnable, kEnable, kVersionQuery}, 0,
                   std::string(kBanner) + kDisabledLine + kEnabledLine + kSameLine},
        EnableCase{"state_unfinished", {unfinished(kOn)}, {kOk},
                   {kQuery, kQuery, kQuery, kEnable, kVersionQuery}, 0, kEnabledAfterUnread},
        EnableCase{"state_unfinished_once_then_on", {unfinished(kOff), kOn}, {},
                   {kQuery, kQuery, kVersionQuery}, 0,
                   std::string(kBanner) + kEnabledLine + kSameLine}),
    [](const testing::TestParamInfo<EnableCase>& info) { return std::string(info.param.name); });

// The enable command is never accepted and the module holds older tables:
// the upload still runs as usual, and the run fails whatever it did, with
// "Set bodysar failed" last and once.
TEST_F(Zr740Flow, EnableRefusedAndUploadSucceededStillFails) {
    laptop_id(kId0410);
    EnableModule module;
    module.query_replies = {enable_reply(" 0")};
    module.enable_replies = {kError};
    module.version = "5003.0410.0001_Default_001.000.000.012";
    int result = -1;
    const std::string console =
        run([&module](const std::string& cmd) { return module(cmd); }, result);
    EXPECT_EQ(result, 1);
    const std::vector<std::string> sent = commands();
    ASSERT_EQ(sent.size(), 5u + 2u * (1u + 116u));
    EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 6),
              (std::vector<std::string>{kQuery, kEnable, kEnable, kEnable, kVersionQuery,
                                        "at+bodysarprofile=5"}));
    EXPECT_EQ(count_of(console, "AT OK!===========\n"), 232u);
    EXPECT_EQ(console.find("bodysar error"), std::string::npos);
    EXPECT_TRUE(ends_with(console, "\n\nSet bodysar success\nSet bodysar failed\n"))
        << console.substr(console.size() > 200 ? console.size() - 200 : 0);
    EXPECT_EQ(count_of(console, "Set bodysar failed"), 1u);
}

TEST_F(Zr740Flow, EnableRefusedAndUploadFailedFailsOnce) {
    laptop_id(kId0410);
    EnableModule module;
    module.query_replies = {enable_reply(" 0")};
    module.enable_replies = {kCmeError3};
    module.version = "";
    const std::string refused = R"(at+bodysarcfg=0,"0x1",5,100,100)";  // entry 1 of profile 5
    int result = -1;
    const std::string console = run(
        [&](const std::string& cmd) {
            return cmd == refused ? std::string(kError) : module(cmd);
        },
        result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(commands().size(), 5u + 3u * (1u + 3u));
    EXPECT_TRUE(ends_with(console, "try 3 error!-------pls check\n\nbodysar error : 3th\n"
                                   "Set bodysar failed\n"))
        << console;
    EXPECT_EQ(count_of(console, "Set bodysar failed"), 1u);
    EXPECT_EQ(count_of(console, kRefusedLine), 1u);
}

// dmidecode finds no SMBIOS data and prints no structure, so no identifier
// can be read: whatever version the module reports (an empty one included),
// the run looks nothing up, sends no table and fails.
struct NoIdCase {
    const char* name;
    const char* enable_field;
    const char* version;
    std::vector<std::string> commands;
    const char* console;
};

void PrintTo(const NoIdCase& c, std::ostream* os) { *os << c.name; }

class Zr740FlowWithoutIdentifier : public Zr740Flow,
                                   public testing::WithParamInterface<NoIdCase> {};

TEST_P(Zr740FlowWithoutIdentifier, FailsWithoutLookupOrUpload) {
    laptop_dump(smbios::no_smbios_dump());
    const std::map<std::string, std::string> versions_before = bodysar_versions;
    Module module;
    module.enable_field = GetParam().enable_field;
    module.version = GetParam().version;
    int result = -1;
    const std::string console = run(module, result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(commands(), GetParam().commands);
    EXPECT_EQ(console, GetParam().console);
    EXPECT_EQ(bodysar_versions, versions_before);
    EXPECT_TRUE(g_sleeps.empty());
}

INSTANTIATE_TEST_SUITE_P(
    ModuleStates, Zr740FlowWithoutIdentifier,
    testing::Values(
        NoIdCase{"older_version", " 1", "5003.0410.0001_Default_001.000.000.012",
                 {"at+bodysaren?", "at+gtcustdataver?"},
                 "Halvik Config Service Version 1.0\n"
                 "Bodysar is enabled, try to get bodysar ver\n"
                 "Set bodysar failed\n"},
        NoIdCase{"empty_version", " 1", "", {"at+bodysaren?", "at+gtcustdataver?"},
                 "Halvik Config Service Version 1.0\n"
                 "Bodysar is enabled, try to get bodysar ver\n"
                 "Set bodysar failed\n"},
        NoIdCase{"disabled", " 0", "5003.0410.0001_Default_001.000.000.013",
                 {"at+bodysaren?", "at+bodysaren=1", "at+gtcustdataver?"},
                 "Halvik Config Service Version 1.0\n"
                 "Bodysar is disabled, try to enable bodysar\n"
                 "Bodysar is enabled, try to get bodysar ver\n"
                 "Set bodysar failed\n"}),
    [](const testing::TestParamInfo<NoIdCase>& info) { return std::string(info.param.name); });

// set_bodysar_value on a catalogue of the test's own, restored afterwards.
class Zr740Upload : public testing::Test {
protected:
    void SetUp() override {
        g_sent.clear();
        g_sleeps.clear();
        saved_.swap(bodysar_tables);
        g_module = Module();
    }
    void TearDown() override { saved_.swap(bodysar_tables); }

    static table_740 table(const std::string& profile, std::size_t entries) {
        table_740 t;
        t.profile = profile;
        for (std::size_t i = 0; i < entries; ++i) {
            data d;
            d.band_count = "1";
            d.rat_type = "1";
            band_740 b;
            b.rat = "LTE";
            b.band_name = "Band" + std::to_string(i + 1);
            b.band_mask = "0x" + std::to_string(i + 1);
            b.value_mask = "1";
            b.value1 = "100";
            d.bands.push_back(b);
            t.entries.push_back(d);
        }
        return t;
    }

    std::multimap<std::string, table_740> saved_;
};

TEST_F(Zr740Upload, EmptyCatalogueSendsAndPrintsNothing) {
    testing::internal::CaptureStdout();
    EXPECT_TRUE(set_bodysar_value("5003.0410.0001.0000"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(g_sent.empty());
    EXPECT_TRUE(g_sleeps.empty());
}

TEST_F(Zr740Upload, TableWithoutEntriesSendsItsProfileAndPauses) {
    bodysar_tables.emplace("A", table("6", 0));
    bodysar_tables.emplace("A", table("4", 2));
    testing::internal::CaptureStdout();
    EXPECT_TRUE(set_bodysar_value("A"));
    const std::string console = strip_console_prefixes(testing::internal::GetCapturedStdout());
    std::vector<std::string> sent;
    for (const Sent& x : g_sent) sent.push_back(x.command);
    EXPECT_EQ(sent, (std::vector<std::string>{"at+bodysarprofile=6", "at+bodysarprofile=4",
                                              R"(at+bodysarcfg=1,"0x1",1,100)",
                                              R"(at+bodysarcfg=1,"0x2",1,100)"}));
    EXPECT_EQ(g_sleeps, (std::vector<unsigned>{1, 1}));
    EXPECT_EQ(console,
              "sar_table.first: A\nwwan_config_id:A\n\n"
              "AT command will send: at+bodysarprofile=6\n\n"
              "will sleep 1 res: \r\nOK\r\n\n"
              "sar_table.first: A\nwwan_config_id:A\n\n"
              "AT command will send: at+bodysarprofile=4\n\n"
              "will sleep 1 res: \r\nOK\r\n\n"
              "AT OK!===========\n\n"
              "AT OK!===========\n\n");
}

TEST_F(Zr740Upload, IdentifierMustMatchExactly) {
    bodysar_tables.emplace("5003.2610.000E.0000", table("5", 1));
    for (const char* id : {"5003.2610.000e.0000", "5003.2610.000E.0000 ", ""}) {
        g_sent.clear();
        testing::internal::CaptureStdout();
        EXPECT_TRUE(set_bodysar_value(id)) << id;
        const std::string console = strip_console_prefixes(testing::internal::GetCapturedStdout());
        EXPECT_TRUE(g_sent.empty()) << id;
        EXPECT_EQ(console, std::string("sar_table.first: 5003.2610.000E.0000\nwwan_config_id:") +
                               id + "\n\n");
    }
}

TEST_F(Zr740Upload, RefusedProfileCommandDoesNotStopTheTable) {
    bodysar_tables.emplace("A", table("5", 1));
    g_module = [](const std::string& cmd) {
        return std::string(starts_with(cmd, "at+bodysarprofile=") ? kError : kOk);
    };
    testing::internal::CaptureStdout();
    EXPECT_TRUE(set_bodysar_value("A"));
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(g_sent.size(), 2u);
    EXPECT_EQ(g_sent[1].command, R"(at+bodysarcfg=1,"0x1",1,100)");
}

}  // namespace
