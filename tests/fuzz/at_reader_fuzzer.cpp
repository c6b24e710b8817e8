// libFuzzer target: the AT channel reader's line cutting and line
// classification, fed the module's bytes in fuzzer-chosen chunks exactly as
// the reader feeds its reads.
//
// Property (the program aborts when it does not hold): the lines that reach
// the reader's decision (two-line check, then classification) are, once each
// and in order, the complete lines of the input: NUL bytes removed, split at
// CR and LF, empty lines dropped. Two rules of the reader are modelled:
//  - the SMS prompt: a line that begins with "> " at a position where a read
//    ended right after the "> " is cut there ("> " is a line of its own, the
//    rest starts a new line);
//  - the overflow rule: 8,192 bytes of one line with no line end among them
//    are discarded (once more input follows), and so is the rest of that
//    line up to its line end: no part of it becomes a line.
// The classification is checked against the pairing rules: while answers
// are owed, no line completes, feeds or prompts the pending command, and
// every final line pays a debt; unpaired, only marker answer lines count, and
// only the final line after as many of them as markers were written pairs.
//
// The model runs alongside the reader, read by read: after each read, every
// line the reader cuts is compared with the model's next line, and once the
// reader has no complete line left, neither may the model; each read's
// overflow report is compared with the model's. Nothing is collected and the
// bookkeeping is fixed-size, so the model costs a small part of the time
// per input; most of it goes to the reader itself.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "at_channel.h"
#include "at_lines.h"

namespace {

using at_lines::kReceiveSize;
using at_lines::LineClass;

// Bounds that keep an input cheap: the time per input follows the bytes the
// reader goes over, so the stream, not only the input, is bounded. A stream
// still holds a line of twice the buffer and more (two overflows in a row).
constexpr size_t kMaxInput = 16 * 1024;   // larger inputs are rejected
constexpr size_t kMaxStream = 20 * 1024;  // the module's bytes of one input, at most
constexpr size_t kMaxRun = 9000;          // long enough to overflow the buffer
constexpr size_t kMaxPiece = 64;
// After each read the reader searches the line it holds from its start
// again, so many reads behind one long line cost far more than their bytes.
// The reads end (as at the end of the stream) once the bytes held before each
// read add up to more than this: a few reads behind a nearly full buffer.
constexpr size_t kMaxHeldSum = 2 * kReceiveSize;
static_assert(kMaxRun > kReceiveSize && kMaxStream > 2 * kMaxRun,
              "a line must be able to overflow the buffer twice");

// Texts that end a command, as the module sends them.
const char* const kFinalTexts[] = {"OK",        "CONNECT",    "ERROR",     "+CMS ERROR:",
                                   "+CME ERROR:", "NO CARRIER", "NO ANSWER", "NO DIALTONE"};

// The harness's own loops guide nothing (the reader's own comparisons do),
// and with coverage hooks on every byte they would cost about as much as the
// reader.
#define NOT_COVERED __attribute__((no_sanitize("coverage")))

NOT_COVERED bool is_line_end(char c) { return c == '\r' || c == '\n'; }

NOT_COVERED bool starts_with(const char* line, const char* text) {
    while (*text != '\0' && *line == *text) {
        line++;
        text++;
    }
    return *text == '\0';
}

NOT_COVERED bool is_marker_answer(const char* line) {
    static const char kName[] = "+CMEE:";
    for (size_t i = 0; i < sizeof kName - 1; i++) {
        char c = line[i];
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
        if (c != kName[i]) return false;
    }
    return true;
}

NOT_COVERED bool is_final(const char* line) {
    for (const char* text : kFinalTexts) {
        if (starts_with(line, text)) return true;
    }
    return false;
}

// The module's bytes, cut into the chunks that the port's reads bring.
struct Stream {
    char bytes[kMaxStream];
    size_t size;
    size_t chunk_end[kMaxInput + 1];  // each chunk takes at least one input byte
    size_t chunks;
};

void make_stream(FuzzedDataProvider& in, Stream& out) {
    out.size = 0;
    out.chunks = 0;
    while (in.remaining_bytes() > 0 && out.size < kMaxStream) {
        const int pieces = in.ConsumeIntegralInRange<int>(1, 4);
        for (int p = 0; p < pieces && in.remaining_bytes() > 0; p++) {
            const size_t room = kMaxStream - out.size;
            // A run of one byte in 8 pieces, and one run in 8 may be long:
            // long runs cost the reader most and the corpus keeps those that
            // matter.
            const int choice = in.ConsumeIntegralInRange<int>(0, 63);
            if (choice < 8) {
                const char c = in.ConsumeIntegral<char>();
                size_t n = in.ConsumeIntegralInRange<size_t>(1, choice == 0 ? kMaxRun : kMaxPiece);
                if (n > room) n = room;
                memset(out.bytes + out.size, c, n);
                out.size += n;
            } else {
                size_t n = in.ConsumeIntegralInRange<size_t>(0, kMaxPiece);
                if (n > room) n = room;
                out.size += in.ConsumeData(out.bytes + out.size, n);
            }
        }
        out.chunk_end[out.chunks++] = out.size;
    }
}

// The complete lines of the bytes received so far (NULs removed), worked out
// after each read. The data always ends where the last read ended, which
// decides the SMS prompt.
struct Model {
    char kept[kMaxStream];
    size_t known;            // bytes kept so far
    size_t start;            // where the next line begins, once line ends are skipped
    size_t scanned;          // from `start` up to here: no line end
    bool more_follows;       // more bytes come after the last read
    unsigned overflows_due;  // lines discarded that the next read reports
    bool dropping;           // the rest of an overflowed line is being dropped

