/*
 * Runs a fake modem on a pseudo-terminal. The constructor opens the pty pair, makes the slave raw
 * and the master non-blocking, then starts a thread that runs run(). Setup calls change rules and
 * flags under mutex_. run() polls the master and an eventfd and passes the bytes it reads to
 * handle_input. handle_input splits them into lines, picks a rule or the responder, and queues the
 * steps in pending_ (sorted by due time), or in held_ while a gate is shut. run() writes due
 * entries with the lock released; other threads call wake() after changing the schedule, and
 * changed_ wakes wait_lines, wait_idle and hang_up.
 */
#include "fake_modem.h"

#include <algorithm>
#include <chrono>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <stdio.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace fake_modem {

namespace {

// Steady-clock milliseconds, rounded down; every due time in pending_ is on this scale, and run()
// compares against it to decide what is due.
long long now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Now, rounded up to the next millisecond: a step timed from it goes out no
// sooner than its delay after this moment (now_ms() rounds down, so a step
// timed from it could go out up to a millisecond early).
long long now_ms_up() {
    return std::chrono::ceil<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A write that finds the pty full waits this long for the tool to read.
const int kWriteStallLimitMs = 5000;
// Before a hang-up, the tool gets this long to read what is queued for it.
const int kDrainLimitMs = 1000;
// The tool's input queue counts as read only after it has stayed empty for this long.
const int kDrainQuietMs = 50;

}  // namespace

FakeModem::FakeModem() {
    master_fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_fd_ < 0 || grantpt(master_fd_) != 0 || unlockpt(master_fd_) != 0) {
        throw std::runtime_error("fake modem: no pseudo-terminal");
    }
    char name[128];
    if (ptsname_r(master_fd_, name, sizeof name) != 0) {
        throw std::runtime_error("fake modem: ptsname failed");
    }
    slave_path_ = name;
    slave_fd_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_fd_ < 0) throw std::runtime_error("fake modem: cannot open the pty slave");
    struct termios tio;
    // Raw mode turns off echo and CR/LF translation in the line discipline, so bytes cross the pty
    // unchanged in both directions.
    tcgetattr(slave_fd_, &tio);
    cfmakeraw(&tio);
    tcsetattr(slave_fd_, TCSANOW, &tio);
    // With a non-blocking master, a full pty shows up as EAGAIN in write_to_tool, which then waits
    // in poll instead of blocking the only thread that reads.
    fcntl(master_fd_, F_SETFL, fcntl(master_fd_, F_GETFL) | O_NONBLOCK);
    // The eventfd breaks run()'s poll whenever another thread changes the schedule, so the poll
    // timeout is worked out again.
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) throw std::runtime_error("fake modem: eventfd failed");
    // The thread starts last because run() uses every descriptor opened above straight away.
    thread_ = std::thread([this] { run(); });
}

// stopping_ is set under the lock, and wake() ends a poll whose timeout may be -1. Descriptors are
// closed only after join, and -1 means hang_up_locked already closed them.
FakeModem::~FakeModem() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake();
    thread_.join();
    if (master_fd_ >= 0) close(master_fd_);
    if (slave_fd_ >= 0) close(slave_fd_);
    close(wake_fd_);
}

// times is stored as answers left: handle_input skips a rule whose left is 0 and never decrements
// a negative one, so kUnlimited (-1) never runs out and 0 never matches.
FakeModem& FakeModem::on(const std::string& command, std::vector<Step> steps, int times) {
    std::lock_guard<std::mutex> lock(mutex_);
    rules_.push_back(Rule{command, std::move(steps), times, false});
    return *this;
}

FakeModem& FakeModem::reply(const std::string& command, const std::string& bytes, int times) {
    return on(command, {Step{0, bytes}}, times);
}

FakeModem& FakeModem::silent(const std::string& command, int times) {
    return on(command, {}, times);
}

// Example: before "RING", delay_ms 200 gives a step "RING" at 0, then the flagged empty step 200
// ms after it, which closes the port instead of writing.
FakeModem& FakeModem::hang_up_on(const std::string& command, const std::string& before,
                                 int delay_ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Step> steps;
    if (!before.empty()) steps.push_back(Step{0, before});
    steps.push_back(Step{delay_ms, ""});
    rules_.push_back(Rule{command, std::move(steps), 1, true});
    return *this;
}

