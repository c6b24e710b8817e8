// AT command channel: the reader thread that cuts the modem's output into
// lines and classifies them, and the senders that wait for a final line.
#include "at_channel.h"

#include <atomic>
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "at_lines.h"
#include "at_names.h"
#include "at_tok.h"
#include "at_waits.h"
#include "misc.h"
#include "trace_log.h"

namespace {

using at_lines::LineClass;

// A test-only copy of the channel may divide its bounded waits by
// AT_WAIT_DIVISOR; the plug-ins are built without it.
#ifdef AT_WAIT_DIVISOR
constexpr int64_t kWaitDivisor = AT_WAIT_DIVISOR;
#else
constexpr int64_t kWaitDivisor = 1;
#endif

constexpr size_t kMaxCommandLength = 1020;
constexpr size_t kSendBufferSize = 1024;
constexpr int64_t kDefaultTimeoutMs = at_waits::kCommandTimeoutMs / kWaitDivisor;
constexpr int64_t kMultilineTimeoutMs = at_waits::kMultilineTimeoutMs / kWaitDivisor;
constexpr int64_t kLongTimeoutMs = at_waits::kLongTimeoutMs / kWaitDivisor;
constexpr int64_t kNoTimeout = 0;
constexpr int kHandshakeAttempts = 8;
constexpr int kHandshakePauseMs = 250;
const char kHandshakeCommand[] = "ATE0Q0V1";
const char kCmeErrorPrefix[] = "+CME ERROR:";
const char kCtrlZ = 0x1A;
// Longest wait of a sender for the answers that earlier commands owe.
constexpr int64_t kDebtBoundMs = at_waits::kOwedAnswerBoundMs / kWaitDivisor;
// Longest wait of an unpaired sender for the answers to its markers.
constexpr int64_t kMarkerWaitMs = at_waits::kMarkerWaitMs / kWaitDivisor;

// Channel state; what the reader reads without command_mutex is atomic.
std::atomic<int> channel_fd{-1};
std::atomic<pthread_t> reader_thread{};
std::atomic<int> reader_running{0};
std::atomic<int> reader_closed{0};
std::atomic<ATUnsolHandler> unsolicited_handler{nullptr};
std::atomic<ATChannelCallback> reader_closed_handler{nullptr};
#if !SAR_EDITION_ZR740
std::atomic<ATChannelCallback> timeout_handler{nullptr};
#endif

// The exchange with the module, guarded by command_mutex: the command in
// flight and the answers that earlier commands still owe. A module answers in
// order, so a command whose wait ended without its final line owes that line,
// and the next command is written only once the debt is paid (the owed final
// line arrived and was handed to no one) or, after the bound, forgiven (the
// answer is taken as lost).
//
// A forgiven answer may still come at any time, and no timing tells it from
// a later command's, so the channel is then unpaired: before the next command
// it writes a marker and drops what arrives until the answers to all markers
// written since have come, each a "+CMEE:" line, and after the last a final
// line. Everything written before that marker has been answered by then.
// Until it has paired again no command is written.
struct Exchange {
    ATCommandKind pending_kind = AT_KIND_NO_RESULT;  // keeps its last value
    const char* pending_prefix = nullptr;
    const char* pending_pdu = nullptr;
    ATResponse* pending_response = nullptr;  // non-null exactly while a command waits
    bool settling = false;                   // a sender waits for owed or marker answers
    unsigned owed_answers = 0;
    int64_t debt_bound_ms = 0;  // how long the next sender waits for them
    bool unpaired = false;      // an owed answer was forgiven
    unsigned markers_written = 0;  // markers written since the channel became unpaired
    unsigned marker_answers = 0;   // marker answer lines read since then
};
Exchange exchange;
pthread_mutex_t command_mutex = PTHREAD_MUTEX_INITIALIZER;
char send_buffer[kSendBufferSize];

// Marks the reader thread (a thread-specific value, set by the reader
// itself): a thread id is reused once its thread has ended, this mark is not.
pthread_once_t reader_mark_once = PTHREAD_ONCE_INIT;
pthread_key_t reader_mark;
bool reader_mark_made = false;

void create_reader_mark() { reader_mark_made = pthread_key_create(&reader_mark, nullptr) == 0; }

// The waits measure their deadlines on the monotonic clock, so a step of the
// wall clock (time set at boot) neither stretches nor cuts them.
pthread_once_t command_cond_once = PTHREAD_ONCE_INIT;
pthread_cond_t command_cond;

void init_command_cond() {
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&command_cond, &attr);
    pthread_condattr_destroy(&attr);
}

