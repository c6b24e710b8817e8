// Blocking AT sender of the ZR740 flow: every command opens the AT port, sets
// the line up, probes it with "at", writes the command with CR LF, collects
// what the port yields in 300 ms (longer for a module that answers late, see
// atSender), and closes the port again.
#ifndef WWANSAR_ZR740_AT_SENDER_H
#define WWANSAR_ZR740_AT_SENDER_H

#include <chrono>
#include <cstddef>
#include <string>

#include "line_pairing.h"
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
// cut into lines by one cutter (see line_pairing.h): only whole lines count,
// so the rest of a line whose head came in an earlier wait is never a line
// of its own, and no wait ends while a final line without its line end is
// still to be decided by the quiet rule. zr740::last_line_answered() tells
// whether the reply holds the line's own final line.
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
// The longest a sendAt can take, but for opening the port: for the probe and
// for the command each, the owed-answer wait, the marker wait and the line's
// own wait, each running on at most kQuiet to decide a final line without
// its line end.
inline constexpr std::chrono::milliseconds kLongestCommand =
    2 * (kDebtBound + kMarkerBound + kAnswerBound + 3 * kQuiet);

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

// Reply for the first `count` bytes of `buf`: "Read Error" when nothing was
// read or the first byte is NUL, else the bytes unaltered (NULs included).
std::string reply_text(const char* buf, std::size_t count);

}  // namespace zr740

#endif  // WWANSAR_ZR740_AT_SENDER_H