FakeModem& FakeModem::respond(Responder responder) {
    std::lock_guard<std::mutex> lock(mutex_);
    responder_ = std::move(responder);
    return *this;
}

FakeModem& FakeModem::echo(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    echo_ = on;
    return *this;
}

FakeModem& FakeModem::in_order(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    in_order_ = on;
    return *this;
}

void FakeModem::port_closed(bool closed) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = closed;
        // Releasing held steps here lets a gated step go out as soon as the port changes state;
        // wake() then makes run() see the new due times.
        release_held_locked();
    }
    wake();
}

FakeModem& FakeModem::drop_while_closed(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    drop_while_closed_ = on;
    return *this;
}

bool FakeModem::gate_open_locked(Gate gate) const {
    switch (gate) {
    case Gate::WhileClosed: return closed_;
    case Gate::AfterOpening: return !closed_;
    case Gate::None: break;
    }
    // Gate::None is always open.
    return true;
}

// Schedules the held steps whose gates are open, in order, up to the first
// whose gate is shut. A step whose gate opened is timed from now (or from the
// step before it, when that is due later); the others as usual.
void FakeModem::release_held_locked() {
    // Example: a line arrived at 1000, answers_done_ms_ is 1200, and a gated step with delay 30 is
    // released at 1500; base becomes max(1200, 1500) = 1500, so the step is due at 1530 and
    // answers_done_ms_ becomes 1530.
    while (!held_.empty() && gate_open_locked(held_.front().step.gate)) {
        const Held h = held_.front();
        held_.pop_front();
        long long base = std::max(h.arrival_ms, answers_done_ms_);
        if (h.step.gate != Gate::None) base = std::max(base, now_ms_up());
        answers_done_ms_ = base + h.step.delay_ms;
        schedule_locked(answers_done_ms_, h.step.bytes, h.hang_up);
    }
}

void FakeModem::send(const std::string& bytes, int delay_ms) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        schedule_locked(now_ms_up() + delay_ms, bytes, false);
    }
    wake();
}

void FakeModem::hang_up() {
    std::unique_lock<std::mutex> lock(mutex_);
    // It is due at once, rounded down, and queued after anything due no later. The caller then
    // blocks until run() has closed the port or the fake is stopping.
    schedule_locked(now_ms(), "", true);
    wake();
    changed_.wait(lock, [this] { return hung_up_ || stopping_; });
}

// Inserts after every entry due at or before due_ms, so entries with equal due times go out in the
// order they were scheduled.
void FakeModem::schedule_locked(long long due_ms, const std::string& bytes, bool hang_up) {
    auto it = pending_.begin();
    while (it != pending_.end() && it->due_ms <= due_ms) ++it;
    pending_.insert(it, Pending{due_ms, bytes, hang_up});
}

void FakeModem::wake() {
    uint64_t one = 1;
    // The eventfd counter only has to become non-zero for poll to wake, so the result of the write
    // is ignored.
    ssize_t n = write(wake_fd_, &one, sizeof one);
    (void)n;
}

// A hang-up discards what the tool has not read yet: give it a moment to
// take what was sent before. The pty moves written bytes to the tool's side
// asynchronously, so the queue must stay empty for a while to count as read.
void FakeModem::wait_tool_read() {
    long long start = now_ms();
    long long empty_since = -1;
    while (now_ms() - start < kDrainLimitMs) {
        int queued = 0;
        // If the queue can no longer be queried, there is nothing left to wait for.
        if (ioctl(slave_fd_, FIONREAD, &queued) != 0) return;
        if (queued > 0) {
            empty_since = -1;
        } else if (empty_since < 0) {
            empty_since = now_ms();
        } else if (now_ms() - empty_since >= kDrainQuietMs) {
            return;
        }
        struct pollfd none = {-1, 0, 0};
        // poll on no descriptors is a 5 ms sleep.
        poll(&none, 0, 5);
    }
}

