// The table upload and the configuration run over the real AT channel, with
// a fake modem on a pseudo-terminal. Runs in a private mount and IPC
// namespace (the reset request uses the service queue). Each test opens the
// channel afresh: the fixture closes it, hangs the fake modem up and waits
// for the reader thread to end, so the tests share one process in any order.
#include <gtest/gtest.h>

#include "engine_test_util.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <sys/msg.h>
#include <thread>
#include <vector>

#include "at_channel.h"
#include "at_replies.h"
#include "dprsarcfg_nonmultimode.h"
#include "expected_upload.h"
#include "fake_modem.h"
#include "halvik_config.h"
#include "misc.h"
#include "msg_q.h"
#include "port_init.h"
#include "private_ns.h"
#include "smbios.h"
#include "threads.h"
#include "trace_on.h"

// The engine's pauses, recorded and skipped (the engine objects are linked
// into this program, so this definition is the one they call).
namespace {
std::mutex sleeps_mutex;
std::vector<unsigned> sleeps;
}  // namespace

extern "C" unsigned int sleep(unsigned int seconds) {
    std::lock_guard<std::mutex> lock(sleeps_mutex);
    sleeps.push_back(seconds);
    return 0;
}

namespace {

using fake_modem::FakeModem;

using at_reply::kError;
using at_reply::kOk;

std::vector<std::string> first(const std::vector<std::string>& cmds, std::size_t n) {
    return std::vector<std::string>(cmds.begin(), cmds.begin() + static_cast<long>(n));
}

std::vector<unsigned> recorded_sleeps() {
    std::lock_guard<std::mutex> lock(sleeps_mutex);
    return sleeps;
}

class UploadOverChannel : public ::testing::Test {
protected:
    void SetUp() override {
        sleeps.clear();
        clean_nonmultimode_dpr_update();
        // The port as a fresh process has it: closed, at its default path.
        s_closed = 1;
        g_atport = nullptr;
        baseline_threads_ = test_support::thread_count();
    }
    // The fake's pty at the AT port path of this namespace, opened the way
    // the plug-in entry opens it.
    void open_channel() {
        std::string error;
        ASSERT_TRUE(fake_modem::bind_file(fake_.slave_path(), SAR_AT_PORT_PATH, &error)) << error;
        ASSERT_EQ(port_open(), 1);
    }
    void TearDown() override {
        ATPortClose();
        fake_.hang_up();
        fake_modem::unbind_file(SAR_AT_PORT_PATH);
        // The channel's reader thread has ended before the next test opens one.
        EXPECT_TRUE(test_support::wait_threads(baseline_threads_));
        s_closed = 1;
        clean_nonmultimode_dpr_update();
    }

    // Answers every command of `cmds` with OK, except the one at `odd`.
    void answer(const std::vector<std::string>& cmds, std::size_t odd = SIZE_MAX,
                const std::string& odd_reply = kError) {
        for (std::size_t i = 0; i < cmds.size(); ++i) {
            if (i == odd) {
                if (!odd_reply.empty()) fake_.reply(line_of(cmds[i]), odd_reply);
                else fake_.silent(line_of(cmds[i]));
            } else {
                fake_.reply(line_of(cmds[i]), kOk);
            }
        }
    }

    int upload(const char* id, std::string version) {
        char mccmnc[28] = {0};
        std::vector<char> cur(version.begin(), version.end());
        cur.push_back('\0');
        return set_non_multimode_sar_dpr_xml(mccmnc, id, cur.data());
    }

