// Bounded reading of a command's standard output through popen, shared by
// the launcher (the module, node and processor listings) and both plug-ins
// (the "dmidecode -t 133" output). Each deliverable compiles its own copy.
#pragma once

#include <cstddef>
#include <cstdio>

// Most bytes read from one command's output, its lines and the drained rest
// together: far more than any real listing or SMBIOS dump, so a tool that
// never stops writing can neither hold the reader nor fill its memory.
constexpr std::size_t kListingReadLimit = 1024 * 1024;

// A command's standard output, read through popen in mode "r".
struct Listing {
    FILE* pipe = nullptr;
    std::size_t left = kListingReadLimit;  // bytes that may still be read
    bool cut = false;  // the limit was reached while the output went on
};

// Starts `command`; false when it cannot be started. The command gets the
// default action for SIGPIPE even where the process ignores it (systemd
// starts services so), so a tool still writing when the pipe is closed ends.
bool open_listing(Listing& listing, const char* command);
// Reads one line as fgets does (at most size - 1 bytes, up to and with its
// line feed) within the limit; false at the end of the output or once the
// limit is reached.
bool read_listing_line(Listing& listing, char* line, std::size_t size);
// Reads and drops the rest of the output within the limit, so a tool that
// finishes is never ended by a closed pipe before it does. False when the
// limit cut it short.
bool drain_listing(Listing& listing);
// Drains, then closes with pclose: the command's status, or 0 when its
// output was cut at the limit (the tool then ends by the closed pipe, which
// says nothing about the listing it gave).
int close_listing(Listing& listing);