// Must be called with the lock held. hung_up_ makes a second call do nothing, and clearing
// pending_ drops everything scheduled. The -1 values make run() poll only the eventfd and stop the
// destructor from closing the descriptors twice.
void FakeModem::hang_up_locked() {
    if (hung_up_) return;
    close(master_fd_);
    close(slave_fd_);
    master_fd_ = -1;
    slave_fd_ = -1;
    hung_up_ = true;
    pending_.clear();
    dialogue_.push_back(Chunk{Direction::HangUp, ""});
    changed_.notify_all();
}

// Runs without the lock, taking it only briefly to check stopping_. It gives up on a hard error,
// after a stall longer than kWriteStallLimitMs, or when stopping. It records just the prefix that
// went out and returns true only if every byte did.
bool FakeModem::write_to_tool(const std::string& bytes) {
    size_t done = 0;
    long long stalled_since = -1;
    while (done < bytes.size()) {
        ssize_t n = write(master_fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += (size_t)n;
            stalled_since = -1;
            continue;
        }
        // A zero write, EAGAIN or EINTR means waiting for room, not failing.
        if (n < 0 && errno != EAGAIN && errno != EINTR) break;
        if (stalled_since < 0) stalled_since = now_ms();
        if (now_ms() - stalled_since > kWriteStallLimitMs) break;
        struct pollfd pfd = {master_fd_, POLLOUT, 0};
        poll(&pfd, 1, 50);
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) break;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (done > 0) dialogue_.push_back(Chunk{Direction::ToTool, bytes.substr(0, done)});
    return done == bytes.size();
}

void FakeModem::handle_input(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Bytes are recorded before parsing. The echo is scheduled at now, ahead of any answer to the
    // same bytes, and equal due times keep that order.
    dialogue_.push_back(Chunk{Direction::FromTool, bytes});
    long long now = now_ms_up();
    if (echo_) schedule_locked(now, bytes, false);
    for (char c : bytes) {
        if (c != '\r' && c != '\n') {
            partial_line_ += c;
            continue;
        }
        // CR and LF both end a line, so "AT\r\n" gives one line "AT": the LF finds partial_line_
        // empty and is skipped. Bytes without an end stay in partial_line_ for the next read.
        if (partial_line_.empty()) continue;
        std::string line;
        line.swap(partial_line_);
        lines_.push_back(line);
        Rule* rule = nullptr;
        // The first rule added, among those with answers left, wins; once it is used up, a later
        // rule for the same command takes over.
        for (Rule& r : rules_) {
            if (r.command == line && r.left != 0) {
                rule = &r;
                break;
            }
        }
        std::vector<Step> steps;
        bool hang_up = false;
        if (rule != nullptr) {
            if (rule->left > 0) rule->left--;
            steps = rule->steps;
            hang_up = rule->hang_up;
        } else if (responder_) {
            // The line is already in lines_, so its size is the 1-based number the responder
            // expects.
            steps = responder_(line, lines_.size());
        } else {
            unmatched_.push_back(line);
            continue;
        }
        // Example with in_order on: if the previous answer ends at 1300 and this line arrives at
        // 1100, the first step is timed from 1300; with it off, from 1100.
        long long due = in_order_ ? std::max(now, answers_done_ms_) : now;
        for (size_t i = 0; i < steps.size(); i++) {
            bool last = i + 1 == steps.size();
            // Once anything is held, every later step, from this line or a later one, is held
            // behind it, which keeps the order of the answers. Held steps keep the arrival time of
            // their line.
            if (!held_.empty() || !gate_open_locked(steps[i].gate)) {
                held_.push_back(Held{now, steps[i], hang_up && last});
                continue;
            }
            // Delays add up: steps {0,"A"}, {100,"B"} for a line at 1000 are due at 1000 and 1100.
            due += steps[i].delay_ms;
            schedule_locked(due, steps[i].bytes, hang_up && last);
            answers_done_ms_ = std::max(answers_done_ms_, due);
        }
    }
    changed_.notify_all();
}

