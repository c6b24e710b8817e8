// Modem link: AT port bring-up and close, unsolicited version lines, the
// table-version and SIM queries, and two small helpers.
#include "misc.h"

#include <ctype.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "at_channel.h"
#include "at_tok.h"
#include "port_init.h"
#include "trace_log.h"

namespace {

// Pause between failed opens in port_open.
const unsigned int kPortRetrySeconds = 2;
const char kGetOemVersionCommand[] = "AT+GETOEMTABLEVER?";
const char kGetOemVersionPrefix[] = "+GETOEMTABLEVER:";
const char kCimiCommand[] = "AT+CIMI?";
const char kCimiPrefix[] = "+CIMI:";
const char kCmeError[] = "+CME ERROR:";
const char kSimError[] = "SIM ERROR";
const char kPbReady[] = "+PBREADY";
// Characters of an IMSI that follow the MCC and MNC.
const long kImsiTailLength = 10;
// The MCC and MNC kept from an IMSI fill at most this many characters, and mcc_mnc_buffer has one
// byte more for the terminator.
const size_t kMccMncMaxLength = 5;

// A writable array so that g_atport can point at it; port_open points g_atport back here after a
// close.
char default_port_path[] = SAR_AT_PORT_PATH;
// Shared result of GetMccMncIdByAt, overwritten by each call.
char mcc_mnc_buffer[kMccMncMaxLength + 1];

// The slots are written on the reader thread (with command_mutex held) and
// read on the caller's thread; this lock is taken after command_mutex and
// released before any trace record.
pthread_mutex_t version_mutex = PTHREAD_MUTEX_INITIALIZER;

// skip counts characters from the start of the line, past the prefix, to where the value begins:
// for "TAS_FCC" (7 characters) it is 13. slot indexes cur_sar_version.
struct VersionLine {
    const char* prefix;
    size_t skip;
    int slot;
    int second_slot;  // -1 when the text fills one slot only
    const char* trace;
    const char* second_trace;
};

// Rows are tried in order. Once one matches, the later rows and the "+PBREADY" check see only the
// text past its skip, not the whole line. The TAS_FCC row stores the same text in slots 1 and 2.
const VersionLine kVersionLines[] = {
    {"DPR_VER:", 9, 0, -1, "dpr ver is %s", nullptr},
    {"TAS_FCC", 13, 1, 2, "tas fcc ver is %s", "tas ce ver is %s"},
    {"TAS_ISED", 14, 3, -1, "tas ised ver is %s", nullptr},
    {"ANT_GPO", 13, 4, -1, "ant gpo ver is %s", nullptr},
    {"ANT_MIPI", 14, 5, -1, "ant mipi ver is %s", nullptr},
};

// Slot n begins n*128 bytes into cur_sar_version; n must be 0..5, which is not checked.
char* slot_text(int slot) { return cur_sar_version + slot * SAR_VERSION_SLOT_SIZE; }

// Copies a value into a slot, cut to 127 characters.
void store_slot(int slot, const char* value) {
    // strnlen is bounded at 127, so a longer value is cut and the slot always ends in '\0'.
    size_t len = strnlen(value, SAR_VERSION_SLOT_SIZE - 1);
    memcpy(slot_text(slot), value, len);
    slot_text(slot)[len] = '\0';
}

// The port is gone: close the channel and forget the path.
void close_port_from_channel() {
    at_close();
    g_atport = nullptr;
    // A null path makes ATPortInit refuse until port_open restores it, and s_closed = 1 keeps
    // port_open retrying.
    s_closed = 1;
}

// Both channel callbacks, a closed reader and a timeout, close the port the same way.
void onATReaderClosed() {
    SAR_TRACE("AT channel closed\r\n");
    SAR_PRINT("AT channel closed");
    close_port_from_channel();
}

void onATTimeout() {
    SAR_TRACE("AT channel timeout; closing\n");
    SAR_PRINT("AT channel timeout; closing");
    close_port_from_channel();
}

}  // namespace