pthread_cond_t* channel_cond() {
    pthread_once(&command_cond_once, init_command_cond);
    return &command_cond;
}

// Reader-only state.
at_lines::ReceiveBuffer receive_buffer = {{}, receive_buffer.data, false};

char* copy_text(const char* text) {
    char* copy = strdup(text);
    if (copy == nullptr) abort();  // out of memory: nothing sensible is left to do
    return copy;
}

// ---- reading ----

char* readline() {
    for (;;) {
        const bool dropping = receive_buffer.dropping_rest;
        char* line = at_lines::take_line(receive_buffer);
        if (dropping && !receive_buffer.dropping_rest)
            SAR_TRACE("rest of the overlong line dropped\n");
        if (line != nullptr) {
            SAR_TRACE("AT< %s\n", line);
            return line;
        }
        at_lines::ReadSpace space = at_lines::read_space(receive_buffer);
        if (space.overflowed) printf("ERROR: Input line exceeded buffer\n");
        ssize_t count;
        do {
            count = read(channel_fd.load(), space.at, space.room);
        } while (count < 0 && errno == EINTR);
        if (count == 0) {
            SAR_TRACE("atchannel: EOF reached\r\n");
            return nullptr;
        }
        if (count < 0) {
            SAR_TRACE("atchannel: read error %s\r\n", strerror(errno));
            return nullptr;
        }
        at_lines::add_received(space.at, (size_t)count);
    }
}

// ---- classification (reader thread, command_mutex held) ----

void dispatch_unsolicited(const char* line) {
    ATUnsolHandler handler = unsolicited_handler.load();
    if (handler != nullptr) handler(line, nullptr);
}

// The first final line decides the command; later lines are classified as
// not its own (AfterFinal), so nothing replaces it.
void complete_response(const char* line, int success) {
    exchange.pending_response->success = success;
    exchange.pending_response->final_response = copy_text(line);
    pthread_cond_signal(channel_cond());
}

void append_response_line(const char* line) {
    ATResponseLine* node = static_cast<ATResponseLine*>(calloc(1, sizeof(ATResponseLine)));
    if (node == nullptr) abort();
    node->text = copy_text(line);
    node->next = exchange.pending_response->lines;
    exchange.pending_response->lines = node;
}

int writeCtrlZ(const char* pdu);

