// The channel's waits against a wall clock that reads far ahead of the time
// the kernel keeps, as when the clock is stepped back (time set at boot)
// while a command waits. This program's own clock_gettime and gettimeofday
// add the step to the wall clock; every other clock reads as it is.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <chrono>

#include "at_channel.h"

namespace {

constexpr time_t kStepSeconds = 30;

bool is_wall_clock(clockid_t id) { return id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE; }

}  // namespace

extern "C" int clock_gettime(clockid_t id, struct timespec* ts) noexcept {
    long rc = syscall(SYS_clock_gettime, id, ts);
    if (rc == 0 && is_wall_clock(id)) ts->tv_sec += kStepSeconds;
    return (int)rc;
}

extern "C" int gettimeofday(struct timeval* __restrict tv, void* __restrict) noexcept {
    struct timespec ts;
    int rc = clock_gettime(CLOCK_REALTIME, &ts);
    if (rc == 0) {
        tv->tv_sec = ts.tv_sec;
        tv->tv_usec = ts.tv_nsec / 1000;
    }
    return rc;
}

namespace {

TEST(WallClockStep, TimeoutIsMeasuredOnTheMonotonicClock) {
    at_set_on_reader_closed(nullptr);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    ASSERT_EQ(at_open(sv[0], nullptr), 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(at_send_command_timeout("AT+Q", nullptr, 300), AT_FAIL_TIMEOUT);
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
    EXPECT_GE(waited, 290);
    EXPECT_LT(waited, 5000);
    at_close();
    close(sv[1]);
}

}  // namespace
