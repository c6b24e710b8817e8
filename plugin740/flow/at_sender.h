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
// first byte is NUL. When the 300 ms are spent, the line went out and no
// final result line has come, it goes on collecting until one arrives or 2 s
// have passed since the write. A line whose answer did not come in that time
// still owes it: the module answers in order, so before the next line is
// written (in this call or a later one, after the port was closed and opened
// again) the sender waits up to 2 s for that answer and drops it.
//
// When it does not come, it is taken as lost and the sender is unpaired: the
// lost answer may still come at any time, and no timing tells it from a later
// line's. Before the next line the sender then writes the marker query
// "at+cmee?" and drops everything until the answers to all markers written
// since have come ("+CMEE: ..." lines, each with its final line), at most 2 s.
// Then it is paired again and the line goes out. Until then no line is
// written: the reply is "Read Error", and the next line writes another marker.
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

// The first final result line of `text`: a line (cut at CR and LF) that is
// "OK" or "ERROR", or begins with "+CME ERROR:" or "+CMS ERROR:".
enum class FinalState {
    None,   // no final line
    Ended,  // a final line followed by its line end
    Open,   // the last, unterminated piece is a final line (its end may still come)
};
struct FinalLine {
    FinalState state;
    std::size_t end;  // offset just past the final line and its first line-end byte
};
FinalLine first_final_line(std::string_view text);

// Whether a final line has come in `text`, the port having been quiet for
// `quiet` since the last byte: the first final line once its line end has
// come, or, when it is the last and unterminated piece, once `quiet` reaches
// kQuiet. The offset just past it, or nothing.
std::optional<std::size_t> final_line_came(std::string_view text,
                                           std::chrono::steady_clock::duration quiet);

// What an unpaired sender has read of the answers to its markers.
struct MarkerScan {
    unsigned answers = 0;  // marker answer lines read ("+CMEE:", letter case ignored)
    std::string tail;      // the unterminated line still being read, carried between reads
};

// Adds `bytes` read from the port to `scan` and tells whether the sender is
// paired again: `markers` marker answer lines have been read, and after the
// last of them a final line has come (final_line_came, `quiet` being the time
// since the last byte).
bool scan_marker_answers(MarkerScan& scan, std::string_view bytes, unsigned markers,
                         std::chrono::steady_clock::duration quiet);

// Reply for the first `count` bytes of `buf`: "Read Error" when nothing was
// read or the first byte is NUL, else the bytes unaltered (NULs included).
std::string reply_text(const char* buf, std::size_t count);

}  // namespace zr740

#endif  // WWANSAR_ZR740_AT_SENDER_H
