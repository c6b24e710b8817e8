/*
 * Polls FIONREAD every 2 ms until exactly `want` bytes are queued or the deadline passes. More
 * bytes than `want` keep it waiting until the timeout.
 */
#include "tty_queue.h"

#include <chrono>
#include <thread>

#include <sys/ioctl.h>

namespace test_support {

int queued_within(int fd, int want, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    int queued = -1;
    while (ioctl(fd, FIONREAD, &queued) == 0 && queued != want &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return queued;
}

}  // namespace test_support