    void reset() {
        known = start = scanned = 0;
        more_follows = false;
        overflows_due = 0;
        dropping = false;
    }
    NOT_COVERED void received(const char* bytes, size_t count, bool more) {
        const char* end = bytes + count;
        while (bytes < end) {
            const char* nul = static_cast<const char*>(memchr(bytes, '\0', end - bytes));
            const size_t n = (nul != nullptr ? nul : end) - bytes;
            memcpy(kept + known, bytes, n);
            known += n;
            bytes += n + (nul != nullptr ? 1 : 0);
        }
        more_follows = more;
    }
    // The next complete line; false when the data holds none.
    NOT_COVERED bool next(const char** line, size_t* length) {
        for (;;) {
            if (dropping) {
                while (start < known && !is_line_end(kept[start])) start++;
                if (start == known) {
                    scanned = start;
                    return false;  // the overflowed line goes on
                }
                start++;  // its own line end
                dropping = false;
            }
            while (start < known && is_line_end(kept[start])) start++;
            if (scanned < start) scanned = start;
            *line = kept + start;
            if (known == start + 2 && kept[start] == '>' && kept[start + 1] == ' ') {
                *length = 2;
                start = scanned = known;
                return true;
            }
            const size_t limit = known < start + kReceiveSize ? known : start + kReceiveSize;
            while (scanned < limit && !is_line_end(kept[scanned])) scanned++;
            if (scanned < limit) {
                *length = scanned - start;
                start = ++scanned;
                return true;
            }
            if (limit < start + kReceiveSize) return false;  // the line goes on
            // 8,192 bytes and no line end: discarded when the next read asks
            // for room, if another read comes (it may bring only NULs).
            if (more_follows) overflows_due++;
            start = limit;
            dropping = true;
        }
    }
};

[[noreturn]] void fail_line(size_t index, const char* got, const char* want, size_t want_length) {
    fprintf(stderr, "property violated: lines differ\n");
    fprintf(stderr, "first difference at line %zu: got \"%s\", expected \"%.*s\"\n", index,
            got != nullptr ? got : "(none)", want != nullptr ? (int)want_length : 6,
            want != nullptr ? want : "(none)");
    abort();
}

// The pending command and the owed answers, as the channel would hold them.
struct Channel {
    at_lines::PendingView view = {false, AT_KIND_NO_RESULT, nullptr, false, false, 0, false, false, 0, 0};
    uint32_t random;
    const char* prefixes[3] = {"+CIMI:", "+M:", ""};

