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
//    are discarded (once more input follows), and the rest of that line
//    starts a new line.
// The classification is checked against the pairing rules: while answers
// are owed, no line completes, feeds or prompts the pending command, and
// every final line pays a debt.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "at_channel.h"
#include "at_lines.h"
#include "feed_lines.h"

namespace {

using at_lines::LineClass;

constexpr size_t kMaxStream = 64 * 1024;
constexpr size_t kMaxRun = 9000;  // long enough to overflow the buffer
constexpr size_t kMaxPiece = 64;

// Texts that end a command, as the module sends them.
const char* const kFinalTexts[] = {"OK",        "CONNECT",    "ERROR",     "+CMS ERROR:",
                                   "+CME ERROR:", "NO CARRIER", "NO ANSWER", "NO DIALTONE"};

bool is_line_end(char c) { return c == '\r' || c == '\n'; }

bool is_final(const std::string& line) {
    for (const char* text : kFinalTexts) {
        if (line.compare(0, strlen(text), text) == 0) return true;
    }
    return false;
}

[[noreturn]] void fail(const char* what, const std::vector<std::string>& got,
                       const std::vector<std::string>& want) {
    fprintf(stderr, "property violated: %s\n", what);
    fprintf(stderr, "got %zu lines, expected %zu\n", got.size(), want.size());
    for (size_t i = 0; i < got.size() || i < want.size(); i++) {
        const bool differs = i >= got.size() || i >= want.size() || got[i] != want[i];
        if (differs) {
            fprintf(stderr, "first difference at line %zu: got \"%s\", expected \"%s\"\n", i,
                    i < got.size() ? got[i].c_str() : "(none)",
                    i < want.size() ? want[i].c_str() : "(none)");
            break;
        }
    }
    abort();
}

// The complete lines of `stream` (NULs already removed), given the positions
// in it at which reads ended; `read_follows(k)` tells whether another read
// came after the one that brought the first k bytes of the stream.
template <typename ReadFollows>
std::vector<std::string> expected_lines(const std::string& s, const std::set<size_t>& read_ends,
                                        ReadFollows read_follows, int* overflows) {
    std::vector<std::string> lines;
    const size_t n = s.size();
    size_t i = 0;
    for (;;) {
        while (i < n && is_line_end(s[i])) i++;
        if (i >= n) break;
        const size_t start = i;
        if (n - start >= 2 && s[start] == '>' && s[start + 1] == ' ' &&
            read_ends.count(start + 2) != 0) {
            lines.push_back("> ");
            i = start + 2;
            continue;
        }
        size_t j = start;
        while (j < n && !is_line_end(s[j]) && j - start < at_lines::kReceiveSize) j++;
        if (j - start == at_lines::kReceiveSize) {
            // Discarded before the next read; only NUL bytes may follow.
            if (j < n || read_follows(j)) (*overflows)++;
            i = j;
            continue;
        }
        if (j == n) break;  // the input ends inside the line
        lines.push_back(s.substr(start, j - start));
        i = j + 1;
    }
    return lines;
}

// The pending command and the owed answers, as the channel would hold them.
struct Channel {
    at_lines::PendingView view = {false, AT_KIND_NO_RESULT, nullptr, false, false, 0, false};
    uint32_t random;
    const char* prefixes[3] = {"+CIMI:", "+M:", ""};

    uint32_t next() {
        random = random * 1103515245u + 12345u;
        return random >> 16;
    }
    // Between two lines: a command may be sent, or time out.
    void step() {
        const uint32_t r = next();
        if (!view.pending && r % 4 == 0) {
            view.pending = true;
            view.kind = (int)(next() % 5);  // 4: a kind the channel does not know
            view.prefix = prefixes[next() % 3];
            view.has_pdu = next() % 4 == 0;
            view.has_lines = false;
        } else if (view.pending && r % 8 == 1) {
            view.pending = false;  // timed out: its answer is owed
            view.owed++;
        }
    }
    void take(const std::string& line) {
        const LineClass c = at_lines::classify_line(line.c_str(), view);
        const bool final_line = is_final(line);
        if (view.owed > 0) {
            const LineClass want = final_line ? LineClass::OwedFinal : LineClass::Unsolicited;
            if (c != want) {
                fprintf(stderr, "owed %u, line \"%s\": class %d\n", view.owed, line.c_str(), (int)c);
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
            fprintf(stderr, "line \"%s\": class %d\n", line.c_str(), (int)c);
            abort();
        }
        if (c == LineClass::Prompt && (!view.has_pdu || line != "> ")) abort();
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
    FuzzedDataProvider in(data, size);
    Channel channel;
    channel.random = in.ConsumeIntegral<uint32_t>();

    // The module's bytes, as the reads of the port bring them.
    std::vector<std::string> chunks;
    size_t total = 0;
    while (in.remaining_bytes() > 0 && total < kMaxStream) {
        std::string chunk;
        const int pieces = in.ConsumeIntegralInRange<int>(1, 4);
        for (int p = 0; p < pieces && in.remaining_bytes() > 0; p++) {
            if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
                const char c = in.ConsumeIntegral<char>();
                chunk.append(in.ConsumeIntegralInRange<size_t>(1, kMaxRun), c);
            } else {
                chunk += in.ConsumeBytesAsString(in.ConsumeIntegralInRange<size_t>(0, kMaxPiece));
            }
        }
        total += chunk.size();
        chunks.push_back(chunk);
    }

    // The reader: every line goes to the two-line check, then either waits
    // for its PDU line or is classified.
    static at_lines::ReceiveBuffer buffer;
    at_lines::reset(buffer);
    std::vector<std::string> decided;
    bool pdu_next = false;
    feed_lines::Cut cut = feed_lines::feed(buffer, chunks, [&](const char* line) {
        decided.emplace_back(line);
        channel.step();
        if (pdu_next) {
            pdu_next = false;
        } else if (at_lines::is_two_line_unsolicited(line)) {
            pdu_next = true;
        } else {
            channel.take(line);
        }
    });

    // The model, on the same bytes without their NULs.
    std::string stream;
    std::vector<size_t> nuls_before;  // NULs among the first k bytes, k = 0..size
    std::vector<size_t> raw_end_of;   // bytes of input up to and with the k-th kept byte
    nuls_before.push_back(0);
    raw_end_of.push_back(0);
    for (const std::string& chunk : chunks) {
        for (char c : chunk) {
            nuls_before.push_back(nuls_before.back() + (c == '\0' ? 1 : 0));
            if (c != '\0') {
                stream += c;
                raw_end_of.push_back(nuls_before.size() - 1);
            }
        }
    }
    const size_t raw_total = nuls_before.size() - 1;
    std::set<size_t> read_ends;
    for (size_t end : cut.read_ends) read_ends.insert(end - nuls_before[end]);
    auto read_follows = [&](size_t kept) {
        for (size_t end : cut.read_ends) {
            if (end >= raw_end_of[kept]) return end < raw_total;
        }
        return false;
    };
    int overflows = 0;
    const std::vector<std::string> want =
        expected_lines(stream, read_ends, read_follows, &overflows);
    if (decided != want || cut.lines != want) fail("lines differ", decided, want);
    if (cut.overflows != overflows) {
        fprintf(stderr, "overflows: got %d, expected %d\n", cut.overflows, overflows);
        abort();
    }
    return 0;
}