void processLine(const char* line) {
    pthread_mutex_lock(&command_mutex);
    const ATResponse* response = exchange.pending_response;
    const at_lines::PendingView view = {
        response != nullptr,
        (int)exchange.pending_kind,
        exchange.pending_prefix,
        exchange.pending_pdu != nullptr,
        response != nullptr && response->lines != nullptr,
        exchange.owed_answers,
        response != nullptr && response->final_response != nullptr,
        exchange.unpaired,
        exchange.markers_written,
        exchange.marker_answers,
    };
    switch (at_lines::classify_line(line, view)) {
    case LineClass::MarkerAnswer:
        exchange.marker_answers++;
        SAR_TRACE("marker answer %u of %u", exchange.marker_answers, exchange.markers_written);
        break;
    case LineClass::PairingFinal:
        exchange.unpaired = false;
        exchange.markers_written = 0;
        exchange.marker_answers = 0;
        SAR_TRACE("final line of the last marker: paired again");
        pthread_cond_signal(channel_cond());  // the unpaired sender waits for this
        break;
    case LineClass::StaleFinal:
        SAR_TRACE("final line while unpaired, dropped");
        break;
    case LineClass::OwedFinal:
        exchange.owed_answers--;
        SAR_TRACE("late final line of a timed-out command, dropped; %u still owed",
                  exchange.owed_answers);
        pthread_cond_signal(channel_cond());  // a sender may wait for the debt
        break;
    case LineClass::AfterFinal:
        SAR_TRACE("line after the final line of the pending command, not its own");
        dispatch_unsolicited(line);
        break;
    case LineClass::FinalSuccess:
        SAR_TRACE("   OOOOOOOOOO    ");
        complete_response(line, 1);
        break;
    case LineClass::FinalError:
        SAR_TRACE("   XXXXXXXXXXXX    ");
        complete_response(line, 0);
        break;
    case LineClass::Prompt:
        writeCtrlZ(exchange.pending_pdu);
        exchange.pending_pdu = nullptr;
        break;
    case LineClass::Collected:
        append_response_line(line);
        break;
    case LineClass::UnsupportedKind:
        SAR_TRACE("Unsupported AT command type %d\n", (int)exchange.pending_kind);
        dispatch_unsolicited(line);
        break;
    case LineClass::Unsolicited:
        dispatch_unsolicited(line);
        break;
    }
    pthread_mutex_unlock(&command_mutex);
}

// Tests and sets the closed mark in one locked step, so that once at_close
// has set it no reader-closed handler runs.
void notify_reader_closed() {
    ATChannelCallback handler = reader_closed_handler.load();
    if (handler == nullptr) return;
    pthread_mutex_lock(&command_mutex);
    const bool already_closed = reader_closed.load() != 0;
    if (!already_closed) {
        reader_closed = 1;
        pthread_cond_signal(channel_cond());
    }
    pthread_mutex_unlock(&command_mutex);
    if (!already_closed) handler();
}

void* readerLoop(void*) {
    pthread_once(&reader_mark_once, create_reader_mark);
    if (reader_mark_made) pthread_setspecific(reader_mark, &reader_mark);
    reader_thread = pthread_self();
    // A reader that an opening starts after the earlier one ended begins
    // empty: what that port left unfinished is no part of this port's lines.
    at_lines::reset(receive_buffer);
    SAR_TRACE("#######   readerLoop start.... ########");
    for (;;) {
        char* line = readline();
        if (line == nullptr) {
            SAR_TRACE("#######   read loop  line = nullptr  break ########");
            break;
        }
        if (at_lines::is_two_line_unsolicited(line)) {
            char* first = copy_text(line);
            char* pdu = readline();
            if (pdu == nullptr) {
                free(first);
                break;
            }
            ATUnsolHandler handler = unsolicited_handler.load();
            if (handler != nullptr) handler(first, pdu);
            free(first);
        } else {
            processLine(line);
        }
    }
    reader_running = 0;
    notify_reader_closed();
    return nullptr;
}

// ---- writing (command_mutex held) ----

int write_all(int fd, const char* data, size_t len) {
    size_t done = 0;
    while (done < len) {
        ssize_t n = write(fd, data + done, len - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        done += (size_t)n;
    }
    return 0;
}

// Closes the port while the reader may still be blocked in read() on it: the
// reader is not waited for and ends when that read returns. Kept as a function
// of its own so that ThreadSanitizer's report of this one close can be named.
__attribute__((noinline)) void close_channel_descriptor(int fd) { close(fd); }

bool channel_is_closed() { return channel_fd.load() < 0 || reader_closed.load() > 0; }

int writeline(const char* command) {
    if (channel_is_closed()) return AT_FAIL_CLOSED;
    size_t len = strlen(command);
    if (len > kMaxCommandLength) {
        SAR_TRACE("#####  error   check send str size");
        return AT_FAIL_IO;
    }
    memset(send_buffer, 0, sizeof send_buffer);
    memcpy(send_buffer, command, len);
    send_buffer[len] = '\r';
    SAR_TRACE("AT > %s  ", send_buffer);
    if (write_all(channel_fd.load(), send_buffer, len + 1) != 0) return AT_FAIL_IO;
    return 0;
}

int writeCtrlZ(const char* pdu) {
    if (channel_is_closed()) return AT_FAIL_CLOSED;
    SAR_TRACE("AT> %s^Z\n", pdu);
    int fd = channel_fd.load();
    if (write_all(fd, pdu, strlen(pdu)) != 0) return -1;
    ssize_t n;
    do {
        n = write(fd, &kCtrlZ, 1);
    } while ((n < 0 && errno == EINTR) || n == 0);
    return n < 0 ? -1 : 0;
}

void make_deadline(struct timespec* deadline, int64_t timeout_ms) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    deadline->tv_sec = now.tv_sec + (time_t)(timeout_ms / 1000);
    deadline->tv_nsec = (long)((timeout_ms % 1000) * 1000000 + (int64_t)now.tv_nsec);
    deadline->tv_sec += deadline->tv_nsec / 1000000000L;
    deadline->tv_nsec %= 1000000000L;
}

