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
#include "line_pairing.h"
#include "serial_line.h"

int serial_port_fd = -1;

namespace {

using zr740::Clock;
using zr740::kWaitDivisor;

constexpr Clock::duration kWindow = zr740::kReplyWindow / kWaitDivisor;
constexpr Clock::duration kAnswerWait = zr740::kAnswerBound / kWaitDivisor;
constexpr Clock::duration kDebtWait = zr740::kDebtBound / kWaitDivisor;
constexpr Clock::duration kMarkerWait = zr740::kMarkerBound / kWaitDivisor;

}  // namespace

namespace zr740 {

const char kReadError[] = "Read Error";

std::string reply_text(const char* buf, std::size_t count) {
    if (count == 0 || buf[0] == '\0') return kReadError;
    return std::string(buf, count);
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
    zr740::port_opened(pairing);  // the line set-up flushes the input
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

// The exchange's reply: a buffer that fills up.
struct Reply {
    char* data;
    std::size_t size;
    std::size_t count = 0;  // bytes read into it
};

// The one read loop of the sender. Hands every byte read, with the time it
// was read, to `reading` (one of the pairing readings of `p`, which also
// applies the quiet rule when handed no bytes); true when the reading
// decided (paid, paired again, answered).
//
// The exchange reads into `reply`: it waits out at_least whatever comes, and
// at most at_most unless decided sooner; once over, input already pending is
// still taken, until none is left or the reply is full (the rest stays in
// the port for the next reading). The waits before a line (reply null) drop
// what they read: they are over once decided, or at at_most, and then read
// nothing more, however much is pending, so a port that never stops yielding
// ends them all the same; a signal does not end them.
//
// No wait is over while a line waits on the quiet rule (zr740::wait_end);
// one that has run on to that rule's limit decides the line as it stands.
// A wait also ends at end of file and when a read fails.
using Reading = bool (*)(zr740::Pairing&, std::string_view, Clock::time_point);

bool read_port(int fd, zr740::Pairing& p, Clock::time_point at_least, Clock::time_point at_most,
               Reply* reply, Reading reading) {
    char scratch[512];
    bool decided = false;
    for (;;) {
        const Clock::time_point now = Clock::now();
        decided = reading(p, std::string_view(), now) || decided;
        if (decided && !reply) return true;
        const Clock::time_point end = zr740::wait_end(p.cut, decided ? at_least : at_most);
        const bool over = now >= end;
        if (over && zr740::quiet_decision_at(p.cut)) {
            zr740::run_on_over(p.cut);
            return reading(p, std::string_view(), now) || decided;
        }
        if (over && !reply) return false;
        Clock::time_point wake = end;
        if (const auto quiet = zr740::quiet_decision_at(p.cut)) wake = std::min(wake, *quiet);
        pollfd pfd = {fd, POLLIN, 0};
        const int ready = poll(&pfd, 1, over ? 0 : ms_left(wake));
        if (ready < 0) {
            if (errno == EINTR && !reply) continue;
            break;
        }
        if (ready == 0) {
            if (over) break;
            continue;
        }
        char* const at = reply ? reply->data + reply->count : scratch;
        const ssize_t got = read(fd, at, reply ? reply->size - reply->count : sizeof scratch);
        if (got > 0) {
            if (reply) reply->count += static_cast<std::size_t>(got);
            const std::string_view bytes(at, static_cast<std::size_t>(got));
            decided = reading(p, bytes, Clock::now()) || decided;
            if (reply && reply->count == reply->size) break;
            continue;
        }
        if (got == 0 || (errno != EAGAIN && errno != EINTR)) break;  // the port is gone
        if (over) break;  // ready, yet nothing to read
    }
    return decided;
}

// Before a line is written: reads and drops what arrives until every owed
// final line has come, at most zr740::kDebtBound. What has not come by then
// is taken as lost, and the sender is unpaired.
void settle_debt(int fd, zr740::Pairing& p) {
    if (p.owed_answers == 0) return;
    const Clock::time_point now = Clock::now();
    if (!read_port(fd, p, now, now + kDebtWait, nullptr, zr740::read_owed_answers)) {
        p.owed_answers = 0;
        p.unpaired = true;
    }
}

// Unpaired, before a line is written: writes a marker, then reads and drops
// what arrives until the answers to all markers written since the sender
// became unpaired have come, at most zr740::kMarkerBound; true once paired
// again. No timing tells a given-up answer from a later line's, but the
// module answers in order: once the last marker's answer is in, nothing
// written before it is still to come. A marker that could not be written is
// not counted: no answer to it will come.
bool pair_again(int fd, zr740::Pairing& p) {
    const std::string marker = std::string(at_names::kMarkerCommandLower) + kLineEnd;
    tcflush(fd, TCOFLUSH);
    if (write(fd, marker.data(), marker.size()) >= 1) p.markers_written++;
    const Clock::time_point now = Clock::now();
    return read_port(fd, p, now, now + kMarkerWait, nullptr, zr740::read_marker_answers);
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

    settle_debt(fd, pairing);
    // Unpaired, a line's reply could hold an answer given up on: the line
    // is not written until the sender has paired again.
    if (pairing.unpaired && !pair_again(fd, pairing)) return zr740::kReadError;

    char buf[zr740::kReplyMax] = {};
    Reply reply{buf, sizeof buf};

    cmd += kLineEnd;
    tcflush(fd, TCOFLUSH);
    const bool written = write(fd, cmd.data(), cmd.size()) >= 1;
    if (!written) std::puts(kShortWrite);
    const Clock::time_point start = Clock::now();

    // The 300 ms window is always waited out; after it, only input already
    // pending is taken once the final line is in. A module slower than the
    // window would leave its answer for a later exchange, so while the line
    // went out and no final line has come, collection goes on until one
    // comes or zr740::kAnswerBound after the write.
    const Clock::time_point window_end = start + kWindow;
    const Clock::time_point answer_end = written ? start + kAnswerWait : window_end;
    const bool answered =
        read_port(fd, pairing, window_end, answer_end, &reply, zr740::read_own_answer);

    if (written && !answered) pairing.owed_answers++;
    line_answered = written && answered;
    return zr740::reply_text(buf, reply.count);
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
