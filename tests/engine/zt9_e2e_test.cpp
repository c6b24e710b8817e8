// Whole ZT9+ runs: the real launcher loads the real libsarplugin_zt9.so from
// /usr/lib in the simulated laptop, and the plug-in talks to a fake modem
// bound at /dev/wwan0at0. Expected commands come from the catalogue tables.
#include <gtest/gtest.h>

#include "engine_test_util.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "at_replies.h"
#include "dmidecode_faults.h"
#include "expected_upload.h"
#include "fake_modem.h"
#include "files.h"
#include "sim_laptop.h"
#include "smbios.h"

namespace {

using at_reply::kError;
using at_reply::kOk;
using fake_modem::FakeModem;

const char kPlugin[] = ENGINE_PLUGIN_ZT9_PATH;
const char kCrashPlugin[] = ENGINE_CRASH_PLUGIN_PATH;
const char kSetup[] = ENGINE_SETUP_PATH;
const char kZt9Pci[] =
    "00:00.0 Host bridge: Intel Corporation Device a706\n"
    "08:00.0 Wireless controller [0d40]: Intel Corporation Device 7560 (rev 01)\n";
const char kSuccess[] = "SAR Config setting is success";
const char kFailed[] = "SAR Config is failed";
const char kBanner[] = "Halvik Config Service Version 1.0\n";
const std::chrono::seconds kRunTimeout(60);
// Pairing marker the channel writes after giving up an owed answer.
const char kMarker[] = "AT+CMEE?";

// Identifiers "dmidecode -t 133" gives; no table set for the second one.
const char kSupported[] = "5003.0410.0001.0000";
const char kUnsupported[] = "5003.0610.0015.0000";

std::vector<std::string> with_queries(const std::vector<std::string>& upload) {
    std::vector<std::string> cmds = {"AT+GETOEMTABLEVER?", "AT+CIMI?"};
    cmds.insert(cmds.end(), upload.begin(), upload.end());
    return cmds;
}

long count_of(const std::vector<double>& sleeps, double seconds) {
    return std::count(sleeps.begin(), sleeps.end(), seconds);
}

class Zt9Laptop : public ::testing::Test {
protected:
    void SetUp() override {
        laptop_.product_family("Veltrano P7 Gen 3\n")
            .lspci(kZt9Pci)
            .dev_node("/dev/wwan0mbim0")
            .usr_lib("libsarplugin_zt9.so", kPlugin);
    }
    void module_reports(const std::string& dpr_version, const std::string& extra_line = "") {
        fake_.reply("AT+GETOEMTABLEVER?", "\r\nDPR_VER: " + dpr_version + "\r\n" + extra_line +
                                              "+GETOEMTABLEVER: 1\r\n\r\nOK\r\n");
        fake_.reply("AT+CIMI?", "\r\n+CIMI: 460011234567890\r\n\r\nOK\r\n");
    }
    void answer(const std::vector<std::string>& cmds) {
        for (const auto& c : cmds) fake_.reply(line_of(c), kOk);
    }
    sim::RunResult run(const sim::RunOptions& options = {},
                       std::chrono::seconds timeout = kRunTimeout) {
        sim::RunOptions o = options;
        o.timeout = timeout;
        sim::RunResult r = sim::run(laptop_, o);
        EXPECT_EQ(r.harness_error, "");
        return r;
    }
    std::string why(const sim::RunResult& r) const {
        return "stdout:\n" + r.out + "\nstderr:\n" + r.err + "\ndialogue:\n" + fake_.transcript();
    }