ATResponse* at_response_alloc() {
    ATResponse* response = static_cast<ATResponse*>(calloc(1, sizeof(ATResponse)));
    if (response == nullptr) abort();
    return response;
}

void restore_line_order(ATResponse* response) {
    ATResponseLine* ordered = nullptr;
    ATResponseLine* cur = response->lines;
    while (cur != nullptr) {
        ATResponseLine* next = cur->next;
        cur->next = ordered;
        ordered = cur;
        cur = next;
    }
    response->lines = ordered;
}

void clear_pending_command() {
    at_response_free(exchange.pending_response);
    exchange.pending_response = nullptr;
    exchange.pending_prefix = nullptr;
    exchange.pending_pdu = nullptr;
}

// Waits on command_cond until `done` holds, the channel closes or the
// deadline passes (never, for a timeout of 0). False only when the deadline
// passed first; a wake-up with the deadline that finds `done` or the close
// already there counts as arrived.
template <typename Done>
bool wait_until(Done done, int64_t timeout_ms) {
    struct timespec deadline = {};
    if (timeout_ms != 0) make_deadline(&deadline, timeout_ms);
    while (!done() && reader_closed.load() == 0) {
        int rc = timeout_ms != 0
                     ? pthread_cond_timedwait(channel_cond(), &command_mutex, &deadline)
                     : pthread_cond_wait(channel_cond(), &command_mutex);
        if (rc == ETIMEDOUT && !done() && reader_closed.load() == 0) return false;
    }
    return true;
}

// Before a command is written: waits up to the bound for the final lines
// that timed-out commands still owe (the reader hands them to no one), then
// forgives what has not come. Meanwhile the exchange counts as busy.
void settle_debt() {
    if (exchange.owed_answers == 0) return;
    exchange.settling = true;
    if (!wait_until([] { return exchange.owed_answers == 0; }, exchange.debt_bound_ms)) {
        SAR_TRACE("no late final line within %lld ms, %u owed answer(s) forgiven",
                  (long long)exchange.debt_bound_ms, exchange.owed_answers);
        exchange.owed_answers = 0;
        exchange.unpaired = true;
    }
    exchange.settling = false;
}

// Unpaired, before a command is written: writes a marker and waits up to the
// bound for the reader to count the answers to all markers written since the
// channel became unpaired and a final line after the last of them. 0 once
// paired again; else the command is not written.
int pair_again() {
    exchange.settling = true;
    int err = writeline(at_names::kMarkerCommand);
    if (err == 0) {
        exchange.markers_written++;
        if (!wait_until([] { return !exchange.unpaired; }, kMarkerWaitMs)) {
            SAR_TRACE("no answer to the marker within %lld ms, still unpaired",
                      (long long)kMarkerWaitMs);
            err = AT_FAIL_TIMEOUT;
        } else if (exchange.unpaired) {
            err = AT_FAIL_CLOSED;  // woken by the channel's closing
        }
    }
    exchange.settling = false;
    return err;
}

