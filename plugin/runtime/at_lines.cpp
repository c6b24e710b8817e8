// Line cutting and line classification of the AT channel's reader.
#include "at_lines.h"

#include <string.h>

#include "at_channel.h"
#include "at_names.h"
#include "misc.h"

namespace at_lines {

namespace {

const char kSmsPrompt[] = "> ";

const char* const final_success_prefixes[] = {"OK", "CONNECT"};
const char* const final_error_prefixes[] = {"ERROR",      "+CMS ERROR:", "+CME ERROR:",
                                            "NO CARRIER", "NO ANSWER",   "NO DIALTONE"};
const char* const two_line_unsolicited_prefixes[] = {"+CMT:", "+CDS:", "+CBM:"};

template <size_t N>
bool starts_with_any(const char* line, const char* const (&prefixes)[N]) {
    for (const char* prefix : prefixes) {
        if (strStartsWith(line, prefix)) return true;
    }
    return false;
}

}  // namespace

namespace {

// Leaves dropping_rest as it is, so that take_line can empty the buffer while it is still dropping
// an overflowed line.
void empty(ReceiveBuffer& buffer) {
    buffer.cursor = buffer.data;
    buffer.data[0] = '\0';
}

}  // namespace

void reset(ReceiveBuffer& buffer) {
    empty(buffer);
    buffer.dropping_rest = false;
}

char* find_line_end(char* cur) {
    // The SMS prompt has no line end, so it is accepted only when "> " is the very last data in
    // the buffer; otherwise a scan for CR or LF would wait forever. For example, "> " returns cur
    // + 2 (the NUL), while "> x" is scanned as an ordinary line.
    if (cur[0] == kSmsPrompt[0] && cur[1] == kSmsPrompt[1] && cur[2] == '\0') return cur + 2;
    while (*cur != '\0' && *cur != '\r' && *cur != '\n') cur++;
    return *cur == '\0' ? nullptr : cur;
}

char* take_line(ReceiveBuffer& buffer) {
    if (buffer.dropping_rest) {
        // strcspn stops at the first CR or LF or at the NUL. Stepping one byte past it is enough,
        // because the LF of a CRLF is then skipped as a leading terminator.
        char* end = buffer.cursor + strcspn(buffer.cursor, "\r\n");
        if (*end == '\0') {
            empty(buffer);  // all of it belongs to the overflowed line
            return nullptr;
        }
        buffer.cursor = end + 1;
        buffer.dropping_rest = false;
    }
    if (*buffer.cursor == '\0') {
        empty(buffer);  // everything consumed: start afresh
        return nullptr;
    }
    while (*buffer.cursor == '\r' || *buffer.cursor == '\n') buffer.cursor++;
    char* eol = find_line_end(buffer.cursor);
    if (eol == nullptr) return nullptr;
    char* line = buffer.cursor;
    // Only a prompt ends at the NUL, and "> " is already terminated there, so nothing is written
    // into the buffer.
    if (*eol == '\0') {
        buffer.cursor = eol;  // a prompt: the buffer counts as consumed
    } else {
        *eol = '\0';
        buffer.cursor = eol + 1;
    }
    return line;
}

ReadSpace read_space(ReceiveBuffer& buffer) {
    size_t held = strlen(buffer.cursor);
    // Moving the rest to the front, with its NUL (held + 1 bytes), gives the next read the most
    // room.
    if (buffer.cursor != buffer.data) {
        memmove(buffer.data, buffer.cursor, held + 1);
        buffer.cursor = buffer.data;
    }
    bool overflowed = false;
    // take_line found no line end in a full buffer, so a read would get zero room. For example,
    // 8192 bytes with no CR or LF are discarded and the next read gets all 8192 bytes.
    if (held == kReceiveSize) {
        empty(buffer);
        buffer.dropping_rest = true;
        held = 0;
        overflowed = true;
    }
    // data has one byte more than kReceiveSize, so the NUL that add_received writes at at[room]
    // still fits.
    return ReadSpace{buffer.data + held, kReceiveSize - held, overflowed};
}

size_t add_received(char* at, size_t count) {
    char* kept = at;
    for (size_t i = 0; i < count; i++) {
        // kept never passes at + i, so unread bytes are never overwritten.
        if (at[i] != '\0') *kept++ = at[i];
    }
    *kept = '\0';
    return (size_t)(kept - at);
}

LineClass classify_line(const char* line, const PendingView& pending) {
    const bool success = starts_with_any(line, final_success_prefixes);
    const bool error = !success && starts_with_any(line, final_error_prefixes);
    // Owed answers come first. While any are owed, no line goes to the pending command. For
    // example, with owed = 1, "OK" is OwedFinal.
    if (pending.owed > 0) return success || error ? LineClass::OwedFinal : LineClass::Unsolicited;
    if (pending.unpaired) {
        if (at_names::begins_with_name(line, at_names::kMarkerAnswer)) return LineClass::MarkerAnswer;
        if (!success && !error) return LineClass::Unsolicited;
        // For example, with 2 markers written and 1 answer read, "OK" is StaleFinal; after 2
        // answers it is PairingFinal. With no marker written, nothing pairs.
        return pending.markers_written > 0 && pending.marker_answers == pending.markers_written
                   ? LineClass::PairingFinal
                   : LineClass::StaleFinal;
    }
    if (!pending.pending) return LineClass::Unsolicited;
    if (pending.has_final) return LineClass::AfterFinal;
    if (success) return LineClass::FinalSuccess;
    if (error) return LineClass::FinalError;
    if (pending.has_pdu && strcmp(line, kSmsPrompt) == 0) return LineClass::Prompt;
    switch (pending.kind) {
    case AT_KIND_NO_RESULT:
        return LineClass::Unsolicited;
    case AT_KIND_NUMERIC:
        // Only the first line is collected, and only if it starts with a digit.
        return !pending.has_lines && line[0] >= '0' && line[0] <= '9' ? LineClass::Collected
                                                                      : LineClass::Unsolicited;
    case AT_KIND_SINGLELINE:
        return !pending.has_lines && strStartsWith(line, pending.prefix) ? LineClass::Collected
                                                                         : LineClass::Unsolicited;
    case AT_KIND_MULTILINE:
        // Every line with the prefix is collected, not only the first.
        return strStartsWith(line, pending.prefix) ? LineClass::Collected : LineClass::Unsolicited;
    default:
        return LineClass::UnsupportedKind;
    }
}

bool is_two_line_unsolicited(const char* line) {
    return starts_with_any(line, two_line_unsolicited_prefixes);
}

}  // namespace at_lines
