// The ZR740 plug-in end to end: the real wwansar-setup in the simulated
// laptop loads the built libsarplugin_zr740.so from /usr/lib, and the module
// is the fake modem bound at /dev/wwan0at0. Every command costs two real
// 300 ms reading windows, so the full upload (two 116-line tables) runs for
// minutes: it is one test of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <syslog.h>

#include "at_replies.h"
#include "bodysar_record.h"
#include "console.h"
#include "dmidecode_faults.h"
#include "fake_modem.h"
#include "sim_laptop.h"
#include "smbios.h"
#include "zr740_test_util.h"

namespace {

using at_reply::kOk;
using fake_modem::FakeModem;
using fake_modem::kUnlimited;
using test_support::strip_console_prefixes;
using zr740_test::enable_reply;
using zr740_test::ends_with;
using zr740_test::kMarker;
using zr740_test::kMarkerAnswer;
using zr740_test::version_reply;

const char kFamily[] = "Veltrano Q9 Slate Gen 10\n";  // product code 8
const char kZr740Pci[] = "08:00.0 Wireless controller [0d40]: Device 14c3:4d75 (rev 01)\n";
const char kMbimNode[] = "/dev/wwan0mbim0";
const char kPluginName[] = "libsarplugin_zr740.so";
const char kSuccess[] = "SAR Config setting is success";
const char kFailed[] = "SAR Config is failed";
const char kFound[] = "WWAN device ZR740 found";

const char kId[] = "5003.0410.0001.0000";
const char kDefaultVersion[] = "5003.0410.0001_Default_001.000.000.013";

void zr740_laptop(sim::Laptop& laptop, const FakeModem& modem) {
    laptop.product_family(kFamily)
        .lspci(kZr740Pci)
        .dev_node(kMbimNode)
        .usr_lib(kPluginName, ZR740_PLUGIN_PATH)
        .at_port(modem.slave_path())
        .dmidecode_dump(smbios::identifier_dump(kId));
}

// What the tool writes for `commands`: each one preceded by the probe.
std::string framed(const std::vector<std::string>& commands) {
    std::string out;
    for (const std::string& c : commands) out += "at\r\n" + c + "\r\n";
    return out;
}

// `count` pairing markers as the tool writes them.
std::string markers(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += std::string(kMarker) + "\r\n";
    return out;
}

bool has_log(const sim::RunResult& r, int level, const std::string& text) {
    return std::any_of(r.syslog.begin(), r.syslog.end(), [&](const sim::SyslogRecord& s) {
        return s.level() == level && s.message == text;
    });
}

// The run logged the failed configuration last, as an error, and no success.
void expect_failure_logged(const sim::RunResult& r) {
    ASSERT_FALSE(r.syslog.empty());
    EXPECT_EQ(r.syslog.back().message, kFailed);
    EXPECT_EQ(r.syslog.back().level(), LOG_ERR);
    EXPECT_FALSE(has_log(r, LOG_INFO, kSuccess));
}

// Runs the launcher against `modem` with the tool's pauses real: they decide
// where a late answer lands.
sim::RunResult run_with_real_pauses(const FakeModem& modem, std::chrono::seconds timeout) {
    sim::Laptop laptop;
    zr740_laptop(laptop, modem);
    sim::RunOptions options;
    options.timeout = timeout;
    options.real_sleeps = true;
    return sim::run(laptop, options);
}

TEST(Zr740EndToEnd, CurrentVersionNeedsNoUpload) {
    FakeModem modem;
    modem.reply("at", kOk, kUnlimited);
    modem.reply("at+bodysaren?", enable_reply(" 1"));
    modem.reply("at+gtcustdataver?", version_reply(kDefaultVersion));
    sim::Laptop laptop;
    zr740_laptop(laptop, modem);

    const sim::RunResult r = sim::run(laptop, std::chrono::seconds(60));
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(modem.received(), framed({"at+bodysaren?", "at+gtcustdataver?"}));
    EXPECT_TRUE(modem.unmatched().empty()) << testing::PrintToString(modem.unmatched());
    const std::string console = strip_console_prefixes(r.out);
    EXPECT_NE(console.find("Halvik Config Service Version 1.0\n"
                           "Bodysar is enabled, try to get bodysar ver\n"
                           "bodysar version is same, no need update\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(has_log(r, LOG_INFO, kFound)) << testing::PrintToString(r.syslog_texts());
    ASSERT_FALSE(r.syslog.empty());
    EXPECT_EQ(r.syslog.back().message, kSuccess);
    EXPECT_EQ(r.syslog.back().level(), LOG_INFO);
}

TEST(Zr740EndToEnd, RefusedLinesEndInFailureAfterThreeAttempts) {
    FakeModem modem;
    modem.reply("at", kOk, kUnlimited);
    modem.reply(kMarker, kMarkerAnswer, kUnlimited);
    modem.reply("at+bodysaren?", enable_reply(" 1"));
    modem.reply("at+gtcustdataver?", version_reply("5003.0410.0001_Default_001.000.000.012"));
    modem.reply("at+bodysarprofile=5", kOk, kUnlimited);
    sim::Laptop laptop;
    zr740_laptop(laptop, modem);

    const sim::RunResult r = sim::run(laptop, std::chrono::seconds(120));
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // Unanswered lines read as "Read Error": each attempt sends the profile
    // command and its first line three times. Each unanswered line's answer
    // is given up before the next line, which goes out once the marker
    // written after it has been answered.
    const std::vector<std::string> lines = modem.received_lines();
    std::vector<std::string> commands;
    std::size_t marker_count = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == kMarker) ++marker_count;
        if (lines[i] != "at" && lines[i] != kMarker) commands.push_back(lines[i]);
    }
    EXPECT_EQ(marker_count, 3u * 3u - 1u);
    ASSERT_EQ(commands.size(), 2u + 3u * 4u) << testing::PrintToString(commands);
    for (int attempt = 0; attempt < 3; ++attempt) {
        EXPECT_EQ(commands[2 + 4 * attempt], "at+bodysarprofile=5");
        EXPECT_EQ(commands[3 + 4 * attempt], commands[4 + 4 * attempt]);
        EXPECT_EQ(commands[3 + 4 * attempt], commands[5 + 4 * attempt]);
    }
    const std::string console = strip_console_prefixes(r.out);
    EXPECT_NE(console.find("bodysar error : 1th\n"), std::string::npos);
    EXPECT_NE(console.find("bodysar error : 3th\nSet bodysar failed\n"), std::string::npos) << r.out;
    ASSERT_FALSE(r.syslog.empty());
    EXPECT_EQ(r.syslog.back().message, kFailed);
    EXPECT_EQ(r.syslog.back().level(), LOG_ERR);
}

// Body SAR reported off and the enable command refused every time: it is
// sent three times, the current version needs no upload, and the
// configuration is reported as failed.
TEST(Zr740EndToEnd, RefusedEnableCommandEndsInFailure) {
    FakeModem modem;
    modem.reply("at", kOk, kUnlimited);
    modem.reply("at+bodysaren?", enable_reply(" 0"));
    modem.reply("at+bodysaren=1", "\r\n+CME ERROR: 3\r\n", kUnlimited);
    modem.reply("at+gtcustdataver?", version_reply(kDefaultVersion));
    sim::Laptop laptop;
    zr740_laptop(laptop, modem);

    const sim::RunResult r = sim::run(laptop, std::chrono::seconds(60));
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(modem.received(), framed({"at+bodysaren?", "at+bodysaren=1", "at+bodysaren=1",
                                        "at+bodysaren=1", "at+gtcustdataver?"}));
    EXPECT_TRUE(modem.unmatched().empty()) << testing::PrintToString(modem.unmatched());
    const std::string console = strip_console_prefixes(r.out);
    EXPECT_TRUE(ends_with(console, "Bodysar is disabled, try to enable bodysar\n"
                                   "Bodysar enable was not accepted\n"
                                   "Bodysar is enabled, try to get bodysar ver\n"
                                   "bodysar version is same, no need update\n"
                                   "Set bodysar failed\n"))
        << r.out;
    expect_failure_logged(r);
}

// The first band line that the identifier's first table sends, from the record.
std::string first_recorded_line(const std::string& id) {
    const bodysar_record::Record record = bodysar_record::load(BODYSAR_RECORD_PATH);
    for (int t = 1; t <= 32; ++t) {
        if (bodysar_record::kTables[t - 1].id != id) continue;
        const std::vector<std::string>& lines = record.lines_of_table(t);
        return lines.empty() ? std::string() : lines.front();
    }
    return std::string();
}

// The module accepts every command of `commands` from index `from` on.
void accept_all(FakeModem& modem, const std::vector<std::string>& commands, std::size_t from) {
    std::set<std::string> answered;
    for (std::size_t i = from; i < commands.size(); ++i)
        if (answered.insert(commands[i]).second) modem.reply(commands[i], kOk, kUnlimited);
}

// The one long run: the whole upload of "5003.0410.0001.0000", byte for byte.
TEST(Zr740EndToEnd, OlderVersionUploadsTheWholeProfileSet) {
    // Expected commands: the queries, then per table its profile command and
    // the table's recorded lines. The console: the run's lines, per catalogue
    // entry its walk message, per table of the identifier its profile
    // messages and one acceptance per line.
    const bodysar_record::Record record = bodysar_record::load(BODYSAR_RECORD_PATH);
    ASSERT_EQ(record.error, "");
    std::vector<std::string> expected = {"at+bodysaren?", "at+bodysaren=1", "at+gtcustdataver?"};
    std::vector<std::string> profiles;
    std::string expected_console =
        "Halvik Config Service Version 1.0\n"
        "Bodysar is disabled, try to enable bodysar\n"
        "Bodysar is enabled, try to get bodysar ver\n";
    for (int t = 1; t <= 32; ++t) {
        const std::string id = bodysar_record::kTables[t - 1].id;
        const std::string profile = bodysar_record::kTables[t - 1].profile;
        expected_console += "sar_table.first: " + id + "\nwwan_config_id:" + kId + "\n\n";
        if (id != kId) continue;
        profiles.push_back(profile);
        expected.push_back("at+bodysarprofile=" + profile);
        expected_console += "AT command will send: at+bodysarprofile=" + profile + "\n\n" +
                            "will sleep 1 res: " + kOk + "\n";
        for (const std::string& line : record.lines_of_table(t)) {
            expected.push_back(line);
            expected_console += "AT OK!===========\n\n";
        }
    }
    expected_console += "Set bodysar success\n";
    ASSERT_EQ(profiles, (std::vector<std::string>{"5", "7"}));
    ASSERT_EQ(expected.size(), 3u + 2u * 117u);
    // Telling entries 4, 53 (the first LTE+NR pair, Band1 with N8) and 72 of
    // the first table, as written out for the catalogue.
    EXPECT_EQ(expected[3 + 4], R"(at+bodysarcfg=0,"0x10",1,100)");
    EXPECT_EQ(expected[3 + 53], R"(at+bodysarcfg=3,"0x1",5,100,100,"0x80",1,100)");
    EXPECT_EQ(expected[3 + 72],
              R"(at+bodysarcfg=3,"0x10",1,100,"0x20000000000000000000",15,100,100,100,100)");

    FakeModem modem;
    modem.reply("at", "OK", kUnlimited);
    modem.reply("at+bodysaren?", enable_reply(" 0"));
    modem.reply("at+bodysaren=1", kOk);
    modem.reply("at+gtcustdataver?", version_reply("5003.0410.0001_Default_001.000.000.012"));
    accept_all(modem, expected, 3);
    sim::Laptop laptop;
    zr740_laptop(laptop, modem);

    const sim::RunResult r = sim::run(laptop, std::chrono::seconds(400));
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(modem.received(), framed(expected));
    EXPECT_TRUE(modem.unmatched().empty()) << testing::PrintToString(modem.unmatched());

    const std::string console = strip_console_prefixes(r.out);
    EXPECT_EQ(console, expected_console);
    EXPECT_TRUE(ends_with(console, "\nSet bodysar success\n"))
        << console.substr(console.size() > 300 ? console.size() - 300 : 0);
    // One one-second pause after each profile command (skipped by the shim).
    ASSERT_GE(r.sleeps.size(), 2u);
    EXPECT_EQ(std::count(r.sleeps.begin(), r.sleeps.end(), 1.0), 2);
    ASSERT_FALSE(r.syslog.empty());
    EXPECT_EQ(r.syslog.back().message, kSuccess);
    EXPECT_EQ(r.syslog.back().level(), LOG_INFO);
}

// Runs the launcher against a module that answers every line `late_ms` late,
// one line at a time, with body SAR off, an older data version and the first
// line of the first table refused with `refusal`; the pauses are real.
sim::RunResult run_late_module(FakeModem& modem, int late_ms, const std::string& refusal) {
    modem.in_order(true);
    const auto late = [&](const std::string& command, const std::string& bytes, int times) {
        modem.on(command, {{late_ms, bytes}}, times);
    };
    late("at", "OK", kUnlimited);
    late(kMarker, kMarkerAnswer, kUnlimited);
    late("at+bodysaren?", enable_reply(" 0"), kUnlimited);
    late("at+bodysaren=1", kOk, kUnlimited);
    late("at+gtcustdataver?", version_reply("5003.0410.0001_Default_001.000.000.012"), 1);
    late("at+bodysarprofile=5", kOk, kUnlimited);
    late(first_recorded_line(kId), refusal, kUnlimited);
    const auto start = std::chrono::steady_clock::now();
    sim::RunResult r = run_with_real_pauses(modem, std::chrono::seconds(180));
    std::cout << "the run against a module " << late_ms << " ms late took "
              << std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - start)
                     .count()
              << " ms" << std::endl;
    return r;
}

