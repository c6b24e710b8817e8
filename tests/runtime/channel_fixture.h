// The AT channel opened on a fresh fake modem, for the channel tests.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "at_channel.h"
#include "fake_modem.h"
#include "runtime_test_util.h"

namespace rt_test {

// The lines that reach the unsolicited handler of the channel that
// ChannelTest opens.
inline HandlerLog& channel_log() {
    static HandlerLog log;
    return log;
}

inline void record_in_channel_log(const char* line, const char* pdu) {
    channel_log().add(line, pdu);
}

inline std::vector<std::string> lines_of(const ATResponse* r) {
    std::vector<std::string> out;
    for (const ATResponseLine* l = r->lines; l != nullptr; l = l->next) out.push_back(l->text);
    return out;
}

inline long long elapsed_ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 since)
        .count();
}

// A channel opened on a fresh fake modem; the modem hangs up at the end so
// that the reader thread ends before the next test. A failed test prints the
// dialogue.
class ChannelTest : public testing::Test {
protected:
    void SetUp() override {
        channel_log().clear();
        at_set_on_reader_closed(nullptr);
        baseline_ = test_support::thread_count();
        fd_ = open(modem_.slave_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(fd_, 0);
        ASSERT_EQ(at_open(fd_, record_in_channel_log), 0);
    }
    void TearDown() override {
        modem_.hang_up();
        ASSERT_TRUE(test_support::wait_threads(baseline_));
        at_close();
        if (HasFailure()) printf("%s", modem_.transcript().c_str());
    }
    fake_modem::FakeModem modem_;
    int fd_ = -1;
    int baseline_ = 0;
};

}  // namespace rt_test
