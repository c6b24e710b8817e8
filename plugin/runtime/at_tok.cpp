// AT response tokenizer: fields are cut in place inside the caller's line.
#include "at_tok.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Leaves a null cursor as it is and never moves past the terminator, so the cursor ends on the
// first non-space character or on the terminator.
void tok_skip_spaces(char** cursor) {
    if (*cursor == nullptr) return;
    while (**cursor != '\0' && isspace((unsigned char)**cursor)) (*cursor)++;
}

// With no comma left, the cursor stops on the terminator rather than becoming null, so
// at_tok_hasmore then gives 0.
void tok_skip_past_comma(char** cursor) {
    if (*cursor == nullptr) return;
    while (**cursor != '\0' && **cursor != ',') (*cursor)++;
    if (**cursor == ',') (*cursor)++;
}

// A quoted field ends at its closing quote, and anything before the next comma is dropped: for
// `"ab"x,5` it gives ab and leaves the cursor on 5. An unquoted field ends at the next comma,
// which is overwritten with '\0'. Only leading spaces are skipped. The last field, or a quote that
// never closes, sets the cursor to null.
char* tok_next_field(char** cursor) {
    tok_skip_spaces(cursor);
    if (*cursor == nullptr) return nullptr;
    char* field;
    if (**cursor == '"') {
        (*cursor)++;
        field = *cursor;
        char* quote = strchr(*cursor, '"');
        if (quote == nullptr) {
            *cursor = nullptr;
        } else {
            *quote = '\0';
            *cursor = quote + 1;
            tok_skip_past_comma(cursor);
        }
    } else {
        field = *cursor;
        char* comma = strchr(*cursor, ',');
        if (comma == nullptr) {
            *cursor = nullptr;
        } else {
            *comma = '\0';
            *cursor = comma + 1;
        }
    }
    return field;
}

// The field is used up even when it holds no digits. Parsing stops at the first character that is
// not a digit, so "12x" gives 12 and 0, and hex "1A" gives 26. Values are cast through unsigned
// int into out, so large values wrap around.
int tok_next_number(char** cursor, int* out, bool is_unsigned) {
    if (*cursor == nullptr) return -1;
    char* field = tok_next_field(cursor);
    if (field == nullptr) return -1;
    char* end = nullptr;
    if (is_unsigned) {
        *out = (int)(unsigned int)strtoul(field, &end, 16);
    } else {
        *out = (int)(unsigned int)(unsigned long)strtol(field, &end, 10);
    }
    return end == field ? -1 : 0;
}

// With no mark the cursor becomes null, so every later call on it returns -1.
int command_start_at(char** cursor, char mark) {
    if (*cursor == nullptr) return -1;
    char* p = strchr(*cursor, mark);
    if (p == nullptr) {
        *cursor = nullptr;
        return -1;
    }
    *cursor = p + 1;
    return 0;
}

}  // namespace

extern "C" {

int at_command_start(char** cursor) { return command_start_at(cursor, ':'); }

int at_command_start_ini(char** cursor) { return command_start_at(cursor, '='); }

int at_tok_nextint(char** cursor, int* out) { return tok_next_number(cursor, out, false); }

int at_tok_nexthexint(char** cursor, int* out) { return tok_next_number(cursor, out, true); }

// Only the numbers 0 and 1 are accepted, and out may be null when only the check is wanted.
int at_tok_nextbool(char** cursor, char* out) {
    int value = 0;
    if (at_tok_nextint(cursor, &value) < 0) return -1;
    if (value != 0 && value != 1) return -1;
    if (out != nullptr) *out = (char)value;
    return 0;
}

int at_tok_nextstr(char** cursor, char** out) {
    if (*cursor == nullptr) return -1;
    *out = tok_next_field(cursor);
    return 0;
}

int at_tok_hasmore(char** cursor) { return *cursor != nullptr && **cursor != '\0' ? 1 : 0; }

// Counts top-level groups without moving the cursor: "(1,2),((3)),(4)" gives 3. A ')' outside any
// group is ignored.
int at_tok_howmany_bracketstoken(char** cursor) {
    if (*cursor == nullptr) return -1;
    int depth = 0;
    int count = 0;
    for (const char* p = *cursor; *p != '\0'; p++) {
        if (*p == '(') {
            if (depth == 0) count++;
            depth++;
        } else if (*p == ')' && depth > 0) {
            depth--;
        }
    }
    return count;
}

// With no '(' the cursor moves to the terminator, the result is still 0 and *out is left
// unchanged. A group that never closes gives the rest of the line and a null cursor.
int at_tok_nextbracket(char** cursor, char** out) {
    if (*cursor == nullptr) return -1;
    char* open = strchr(*cursor, '(');
    if (open == nullptr) {
        *cursor += strlen(*cursor);
        return 0;
    }
    *cursor = open + 1;
    tok_skip_spaces(cursor);
    *out = *cursor;
    char* close = strchr(*cursor, ')');
    if (close == nullptr) {
        *cursor = nullptr;
        return 0;
    }
    *close = '\0';
    *cursor = close + 1;
    tok_skip_past_comma(cursor);
    return 0;
}

}  // extern "C"