// A command whose wait ended without its final line still owes it; the next
// sender waits for it at most as long as this command waited, and never
// longer than the default timeout.
void owe_answer(int64_t timeout_ms) {
    exchange.owed_answers++;
    exchange.debt_bound_ms = timeout_ms < kDebtBoundMs ? timeout_ms : kDebtBoundMs;
}

int send_command_locked(const char* command, ATCommandKind kind, const char* prefix,
                        const char* pdu, int64_t timeout_ms, ATResponse** out) {
    if (exchange.pending_response != nullptr || exchange.settling) return AT_FAIL_BUSY;
    if (channel_is_closed()) return AT_FAIL_CLOSED;
    settle_debt();
    int err = exchange.unpaired ? pair_again() : 0;
    if (err < 0) return err;
    err = writeline(command);
    if (err < 0) return err;
    exchange.pending_kind = kind;
    exchange.pending_prefix = prefix;
    exchange.pending_pdu = pdu;
    exchange.pending_response = at_response_alloc();
    if (!wait_until([] { return exchange.pending_response->final_response != nullptr; },
                    timeout_ms)) {
        owe_answer(timeout_ms);
        clear_pending_command();
        return AT_FAIL_TIMEOUT;
    }
    if (out != nullptr) {
        restore_line_order(exchange.pending_response);
        *out = exchange.pending_response;
    } else {
        at_response_free(exchange.pending_response);
    }
    exchange.pending_response = nullptr;
    err = reader_closed.load() > 0 ? AT_FAIL_CLOSED : 0;
    clear_pending_command();
    return err;
}

bool on_reader_thread() {
    pthread_once(&reader_mark_once, create_reader_mark);
    // Without a key (none left in the process) the id is all there is.
    if (!reader_mark_made) return pthread_equal(pthread_self(), reader_thread.load()) != 0;
    return pthread_getspecific(reader_mark) != nullptr;
}

int send_command_serialized(const char* command, ATCommandKind kind, const char* prefix,
                            const char* pdu, int64_t timeout_ms, ATResponse** out) {
    if (on_reader_thread()) return AT_FAIL_READER_THREAD;
    pthread_mutex_lock(&command_mutex);
    int err = send_command_locked(command, kind, prefix, pdu, timeout_ms, out);
    pthread_mutex_unlock(&command_mutex);
    return err;
}

// A success without the expected intermediate line is a failure of its own.
int apply_no_line_rule(int err, ATResponse** out) {
    if (err == 0 && out != nullptr && *out != nullptr && (*out)->success > 0 &&
        (*out)->lines == nullptr) {
        at_response_free(*out);
        *out = nullptr;
        return AT_FAIL_NO_LINE;
    }
    return err;
}