    uint32_t next() {
        random = random * 1103515245u + 12345u;
        return random >> 16;
    }
    // Between two lines: a command may be sent, or time out.
    void step() {
        const uint32_t r = next();
        if (!view.pending && !view.unpaired && r % 4 == 0) {  // unpaired: nothing is written
            view.pending = true;
            view.kind = (int)(next() % 5);  // 4: a kind the channel does not know
            view.prefix = prefixes[next() % 3];
            view.has_pdu = next() % 4 == 0;
            view.has_lines = false;
        } else if (view.pending && r % 8 == 1) {
            view.pending = false;  // timed out: its answer is owed
            view.owed++;
        } else if (!view.pending && view.owed > 0 && r % 8 == 2) {
            view.owed = 0;  // forgiven: unpaired, a marker goes out
            view.unpaired = true;
            view.markers_written = 1;
            view.marker_answers = 0;
        } else if (view.unpaired && r % 8 == 3) {
            view.markers_written++;  // the marker's wait ended: another one
        }
    }
    void take(const char* line) {
        const LineClass c = at_lines::classify_line(line, view);
        const bool final_line = is_final(line);
        if (view.unpaired) {
            const bool paired = view.marker_answers == view.markers_written;
            const LineClass want = is_marker_answer(line) ? LineClass::MarkerAnswer
                                   : !final_line          ? LineClass::Unsolicited
                                   : paired               ? LineClass::PairingFinal
                                                          : LineClass::StaleFinal;
            if (c != want) {
                fprintf(stderr, "unpaired, line \"%s\": class %d\n", line, (int)c);
                abort();
            }
            if (c == LineClass::MarkerAnswer) view.marker_answers++;
            if (c == LineClass::PairingFinal) {
                view.unpaired = false;
                view.markers_written = view.marker_answers = 0;
            }
            return;
        }
        if (view.owed > 0) {
            const LineClass want = final_line ? LineClass::OwedFinal : LineClass::Unsolicited;
            if (c != want) {
                fprintf(stderr, "owed %u, line \"%s\": class %d\n", view.owed, line, (int)c);
                abort();
            }
            if (c == LineClass::OwedFinal) view.owed--;
            return;
        }
        if (!view.pending) {
            if (c != LineClass::Unsolicited) abort();
            return;
        }
        const bool claims_final = c == LineClass::FinalSuccess || c == LineClass::FinalError;
        if (claims_final != final_line || c == LineClass::OwedFinal) {
            fprintf(stderr, "line \"%s\": class %d\n", line, (int)c);
            abort();
        }
        if (c == LineClass::Prompt && (!view.has_pdu || strcmp(line, "> ") != 0)) abort();
        if (c == LineClass::Collected &&
            (view.kind == AT_KIND_NO_RESULT || view.kind > AT_KIND_MULTILINE ||
             (view.has_lines && view.kind != AT_KIND_MULTILINE))) {
            abort();
        }
        if (c == LineClass::Collected) view.has_lines = true;
        if (c == LineClass::Prompt) view.has_pdu = false;
        if (claims_final) view.pending = false;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return -1;  // rejected
    FuzzedDataProvider in(data, size);
    Channel channel;
    channel.random = in.ConsumeIntegral<uint32_t>();
    static Stream stream;
    make_stream(in, stream);

    // The reader, fed as the channel's reader feeds it: every complete line
    // is taken first, then the next read asks for all the free room and gets
    // the next bytes of the current chunk, at most that room. Every line goes
    // to the two-line check, then either waits for its PDU line or is
    // classified.
    static at_lines::ReceiveBuffer buffer;
    static Model model;
    at_lines::reset(buffer);
    model.reset();
    bool pdu_next = false;
    size_t lines = 0;
    size_t chunk = 0;
    size_t consumed = 0;
    size_t held_sum = 0;
    for (;;) {
        const char* want = nullptr;
        size_t want_length = 0;
        while (char* line = at_lines::take_line(buffer)) {
            const bool expected = model.next(&want, &want_length);
            if (!expected || strlen(line) != want_length || memcmp(line, want, want_length) != 0) {
                fail_line(lines, line, expected ? want : nullptr, want_length);
            }
            lines++;
            channel.step();
            if (pdu_next) {
                pdu_next = false;
            } else if (at_lines::is_two_line_unsolicited(line)) {
                pdu_next = true;
            } else {
                channel.take(line);
            }
        }
        if (model.next(&want, &want_length)) fail_line(lines, nullptr, want, want_length);

        while (chunk < stream.chunks && consumed == stream.chunk_end[chunk]) chunk++;
        if (chunk == stream.chunks) break;  // end of the stream
        const at_lines::ReadSpace space = at_lines::read_space(buffer);
        if (space.overflowed != (model.overflows_due > 0)) {
            fprintf(stderr, "property violated: overflow %s by the reader, %s by the model\n",
                    space.overflowed ? "reported" : "not reported",
                    model.overflows_due > 0 ? "due" : "not due");
            abort();
        }
        if (space.overflowed) model.overflows_due--;
        if (held_sum > kMaxHeldSum) break;  // the reads end here
        held_sum += kReceiveSize - space.room;
        size_t n = stream.chunk_end[chunk] - consumed;
        if (n > space.room) n = space.room;
        memcpy(space.at, stream.bytes + consumed, n);
        model.received(stream.bytes + consumed, n, consumed + n < stream.size);
        consumed += n;
        at_lines::add_received(space.at, n);
    }
    if (model.overflows_due != 0) {
        fprintf(stderr, "property violated: %u overflows never reported\n", model.overflows_due);
        abort();
    }
    return 0;
}
