// Blocking AT sender of the ZR740 flow: every command opens the AT port, sets
// the line up, probes it with "at", writes the command with CR LF, collects
// what the port yields in 300 ms (longer for a module that answers late, see
// atSender), and closes the port again.
#ifndef WWANSAR_ZR740_AT_SENDER_H
#define WWANSAR_ZR740_AT_SENDER_H

#include <cstddef>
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
// first byte is NUL. When the 300 ms are spent, the line went out and what
// came holds no final result line, it goes on collecting until one arrives or
// 2 s have passed since the write, so that a late answer is this command's
// reply and never the next command's.
SAR_EXPORT std::string atSender(std::string cmd);

// One command on `port`: open and probe, exchange, close. A missing or
// unopenable port gives "Read Error" at once.
SAR_EXPORT std::string sendAt(const std::string& port, std::string cmd);

namespace zr740 {

// Reply text that the sender returns for nothing read.
extern const char kReadError[];

// Largest reply the sender collects, in bytes.
constexpr std::size_t kReplyMax = 8192;

// True when a line of `text` (split at CR and LF; the last, unterminated
// piece counts too) is a final result line: "OK" or "ERROR", or one that
// begins with "+CME ERROR:" or "+CMS ERROR:".
bool holds_final_line(std::string_view text);

// Reply for the first `count` bytes of `buf`: "Read Error" when nothing was
// read or the first byte is NUL, else the bytes unaltered (NULs included).
std::string reply_text(const char* buf, std::size_t count);

}  // namespace zr740

#endif  // WWANSAR_ZR740_AT_SENDER_H