    FakeModem fake_;
    sim::Laptop laptop_;
};

TEST_F(Zt9Laptop, OlderVersionUploadsTheWholeTableSet) {
    const auto set = expected::set_0001();
    const auto upload = expected::full_upload(set);
    module_reports("0001.5003.0410.0001.0000.000000.0001.0000.002");
    answer(upload);
    laptop_.at_port(fake_.slave_path()).dmidecode_dump(smbios::identifier_dump(kSupported));
    const auto r = run();
    EXPECT_EQ(r.exit_status, 0) << why(r);
    EXPECT_EQ(fake_.received(), wire(with_queries(upload))) << why(r);
    EXPECT_EQ(upload.size(), 30u);
    EXPECT_EQ(count_of(r.sleeps, 2.0), 9) << why(r);
    EXPECT_TRUE(r.has_syslog(6, kSuccess)) << why(r);
    EXPECT_EQ(r.out.rfind(kBanner, 0), 0u) << r.out;
    EXPECT_NE(r.out.find("wwanconfig id: 5003.0410.0001.0000\n"), std::string::npos);
    EXPECT_NE(r.out.find("Close AT port"), std::string::npos);
}

TEST_F(Zt9Laptop, EqualVersionsSendTwoCommands) {
    const auto set = expected::set_0001();
    module_reports(set.xmlver, "+PBREADY\r\n");  // a SIM plug line causes no second run
    answer(expected::enable_only());
    laptop_.at_port(fake_.slave_path()).dmidecode_dump(smbios::identifier_dump(kSupported));
    const auto r = run();
    EXPECT_EQ(r.exit_status, 0) << why(r);
    EXPECT_EQ(fake_.received(), wire(with_queries(expected::enable_only()))) << why(r);
    EXPECT_EQ(count_of(r.sleeps, 2.0), 0);
    EXPECT_TRUE(r.has_syslog(6, kSuccess));
    EXPECT_NE(r.out.find("sar table is same or sar table is no value"), std::string::npos);
}

TEST_F(Zt9Laptop, UnsupportedIdentifierSendsNoUploadCommand) {
    module_reports("0001.5003.0610.0015.0000.000000.0001.0000.001");
    laptop_.at_port(fake_.slave_path()).dmidecode_dump(smbios::identifier_dump(kUnsupported));
    const auto r = run();
    EXPECT_EQ(r.exit_status, 0) << why(r);
    EXPECT_EQ(fake_.received(), wire(with_queries({}))) << why(r);
    EXPECT_NE(r.out.find("Unsupported wwan config id"), std::string::npos);
    EXPECT_TRUE(r.has_syslog(6, kSuccess));
}

// A refused band line stops the upload, also when the module follows its
// error line with an "OK" in the same burst: the first final line decides.
class Zt9RefusedLine : public Zt9Laptop, public ::testing::WithParamInterface<const char*> {};

TEST_P(Zt9RefusedLine, StopsTheUpload) {
    const auto set = expected::set_0001();
    const auto upload = expected::full_upload(set);
    module_reports("");
    const std::size_t refused = 3;  // the LTE line of profile 0
    for (std::size_t i = 0; i < upload.size(); ++i) {
        fake_.reply(line_of(upload[i]), i == refused ? GetParam() : kOk);
    }
    laptop_.at_port(fake_.slave_path()).dmidecode_dump(smbios::identifier_dump(kSupported));
    const auto r = run();
    EXPECT_EQ(r.exit_status, 0) << why(r);
    const std::vector<std::string> sent(upload.begin(), upload.begin() + refused + 1);
    EXPECT_EQ(fake_.received(), wire(with_queries(sent))) << why(r);
    EXPECT_EQ(fake_.received().find("AT+SETOEMTABLEVER"), std::string::npos);
    EXPECT_TRUE(r.has_syslog(3, kFailed)) << why(r);
    EXPECT_FALSE(r.has_syslog(6, kSuccess));
}

INSTANTIATE_TEST_SUITE_P(Answer, Zt9RefusedLine,
                         ::testing::Values(kError, "\r\nERROR\r\n\r\nOK\r\n"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             return i.index == 0 ? std::string("Error") : std::string("ErrorThenOk");
                         });

TEST_F(Zt9Laptop, HangUpInTheMiddleEndsTheRun) {
    const auto set = expected::set_0001();
    const auto upload = expected::full_upload(set);
    module_reports("");
    for (std::size_t i = 0; i < 8; ++i) fake_.reply(line_of(upload[i]), kOk);
    fake_.hang_up_on(line_of(upload[8]));
    laptop_.at_port(fake_.slave_path()).dmidecode_dump(smbios::identifier_dump(kSupported));
    const auto started = std::chrono::steady_clock::now();
    const auto r = run();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 0) << why(r);
    const std::vector<std::string> sent(upload.begin(), upload.begin() + 9);
    EXPECT_EQ(fake_.received(), wire(with_queries(sent))) << why(r);
    EXPECT_TRUE(r.has_syslog(3, kFailed)) << why(r);
}

