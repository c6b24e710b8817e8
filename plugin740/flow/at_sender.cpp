#include "at_sender.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "serial_line.h"

int serial_port_fd = -1;

namespace zr740 {

const char kReadError[] = "Read Error";

std::string reply_text(const char* buf, std::size_t count) {
    if (count == 0 || buf[0] == '\0') return kReadError;
    return std::string(buf, count);
}

bool holds_final_line(std::string_view text) {
    constexpr std::string_view kFinal[] = {"OK", "ERROR"};
    constexpr std::string_view kFinalPrefix[] = {"+CME ERROR:", "+CMS ERROR:"};
    std::size_t pos = 0;
    for (;;) {
        const std::size_t end = std::min(text.find_first_of("\r\n", pos), text.size());
        const std::string_view line = text.substr(pos, end - pos);
        for (std::string_view f : kFinal)
            if (line == f) return true;
        for (std::string_view f : kFinalPrefix)
            if (line.substr(0, f.size()) == f) return true;
        if (end == text.size()) return false;
        pos = end + 1;
    }
}

}  // namespace zr740

namespace {

constexpr char kProbe[] = "at";
constexpr char kProbeOk[] = "OK";
constexpr char kLineEnd[] = "\r\n";
constexpr char kOpenFailed[] = "Open port failed";
constexpr char kSetParityFailed[] = "Set parity failed]n";
constexpr char kShortWrite[] = "wirte of 0 len";
constexpr int kLineSpeed = 115200;
constexpr std::chrono::milliseconds kReplyWindow(300);
// How long after its write an exchange may wait for a late final result line.
constexpr std::chrono::milliseconds kAnswerBound(2000);

using Clock = std::chrono::steady_clock;

// Opens and prepares the port; `opened` tells whether serial_port_fd now holds
// a descriptor that this call opened.
bool open_and_probe(const std::string& port, bool& opened) {
    opened = false;
    if (access(port.c_str(), F_OK) != 0) return false;
    serial_port_fd = open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (serial_port_fd == -1) {
        std::puts(kOpenFailed);
        return false;
    }
    opened = true;
    setBaudSpeed(serial_port_fd, kLineSpeed);
    if (!setParity(serial_port_fd, 8, 1, 'N')) {
        std::fputs(kSetParityFailed, stdout);
        return false;
    }
    return atSender(kProbe) == kProbeOk;
}

// Milliseconds left until `deadline`, rounded up, never negative.
int ms_left(Clock::time_point deadline) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

}  // namespace

bool init(const std::string& port) {
    bool opened = false;
    return open_and_probe(port, opened);
}

std::string atSender(std::string cmd) {
    const int fd = serial_port_fd;
    if (fd < 0) return zr740::kReadError;  // no open port: nothing to write to

    char buf[zr740::kReplyMax] = {};
    std::size_t count = 0;

    cmd += kLineEnd;
    tcflush(fd, TCOFLUSH);
    const bool written = write(fd, cmd.data(), cmd.size()) >= 1;
    if (!written) std::puts(kShortWrite);
    const Clock::time_point start = Clock::now();

    // One 300 ms budget for all waits together; once it is spent, go on only
    // while input is already pending. A module that is slower than that would
    // leave its answer for the next exchange to read as its own, so when the
    // budget is spent with no final result line in hand (and the line went
    // out), wait on until one arrives or kAnswerBound after the write; once it
    // has arrived, take only what is already pending. Stop at end of file, at
    // a failed wait, at a read error other than EAGAIN/EINTR, and when the
    // buffer is full.
    Clock::time_point deadline = start + kReplyWindow;
    bool awaiting_answer = false;
    const auto extend = [&]() {
        if (!written || awaiting_answer || zr740::holds_final_line({buf, count})) return false;
        awaiting_answer = true;
        deadline = start + kAnswerBound;
        return true;
    };
    while (count < sizeof buf) {
        const int timeout = ms_left(deadline);
        pollfd pfd = {fd, POLLIN, 0};
        const int ready = poll(&pfd, 1, timeout);
        if (ready < 0) break;
        if (ready == 0) {
            if (extend()) continue;
            break;
        }
        const ssize_t got = read(fd, buf + count, sizeof buf - count);
        if (got > 0) {
            count += static_cast<std::size_t>(got);
            if (awaiting_answer && zr740::holds_final_line({buf, count})) deadline = Clock::now();
            continue;
        }
        if (got == 0) break;
        if (errno != EAGAIN && errno != EINTR) break;
        if (timeout == 0 && !extend()) break;  // budget spent and nothing pending
    }
    return zr740::reply_text(buf, count);
}

std::string sendAt(const std::string& port, std::string cmd) {
    bool opened = false;
    open_and_probe(port, opened);
    if (!opened) return zr740::kReadError;
    std::string reply = atSender(std::move(cmd));
    close(serial_port_fd);
    serial_port_fd = -1;
    return reply;
}
