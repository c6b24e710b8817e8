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

namespace {

bool is_final_line(std::string_view line) {
    constexpr std::string_view kFinal[] = {"OK", "ERROR"};
    constexpr std::string_view kFinalPrefix[] = {"+CME ERROR:", "+CMS ERROR:"};
    for (std::string_view f : kFinal)
        if (line == f) return true;
    for (std::string_view f : kFinalPrefix)
        if (line.substr(0, f.size()) == f) return true;
    return false;
}

}  // namespace

FinalLine first_final_line(std::string_view text) {
    std::size_t pos = 0;
    for (;;) {
        const std::size_t eol = text.find_first_of("\r\n", pos);
        if (eol == std::string_view::npos) {
            const bool open_final = pos < text.size() && is_final_line(text.substr(pos));
            return {open_final ? FinalState::Open : FinalState::None, text.size()};
        }
        if (is_final_line(text.substr(pos, eol - pos))) return {FinalState::Ended, eol + 1};
        pos = eol + 1;
    }
}

std::optional<std::size_t> final_line_came(std::string_view text,
                                           std::chrono::steady_clock::duration quiet) {
    const FinalLine final_line = first_final_line(text);
    if (final_line.state == FinalState::Ended ||
        (final_line.state == FinalState::Open && quiet >= kQuietTime))
        return final_line.end;
    return std::nullopt;
}

bool scan_marker_answers(MarkerScan& scan, std::string_view bytes, unsigned markers,
                         std::chrono::steady_clock::duration quiet) {
    scan.tail.append(bytes);
    // Count the ended marker answer lines; what stands before the last of
    // them is done with.
    std::size_t pos = 0;
    std::size_t after_last = 0;
    for (;;) {
        const std::size_t eol = scan.tail.find_first_of("\r\n", pos);
        if (eol == std::string::npos) break;
        const std::string_view line = std::string_view(scan.tail).substr(pos, eol - pos);
        if (at_names::begins_with_name(line, at_names::kMarkerAnswer)) {
            ++scan.answers;
            after_last = eol + 1;
        }
        pos = eol + 1;
    }
    scan.tail.erase(0, after_last);
    if (markers > 0 && scan.answers == markers && final_line_came(scan.tail, quiet)) return true;
    // Not paired: the complete lines left hold no final line that decides
    // (none after the last marker answer, or they stand before one still to
    // come), so only the unterminated rest is kept. Its head is what makes it
    // a marker answer or a final line.
    const std::size_t last_eol = scan.tail.find_last_of("\r\n");
    if (last_eol != std::string::npos) scan.tail.erase(0, last_eol + 1);
    if (scan.tail.size() > kReplyMax) scan.tail.resize(kReplyMax);
    return false;
}

}  // namespace zr740