TEST_F(Zt9Laptop, PortAppearingLateIsOpenedAfterRetries) {
    const auto set = expected::set_0001();
    module_reports(set.xmlver);
    answer(expected::enable_only());
    laptop_.dmidecode_dump(smbios::identifier_dump(kSupported))
        .after_sleep(3, "bind " + fake_.slave_path() + " /dev/wwan0at0");
    const auto r = run();
    EXPECT_EQ(r.exit_status, 0) << why(r);
    ASSERT_GE(r.sleeps.size(), 3u) << why(r);
    EXPECT_EQ(std::vector<double>(r.sleeps.begin(), r.sleeps.begin() + 3),
              (std::vector<double>{2.0, 2.0, 2.0}));
    EXPECT_EQ(fake_.received(), wire(with_queries(expected::enable_only()))) << why(r);
    EXPECT_TRUE(r.has_syslog(6, kSuccess));
}

TEST_F(Zt9Laptop, NoAtPortKeepsRetryingEveryTwoSeconds) {
    laptop_.dmidecode_dump(smbios::identifier_dump(kSupported));
    sim::RunOptions options;
    options.timeout = std::chrono::seconds(3);
    const auto r = sim::run(laptop_, options);
    EXPECT_TRUE(r.timed_out) << why(r);
    ASSERT_GE(r.sleeps.size(), 3u);
    EXPECT_EQ(count_of(r.sleeps, 2.0), static_cast<long>(r.sleeps.size()));
    EXPECT_EQ(r.out, kBanner);
    EXPECT_FALSE(r.has_syslog(6, kSuccess));
    EXPECT_FALSE(r.has_syslog(3, kFailed));
}

TEST_F(Zt9Laptop, FailingMessageQueueSendsNoCommand) {
    // The namespace allows no message queue at all, so creating 0x5566 fails.
    const std::string wrapper = laptop_.dir() + "/no-queue-setup";
    test_support::write_file(wrapper, std::string("#!/bin/sh\necho 0 > /proc/sys/kernel/msgmni\nexec ") + kSetup + "\n", true);
    module_reports("");
    laptop_.at_port(fake_.slave_path()).dmidecode_dump(smbios::identifier_dump(kSupported));
    sim::RunOptions options;
    options.program = wrapper;
    const auto r = run(options);
    EXPECT_EQ(r.exit_status, 0) << why(r);
    EXPECT_EQ(fake_.received(), "") << why(r);
    EXPECT_EQ(r.out, kBanner);
    EXPECT_TRUE(r.has_syslog(3, kFailed)) << why(r);
}

TEST_F(Zt9Laptop, SegmentationFaultInThePluginEndsWithStatusOne) {
    laptop_.usr_lib("libsarplugin_zt9.so", kCrashPlugin);
    const auto r = run();
    EXPECT_EQ(r.exit_status, 1) << why(r);
    EXPECT_EQ(r.err.rfind("Error: signal 11:\n", 0), 0u) << r.err;
    EXPECT_FALSE(r.has_syslog(6, kSuccess));
}

// "dmidecode -t 133" yields no identifier on a laptop whose module holds older
// tables: the run makes its queries and the gate refuses the empty text, no
// table line is sent, and the configuration is reported as failed.
class Zt9LaptopWithoutIdentifier : public Zt9Laptop,
                                   public ::testing::WithParamInterface<sim::DmidecodeFault> {};