    FakeModem fake_;
    int baseline_threads_ = 0;
};

TEST_F(UploadOverChannel, OlderVersionUploadsThirtyCommands) {
    const auto set = expected::set_000D();
    const auto cmds = expected::full_upload(set);
    ASSERT_EQ(cmds.size(), 30u);
    answer(cmds);
    open_channel();
    EXPECT_EQ(upload(set.id.c_str(), "0001.5003.0410.000D.0000.000000.0001.0000.002"), 0);
    EXPECT_EQ(fake_.received(), wire(cmds)) << fake_.transcript();
    EXPECT_EQ(recorded_sleeps(), std::vector<unsigned>(9, 2));
    EXPECT_EQ(dpr_nonmultimode_is_update(), 1);

    // Equal versions afterwards: enable and table-on only; the flag stays.
    answer(expected::enable_only());
    EXPECT_EQ(upload(set.id.c_str(), set.xmlver), 0);
    auto both = cmds;
    for (const auto& c : expected::enable_only()) both.push_back(c);
    EXPECT_EQ(fake_.received(), wire(both));
    EXPECT_EQ(dpr_nonmultimode_is_update(), 1);
    clean_nonmultimode_dpr_update();
    EXPECT_EQ(dpr_nonmultimode_is_update(), 0);
}

TEST_F(UploadOverChannel, NoReportedVersionUploads) {
    const auto set = expected::set_0001();
    const auto cmds = expected::full_upload(set);
    answer(cmds);
    open_channel();
    EXPECT_EQ(upload(set.id.c_str(), ""), 0);
    EXPECT_EQ(fake_.received(), wire(cmds));
}

TEST_F(UploadOverChannel, EqualVersionSendsTwoCommands) {
    const auto set = expected::set_0001();
    answer(expected::enable_only());
    open_channel();
    EXPECT_EQ(upload(set.id.c_str(), set.xmlver), 0);
    EXPECT_EQ(fake_.received(), wire(expected::enable_only()));
    EXPECT_TRUE(recorded_sleeps().empty());
    EXPECT_EQ(dpr_nonmultimode_is_update(), 0);
}

struct StopCase {
    const char* name;
    std::size_t index;   // command of the full upload that is refused
    const char* reply;   // "" = no answer at all
    int result;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class UploadStops : public UploadOverChannel, public ::testing::WithParamInterface<StopCase> {};

TEST_P(UploadStops, NothingAfterTheRefusedCommand) {
    const StopCase& c = GetParam();
    const auto set = expected::set_000D();
    const auto cmds = expected::full_upload(set);
    answer(cmds, c.index, c.reply);
    open_channel();
    testing::internal::CaptureStdout();
    EXPECT_EQ(upload(set.id.c_str(), ""), c.result);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(fake_.received(), wire(first(cmds, c.index + 1))) << fake_.transcript();
    EXPECT_EQ(dpr_nonmultimode_is_update(), 0);
    // The version command's console line comes only after it succeeded.
    const bool version_done = c.index > cmds.size() - 2;
    EXPECT_EQ(out.find("set_sar_dpr_version_cmd success.") != std::string::npos, version_done) << out;
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, UploadStops,
    ::testing::Values(
        StopCase{"enable_cme_error", 0, "\r\n+CME ERROR: 4\r\n", DPR_UPLOAD_REJECTED},
        StopCase{"wcdma_line_error", 5, kError, DPR_UPLOAD_REJECTED},  // profile 1 WCDMA
        StopCase{"profile_error", 7, kError, DPR_UPLOAD_REJECTED},
        StopCase{"version_error", 28, kError, DPR_UPLOAD_REJECTED},
        StopCase{"table_on_error", 29, "\r\nNO CARRIER\r\n", DPR_UPLOAD_REJECTED},
        StopCase{"lte_line_timeout", 15, "", AT_FAIL_TIMEOUT}),  // profile 4 LTE, 6 s
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// Equal versions: a refused enable command ends the sequence as well, so the
// table-on command is not sent.
TEST_F(UploadOverChannel, EqualVersionRefusedEnableSendsNothingMore) {
    const auto set = expected::set_0001();
    answer(expected::enable_only(), 0, kError);
    open_channel();
    EXPECT_EQ(upload(set.id.c_str(), set.xmlver), DPR_UPLOAD_REJECTED);
    EXPECT_EQ(fake_.received(), wire(first(expected::enable_only(), 1))) << fake_.transcript();
    EXPECT_EQ(dpr_nonmultimode_is_update(), 0);
}

TEST_F(UploadOverChannel, HangUpInTheMiddleEndsWithClosedChannel) {
    const auto set = expected::set_000D();
    const auto cmds = expected::full_upload(set);
    for (std::size_t i = 0; i < 10; ++i) fake_.reply(line_of(cmds[i]), kOk);
    fake_.hang_up_on(line_of(cmds[10]));
    open_channel();
    EXPECT_EQ(upload(set.id.c_str(), ""), AT_FAIL_CLOSED);
    EXPECT_EQ(fake_.received(), wire(first(cmds, 11)));
    EXPECT_EQ(dpr_nonmultimode_is_update(), 0);
}

// The whole run over the channel: queries, identifier, gate, upload.
class RunOverChannel : public UploadOverChannel {
protected:
    void SetUp() override {
        UploadOverChannel::SetUp();
        laptop_id("5003.0410.0001.0000");
    }
    // dmidecode -t 133 gives `id`.
    void laptop_id(const std::string& id) {
        dmidecode_.reset();
        dmidecode_ = std::make_unique<smbios::DmidecodeOnPath>(smbios::identifier_dump(id));
    }
    std::unique_ptr<smbios::DmidecodeOnPath> dmidecode_;
};

TEST_F(RunOverChannel, OlderVersionUploadsAndRunSucceeds) {
    const auto set = expected::set_0001();
    fake_.reply("AT+GETOEMTABLEVER?",
                "\r\nDPR_VER: 0001.5003.0410.0001.0000.000000.0001.0000.002\r\n"
                "+GETOEMTABLEVER: 1\r\n\r\nOK\r\n");
    fake_.reply("AT+CIMI?", "\r\n+CIMI: 460011234567890\r\n\r\nOK\r\n");
    answer(expected::full_upload(set));
    open_channel();
    testing::internal::CaptureStdout();
    EXPECT_EQ(execute_cfg_info_halvik(), CFG_RUN_DONE);
    const std::string out = testing::internal::GetCapturedStdout();
    std::vector<std::string> cmds = {"AT+GETOEMTABLEVER?", "AT+CIMI?"};
    for (const auto& c : expected::full_upload(set)) cmds.push_back(c);
    EXPECT_EQ(fake_.received(), wire(cmds)) << fake_.transcript();
    EXPECT_NE(out.find("wwanconfig id: 5003.0410.0001.0000\n"), std::string::npos) << out;
    EXPECT_NE(out.find("begin to set bodysar\n"), std::string::npos);
    EXPECT_NE(out.find("set_sar_dpr_version_cmd success."), std::string::npos);
    EXPECT_NE(out.find("bodysar is ready\n"), std::string::npos);
}

TEST_F(RunOverChannel, SimErrorStillUploadsAndARejectionFailsTheRun) {
    const auto set = expected::set_0001();
    fake_.reply("AT+GETOEMTABLEVER?", kError);
    fake_.reply("AT+CIMI?", "\r\n+CME ERROR: 10\r\n");
    answer(expected::full_upload(set), 2, kError);
    open_channel();
    EXPECT_EQ(execute_cfg_info_halvik(), CFG_RUN_UPLOAD_FAILED);
    std::vector<std::string> cmds = {"AT+GETOEMTABLEVER?", "AT+CIMI?"};
    for (const auto& c : first(expected::full_upload(set), 3)) cmds.push_back(c);
    EXPECT_EQ(fake_.received(), wire(cmds)) << fake_.transcript();
}

TEST_F(RunOverChannel, UnsupportedIdentifierSendsNoUploadCommand) {
    laptop_id("5003.0610.0015.0000");
    fake_.reply("AT+GETOEMTABLEVER?", "\r\n+GETOEMTABLEVER: 1\r\n\r\nOK\r\n");
    fake_.reply("AT+CIMI?", "\r\n+CIMI: 460011234567890\r\n\r\nOK\r\n");
    open_channel();
    testing::internal::CaptureStdout();
    EXPECT_EQ(execute_cfg_info_halvik(), CFG_RUN_DONE);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(fake_.received(), wire({"AT+GETOEMTABLEVER?", "AT+CIMI?"}));
    EXPECT_NE(out.find("Unsupported wwan config id"), std::string::npos);
    EXPECT_EQ(out.find("begin to set bodysar"), std::string::npos);
    EXPECT_NE(out.find("set bodysar end\n"), std::string::npos);
}

// Module reset request over the service queue (private IPC namespace).
class ResetRequest : public UploadOverChannel {
protected:
    void SetUp() override {
        UploadOverChannel::SetUp();
        trace_ = std::make_unique<test_support::TraceOn>();
        ASSERT_EQ(create_msgid(), 0);
    }
    void TearDown() override {
        UploadOverChannel::TearDown();
        trace_.reset();
    }
    std::string log() const { return trace_->added(); }
    std::unique_ptr<test_support::TraceOn> trace_;
};

TEST_F(ResetRequest, FlagClearReturnsAtOnce) {
    reset_modem();
    EXPECT_TRUE(recorded_sleeps().empty());
    struct msqid_ds info;
    ASSERT_EQ(msgctl(config_msg_id, IPC_STAT, &info), 0);
    EXPECT_EQ(info.msg_qnum, 0u);
    EXPECT_EQ(log().find("reset result is"), std::string::npos);
}

TEST_F(ResetRequest, AfterAnUploadWaitsThenAsksOnce) {
    const auto set = expected::set_0001();
    answer(expected::full_upload(set));
    open_channel();
    ASSERT_EQ(upload(set.id.c_str(), ""), 0);
    sleeps.clear();

    std::thread service([] {
        config_msg request{};
        if (msgrcv(config_msg_id, &request, CONFIG_MSG_TEXT_SIZE, MSG_TYPE_RESET_REQUEST, 0) < 0) return;
        config_msg answer{};
        answer.mtype = MSG_TYPE_RESET_RESPONSE;
        std::memcpy(answer.mtext, "0123456789abcdef0123456789ABCDEF", CONFIG_MSG_TEXT_SIZE);
        msgsnd(config_msg_id, &answer, CONFIG_MSG_TEXT_SIZE, 0);
    });
    reset_modem();
    service.join();
    EXPECT_EQ(recorded_sleeps(), std::vector<unsigned>{40});
    EXPECT_NE(log().find("reset result is 0123456789abcdef0123456789ABCDEF\r\n"), std::string::npos);
    EXPECT_EQ(dpr_nonmultimode_is_update(), 0);
    reset_modem();  // flag clear now
    EXPECT_EQ(recorded_sleeps(), std::vector<unsigned>{40});
}

// The answer never comes because the queue goes away: the trace shows the
// empty result and the flag is cleared all the same.
TEST_F(ResetRequest, FailedReceiveTracesAnEmptyResult) {
    const auto set = expected::set_0001();
    answer(expected::full_upload(set));
    open_channel();
    ASSERT_EQ(upload(set.id.c_str(), ""), 0);

    std::thread service([] {
        config_msg request{};
        if (msgrcv(config_msg_id, &request, CONFIG_MSG_TEXT_SIZE, MSG_TYPE_RESET_REQUEST, 0) < 0) return;
        msgctl(config_msg_id, IPC_RMID, nullptr);
    });
    reset_modem();
    service.join();
    EXPECT_NE(log().find("receive reset response fail.\r\n"), std::string::npos) << log();
    EXPECT_NE(log().find("reset result is \r\n"), std::string::npos) << log();
    EXPECT_EQ(dpr_nonmultimode_is_update(), 0);
}

}  // namespace
