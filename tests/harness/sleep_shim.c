/* Preloaded into the program under test: every sleep is recorded and skipped
 * (with SIM_SLEEP_REAL set: recorded, then really slept).
 * Each requested duration (seconds) is appended as one line to the file named
 * by SIM_SLEEP_LOG. After the k-th recorded sleep (counted over the log, so
 * across the process and its children) the actions in
 * $SIM_SLEEP_ACTIONS_DIR/after-<k> are carried out, one per line:
 *   create PATH     create an empty regular file
 *   remove PATH     unlink a file
 *   bind SRC DST    create DST if missing, then bind-mount SRC on it
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#define SHIM_EXPORT __attribute__((visibility("default")))

static const char *const kLogVar = "SIM_SLEEP_LOG";
static const char *const kActionsVar = "SIM_SLEEP_ACTIONS_DIR";
static const char *const kRealVar = "SIM_SLEEP_REAL";

static long count_lines(const char *path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    long lines = 0;
    char buf[4096];
    ssize_t got;
    while ((got = read(fd, buf, sizeof buf)) > 0) {
        for (ssize_t i = 0; i < got; ++i)
            if (buf[i] == '\n')
                ++lines;
    }
    close(fd);
    return lines;
}

static void write_all(int fd, const char *text, size_t len)
{
    while (len > 0) {
        ssize_t put = write(fd, text, len);
        if (put <= 0)
            return;
        text += put;
        len -= (size_t)put;
    }
}

static void do_action(char *line)
{
    char *arg = strchr(line, ' ');
    if (arg == NULL)
        return;
    *arg++ = '\0';
    if (strcmp(line, "create") == 0) {
        int fd = open(arg, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0)
            close(fd);
    } else if (strcmp(line, "remove") == 0) {
        unlink(arg);
    } else if (strcmp(line, "bind") == 0) {
        char *dst = strchr(arg, ' ');
        if (dst == NULL)
            return;
        *dst++ = '\0';
        struct stat st;
        if (stat(dst, &st) != 0) {
            struct stat src_st;
            if (stat(arg, &src_st) == 0 && S_ISDIR(src_st.st_mode)) {
                mkdir(dst, 0755);
            } else {
                int fd = open(dst, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                if (fd >= 0)
                    close(fd);
            }
        }
        mount(arg, dst, NULL, MS_BIND, NULL);
    }
}

static void run_actions(long k)
{
    const char *dir = getenv(kActionsVar);
    if (dir == NULL)
        return;
    char path[4096];
    if (snprintf(path, sizeof path, "%s/after-%ld", dir, k) >= (int)sizeof path)
        return;
    FILE *f = fopen(path, "re");
    if (f == NULL)
        return;
    char line[8192];
    while (fgets(line, sizeof line, f) != NULL) {
        line[strcspn(line, "\r\n")] = '\0';
        do_action(line);
    }
    fclose(f);
}

static void record(long long sec, long nsec)
{
    const char *log = getenv(kLogVar);
    if (log == NULL)
        return;
    int saved_errno = errno;
    int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        flock(fd, LOCK_EX);
        long k = count_lines(log) + 1;
        char text[64];
        int len = snprintf(text, sizeof text, "%lld.%09ld\n", sec, nsec);
        if (len > 0)
            write_all(fd, text, (size_t)len);
        run_actions(k);
        flock(fd, LOCK_UN);
        close(fd);
    }
    errno = saved_errno;
}

/* Records the pause; sleeps it for real when the run asks for real pauses.
 * The kernel call is made directly, so the interposed names are not re-entered. */
static void pause_for(long long sec, long nsec)
{
    record(sec, nsec);
    if (getenv(kRealVar) == NULL)
        return;
    int saved_errno = errno;
    struct timespec left = {(time_t)sec, nsec};
    while (syscall(SYS_clock_nanosleep, CLOCK_MONOTONIC, 0, &left, &left) != 0 && errno == EINTR) {
    }
    errno = saved_errno;
}

SHIM_EXPORT unsigned int sleep(unsigned int seconds)
{
    pause_for(seconds, 0);
    return 0;
}

SHIM_EXPORT int usleep(useconds_t usec)
{
    pause_for(usec / 1000000, (long)(usec % 1000000) * 1000);
    return 0;
}

SHIM_EXPORT int nanosleep(const struct timespec *req, struct timespec *rem)
{
    if (req == NULL) {
        errno = EFAULT;
        return -1;
    }
    pause_for(req->tv_sec, req->tv_nsec);
    if (rem != NULL) {
        rem->tv_sec = 0;
        rem->tv_nsec = 0;
    }
    return 0;
}

SHIM_EXPORT int clock_nanosleep(clockid_t clock, int flags, const struct timespec *req,
                                struct timespec *rem)
{
    if (req == NULL)
        return EFAULT;
    struct timespec wait = *req;
    if (flags & TIMER_ABSTIME) {
        struct timespec now;
        if (clock_gettime(clock, &now) != 0)
            return EINVAL;
        long long ns = (req->tv_sec - now.tv_sec) * 1000000000LL + (req->tv_nsec - now.tv_nsec);
        if (ns < 0)
            ns = 0;
        wait.tv_sec = ns / 1000000000LL;
        wait.tv_nsec = ns % 1000000000LL;
    } else if (rem != NULL) {
        rem->tv_sec = 0;
        rem->tv_nsec = 0;
    }
    pause_for(wait.tv_sec, wait.tv_nsec);
    return 0;
}