TEST_P(Zt9LaptopWithoutIdentifier, SendsNoTableLineAndFails) {
    module_reports("0001.5003.0410.0001.0000.000000.0001.0000.002");
    answer(expected::full_upload(expected::set_0001()));  // the upload a read identifier would make
    laptop_.at_port(fake_.slave_path()).dmidecode_dump(smbios::identifier_dump(kSupported));
    ASSERT_EQ(sim::break_dmidecode(laptop_, GetParam()), "");
    const auto r = run();
    EXPECT_EQ(r.exit_status, 0) << why(r);
    EXPECT_EQ(fake_.received(), wire(with_queries({}))) << why(r);
    const auto lines = console_lines(r.out);
    ASSERT_GE(lines.size(), 5u) << r.out;
    const std::vector<std::string> tail(lines.end() - 4, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"wwan config id: 5003.2610.0037.0000",
                                              "Unsupported wwan config id", "set bodysar end",
                                              "Close AT port"}))
        << r.out;
    EXPECT_NE(r.out.find("wwanconfig id: \n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("begin to set bodysar"), std::string::npos) << r.out;
    EXPECT_TRUE(r.has_syslog(3, kFailed)) << why(r);
    EXPECT_FALSE(r.has_syslog(6, kSuccess)) << why(r);
}

INSTANTIATE_TEST_SUITE_P(
    Dmidecode, Zt9LaptopWithoutIdentifier, ::testing::ValuesIn(sim::kDmidecodeFaults),
    [](const ::testing::TestParamInfo<sim::DmidecodeFault>& info) {
        return sim::dmidecode_fault_name(info.param);
    });

// A FIFO named "LOG_ON" in the working directory switches the trace on and
// does not hold the run: it ends in success, with the trace in "log.log".
TEST_F(Zt9Laptop, FifoNamedLogOnDoesNotHoldTheRun) {
    const auto set = expected::set_0001();
    module_reports(set.xmlver);
    answer(expected::enable_only());
    laptop_.at_port(fake_.slave_path()).dmidecode_dump(smbios::identifier_dump(kSupported));
    ASSERT_EQ(mkfifo((laptop_.cwd_dir() + "/LOG_ON").c_str(), 0644), 0);
    const auto r = run();
    EXPECT_FALSE(r.timed_out) << why(r);
    EXPECT_EQ(r.exit_status, 0) << why(r);
    EXPECT_TRUE(r.has_syslog(6, kSuccess)) << why(r);
    const std::string trace = test_support::read_file(laptop_.cwd_dir() + "/log.log");
    EXPECT_NE(trace.find("Need open at port"), std::string::npos) << trace;
}

// A module that never answers: the first table-version query waits its 6 s;
// the second waits 6 s for the answer the first owes, gives it up, writes the
// marker "AT+CMEE?" instead of itself and waits 6 s for the marker's answer;
// the third query, the IMSI query and the first upload command each write
// one more marker and wait 6 s. About 36 s, and the run ends in failure
// within a minute; after the given-up answer only markers go out.
constexpr double kWaitSeconds = 6;  // each bounded wait of the channel
const double kSilentRunSeconds = kWaitSeconds + 2 * kWaitSeconds + 3 * kWaitSeconds;
const std::chrono::seconds kSilentRunBound(60);

TEST_F(Zt9Laptop, SilentModuleEndsTheRunWithinAMinute) {
    laptop_.at_port(fake_.slave_path()).dmidecode_dump(smbios::identifier_dump(kSupported));
    const auto started = std::chrono::steady_clock::now();
    const auto r = run({}, std::chrono::seconds(90));
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started);
    std::cout << "the silent run took " << seconds.count() << " s" << std::endl;
    EXPECT_FALSE(r.timed_out) << why(r);
    EXPECT_GE(seconds.count(), kSilentRunSeconds);
    EXPECT_LT(seconds.count(), std::chrono::duration<double>(kSilentRunBound).count());
    EXPECT_EQ(r.exit_status, 0) << why(r);
    EXPECT_EQ(fake_.received(),
              wire({"AT+GETOEMTABLEVER?", kMarker, kMarker, kMarker, kMarker}))
        << why(r);
    EXPECT_TRUE(r.has_syslog(3, kFailed)) << why(r);
    EXPECT_FALSE(r.has_syslog(6, kSuccess)) << why(r);
}

// A module that answers in order but late, with the program's 2 s pauses
// really taken (they decide where a late answer lands): every answer must be
// paired with its own command. Every answer comes a fixed time after the
// module is free; the slow command's first answer comes later: past its 6 s
// timeout but inside the next command's 6 s wait for it (6.3 s), past that
// wait too (12.5 s), or never. An answer given up on may still come, so the
// next command is preceded by the marker "AT+CMEE?" and goes out once the
// module has answered the marker ("+CMEE: 1", "OK"); a module that loses the
// marker's answer gets no further command and the run fails.
//
// The module tags its answers with the number of the line they answer (from
// 1, markers counted): "+GETOEMTABLEVER: <n>", an IMSI ending in <n>,
// "+CME ERROR: <n>". The console shows which answer the version query took
// and the trace which IMSI was read.
//
// With a 12.5 s answer and the first band line refused, the pauses stay real
// although no pause comes before that line: a channel that took the late
// answer for a later command's would run every answer one line behind, and
// only with the 2 s pause after the band line does the refusal land while no
// command waits and get lost (with the pauses skipped it would refuse the next
// line and hide the false success).
struct LateCase {
    const char* name;
    const char* slow_command;
    int slow_ms;    // kNever: no answer at all
    int answer_ms;  // delay of every other answer
    int refused;    // index of the upload command answered "+CME ERROR: <n>", or -1
    bool marker_lost;  // the module never answers the marker
    // Query and marker lines the module receives before the upload, in order.
    std::vector<std::string> queries;
    std::size_t upload_sent;  // upload commands the module receives
    bool success;
    const char* record;  // trace record of the paid or forgiven debt, once
};