// A module that answers every line 350 ms late: each reply is its own line's
// answer, so body SAR is enabled, the older version leads to the upload, and
// the refused first line of the first table is seen as refused every time.
TEST(Zr740EndToEnd, LateModuleGetsEachAnswerPairedWithItsLine) {
    FakeModem modem;
    const sim::RunResult r = run_late_module(modem, 350, "\r\nERROR\r\n");
    const std::string first_line = first_recorded_line(kId);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    std::vector<std::string> expected = {"at+bodysaren?", "at+bodysaren=1", "at+gtcustdataver?"};
    for (int attempt = 0; attempt < 3; ++attempt)
        expected.insert(expected.end(), {"at+bodysarprofile=5", first_line, first_line, first_line});
    EXPECT_EQ(modem.received(), framed(expected));
    EXPECT_TRUE(modem.unmatched().empty()) << testing::PrintToString(modem.unmatched());
    const std::string console = strip_console_prefixes(r.out);
    EXPECT_NE(console.find("Bodysar is disabled, try to enable bodysar\n"), std::string::npos) << r.out;
    std::size_t refusals = 0;
    const std::string refusal = "AT command Error: " + first_line + "\n\nError res: \r\nERROR\r\n\n";
    for (std::size_t pos = console.find(refusal); pos != std::string::npos;
         pos = console.find(refusal, pos + 1))
        ++refusals;
    EXPECT_EQ(refusals, 9u) << r.out;
    EXPECT_EQ(console.find("AT OK!"), std::string::npos) << r.out;
    EXPECT_TRUE(ends_with(console, "bodysar error : 3th\nSet bodysar failed\n")) << r.out;
    EXPECT_EQ(std::count(r.sleeps.begin(), r.sleeps.end(), 1.0), 3);
    ASSERT_FALSE(r.syslog.empty());
    EXPECT_EQ(r.syslog.back().message, kFailed);
    EXPECT_EQ(r.syslog.back().level(), LOG_ERR);
}

