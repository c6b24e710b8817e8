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

#include "at_names.h"
#include "serial_line.h"

int serial_port_fd = -1;

namespace {

using Clock = std::chrono::steady_clock;

// A test-only copy of the sender may be built with its waits divided by
// ZR740_TEST_WAIT_DIVISOR; the plug-in is built without it.
#ifdef ZR740_TEST_WAIT_DIVISOR
constexpr int kWaitDivisor = ZR740_TEST_WAIT_DIVISOR;
#else
constexpr int kWaitDivisor = 1;
#endif
constexpr Clock::duration kWindow = zr740::kReplyWindow / kWaitDivisor;
constexpr Clock::duration kAnswerWait = zr740::kAnswerBound / kWaitDivisor;
constexpr Clock::duration kDebtWait = zr740::kDebtBound / kWaitDivisor;
constexpr Clock::duration kMarkerWait = zr740::kMarkerBound / kWaitDivisor;
constexpr Clock::duration kQuietTime = zr740::kQuiet / kWaitDivisor;

}  // namespace

namespace zr740 {

const char kReadError[] = "Read Error";

std::string reply_text(const char* buf, std::size_t count) {
    if (count == 0 || buf[0] == '\0') return kReadError;
    return std::string(buf, count);
}

LineKind line_kind(std::string_view line) {
    constexpr std::string_view kFinal[] = {"OK", "ERROR"};
    constexpr std::string_view kFinalPrefix[] = {"+CME ERROR:", "+CMS ERROR:"};
    for (std::string_view f : kFinal)
        if (line == f) return LineKind::Final;
    for (std::string_view f : kFinalPrefix)
        if (line.substr(0, f.size()) == f) return LineKind::Final;
    if (at_names::begins_with_name(line, at_names::kMarkerAnswer)) return LineKind::MarkerAnswer;
    return LineKind::Other;
}

namespace {

// Bytes of an unfinished line kept: more than any name or final line that
// line_kind looks for, so the head tells the kind of the whole line.
constexpr std::size_t kHeadKept = 16;

LineKind unfinished_kind(const LineCut& cut) {
    return cut.broken ? LineKind::Other : line_kind(cut.head);
}

void begin_line(LineCut& cut) { cut = LineCut{}; }

}  // namespace

CutStep cut_line(LineCut& cut, std::string_view bytes) {
    const std::size_t eol = bytes.find_first_of("\r\n");
    const std::size_t body = eol == std::string_view::npos ? bytes.size() : eol;
    if (cut.head.size() < kHeadKept)
        cut.head.append(bytes.substr(0, std::min(body, kHeadKept - cut.head.size())));
    if (eol == std::string_view::npos) return {bytes.size(), std::nullopt};
    const LineKind kind = unfinished_kind(cut);
    begin_line(cut);
    return {eol + 1, kind};
}

bool take_quiet_final(LineCut& cut, std::chrono::steady_clock::duration quiet) {
    if (cut.head.empty() || quiet < kQuietTime || unfinished_kind(cut) != LineKind::Final)
        return false;
    begin_line(cut);
    return true;
}

void port_reopened(LineCut& cut) {
    if (!cut.head.empty()) cut.broken = true;
}

namespace {

// Cuts `bytes` and then takes a quiet final line, handing each whole line to
// `on_line` in order.
template <typename OnLine>
void read_lines(LineCut& cut, std::string_view bytes, std::chrono::steady_clock::duration quiet,
                OnLine on_line) {
    while (!bytes.empty()) {
        const CutStep step = cut_line(cut, bytes);
        bytes.remove_prefix(step.taken);
        if (step.line) on_line(*step.line);
    }
    if (take_quiet_final(cut, quiet)) on_line(LineKind::Final);
}

}  // namespace

bool read_owed_answers(Pairing& p, std::string_view bytes,
                       std::chrono::steady_clock::duration quiet) {
    read_lines(p.cut, bytes, quiet, [&p](LineKind kind) {
        if (kind == LineKind::Final && p.owed > 0) p.owed--;
    });
    return p.owed == 0;
}

bool read_marker_answers(Pairing& p, std::string_view bytes,
                         std::chrono::steady_clock::duration quiet) {
    bool paired = false;
    read_lines(p.cut, bytes, quiet, [&p, &paired](LineKind kind) {
        if (paired) return;  // what follows belongs to no line yet
        if (kind == LineKind::MarkerAnswer) {
            p.answers++;
        } else if (kind == LineKind::Final && p.markers > 0 && p.answers == p.markers) {
            paired = true;
        }
    });
    if (paired) {
        p.unpaired = false;
        p.markers = 0;
        p.answers = 0;
    }
    return paired;
}

bool read_own_answer(Pairing& p, std::string_view bytes,
                     std::chrono::steady_clock::duration quiet) {
    bool answered = false;
    read_lines(p.cut, bytes, quiet,
               [&answered](LineKind kind) { answered = answered || kind == LineKind::Final; });
    return answered;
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

zr740::Pairing pairing;
// Whether the last exchange's reply holds its line's own final line.
bool line_answered = false;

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
    zr740::port_reopened(pairing.cut);  // the line set-up flushes the input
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

// When to wake up to see whether an unterminated final line has been quiet
// long enough, or else at `bound`.
Clock::time_point next_check(Clock::time_point now, Clock::time_point last_read,
                             Clock::time_point bound) {
    const Clock::time_point quiet_at = last_read + kQuietTime;
    return quiet_at > now ? std::min(quiet_at, bound) : bound;
}

// Reads and hands what arrives to `reading` (one of the pairing readings)
// until it returns true (then true), `wait` has passed, or the port is gone.
template <typename Reading>
bool read_until(int fd, Clock::duration wait, Reading reading) {
    const Clock::time_point deadline = Clock::now() + wait;
    Clock::time_point last_read = Clock::now();
    char chunk[512];
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (reading(std::string_view(), now - last_read)) return true;
        if (now >= deadline) return false;
        pollfd pfd = {fd, POLLIN, 0};
        const int ready = poll(&pfd, 1, ms_left(next_check(now, last_read, deadline)));
        if (ready < 0 && errno != EINTR) return false;
        if (ready <= 0) continue;
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got > 0) {
            last_read = Clock::now();
            if (reading(std::string_view(chunk, static_cast<std::size_t>(got)),
                        Clock::duration::zero()))
                return true;
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
            return false;  // the port is gone: nothing more comes from it
        }
    }
}