constexpr int kNever = -1;
constexpr int kAnswerMs = 600;
constexpr int kQuickAnswerMs = 100;
constexpr int kSlowMs = 6300;
// Later than the command's own 6 s timeout and the next command's 6 s wait
// for the owed answer together.
constexpr int kVeryLateMs = 12500;
constexpr int kFirstBandLine = 2;  // after "AT+BODYSAREN=1" and "AT+BODYSARPROFILE=0"
const char kVersionQuery[] = "AT+GETOEMTABLEVER?";
const char kImsiQuery[] = "AT+CIMI?";
const char kMarkerReply[] = "\r\n+CMEE: 1\r\n\r\nOK\r\n";
const char kDprVersion[] = "0001.5003.0410.0001.0000.000000.0001.0000.002";  // older: full upload
const char kImsiStem[] = "4600112345678";  // and two digits: the line number
const char kOwedRecord[] = "late final line of a timed-out command";
const char kForgivenRecord[] = "no late final line within 6000 ms";
const char kPairedRecord[] = "final line of the last marker: paired again";
const char kMarkerLostRecord[] = "no answer to the marker within 6000 ms";
const char kNoImsiRecord[] = "NewMccMncId[]";
const std::chrono::seconds kLateRunTimeout(150);

const LateCase kLateCases[] = {
    {"LateImsiFirstBandLineRefused", kImsiQuery, kSlowMs, kAnswerMs, kFirstBandLine, false,
     {kVersionQuery, kImsiQuery}, kFirstBandLine + 1, false, kOwedRecord},
    {"LateImsiNothingRefused", kImsiQuery, kSlowMs, kAnswerMs, -1, false,
     {kVersionQuery, kImsiQuery}, 30, true, kOwedRecord},
    {"SlowVersionAttemptFirstBandLineRefused", kVersionQuery, kSlowMs, kAnswerMs, kFirstBandLine,
     false, {kVersionQuery, kVersionQuery, kImsiQuery}, kFirstBandLine + 1, false, kOwedRecord},
    // A lost answer: 6 s later the next command goes out after the marker.
    {"ImsiNeverAnswered", kImsiQuery, kNever, kAnswerMs, -1, false,
     {kVersionQuery, kImsiQuery, kMarker}, 30, true, kForgivenRecord},
    {"FirstVersionQueryNeverAnswered", kVersionQuery, kNever, kAnswerMs, -1, false,
     {kVersionQuery, kMarker, kVersionQuery, kImsiQuery}, 30, true, kForgivenRecord},
    // The given-up answer comes while the marker waits for its own: dropped.
    {"VeryLateImsiFirstBandLineRefused", kImsiQuery, kVeryLateMs, kQuickAnswerMs, kFirstBandLine,
     false, {kVersionQuery, kImsiQuery, kMarker}, kFirstBandLine + 1, false, kForgivenRecord},
    {"VeryLateVersionQueryFirstBandLineRefused", kVersionQuery, kVeryLateMs, kQuickAnswerMs,
     kFirstBandLine, false, {kVersionQuery, kMarker, kVersionQuery, kImsiQuery},
     kFirstBandLine + 1, false, kForgivenRecord},
    // Its final line is no answer to the marker: the upload never starts.
    {"VeryLateImsiMarkerAnswerLost", kImsiQuery, kVeryLateMs, kQuickAnswerMs, -1, true,
     {kVersionQuery, kImsiQuery, kMarker}, 0, false, kForgivenRecord},
};

// 1-based position of the last `line` in `lines`, or 0.
std::size_t last_position(const std::vector<std::string>& lines, const std::string& line) {
    for (std::size_t i = lines.size(); i > 0; --i) {
        if (lines[i - 1] == line) return i;
    }
    return 0;
}

std::string imsi_of_line(std::size_t number) {
    const std::string digits = std::to_string(number);
    return kImsiStem + std::string(digits.size() < 2 ? 1 : 0, '0') + digits;
}

