// Pairing of the ZR740 module's answers with the lines the sender writes,
// over text and time alone (no port I/O): the line cutter, the kind of a
// whole line, the quiet rule for final lines without their line end, and the
// three readings the sender runs before and after it writes a line.
#ifndef WWANSAR_ZR740_LINE_PAIRING_H
#define WWANSAR_ZR740_LINE_PAIRING_H

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zr740 {

using Clock = std::chrono::steady_clock;

// A test-only copy of the sender may be built with its waits divided by
// ZR740_TEST_WAIT_DIVISOR; the plug-in is built without it.
#ifdef ZR740_TEST_WAIT_DIVISOR
inline constexpr int kWaitDivisor = ZR740_TEST_WAIT_DIVISOR;
#else
inline constexpr int kWaitDivisor = 1;
#endif

// A final line without its line end counts once the port has been quiet this
// long after its last byte (a module may end its last line without CR LF).
inline constexpr std::chrono::milliseconds kQuiet{90};

// What a whole line the module sent is to the sender.
enum class LineKind {
    Other,         // information, echo, empty, or a line cut by the port's opening
    Final,         // "OK" or "ERROR", or begins with "+CME ERROR:" or "+CMS ERROR:"
    MarkerAnswer,  // begins with the marker's answer name ("+CMEE:", letter case ignored)
};

// The kind of `line` (without its line end).
LineKind line_kind(std::string_view line);

// Cuts everything the sender reads into lines at CR and at LF, in every wait
// and across the port's closing. Kept in the sender's pairing state.
struct LineCut {
    // First bytes of the unfinished line (enough to tell its kind); of a
    // broken line, those read since the port was opened.
    std::string head;
    // The port was opened in the middle of this line, or while an answer was
    // expected: the flush at opening may have dropped its head, so it counts
    // as nothing whatever its letters.
    bool broken = false;
    // When the unfinished line's last byte was read.
    Clock::time_point last_byte{};
    // The unfinished line is decided as it stands, quiet or not (run_on_over).
    bool decide_now = false;
};

// When the quiet rule decides the unfinished line: it holds a final line's
// text from its start (a broken line: from the opening), and is decided once
// the port has been quiet kQuiet after its last byte. None when no line waits
// on the rule.
std::optional<Clock::time_point> quiet_decision_at(const LineCut& cut);

// When a wait meant to end at `end` really ends: no wait ends while a line
// waits on the quiet rule, so it runs on until that line is decided, at most
// kQuiet past `end`. (Only a final line still growing past `end`, a
// "+CME ERROR:" line whose digits keep coming, can reach that limit; the
// wait then decides it as it stands, see run_on_over.)
Clock::time_point wait_end(const LineCut& cut, Clock::time_point end);

// A wait has run on to its limit (wait_end) with a line still waiting on the
// quiet rule: the next reading decides that line as it stands.
void run_on_over(LineCut& cut);

// The pairing of answers with lines, kept across exchanges and across the
// port's closing: a module answers in order, and an answer still on its way
// when the port closes arrives in a later exchange.
struct Pairing {
    LineCut cut;
    unsigned owed_answers = 0;     // final lines owed by lines whose wait ended without one
    bool unpaired = false;         // an owed answer was taken as lost: it may still come
    unsigned markers_written = 0;  // markers written since the sender became unpaired
    unsigned marker_answers = 0;   // marker answer lines read since then
};

// The port was opened, which flushes its input. The flush may have dropped
// the head of a line that came while the port was closed, whether or not the
// cutter saw any of it: so when a line was unfinished, or an answer is still
// expected (owed, or unpaired), what comes up to the next line end ends that
// line and is no line of its own. An answer framed in CR LF loses nothing by
// this when its leading CR comes after the opening: that CR ends the broken
// line.
void port_opened(Pairing& p);

// The three readings of the sender. Each cuts `bytes`, read from the port at
// `now` (none: only the time has passed), into lines, then applies the quiet
// rule at `now`.
//
// Before a line is written, paying owed answers: each final line pays one;
// true once nothing is owed.
bool read_owed_answers(Pairing& p, std::string_view bytes, Clock::time_point now);
// Unpaired, after writing a marker: true once as many marker answer lines
// have come as markers were written and a final line after the last of them;
// the sender is then paired again (the counts start afresh).
bool read_marker_answers(Pairing& p, std::string_view bytes, Clock::time_point now);
// After a line was written: true when its final line is among these bytes.
bool read_own_answer(Pairing& p, std::string_view bytes, Clock::time_point now);

}  // namespace zr740

#endif  // WWANSAR_ZR740_LINE_PAIRING_H