void FakeModem::run() {
    for (;;) {
        int timeout = -1;
        int master;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (stopping_) return;
            // Send what is due.
            while (!pending_.empty() && pending_.front().due_ms <= now_ms()) {
                Pending p = pending_.front();
                pending_.pop_front();
                // A hang-up entry writes its bytes, if any, waits for the tool to read them, then
                // closes. The loop breaks because hang_up_locked cleared pending_.
                if (p.hang_up) {
                    if (!hung_up_) {
                        // writing_ keeps wait_idle from reporting idle while an entry that has
                        // left pending_ is still being written with the lock released.
                        writing_++;
                        lock.unlock();
                        if (!p.bytes.empty()) write_to_tool(p.bytes);
                        wait_tool_read();
                        lock.lock();
                        writing_--;
                    }
                    hang_up_locked();
                    break;
                }
                // Entries scheduled after a hang-up are dropped here.
                if (hung_up_) continue;
                // Without drop_while_closed, bytes due while the port is marked closed are still
                // written and stay queued on the pty.
                if (closed_ && drop_while_closed_) {
                    dialogue_.push_back(Chunk{Direction::Dropped, p.bytes});
                    continue;
                }
                writing_++;
                lock.unlock();
                write_to_tool(p.bytes);
                lock.lock();
                writing_--;
                changed_.notify_all();
            }
            if (!pending_.empty()) {
                long long wait = pending_.front().due_ms - now_ms();
                timeout = wait < 0 ? 0 : (int)wait;
            }
            // Copied under the lock because hang_up_locked may set it to -1; in that case only the
            // eventfd is polled.
            master = master_fd_;
            // Wakes wait_idle and hang_up, whose conditions may have become true during this pass.
            changed_.notify_all();
        }
        struct pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {master, POLLIN, 0}};
        int nfds = master >= 0 ? 2 : 1;
        int ready = poll(fds, nfds, timeout);
        // On a timeout or an interrupted poll, the next pass sends what is due and works out the
        // timeout again.
        if (ready <= 0) continue;
        if (fds[0].revents & POLLIN) {
            uint64_t count;
            // Reading resets the eventfd counter; otherwise poll would report it ready on every
            // pass.
            ssize_t n = read(wake_fd_, &count, sizeof count);
            (void)n;
        }
        if (nfds == 2 && (fds[1].revents & POLLIN)) {
            char buf[4096];
            ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) handle_input(std::string(buf, (size_t)n));
        }
    }
}

std::vector<Chunk> FakeModem::dialogue() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dialogue_;
}

std::string FakeModem::received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string all;
    for (const Chunk& c : dialogue_) {
        if (c.dir == Direction::FromTool) all += c.bytes;
    }
    return all;
}

std::string FakeModem::sent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string all;
    for (const Chunk& c : dialogue_) {
        if (c.dir == Direction::ToTool) all += c.bytes;
    }
    return all;
}

std::vector<std::string> FakeModem::received_lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

std::vector<std::string> FakeModem::unmatched() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return unmatched_;
}

bool FakeModem::wait_lines(size_t n, int timeout_ms) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // wait_for with a predicate returns the predicate's value, so a timeout that finds enough
    // lines still returns true.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [&] { return lines_.size() >= n; });
}

// Idle means nothing is queued and no write is in progress; held steps are not counted.
bool FakeModem::wait_idle(int timeout_ms) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [&] { return pending_.empty() && writing_ == 0; });
}

std::string FakeModem::escape(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        switch (c) {
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\\': out += "\\\\"; break;
        default:
            // Reading through unsigned char keeps each byte in 0..255, so bytes below 0x20 and
            // from 0x7f up print as exactly two hex digits.
            if (c < 0x20 || c >= 0x7f) {
                char hex[8];
                snprintf(hex, sizeof hex, "\\x%02x", c);
                out += hex;
            } else {
                out += (char)c;
            }
        }
    }
    return out;
}

std::string FakeModem::transcript() const {
    std::string text;
    // Works on the copy from dialogue(), so the lock is not held while formatting.
    for (const Chunk& c : dialogue()) {
        switch (c.dir) {
        case Direction::FromTool: text += "tool> " + escape(c.bytes) + "\n"; break;
        case Direction::ToTool: text += "modem< " + escape(c.bytes) + "\n"; break;
        case Direction::HangUp: text += "modem hangs up\n"; break;
        case Direction::Dropped: text += "lost while closed< " + escape(c.bytes) + "\n"; break;
        }
    }
    return text;
}

}  // namespace fake_modem