void sleep_ms(int ms) {
    struct timespec ts = {ms / 1000, (long)(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

}  // namespace

extern "C" {

int at_open(int fd, ATUnsolHandler handler) {
    channel_fd = fd;
    unsolicited_handler = handler;
    pthread_mutex_lock(&command_mutex);
    reader_closed = 0;
    // A new opening starts without debts and paired: answers still owed by
    // commands of the earlier opening are not awaited on this one.
    exchange.owed_answers = 0;
    exchange.unpaired = false;
    exchange.markers_written = 0;
    exchange.marker_answers = 0;
    // A command still pending belongs to its waiting sender and is left to it.
    pthread_mutex_unlock(&command_mutex);
    int expected = 0;
    if (reader_running.compare_exchange_strong(expected, 1)) {
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        pthread_t tid;
        int ret = pthread_create(&tid, &attr, readerLoop, nullptr);
        pthread_attr_destroy(&attr);
        if (ret != 0) {
            reader_running = 0;
            errno = ret;
            perror("pthread_create");
            return -1;
        }
        // Recorded for the record's sake (the reader records itself too);
        // commands from the reader are told apart by its thread mark.
        reader_thread = tid;
        sched_yield();
    }
    return 0;
}

void at_close(void) {
    // The mark comes first: a reader that finds the descriptor closed then
    // runs no reader-closed handler.
    pthread_mutex_lock(&command_mutex);
    reader_closed = 1;
    pthread_cond_signal(channel_cond());
    pthread_mutex_unlock(&command_mutex);
    // Taken once: the reader's closed-handler may close at the same moment.
    int fd = channel_fd.exchange(-1);
    if (fd >= 0) close_channel_descriptor(fd);
}

void at_set_on_reader_closed(ATChannelCallback callback) { reader_closed_handler = callback; }

void at_set_on_timeout(ATChannelCallback callback) {
#if SAR_EDITION_ZR740
    (void)callback;
#else
    timeout_handler = callback;
#endif
}

int at_send_command(const char* command, ATResponse** out) {
    return send_command_serialized(command, AT_KIND_NO_RESULT, nullptr, nullptr,
                                   kDefaultTimeoutMs, out);
}

int at_send_command_timeout(const char* command, ATResponse** out, int64_t timeout_ms) {
    return send_command_serialized(command, AT_KIND_NO_RESULT, nullptr, nullptr, timeout_ms, out);
}

int at_send_command_singleline(const char* command, const char* prefix, ATResponse** out) {
    int err = send_command_serialized(command, AT_KIND_SINGLELINE, prefix, nullptr,
                                      kDefaultTimeoutMs, out);
    return apply_no_line_rule(err, out);
}

int at_send_command_singleline_longtimeout(const char* command, const char* prefix,
                                           ATResponse** out) {
    int err = send_command_serialized(command, AT_KIND_SINGLELINE, prefix, nullptr,
                                      kLongTimeoutMs, out);
    return apply_no_line_rule(err, out);
}

int at_send_command_numeric(const char* command, ATResponse** out) {
    int err = send_command_serialized(command, AT_KIND_NUMERIC, nullptr, nullptr, kNoTimeout, out);
    return apply_no_line_rule(err, out);
}

int at_send_command_sms(const char* command, const char* pdu, const char* prefix,
                        ATResponse** out) {
    int err = send_command_serialized(command, AT_KIND_SINGLELINE, prefix, pdu, kNoTimeout, out);
    return apply_no_line_rule(err, out);
}

int at_send_command_multiline(const char* command, const char* prefix, ATResponse** out) {
    return send_command_serialized(command, AT_KIND_MULTILINE, prefix, nullptr,
                                   kMultilineTimeoutMs, out);
}

void at_response_free(ATResponse* response) {
    if (response == nullptr) return;
    ATResponseLine* line = response->lines;
    while (line != nullptr) {
        ATResponseLine* next = line->next;
        free(line->text);
        free(line);
        line = next;
    }
    free(response->final_response);
    free(response);
}

int at_handshake(void) {
    if (on_reader_thread()) return AT_FAIL_READER_THREAD;
    pthread_mutex_lock(&command_mutex);
    int err = 0;
    for (int attempt = 0; attempt < kHandshakeAttempts; attempt++) {
        err = send_command_locked(kHandshakeCommand, AT_KIND_NO_RESULT, nullptr, nullptr,
                                  kDefaultTimeoutMs, nullptr);
        if (err == 0) break;
    }
    if (err == 0) sleep_ms(kHandshakePauseMs);
    pthread_mutex_unlock(&command_mutex);
    return err;
}

int at_get_cme_error(const ATResponse* response) {
    if (response->success > 0) return 0;
    return at_get_cme_error_2(response);
}

int at_get_cme_error_2(const ATResponse* response) {
    if (response->final_response == nullptr ||
        !strStartsWith(response->final_response, kCmeErrorPrefix)) {
        return -1;
    }
    char* cursor = response->final_response;
    if (at_command_start(&cursor) < 0) return -1;
    int value = 0;
    if (at_tok_nextint(&cursor, &value) < 0) return -1;
    return value;
}

void print_hex(const char* text) {
    int len = 0;
    for (const char* p = text; *p != '\0'; p++, len++) SAR_TRACE("%02x ", (unsigned int)(int)*p);
    SAR_TRACE("line len=%d", len);
}

}  // extern "C"
