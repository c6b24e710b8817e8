// AT command channel: one open descriptor, one detached reader thread that
// cuts the modem's output into lines, and blocking senders that wait for the
// final result line of their command.
//
// Linkage: C (plain symbol names). Every operation is exported from the
// plug-ins (SAR_EXPORT).
#pragma once

#include <stdint.h>

#include "sar_export.h"

#ifdef __cplusplus
extern "C" {
#endif

// Result codes of the sending operations (0: the final line arrived).
enum {
    AT_FAIL_IO = -1,             // write failed, or command longer than 1020 characters
    AT_FAIL_BUSY = -2,           // another command is pending
    AT_FAIL_CLOSED = -3,         // channel closed before sending or during the wait
    AT_FAIL_TIMEOUT = -4,        // no final line before the deadline
    AT_FAIL_READER_THREAD = -5,  // called on the reader thread
    AT_FAIL_NO_LINE = -6,        // success final line without the expected intermediate line
};

// What intermediate lines the pending command takes.
typedef enum ATCommandKind {
    AT_KIND_NO_RESULT = 0,
    AT_KIND_NUMERIC = 1,
    AT_KIND_SINGLELINE = 2,
    AT_KIND_MULTILINE = 3,
} ATCommandKind;

typedef struct ATResponseLine {
    struct ATResponseLine* next;
    char* text;  // owned copy of one intermediate line, without terminator
} ATResponseLine;

// The answer to one command; owned by the caller once handed out, released
// with at_response_free.
typedef struct ATResponse {
    int success;           // 1 for "OK"/"CONNECT", 0 for an error line or none yet
    char* final_response;  // owned copy of the final line, NULL until it arrives
    ATResponseLine* lines; // intermediate lines in arrival order
} ATResponse;

// Handler of lines that answer no command; pdu is the second line of a
// two-line unsolicited message ("+CMT:", "+CDS:", "+CBM:"), else NULL.
// Runs on the reader thread; both texts are valid only during the call.
typedef void (*ATUnsolHandler)(const char* line, const char* pdu);
typedef void (*ATChannelCallback)(void);

SAR_EXPORT int at_open(int fd, ATUnsolHandler handler);
SAR_EXPORT void at_close(void);
SAR_EXPORT void at_set_on_reader_closed(ATChannelCallback callback);
SAR_EXPORT void at_set_on_timeout(ATChannelCallback callback);  // stored, never called

// Timeouts: 6000 ms; _timeout: the caller's (0 = no limit); singleline
// long: 281000 ms; numeric and sms: no limit; multiline: 20000 ms.
// A command that timed out still owes its answer: the module answers in
// order, so before the next command is written the channel waits for that
// final line (and hands it to no one), at most as long as the timed-out
// command waited and never over 6000 ms; then the answer counts as lost.
// A lost answer may still come, so the channel is then unpaired: before the
// next command it writes the marker "AT+CMEE?" and drops what arrives until
// the answers to all markers written since ("+CMEE:" lines) and a final line
// after the last have come, at most 6000 ms. Until then no command is
// written: it fails with AT_FAIL_TIMEOUT, and the next one writes another
// marker. at_open starts without debts, paired. The first final line decides
// a command.
SAR_EXPORT int at_send_command(const char* command, ATResponse** out);
SAR_EXPORT int at_send_command_timeout(const char* command, ATResponse** out,
                                       int64_t timeout_ms);
SAR_EXPORT int at_send_command_singleline(const char* command, const char* prefix,
                                          ATResponse** out);
SAR_EXPORT int at_send_command_singleline_longtimeout(const char* command, const char* prefix,
                                                      ATResponse** out);
SAR_EXPORT int at_send_command_numeric(const char* command, ATResponse** out);
SAR_EXPORT int at_send_command_sms(const char* command, const char* pdu, const char* prefix,
                                   ATResponse** out);
SAR_EXPORT int at_send_command_multiline(const char* command, const char* prefix,
                                         ATResponse** out);

SAR_EXPORT void at_response_free(ATResponse* response);
SAR_EXPORT int at_handshake(void);
SAR_EXPORT int at_get_cme_error(const ATResponse* response);
SAR_EXPORT int at_get_cme_error_2(const ATResponse* response);

// Diagnostic: one trace record per character ("%02x "), then "line len=%d".
SAR_EXPORT void print_hex(const char* text);

#ifdef __cplusplus
}
#endif
