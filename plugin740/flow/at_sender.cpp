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

// One wait on the port.
struct Wait {
    Clock::time_point at_least;  // waited out whatever comes (a reply's window)
    Clock::time_point at_most;   // given up here unless decided sooner
    // Once decided (and at_least passed), input already pending is still
    // taken (a reply); else the wait returns at once and leaves it for the
    // next reading.
    bool take_pending;
};

// Where a wait's reads land: a reply buffer that fills up, or one scratch
// chunk for every read.
struct Landing {
    char* data;
    std::size_t size;
    bool keep;
    std::size_t count = 0;  // bytes kept
};

// The one read loop of the sender. Hands every byte read, with the time it
// was read, to `reading` (one of the pairing readings, which also applies the
// quiet rule when handed no bytes) until the wait is over; true when the
// reading decided (paid, paired again, answered). The wait is over at
// at_most, or once decided and at_least has passed; never while a line waits
// on the quiet rule (zr740::wait_end). It also ends at end of file, when a
// wait or read fails, and when a reply buffer is full (the rest stays in the
// port for the next reading).
template <typename Reading>
bool read_port(int fd, const Wait& w, Landing& land, Reading reading) {
    bool decided = false;
    for (;;) {
        const Clock::time_point now = Clock::now();
        decided = reading(std::string_view(), now) || decided;
        if (decided && !w.take_pending) return true;
        const Clock::time_point end =
            zr740::wait_end(pairing.cut, decided ? w.at_least : w.at_most);
        if (now >= end && zr740::quiet_decision_at(pairing.cut)) {
            // At the limit of running on, a final line still growing is
            // decided as it stands.
            return reading(std::string_view(), *zr740::quiet_decision_at(pairing.cut)) ||
                   decided;
        }
        const bool over = now >= end;
        Clock::time_point wake = end;
        if (const auto quiet = zr740::quiet_decision_at(pairing.cut)) wake = std::min(wake, *quiet);
        pollfd pfd = {fd, POLLIN, 0};
        const int ready = poll(&pfd, 1, over ? 0 : ms_left(wake));
        if (ready < 0) break;
        if (ready == 0) {
            if (over) break;
            continue;
        }
        const std::size_t kept = land.keep ? land.count : 0;
        char* const at = land.data + kept;
        const ssize_t got = read(fd, at, land.size - kept);
        if (got > 0) {
            if (land.keep) land.count += static_cast<std::size_t>(got);
            decided = reading(std::string_view(at, static_cast<std::size_t>(got)), Clock::now()) ||
                      decided;
            if (land.keep && land.count == land.size) break;
            continue;
        }
        if (got == 0 || (errno != EAGAIN && errno != EINTR)) break;  // the port is gone
        if (over) break;  // ready, yet nothing to read
    }
    return decided;
}

// Reads and drops what arrives until `reading` decides or `wait` has passed.
template <typename Reading>
bool read_until(int fd, Clock::duration wait, Reading reading) {
    char chunk[512];
    Landing scratch{chunk, sizeof chunk, false};
    const Clock::time_point now = Clock::now();
    return read_port(fd, Wait{now, now + wait, false}, scratch, reading);
}

// Before a line is written: reads and drops what arrives until every owed
// final line has come, at most zr740::kDebtBound. What has not come by then
// is taken as lost, and the sender is unpaired.
void settle_debt(int fd) {
    if (pairing.owed == 0) return;
    const bool paid = read_until(fd, kDebtWait, [](std::string_view bytes, Clock::time_point now) {
        return zr740::read_owed_answers(pairing, bytes, now);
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
    return read_until(fd, kMarkerWait, [](std::string_view bytes, Clock::time_point now) {
        return zr740::read_marker_answers(pairing, bytes, now);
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
    Landing reply{buf, sizeof buf, true};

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
    const Wait wait{window_end, written ? start + kAnswerWait : window_end, true};
    const bool answered =
        read_port(fd, wait, reply, [](std::string_view bytes, Clock::time_point now) {
            return zr740::read_own_answer(pairing, bytes, now);
        });

    if (written && !answered) pairing.owed++;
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
