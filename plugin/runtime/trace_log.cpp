// Trace log and console print.
#include "trace_log.h"

#include <atomic>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

namespace {

const char kLogSwitchFile[] = "LOG_ON";
const char kLogFileName[] = "log.log";
const char kOwnThreadFormat[] = "[%d-%d-%d %d:%d:%d.%ld] PID=%u TID=%u <%s>: #%d @ %s\n \t %s\n";
#if SAR_EDITION_ZR740
const char kOtherThreadFormat[] = "\t\t[%d-%d-%d %d:%d:%d.%ld] PID=%u TID=%u <%s>: #%d @ %s\n \t %s\n";
#else
const char kOtherThreadFormat[] = "\t\t[%d-%d-%d %d:%d:%d.%ld] PID=%u TID=%u <%s>: #%d @ %s \t %s\n";
#endif

constexpr size_t kBufferSize = 65536;
constexpr size_t kPathSize = 256;
constexpr mode_t kLogFileMode = 0600;

std::atomic<int> log_enabled{0};
int log_first_tid = 0;
char log_path[kPathSize];
char log_message[kBufferSize];
char log_record[kBufferSize];
pthread_mutex_t log_mutex = PTHREAD_MUTEX_INITIALIZER;
std::atomic<long long> print_base_ms{0};

long long now_ms() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return (long long)tv.tv_sec * 1000 + tv.tv_usec / 1000;
}

// Remembers the absolute path of the log file in the working directory. When
// the directory cannot be read or the path does not fit, nothing is kept and
// the next record names the file relative to the working directory again.
void remember_log_path() {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) {
#if SAR_EDITION_ZR740
        printf("temp is null of getcwd");
#endif
        return;
    }
    char path[kPathSize];
    int n = snprintf(path, sizeof path, "%s/%s", cwd, kLogFileName);
    if (n < 0 || (size_t)n >= sizeof path) return;
    memcpy(log_path, path, (size_t)n + 1);
}

// Opens the log file for appending: owner-only (the trace holds the SIM's
// IMSI), never through a symlink, never waiting (a FIFO without a reader
// would block), and only a regular file of our own user (another user's
// file stays readable to that user) with no other name (a hard link would
// carry the trace to that name); -1 otherwise, the file left untouched. An
// existing file of another mode is made owner-only before anything is
// written to it.
int open_log_file(const char* name) {
    int fd = open(name, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY,
                  kLogFileMode);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink > 1 ||
        ((st.st_mode & 07777) != kLogFileMode && fchmod(fd, kLogFileMode) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

extern "C" {

int debug_level = 0;

void check_log_file(void) {
    // Opened without waiting: a FIFO named "LOG_ON" counts as present, it
    // does not hold the record (and the trace lock) until a writer comes.
    int fd = open(kLogSwitchFile, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        close(fd);
        log_enabled = 1;
    } else {
        log_enabled = 0;
    }
}

void TESSARO_LOGINFO(F_DEBUG level, int pid, int tid, int line, const char* file,
                     const char* function, const char* format, ...) {
    pthread_mutex_lock(&log_mutex);
    check_log_file();
    if (log_enabled == 0) {
        pthread_mutex_unlock(&log_mutex);
        return;
    }
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm lt;
    time_t secs = tv.tv_sec;
    localtime_r(&secs, &lt);
    if ((int)level > debug_level) {
        pthread_mutex_unlock(&log_mutex);
        return;
    }
    memset(log_record, 0, sizeof log_record);
    memset(log_message, 0, sizeof log_message);
    va_list args;
    va_start(args, format);
    vsnprintf(log_message, sizeof log_message, format, args);
    va_end(args);
    if (log_first_tid == 0) log_first_tid = tid;
    const char* record_format = (tid == log_first_tid) ? kOwnThreadFormat : kOtherThreadFormat;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // Bounded: a record whose message is near the limit is cut at the buffer's end.
    snprintf(log_record, sizeof log_record, record_format, lt.tm_year + 1900, lt.tm_mon + 1,
             lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec, (long)tv.tv_usec, (unsigned)pid,
             (unsigned)tid, function, line, file, log_message);
#pragma GCC diagnostic pop
    const char* name = log_path[0] != '\0' ? log_path : kLogFileName;
    int fd = open_log_file(name);
    if (fd < 0) {
        printf("can not open file [%s]\r\n", name);
    } else {
        if (log_path[0] == '\0') remember_log_path();
        size_t len = strlen(log_record);
        size_t done = 0;
        while (done < len) {
            ssize_t n = write(fd, log_record + done, len - done);
            if (n <= 0) break;
            done += (size_t)n;
        }
        close(fd);
    }
    pthread_mutex_unlock(&log_mutex);
}

void debug_print(F_DEBUG level, const char* format, ...) {
    // The first call sets the base; two first calls at once keep one of them.
    long long expected = 0;
    if (print_base_ms.load() == 0) print_base_ms.compare_exchange_strong(expected, now_ms());
    long long elapsed = now_ms() - print_base_ms.load();
    if ((int)level > debug_level) return;
    printf("TESSARO %lldms: ", elapsed);
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    printf("\n");
    fflush(stdout);
}

}  // extern "C"