extern "C" {

// Atomic because the channel callbacks clear it on the reader thread while callers read it.
std::atomic<const char*> g_atport{default_port_path};
std::atomic<int> s_closed{1};
char cur_sar_version[SAR_VERSION_SLOTS * SAR_VERSION_SLOT_SIZE];
std::atomic<bool> sim_plug_flag{false};

// Case-sensitive, unlike at_names::begins_with_name: an empty prefix gives 1, and a line shorter
// than the prefix gives 0.
int strStartsWith(const char* line, const char* prefix) {
    for (; *line != '\0' && *prefix != '\0'; line++, prefix++) {
        if (*line != *prefix) return 0;
    }
    return *prefix == '\0' ? 1 : 0;
}

// Counts a file only if fopen can open it for reading, so an existing but unreadable file gives 0.
int check_file_exist(const char* path) {
    FILE* f = fopen(path, "rb");
    if (f == nullptr) return 0;
    fclose(f);
    return 1;
}

// Returns only once an open has left s_closed at 0, so it may block for good while the port stays
// absent.
int port_open(void) {
    while (s_closed == 1) {
        // A channel that closed by itself cleared the path: put it back so
        // that the port can be opened again.
        if (g_atport.load() == nullptr) g_atport = default_port_path;
        SAR_TRACE("Need open at port\r\n");
        if (!ATPortInit()) sleep(kPortRetrySeconds);
    }
    return 1;
}

// The callbacks are set before at_open so a close during the open is noticed. s_closed is cleared
// before at_open so that a callback firing inside it can set it back to 1, which is checked below.
bool ATPortInit(void) {
    at_set_on_reader_closed(onATReaderClosed);
    at_set_on_timeout(onATTimeout);
    const char* path = g_atport.load();
    if (path == nullptr) {
        SAR_TRACE("g_atport =nullptr \r\n");
        return false;
    }
    SAR_TRACE("g_atport =%s \r\n", path);
    int fd = port_init(path);
    if (fd < 0) {
        SAR_TRACE("Opening AT interface, retrying ...\r\n");
        return false;
    }
    s_closed = 0;
    int ret = at_open(fd, onUnsolicited);
    if (ret < 0) {
        SAR_TRACE("AT error %d on at_open\n", ret);
        return false;
    }
    if (s_closed == 1) {
        SAR_TRACE("init port fail");
        return false;
    }
    SAR_TRACE("init port ok");
    SAR_PRINT("Open AT port");
    return true;
}

void ATPortClose(void) {
    SAR_PRINT("Close AT port");
    at_close();
}

void onUnsolicited(const char* line, const char* pdu) {
    (void)pdu;
    if (line == nullptr) return;
    const char* cursor = line;
    for (const VersionLine& v : kVersionLines) {
        if (!strStartsWith(cursor, v.prefix)) continue;
        // A line shorter than its skip leaves the empty text.
        cursor += strnlen(cursor, v.skip);
        char value[SAR_VERSION_SLOT_SIZE];
        pthread_mutex_lock(&version_mutex);
        store_slot(v.slot, cursor);
        if (v.second_slot >= 0) store_slot(v.second_slot, cursor);
        // The slot is copied while the lock is held so that the trace record, written after
        // release, never holds version_mutex and the trace lock together.
        memcpy(value, slot_text(v.slot), sizeof value);
        pthread_mutex_unlock(&version_mutex);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        SAR_TRACE(v.trace, value);
        if (v.second_trace != nullptr) SAR_TRACE(v.second_trace, value);
#pragma GCC diagnostic pop
    }
    if (strStartsWith(cursor, kPbReady)) {
        sim_plug_flag = true;
        SAR_TRACE("sim_plug_flag is %d", (int)sim_plug_flag.load());
    }
}

bool get_sim_plug_state(void) { return sim_plug_flag.load(); }

void clean_sim_plug_flag(void) { sim_plug_flag = false; }

// These pointers are read without version_mutex; copy_dpr_version is the locked path.
char* get_dpr_version(void) { return slot_text(0); }
char* get_fcc_version(void) { return slot_text(1); }
char* get_ce_version(void) { return slot_text(2); }
char* get_ised_version(void) { return slot_text(3); }
char* get_mipi_version(void) { return slot_text(5); }

void copy_dpr_version(char* out, size_t size) {
    if (out == nullptr || size == 0) return;
    pthread_mutex_lock(&version_mutex);
    // With size 8 and a slot of "ABCDEFGHIJ", 7 characters are copied and out is "ABCDEFG".
    size_t len = strnlen(slot_text(0), size - 1);
    memcpy(out, slot_text(0), len);
    out[len] = '\0';
    pthread_mutex_unlock(&version_mutex);
}

bool GetOEMVerdByAt(void) {
    ATResponse* response = nullptr;
    int err = 0;
    // The previous attempt's response is freed before each retry, and the loop stops at the first
    // send that returns 0.
    for (int attempt = 0; attempt < kGetOemVersionAttempts; attempt++) {
        at_response_free(response);
        response = nullptr;
        err = at_send_command_singleline(kGetOemVersionCommand, kGetOemVersionPrefix, &response);
        if (err == AT_FAIL_TIMEOUT) SAR_PRINT("Receive AT command timeout, try %d times", attempt);
        if (err == 0) break;
    }
    bool answered = false;
    // Counts as answered only when the module sent the prefixed line; its text is printed, not
    // kept.
    if (err == 0 && response != nullptr && response->success > 0) {
        if (response->lines == nullptr) {
            SAR_TRACE("#########");
        } else {
            SAR_PRINT("getoemver result is %s", response->lines->text);
            answered = true;
        }
    }
    at_response_free(response);
    return answered;
}

const char* GetMccMncIdByAt(void) {
    ATResponse* response = nullptr;
    int err = at_send_command_singleline(kCimiCommand, kCimiPrefix, &response);
    const char* result = nullptr;
    if (err != 0 || response == nullptr) {
        at_response_free(response);
        return nullptr;
    }
    // A failed answer yields "SIM ERROR" only when the final line holds "+CME ERROR:"; any other
    // failure yields null.
    if (response->success == 0) {
        if (response->final_response == nullptr) {
            SAR_TRACE("#########");
        } else {
            SAR_TRACE("[%s][%d]   final response[%s]\r\n", "GetMccMncIdByAt", __LINE__,
                      response->final_response);
            if (strstr(response->final_response, kCmeError) != nullptr) result = kSimError;
        }
    } else if (response->lines == nullptr) {
        SAR_TRACE("#########");
    } else {
        char* cursor = response->lines->text;
        if (at_command_start(&cursor) == 0) {
            memset(mcc_mnc_buffer, 0, sizeof mcc_mnc_buffer);
            while (*cursor != '\0' && isspace((unsigned char)*cursor)) cursor++;
            size_t imsi_length = strlen(cursor);
            // For "+CIMI: 460001234567890" the text after ':' and the spaces is 15 characters, so
            // n is 5 and the result is "46000". A text of 10 characters or fewer gives an empty
            // string, not null.
            long n = (long)imsi_length - kImsiTailLength;
            // At most five characters fit; a longer IMSI is cut to its first five.
            size_t keep = n <= 0 ? 0 : ((size_t)n > kMccMncMaxLength ? kMccMncMaxLength : (size_t)n);
            memcpy(mcc_mnc_buffer, cursor, keep);
            SAR_TRACE("[%s][%lu][%d][%s][%ld]\r\n", cursor, (unsigned long)imsi_length, (int)n,
                      mcc_mnc_buffer, (long)strlen(mcc_mnc_buffer));
            // Points at the shared static buffer, which the next call overwrites.
            result = mcc_mnc_buffer;
        }
    }
    at_response_free(response);
    return result;
}

}  // extern "C"