// Before a line is written: reads and drops what arrives until every owed
// final line has come, at most zr740::kDebtBound. What has not come by then
// is taken as lost, and the sender is unpaired.
void settle_debt(int fd) {
    if (pairing.owed == 0) return;
    const bool paid = read_until(fd, kDebtWait, [](std::string_view bytes, Clock::duration quiet) {
        return zr740::read_owed_answers(pairing, bytes, quiet);
    });
    if (!paid) {
        pairing.owed = 0;
        pairing.unpaired = true;
    }
}

// Unpaired, before a line is written: writes a marker, then reads and drops
// what arrives until the answers to all markers written since the sender
// became unpaired have come, at most zr740::kMarkerBound; true once paired
// again. No timing tells a given-up answer from a later line's, but the
// module answers in order: once the last marker's answer is in, nothing
// written before it is still to come. A marker that could not be written is
// not counted: no answer to it will come.
bool pair_again(int fd) {
    const std::string marker = std::string(at_names::kMarkerCommandLower) + kLineEnd;
    tcflush(fd, TCOFLUSH);
    if (write(fd, marker.data(), marker.size()) >= 1) pairing.markers++;
    return read_until(fd, kMarkerWait, [](std::string_view bytes, Clock::duration quiet) {
        return zr740::read_marker_answers(pairing, bytes, quiet);
    });
}

}  // namespace

bool zr740::last_line_answered() { return line_answered; }

bool init(const std::string& port) {
    bool opened = false;
    return open_and_probe(port, opened);
}

std::string atSender(std::string cmd) {
    line_answered = false;
    const int fd = serial_port_fd;
    if (fd < 0) return zr740::kReadError;  // no open port: nothing to write to

    settle_debt(fd);
    // Unpaired, a line's reply could hold an answer given up on: the line
    // is not written until the sender has paired again.
    if (pairing.unpaired && !pair_again(fd)) return zr740::kReadError;

    char buf[zr740::kReplyMax] = {};
    std::size_t count = 0;

    cmd += kLineEnd;
    tcflush(fd, TCOFLUSH);
    const bool written = write(fd, cmd.data(), cmd.size()) >= 1;
    if (!written) std::puts(kShortWrite);
    const Clock::time_point start = Clock::now();
    const Clock::time_point window_end = start + kWindow;
    const Clock::time_point bound_end = start + kAnswerWait;

    // The 300 ms window is always waited out; after it, only input already
    // pending is taken once the final line is in. A module slower than the
    // window would leave its answer for a later exchange, so while the line
    // went out and no final line has come, collection goes on until one
    // comes or zr740::kAnswerBound after the write. Collection also stops at
    // end of file, at a failed wait, at a read error other than EAGAIN/EINTR,
    // and when the buffer is full (the rest of the line stays for the cutter
    // of the next reading).
    Clock::time_point last_read = start;
    bool answered = false;
    auto read_answer = [&answered](std::string_view bytes, Clock::duration quiet) {
        answered = zr740::read_own_answer(pairing, bytes, quiet) || answered;
    };
    while (count < sizeof buf) {
        const Clock::time_point now = Clock::now();
        read_answer(std::string_view(), now - last_read);
        const bool done = now >= window_end && (answered || !written || now >= bound_end);
        const Clock::time_point until = done                ? now
                                        : now < window_end ? window_end
                                                            : next_check(now, last_read, bound_end);
        pollfd pfd = {fd, POLLIN, 0};
        const int ready = poll(&pfd, 1, ms_left(until));
        if (ready < 0) break;
        if (ready == 0) {
            if (done) break;
            continue;
        }
        const ssize_t got = read(fd, buf + count, sizeof buf - count);
        if (got > 0) {
            read_answer(std::string_view(buf + count, static_cast<std::size_t>(got)),
                        Clock::duration::zero());
            count += static_cast<std::size_t>(got);
            last_read = Clock::now();
            continue;
        }
        if (got == 0) break;
        if (errno != EAGAIN && errno != EINTR) break;
        if (done) break;  // ready, yet nothing to read
    }
    read_answer(std::string_view(), Clock::now() - last_read);

    if (written && !answered) pairing.owed++;
    line_answered = written && answered;
    return zr740::reply_text(buf, count);
}

std::string sendAt(const std::string& port, std::string cmd) {
    bool opened = false;
    line_answered = false;
    open_and_probe(port, opened);
    if (!opened) return zr740::kReadError;
    std::string reply = atSender(std::move(cmd));
    close(serial_port_fd);
    serial_port_fd = -1;
    return reply;
}