namespace {

using zr740::FinalState;

constexpr char kProbe[] = "at";
constexpr char kProbeOk[] = "OK";
constexpr char kLineEnd[] = "\r\n";
constexpr char kOpenFailed[] = "Open port failed";
constexpr char kSetParityFailed[] = "Set parity failed]n";
constexpr char kShortWrite[] = "wirte of 0 len";
constexpr int kLineSpeed = 115200;
// Pairing marker: a read-only standard query that the flow never sends
// otherwise, answered "+CMEE: <n>" and a final line (at_names::kMarkerAnswer).
constexpr char kMarker[] = "at+cmee?";

// The pairing of answers with lines, kept across exchanges and across the
// port's closing: a module answers in order, and an answer still on its way
// when the port closes arrives in a later exchange.
struct Pairing {
    unsigned owed = 0;       // final lines owed by lines whose wait ended without one
    bool unpaired = false;   // an owed answer was taken as lost: it may still come
    unsigned markers = 0;    // markers written since the sender became unpaired
    zr740::MarkerScan scan;  // what was read of their answers
};
Pairing pairing;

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

// When to wake up to see whether an unterminated final line has been quiet
// long enough, or else at `bound`.
Clock::time_point next_check(Clock::time_point now, Clock::time_point last_read,
                             Clock::time_point bound) {
    const Clock::time_point quiet_at = last_read + kQuietTime;
    return quiet_at > now ? std::min(quiet_at, bound) : bound;
}

// Before a line is written: reads and drops what arrives until every owed
// final line has come, at most zr740::kDebtBound. What has not come by then
// is taken as lost, and the sender is unpaired.
void settle_debt(int fd) {
    if (pairing.owed == 0) return;
    const Clock::time_point deadline = Clock::now() + kDebtWait;
    std::string late;  // bytes of late answers, part of no reply
    Clock::time_point last_read = Clock::now();
    while (pairing.owed > 0) {
        const Clock::time_point now = Clock::now();
        if (const auto end = zr740::final_line_came(late, now - last_read)) {
            pairing.owed--;
            late.erase(0, *end);
            continue;
        }
        if (now >= deadline) break;
        pollfd pfd = {fd, POLLIN, 0};
        const int ready = poll(&pfd, 1, ms_left(next_check(now, last_read, deadline)));
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        char chunk[512];
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got > 0) {
            late.append(chunk, static_cast<std::size_t>(got));
            if (late.size() > zr740::kReplyMax) late.erase(0, late.size() - zr740::kReplyMax);
            last_read = Clock::now();
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
            break;  // the port is gone: nothing more comes from it
        }
    }
    if (pairing.owed > 0) {
        pairing.owed = 0;
        pairing.unpaired = true;
    }
}

// Unpaired, before a line is written: writes a marker, then reads and drops
// what arrives until the answers to all markers written since the sender
// became unpaired have come, at most zr740::kMarkerBound; true once paired
// again. No timing tells a given-up answer from a later line's, but the
// module answers in order: once the last marker's answer is in, nothing
// written before it is still to come.
bool pair_again(int fd) {
    const std::string marker = std::string(kMarker) + kLineEnd;
    tcflush(fd, TCOFLUSH);
    if (write(fd, marker.data(), marker.size()) >= 1) pairing.markers++;
    const Clock::time_point deadline = Clock::now() + kMarkerWait;
    Clock::time_point last_read = Clock::now();
    char chunk[512];
    std::size_t fresh = 0;  // bytes in chunk not scanned yet
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (zr740::scan_marker_answers(pairing.scan, {chunk, fresh}, pairing.markers,
                                       now - last_read)) {
            pairing = Pairing{};
            return true;
        }
        fresh = 0;
        if (now >= deadline) return false;
        pollfd pfd = {fd, POLLIN, 0};
        const int ready = poll(&pfd, 1, ms_left(next_check(now, last_read, deadline)));
        if (ready < 0 && errno != EINTR) return false;
        if (ready <= 0) continue;
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got > 0) {
            fresh = static_cast<std::size_t>(got);
            last_read = Clock::now();
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
            return false;  // the port is gone: nothing more comes from it
        }
    }
}

}  // namespace

bool init(const std::string& port) {
    bool opened = false;
    return open_and_probe(port, opened);
}

std::string atSender(std::string cmd) {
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
    // and when the buffer is full.
    Clock::time_point last_read = start;
    bool answered = false;
    while (count < sizeof buf) {
        const Clock::time_point now = Clock::now();
        if (!answered) answered = zr740::final_line_came({buf, count}, now - last_read).has_value();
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
            count += static_cast<std::size_t>(got);
            last_read = Clock::now();
            continue;
        }
        if (got == 0) break;
        if (errno != EAGAIN && errno != EINTR) break;
        if (done) break;  // ready, yet nothing to read
    }
    if (!answered)
        answered = zr740::final_line_came({buf, count}, Clock::now() - last_read).has_value();

    if (written && !answered) pairing.owed++;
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
