// Blocking AT sender of the ZR740 flow: every command opens the AT port, sets
// the line up, probes it with "at", writes the command with CR LF, collects
// what the port yields in 300 ms (longer for a module that answers late, see
// atSender), and closes the port again.
#ifndef WWANSAR_ZR740_AT_SENDER_H
#define WWANSAR_ZR740_AT_SENDER_H

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "sar_export.h"

// Descriptor of the AT port while one command is in progress; -1 whenever no
// port is open.
SAR_EXPORT extern int serial_port_fd;

// Opens `port` into serial_port_fd, sets the line to 115200 bit/s raw 8N1 and
// probes it with "at". True only when the probe's whole reply is "OK". The
// port stays open (also when the set-up or the probe failed); a missing or
// unopenable port leaves serial_port_fd at -1.
SAR_EXPORT bool init(const std::string& port);

// Writes `cmd` and CR LF to the open port and returns what arrives within
// 300 ms (at most 8,192 bytes), or "Read Error" when nothing came or the
// first byte is NUL. When the 300 ms are spent, the line went out and its
// final result line has not come, it goes on collecting until it comes or
// 2 s have passed since the write. A line whose final line did not come in
// that time still owes it: the module answers in order, so before the next
// line is written (in this call or a later one, after the port was closed and
// opened again) the sender waits up to 2 s for that final line and drops it.
//
// When it does not come, it is taken as lost and the sender is unpaired: the
// lost answer may still come at any time, and no timing tells it from a later
// line's. Before the next line the sender then writes the marker query
// "at+cmee?" and drops everything until the answers to all markers written
// since have come ("+CMEE: ..." lines, each with its final line), at most 2 s.
// Then it is paired again and the line goes out. Until then no line is
// written: the reply is "Read Error", and the next line writes another marker.
//
// Every byte read, in any of these waits and across the port's closing, is
// cut into lines by one cutter (zr740::LineCut): only whole lines count, so
// the rest of a line whose head came in an earlier wait is never a line of
// its own. zr740::last_line_answered() tells whether the reply holds the
// line's own final line.
SAR_EXPORT std::string atSender(std::string cmd);

// One command on `port`: open and probe, exchange, close. A missing or
// unopenable port gives "Read Error" at once.
SAR_EXPORT std::string sendAt(const std::string& port, std::string cmd);

namespace zr740 {

// Waits of the sender. Reading window of every line, always waited out:
inline constexpr std::chrono::milliseconds kReplyWindow{300};
// How long after its write a line may wait for a late final result line.
inline constexpr std::chrono::milliseconds kAnswerBound{2000};
// How long the next line waits for the answer an earlier line still owes.
inline constexpr std::chrono::milliseconds kDebtBound{2000};
// How long an unpaired sender waits for the answers to its markers.
inline constexpr std::chrono::milliseconds kMarkerBound{2000};
// A final line without its line end counts once the port has been quiet this
// long (a module may end its last line without CR LF).
inline constexpr std::chrono::milliseconds kQuiet{90};

// Reply text that the sender returns for nothing read.
extern const char kReadError[];

// Largest reply the sender collects, in bytes.
constexpr std::size_t kReplyMax = 8192;

// Whether the reply that the last atSender call returned (and so the last
// sendAt's) holds its line's own final result line. Only then is it the
// line's whole answer: a reply whose final line has not come by the end of
// the line's wait is no acceptance, whatever its letters, and its answer is
// still owed. False after a line that was not written or found no open port.
bool last_line_answered();

// What a whole line the module sent is to the sender.
enum class LineKind {
    Other,         // information, echo, empty, or a line cut by the port's reopening
    Final,         // "OK" or "ERROR", or begins with "+CME ERROR:" or "+CMS ERROR:"
    MarkerAnswer,  // begins with the marker's answer name ("+CMEE:", letter case ignored)
};

// The kind of `line` (without its line end).
LineKind line_kind(std::string_view line);

// Cuts everything the sender reads into lines at CR and at LF, in every wait
// and across the port's closing. Kept in the sender's pairing state.
struct LineCut {
    std::string head;     // first bytes of the unfinished line (enough to tell its kind)
    bool broken = false;  // the port was opened again in its middle: its rest may be lost
};

// One step of cutting: how many bytes were taken from the front of the
// bytes given, and the kind of the line that ended with them, if one did.
struct CutStep {
    std::size_t taken;
    std::optional<LineKind> line;
};

// Takes bytes from the front of `bytes` up to and including the first line
// end. A line that was cut by the port's reopening is Other whatever its
// letters.
CutStep cut_line(LineCut& cut, std::string_view bytes);

// A final line whose line end has not come counts once the port has been
// quiet for kQuiet (a module may end its last line without CR LF): true when
// the unfinished line is a whole final line from a line start and `quiet`
// reaches kQuiet. It then counts as ended: what comes next begins a new line.
bool take_quiet_final(LineCut& cut, std::chrono::steady_clock::duration quiet);

// The port was opened again, which flushes its input: an unfinished line may
// have lost its rest, so what comes up to the next line end ends it and is no
// line of its own (this costs at most that one line, never a false one).
void port_reopened(LineCut& cut);

// The pairing of answers with lines, kept across exchanges and across the
// port's closing: a module answers in order, and an answer still on its way
// when the port closes arrives in a later exchange.
struct Pairing {
    LineCut cut;
    unsigned owed = 0;      // final lines owed by lines whose wait ended without one
    bool unpaired = false;  // an owed answer was taken as lost: it may still come
    unsigned markers = 0;   // markers written since the sender became unpaired
    unsigned answers = 0;   // marker answer lines read since then
};

// The three readings of the sender. Each cuts `bytes`, read from the port,
// into lines, and then, the port having been quiet for `quiet` since them,
// takes a quiet final line (take_quiet_final).
//
// Before a line is written, paying owed answers: each final line pays one;
// true once nothing is owed.
bool read_owed_answers(Pairing& p, std::string_view bytes,
                       std::chrono::steady_clock::duration quiet);
// Unpaired, after writing a marker: true once as many marker answer lines
// have come as markers were written and a final line after the last of them;
// the sender is then paired again (the counts start afresh).
bool read_marker_answers(Pairing& p, std::string_view bytes,
                         std::chrono::steady_clock::duration quiet);
// After a line was written: true when its final line is among these bytes.
bool read_own_answer(Pairing& p, std::string_view bytes,
                     std::chrono::steady_clock::duration quiet);

// Reply for the first `count` bytes of `buf`: "Read Error" when nothing was
// read or the first byte is NUL, else the bytes unaltered (NULs included).
std::string reply_text(const char* buf, std::size_t count);

}  // namespace zr740

#endif  // WWANSAR_ZR740_AT_SENDER_H