// The module of a LateCase: answers in order, each tagged with its line's number.
fake_modem::Responder late_module(const LateCase& c, const std::vector<std::string>& upload) {
    auto slow_answered = std::make_shared<bool>(false);
    auto refused_done = std::make_shared<bool>(false);
    return [c, upload, slow_answered, refused_done](
               const std::string& line, std::size_t number) -> std::vector<fake_modem::Step> {
        const std::string n = std::to_string(number);
        std::string answer;
        if (line == kVersionQuery) {
            answer = "\r\nDPR_VER: " + std::string(kDprVersion) + "\r\n+GETOEMTABLEVER: " + n +
                     "\r\n\r\nOK\r\n";
        } else if (line == kImsiQuery) {
            answer = "\r\n+CIMI: " + imsi_of_line(number) + "\r\n\r\nOK\r\n";
        } else if (line == kMarker) {
            if (c.marker_lost) return {};
            answer = kMarkerReply;
        } else if (c.refused >= 0 && !*refused_done && line == line_of(upload[c.refused])) {
            *refused_done = true;
            answer = "\r\n+CME ERROR: " + n + "\r\n";
        } else if (std::find_if(upload.begin(), upload.end(), [&](const std::string& u) {
                       return line_of(u) == line;
                   }) != upload.end()) {
            answer = kOk;
        } else {
            return {};  // no such line in the dialogue: unanswered
        }
        if (line == c.slow_command && !*slow_answered) {
            *slow_answered = true;
            if (c.slow_ms == kNever) return {};
            return {{c.slow_ms, answer}};
        }
        return {{c.answer_ms, answer}};
    };
}

class Zt9LateModule : public Zt9Laptop, public ::testing::WithParamInterface<LateCase> {};

TEST_P(Zt9LateModule, EveryAnswerPairedWithItsCommand) {
    const LateCase& c = GetParam();
    const auto upload = expected::full_upload(expected::set_0001());
    fake_.in_order(true).respond(late_module(c, upload));
    laptop_.at_port(fake_.slave_path())
        .dmidecode_dump(smbios::identifier_dump(kSupported))
        .cwd_file("LOG_ON", "");
    sim::RunOptions options;
    options.real_sleeps = true;
    const auto started = std::chrono::steady_clock::now();
    const auto r = run(options, kLateRunTimeout);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started);
    std::cout << c.name << ": the run took " << seconds.count() << " s" << std::endl;

    EXPECT_FALSE(r.timed_out) << why(r);
    EXPECT_EQ(r.exit_status, 0) << why(r);
    std::vector<std::string> sent = c.queries;
    sent.insert(sent.end(), upload.begin(), upload.begin() + c.upload_sent);
    EXPECT_EQ(fake_.received(), wire(sent)) << why(r);
    EXPECT_EQ(r.has_syslog(6, kSuccess), c.success) << why(r);
    EXPECT_EQ(r.has_syslog(3, kFailed), !c.success) << why(r);
    if (!c.success) {
        EXPECT_EQ(fake_.received().find("AT+SETOEMTABLEVER"), std::string::npos);
    } else {
        EXPECT_EQ(count_of(r.sleeps, 2.0), 9) << why(r);
    }
    // The version query took the answer to its last attempt, the IMSI query
    // its own answer unless that was the slow one.
    const auto version_line = last_position(c.queries, kVersionQuery);
    EXPECT_NE(r.out.find("getoemver result is +GETOEMTABLEVER: " + std::to_string(version_line) +
                         "\n"),
              std::string::npos)
        << why(r);
    const std::string trace = test_support::read_file(r.cwd + "/log.log");
    if (std::string(c.slow_command) == kImsiQuery) {
        EXPECT_NE(trace.find(kNoImsiRecord), std::string::npos) << trace;
    } else {
        const std::string imsi = imsi_of_line(last_position(c.queries, kImsiQuery));
        EXPECT_NE(trace.find("[" + imsi + "]"), std::string::npos) << trace;
    }
    // The late final line was recognised as owed, or the lost one forgiven,
    // once; after a forgiven one the marker paired the channel again, unless
    // its answer was lost.
    EXPECT_EQ(test_support::count_of(trace, c.record), 1u) << trace;
    const bool forgiven = std::string(c.record) == kForgivenRecord;
    EXPECT_EQ(test_support::count_of(trace, kPairedRecord), forgiven && !c.marker_lost ? 1u : 0u)
        << trace;
    EXPECT_EQ(test_support::count_of(trace, kMarkerLostRecord), c.marker_lost ? 1u : 0u) << trace;
}

INSTANTIATE_TEST_SUITE_P(Table, Zt9LateModule, ::testing::ValuesIn(kLateCases),
                         [](const ::testing::TestParamInfo<LateCase>& i) { return i.param.name; });

}  // namespace