// A module that never answers: the first probe gives up 2 s after its
// write, and the command waits 2 s more for the probe's answer; then the
// answer is taken as lost, and every later line waits 2 s for the answer to
// a marker, which never comes, and is not written. The body-SAR state is
// asked three times and the enable command sent three times, in vain. The
// run ends in bounded time (under two minutes) with the failure.
TEST(Zr740EndToEnd, SilentModuleEndsTheRunInBoundedTime) {
    FakeModem modem;
    sim::Laptop laptop;
    zr740_laptop(laptop, modem);
    sim::RunOptions options;
    options.timeout = std::chrono::seconds(180);

    const auto start = std::chrono::steady_clock::now();
    const sim::RunResult r = sim::run(laptop, options);
    const long long took_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - start)
                                  .count();
    std::cout << "the silent run took " << took_ms << " ms" << std::endl;
    ASSERT_FALSE(r.timed_out);
    EXPECT_LT(took_ms, 120000);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // The first probe, then a marker in place of each later line: the rest
    // of the first state query, the two further state queries and the three
    // enable commands (the state cannot be read, so body SAR is switched on,
    // in vain), the version query (the empty version differs from the
    // default one), and per attempt the profile command and the first band
    // line three times, each behind its probe.
    EXPECT_EQ(modem.received(), "at\r\n" + markers(1 + 2 * 2 + 3 * 2 + 2 + 3 * 2 * 4));
    const std::string console = strip_console_prefixes(r.out);
    EXPECT_NE(console.find("Bodysar state could not be read, try to enable bodysar\n"
                           "Bodysar enable was not accepted\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(console.find("Error res: Read Error\n"), std::string::npos) << r.out;
    EXPECT_TRUE(ends_with(console, "bodysar error : 3th\nSet bodysar failed\n")) << r.out;
    ASSERT_FALSE(r.syslog.empty());
    EXPECT_EQ(r.syslog.back().message, kFailed);
}

// A module that answers every line 2.5 s late, later than the 2 s a line
// waits, and refuses the band line: each late answer is taken by the next
// line's wait for it and is no line's reply, so the body-SAR state is never
// read and the enable command, sent three times, never counts as accepted.
// The profile command's answer comes while the port is closed for the 1 s
// pause and is lost; from then on the sender waits for markers, whose
// answers come 2.5 s late as well, so no band line goes out. No refused line
// counts as accepted, and the run ends in failure, in bounded time. Each
// answer lands 0.5 s or more from the ends of the waits and of the pause, so
// a loaded machine that ends a wait late still sees it where it belongs.
TEST(Zr740EndToEnd, ModuleLaterThanEveryWaitNeverHasARefusalAccepted) {
    FakeModem modem;
    const sim::RunResult r = run_late_module(modem, 2500, "\r\n+CME ERROR: 4\r\n");
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // Per attempt, two markers for the profile command (the first attempt's
    // went out) and two for each of the three sends of the first band line.
    EXPECT_EQ(modem.received(),
              framed({"at+bodysaren?", "at+bodysaren?", "at+bodysaren?", "at+bodysaren=1",
                      "at+bodysaren=1", "at+bodysaren=1", "at+gtcustdataver?",
                      "at+bodysarprofile=5"}) +
                  markers(3 * 2 + 2 * 4 * 2));
    EXPECT_TRUE(modem.unmatched().empty()) << testing::PrintToString(modem.unmatched());
    const std::string console = strip_console_prefixes(r.out);
    EXPECT_NE(console.find("Bodysar state could not be read, try to enable bodysar\n"
                           "Bodysar enable was not accepted\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(console.find("AT OK!"), std::string::npos) << r.out;
    EXPECT_EQ(console.find("Set bodysar success"), std::string::npos) << r.out;
    EXPECT_TRUE(ends_with(console, "bodysar error : 3th\nSet bodysar failed\n")) << r.out;
    ASSERT_FALSE(r.syslog.empty());
    EXPECT_EQ(r.syslog.back().message, kFailed);
    EXPECT_FALSE(has_log(r, LOG_INFO, kSuccess));
}

// A module that answers every line 0.35-0.55 s after it takes it up (drawn
// from a seeded generator), one at a time, refuses every band line, and
// stalls 5 s on the first band line of each table (the first after a profile
// command). The stalled answer is given up; left to timing,
// every later answer would come one line late, inside the next line's
// window, and probes' "OK"s would be read as the band lines' replies. The
// marker shows where the module stands: each band line sent after it gets
// its own refusal, and the run ends in failure.
TEST(Zr740EndToEnd, StalledModuleNeverHasARefusalAccepted) {
    const std::string refusal = "\r\n+CME ERROR: 4\r\n";
    FakeModem modem;
    modem.in_order(true);
    bool table_start = false;  // a profile command came, its first band line not yet
    std::mt19937 rng(7);
    modem.respond([refusal, &table_start, &rng](const std::string& line, std::size_t) {
        std::string answer = kOk;
        int delay_ms = std::uniform_int_distribution<int>(350, 550)(rng);
        if (line == kMarker) answer = kMarkerAnswer;
        if (line == "at+bodysaren?") answer = enable_reply(" 1");
        if (line == "at+gtcustdataver?") answer = version_reply("5003.0410.0001_Default_001.000.000.012");
        if (line.rfind("at+bodysarprofile=", 0) == 0) table_start = true;
        if (line.rfind("at+bodysarcfg=", 0) == 0) {
            answer = refusal;
            if (table_start) delay_ms = 5000;
            table_start = false;
        }
        return std::vector<fake_modem::Step>{{delay_ms, answer}};
    });

    const sim::RunResult r = run_with_real_pauses(modem, std::chrono::seconds(400));
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    const std::string first_line = first_recorded_line(kId);
    const std::string console = strip_console_prefixes(r.out);
    EXPECT_EQ(console.find("AT OK!"), std::string::npos) << r.out;
    // Per attempt: the stalled send reads as unanswered, the two sends after
    // it get their own refusals.
    const std::string refused = "AT command Error: " + first_line + "\n\nError res: ";
    EXPECT_EQ(test_support::count_of(console, refused + "Read Error\n"), 3u) << r.out;
    EXPECT_EQ(test_support::count_of(console, refused + refusal + "\n"), 3u * 2u) << r.out;
    EXPECT_TRUE(ends_with(console, "bodysar error : 3th\nSet bodysar failed\n")) << r.out;
    EXPECT_EQ(test_support::count_of(modem.received(), kMarker), 3u);
    expect_failure_logged(r);
}

// A module that answers every band line at once with an information line
// holding "OK" among its letters ("+BODYSARCFG: TOKEN") and refuses it 2.6 s
// later, after the line's wait. A reply without its own final line is no
// acceptance: every band line reads as refused, its late refusal is taken as
// the owed answer before the next line, and the run fails.
TEST(Zr740EndToEnd, LateRefusalAfterAnOkLetteredLineIsNoAcceptance) {
    const std::string info = "\r\n+BODYSARCFG: TOKEN\r\n";
    FakeModem modem;
    modem.in_order(true);
    modem.reply("at", "OK", kUnlimited);
    modem.reply(kMarker, kMarkerAnswer, kUnlimited);
    modem.reply("at+bodysaren?", enable_reply(" 1"));
    modem.reply("at+gtcustdataver?", version_reply("5003.0410.0001_Default_001.000.000.012"));
    modem.reply("at+bodysarprofile=5", kOk, kUnlimited);
    const std::string first_line = first_recorded_line(kId);
    modem.on(first_line, {{0, info}, {2600, "\r\n+CME ERROR: 4\r\n"}}, kUnlimited);

    const sim::RunResult r = run_with_real_pauses(modem, std::chrono::seconds(200));
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    const std::string console = strip_console_prefixes(r.out);
    EXPECT_EQ(console.find("AT OK!"), std::string::npos) << r.out;
    EXPECT_EQ(test_support::count_of(console, "AT command Error: " + first_line +
                                                  "\n\nError res: " + info + "\n"),
              3u * 3u)
        << r.out;
    EXPECT_TRUE(ends_with(console, "bodysar error : 3th\nSet bodysar failed\n")) << r.out;
    // Each late refusal came within the next line's wait for it: no marker.
    std::vector<std::string> commands = {"at+bodysaren?", "at+gtcustdataver?"};
    for (int attempt = 0; attempt < 3; ++attempt)
        commands.insert(commands.end(), {"at+bodysarprofile=5", first_line, first_line, first_line});
    EXPECT_EQ(modem.received(), framed(commands));
    expect_failure_logged(r);
}

// A module that answers at once but loses the answer to one band line: that
// line reads as refused, is sent again and accepted, and the whole upload
// ends in success in its first attempt.
TEST(Zr740EndToEnd, LostAnswerIsRecoveredWithoutANewAttempt) {
    const bodysar_record::Record record = bodysar_record::load(BODYSAR_RECORD_PATH);
    ASSERT_EQ(record.error, "");
    const std::size_t kLost = 10;  // entry 11 of the first table
    std::vector<std::string> expected = {"at+bodysaren?", "at+gtcustdataver?"};
    std::string lost_line;
    for (int t = 1; t <= 32; ++t) {
        if (bodysar_record::kTables[t - 1].id != std::string(kId)) continue;
        expected.push_back(std::string("at+bodysarprofile=") + bodysar_record::kTables[t - 1].profile);
        const std::vector<std::string>& lines = record.lines_of_table(t);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            expected.push_back(lines[i]);
            if (lost_line.empty() && i == kLost) {
                lost_line = lines[i];
                expected.push_back(lines[i]);  // sent again
            }
        }
    }
    ASSERT_EQ(expected.size(), 2u + 2u * 117u + 1u);

    FakeModem modem;
    modem.reply("at", "OK", kUnlimited);
    modem.reply(kMarker, kMarkerAnswer);
    modem.reply("at+bodysaren?", enable_reply(" 1"));
    modem.reply("at+gtcustdataver?", version_reply("5003.0410.0001_Default_001.000.000.012"));
    modem.silent(lost_line);
    accept_all(modem, expected, 2);
    sim::Laptop laptop;
    zr740_laptop(laptop, modem);

    const sim::RunResult r = sim::run(laptop, std::chrono::seconds(400));
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // The lost answer is given up before the line is sent again, behind the
    // one marker that pairs the sender again.
    std::string wire;
    int lost_sends = 0;
    for (const std::string& c : expected) {
        if (c == lost_line && ++lost_sends == 2) wire += std::string(kMarker) + "\r\n";
        wire += "at\r\n" + c + "\r\n";
    }
    EXPECT_EQ(modem.received(), wire);
    EXPECT_TRUE(modem.unmatched().empty()) << testing::PrintToString(modem.unmatched());
    const std::string console = strip_console_prefixes(r.out);
    EXPECT_EQ(test_support::count_of(console, "AT command Error: " + lost_line +
                                                  "\n\nError res: Read Error\n"),
              1u)
        << console;
    EXPECT_EQ(test_support::count_of(console, "AT OK!"), 2u * 116u);
    EXPECT_EQ(console.find("bodysar error"), std::string::npos);
    EXPECT_TRUE(ends_with(console, "\nSet bodysar success\n"));
    ASSERT_FALSE(r.syslog.empty());
    EXPECT_EQ(r.syslog.back().message, kSuccess);
}

TEST(Zr740EndToEnd, CrashReportOutlivesTheUnloadedPlugin) {
    // No AT port: every command reads "Read Error" at once; the identifier's
    // default version differs from the empty one, and no line is accepted.
    sim::Laptop laptop;
    laptop.usr_lib(kPluginName, ZR740_PLUGIN_PATH).dmidecode_dump(smbios::identifier_dump(kId));
    sim::RunOptions options;
    options.program = ZR740_CRASH_PROBE_PATH;
    options.detect_leaks = false;
    const sim::RunResult r = sim::run(laptop, options);
    ASSERT_EQ(r.harness_error, "") << r.harness_log;
    EXPECT_EQ(r.exit_status, 1) << r.err;
    EXPECT_NE(r.out.find("entry result 1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("Error: signal 11:\n"), std::string::npos) << r.err;
}

// "dmidecode -t 133" yields no identifier on a laptop whose module holds older
// tables: the queries and the enable command go out, no table line is sent,
// and the configuration is reported as failed.
class Zr740WithoutIdentifier : public ::testing::TestWithParam<sim::DmidecodeFault> {};

TEST_P(Zr740WithoutIdentifier, SendsNoTableLineAndFails) {
    FakeModem modem;
    modem.reply("at", kOk, kUnlimited);
    modem.reply("at+bodysaren?", enable_reply(" 0"));
    modem.reply("at+bodysaren=1", kOk);
    modem.reply("at+gtcustdataver?", version_reply("5003.0410.0001_Default_001.000.000.012"));
    modem.reply("at+bodysarprofile=5", kOk, kUnlimited);  // what a read identifier would send
    sim::Laptop laptop;
    zr740_laptop(laptop, modem);
    ASSERT_EQ(sim::break_dmidecode(laptop, GetParam()), "");

    const sim::RunResult r = sim::run(laptop, std::chrono::seconds(60));
    ASSERT_EQ(r.harness_error, "") << r.harness_log;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(modem.received(), framed({"at+bodysaren?", "at+bodysaren=1", "at+gtcustdataver?"}));
    EXPECT_EQ(strip_console_prefixes(r.out),
              "Halvik Config Service Version 1.0\n"
              "Bodysar is disabled, try to enable bodysar\n"
              "Bodysar is enabled, try to get bodysar ver\n"
              "Set bodysar failed\n");
    expect_failure_logged(r);
}

INSTANTIATE_TEST_SUITE_P(
    Dmidecode, Zr740WithoutIdentifier, ::testing::ValuesIn(sim::kDmidecodeFaults),
    [](const ::testing::TestParamInfo<sim::DmidecodeFault>& info) {
        return sim::dmidecode_fault_name(info.param);
    });

}  // namespace
