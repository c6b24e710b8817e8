// The AT channel reader's decisions, free of I/O and locks: cutting received
// bytes into lines, and classifying a line against the pending command. The
// reader thread (at_channel.cpp) reads the port and holds the lock around
// these functions.
#pragma once

#include <stddef.h>

namespace at_lines {

// Bytes of received data the buffer holds at most.
constexpr size_t kReceiveSize = 8192;

// Received data not yet returned as lines: the bytes from `cursor` up to the
// next NUL. NUL bytes from the module are dropped as they are received, so
// that NUL always marks the end of the data.
struct ReceiveBuffer {
    char data[kReceiveSize + 1];
    char* cursor;
    bool dropping_rest;  // a line overflowed: what comes up to its line end is dropped
};

// Empties the buffer: cursor at the start, no data, nothing being dropped.
void reset(ReceiveBuffer& buffer);

// End of the line that starts at `cur`: the first CR or LF; for a "> " that
// ends the data (the SMS prompt) the data's end; nullptr while the line is
// incomplete.
char* find_line_end(char* cur);

// Next complete line, cut in place: NUL-terminated, without its terminator,
// valid until the buffer changes. CR and LF each end a line, and leading ones
// are skipped, so no empty line is returned. After an overflow, the rest of
// the overflowed line, up to and with its line end, is dropped first. nullptr
// when the buffer holds no complete line: then read more with read_space and
// add_received.
char* take_line(ReceiveBuffer& buffer);

// Where the next read appends and how many bytes it may bring.
struct ReadSpace {
    char* at;
    size_t room;
    bool overflowed;  // a line had filled the whole buffer and was discarded
};

// Moves the incomplete rest to the start of the buffer. When that rest fills
// the whole buffer (a line of 8,192 bytes or more), it is discarded, and so
// is the rest of that line as it arrives (take_line): no part of an overlong
// line becomes a line.
ReadSpace read_space(ReceiveBuffer& buffer);

// Takes `count` bytes that a read placed at `at` (from read_space): drops the
// NUL bytes among them and ends the data there. Returns the bytes kept.
size_t add_received(char* at, size_t count);

// What the reader does with one line.
enum class LineClass {
    Unsolicited,      // to the unsolicited handler
    UnsupportedKind,  // the pending kind is unknown: traced, then unsolicited
    FinalSuccess,     // final line of the pending command, success
    FinalError,       // final line of the pending command, failure
    OwedFinal,        // final line owed by a command that timed out: handed to no one
    MarkerAnswer,     // unpaired: an answer line of a marker, counted
    PairingFinal,     // unpaired: the final line after the last marker's answer, paired again
    StaleFinal,       // unpaired: any other final line, dropped
    AfterFinal,       // the pending command has its final line already: traced, then unsolicited
    Prompt,           // SMS prompt: the pending PDU is written
    Collected,        // intermediate line of the pending command
};

// The pending command as the classification sees it.
struct PendingView {
    bool pending;        // a command waits for its final line
    int kind;            // its ATCommandKind
    const char* prefix;  // its answer prefix (singleline, multiline)
    bool has_pdu;        // a PDU waits for the prompt
    bool has_lines;      // a line has been collected for it already
    unsigned owed;       // final lines still owed by commands that timed out
    bool has_final;      // its final line has come already
    bool unpaired;       // an owed answer was forgiven and the channel has not paired again
    unsigned markers_written;  // markers written since it became unpaired
    unsigned marker_answers;   // marker answer lines read since then
};

// A module answers its commands in order, so while final lines are owed by
// commands that timed out, the next final lines are theirs, and no other line
// belongs to the pending command. The first final line decides a command:
// whatever comes after it, until its sender has taken it, is not its own.
// Unpaired, no line belongs to a command: the marker answer lines ("+CMEE:",
// letter case ignored) are counted, and the first final line after as many of
// them as markers were written pairs the channel again; other final lines are
// dropped, and the rest goes the unsolicited way.
LineClass classify_line(const char* line, const PendingView& pending);

// "+CMT:", "+CDS:", "+CBM:": an unsolicited line followed by its PDU line.
bool is_two_line_unsolicited(const char* line);

}  // namespace at_lines
