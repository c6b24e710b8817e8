// A fake modem on a pseudo-terminal. The fake owns the master side and keeps
// its own slave descriptor open (so a tool closing the port never turns into
// EIO on the master); the tool under test opens slave_path() (directly, or
// bound at /dev/wwan0at0) and talks to it as to the module.
//
// Scenario: rules answer the lines the tool sends. A received line (bytes up
// to CR or LF, empty lines dropped) is matched against the rules in the order
// they were added: the first rule whose command equals the line and that has
// answers left handles it. A line no rule takes goes to the responder, when
// one is set; otherwise it gets no answer and is listed by unmatched().
// Unsolicited output can be pushed at any moment with send().
// Delays are measured with poll(), so an LD_PRELOAD sleep shim does not skip them.
//
// Port model: the test marks when the tool has the port closed
// (port_closed). What the fake sends meanwhile stays queued on the pty until
// the tool's next opening flushes it, or, with drop_while_closed, is lost, as
// on a port that drops its input at the last close. A step may be held until
// the port is closed, or open again (Gate), to land a piece of an answer
// while the port is closed and its rest after the next opening.
//
// Recording: every read from and write to the master is kept byte-exact, in
// order, with its direction (dialogue()); transcript() prints it.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fake_modem {

enum class Direction {
    FromTool,  // bytes the tool wrote to the port
    ToTool,    // bytes the fake sent to the tool
    HangUp,    // the fake hung up (no bytes)
    Dropped,   // bytes due while the port was closed, lost (drop_while_closed)
};

struct Chunk {
    Direction dir;
    std::string bytes;
};

// When a step may go out, besides its delay.
enum class Gate {
    None,          // delay_ms after the previous step
    WhileClosed,   // delay_ms after the port is marked closed (at once counted if it is)
    AfterOpening,  // delay_ms after the port is marked open (at once counted if it is)
};

// One step of an answer: bytes sent delay_ms after the previous step (or
// after the line that triggered the rule, for the first step), or after its
// gate opened. A held step holds back every step scheduled after it.
struct Step {
    int delay_ms;
    std::string bytes;
    Gate gate = Gate::None;
};

constexpr int kUnlimited = -1;

// Answer to a line that no rule takes: the steps (none: no answer at all) for
// `line`, the `number`th line received (counted from 1). Runs on the fake's
// thread; it must not call the FakeModem.
using Responder = std::function<std::vector<Step>(const std::string& line, size_t number)>;

class FakeModem {
public:
    FakeModem();
    ~FakeModem();
    FakeModem(const FakeModem&) = delete;
    FakeModem& operator=(const FakeModem&) = delete;

    // Path of the pty slave ("/dev/pts/N").
    const std::string& slave_path() const { return slave_path_; }

    // Answers `command` with the steps, `times` times (kUnlimited: always).
    FakeModem& on(const std::string& command, std::vector<Step> steps, int times = 1);
    // Shorthand: answers at once with `bytes` (e.g. "\r\nOK\r\n").
    FakeModem& reply(const std::string& command, const std::string& bytes, int times = 1);
    // Takes `command` and answers nothing.
    FakeModem& silent(const std::string& command, int times = 1);
    // Takes `command`, sends `before` (may be empty), then hangs up after delay_ms.
    FakeModem& hang_up_on(const std::string& command, const std::string& before = "",
                          int delay_ms = 0);
    // Answers every line that no rule takes (see Responder).
    FakeModem& respond(Responder responder);
    // Echo every received byte back at once, as a module with echo on does.
    FakeModem& echo(bool on);
    // Answer one line at a time, as a real module processes its commands: a
    // rule's first step is timed from the later of the line's arrival and the
    // last step of the previous answer. Off by default (each answer is timed
    // from its own line only).
    FakeModem& in_order(bool on);

    // Port model (see above): the tool has closed the port (true) or opened
    // it (false); open at first.
    void port_closed(bool closed);
    // Lose what is due while the port is marked closed. Off by default.
    FakeModem& drop_while_closed(bool on);

    // Unsolicited output: `bytes` sent delay_ms from now.
    void send(const std::string& bytes, int delay_ms = 0);
    // Closes the master and the fake's slave (after the tool read what was
    // sent, at most 1 s): the tool's reads end.
    void hang_up();

    std::vector<Chunk> dialogue() const;
    std::string received() const;                  // all bytes from the tool, in order
    std::string sent() const;                      // all bytes to the tool, in order
    std::vector<std::string> received_lines() const;
    std::vector<std::string> unmatched() const;
    // Waits until at least n lines were received; false on timeout.
    bool wait_lines(size_t n, int timeout_ms) const;
    // Waits until everything scheduled so far has been sent; false on timeout.
    bool wait_idle(int timeout_ms) const;
    // Dialogue as text, one chunk a line: "tool> AT+CIMI?\r" / "modem< \r\nOK\r\n".
    std::string transcript() const;

    // Printable form of bytes: \r, \n, \t, \\ and \xNN for other non-printables.
    static std::string escape(const std::string& bytes);

private:
    struct Rule {
        std::string command;
        std::vector<Step> steps;
        int left;
        bool hang_up;
    };
    struct Pending {
        long long due_ms;
        std::string bytes;
        bool hang_up;
    };
    // A step waiting for its gate, or behind one that does.
    struct Held {
        long long arrival_ms;  // of the line it answers
        Step step;
        bool hang_up;
    };

    void run();
    void handle_input(const std::string& bytes);
    void schedule_locked(long long due_ms, const std::string& bytes, bool hang_up);
    bool gate_open_locked(Gate gate) const;
    void release_held_locked();
    bool write_to_tool(const std::string& bytes);
    void wait_tool_read();
    void hang_up_locked();
    void wake();

    std::string slave_path_;
    int master_fd_ = -1;
    int slave_fd_ = -1;
    int wake_fd_ = -1;
    bool echo_ = false;
    bool in_order_ = false;
    long long answers_done_ms_ = 0;  // due time of the last step scheduled in order
    bool closed_ = false;             // the port is marked closed
    bool drop_while_closed_ = false;
    std::deque<Held> held_;
    bool stopping_ = false;
    bool hung_up_ = false;
    int writing_ = 0;  // writes in progress on the fake's thread
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Rule> rules_;
    Responder responder_;
    std::deque<Pending> pending_;  // sorted by due time
    std::vector<Chunk> dialogue_;
    std::vector<std::string> lines_;
    std::vector<std::string> unmatched_;
    std::string partial_line_;
    std::thread thread_;
};

}  // namespace fake_modem
