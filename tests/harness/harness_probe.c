/* Program run by the harness's own tests in place of wwansar-setup. What it
 * does is chosen by HARNESS_PROBE_MODE:
 *   fixture  reports the fixture paths it sees on standard output, logs two
 *            syslog records, sleeps in every interposed way, runs a child that
 *            sleeps, creates the System V message queue with key 0x5566, and
 *            writes to /opt and its working directory
 *   hang     waits for a signal
 *   signal   ends by SIGTERM
 *   exit     exits with status 3 after writing to standard error */
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

static void show_file(const char *label, const char *path)
{
    char buf[256] = "";
    FILE *f = fopen(path, "r");
    if (f == NULL) {
        printf("%s: absent\n", label);
        return;
    }
    size_t got = fread(buf, 1, sizeof buf - 1, f);
    buf[got] = '\0';
    buf[strcspn(buf, "\n")] = '\0';
    fclose(f);
    printf("%s: %s\n", label, buf);
}

static void show_exists(const char *path)
{
    printf("%s: %s\n", path, access(path, F_OK) == 0 ? "present" : "absent");
}

int main(void)
{
    const char *mode = getenv("HARNESS_PROBE_MODE");
    if (mode == NULL)
        return 2;
    if (strcmp(mode, "hang") == 0) {
        for (;;)
            pause();
    }
    if (strcmp(mode, "signal") == 0) {
        raise(SIGTERM);
        return 0;
    }
    if (strcmp(mode, "exit") == 0) {
        fputs("leaving with 3\n", stderr);
        return 3;
    }

    show_file("product_family", "/sys/class/dmi/id/product_family");
    show_file("cpuinfo", "/proc/cpuinfo");
    show_file("usrlib", "/usr/lib/libharness_fixture.so");
    show_file("sysbus", "/sys/bus/pci/drivers/mhi-pci-generic/marker");
    show_file("opt", "/opt/fcc_halvik/given.txt");
    show_file("cwd", "given.txt");
    printf("EXTRA=%s\n", getenv("EXTRA") ? getenv("EXTRA") : "(unset)");
    show_exists("/dev/wwan0mbim0");
    show_exists("/dev/null");
    show_exists("/dev/created-after-2");
    int at = open("/dev/wwan0at0", O_RDWR | O_NOCTTY);
    printf("at_port_tty: %d\n", at >= 0 && isatty(at));
    if (at >= 0)
        close(at);

    /* A fresh IPC namespace has no queue with this key yet. */
    printf("msgq: %s\n", msgget(0x5566, IPC_CREAT | IPC_EXCL | 0600) >= 0 ? "created" : "exists");

    openlog(NULL, 0, LOG_USER);
    syslog(LOG_INFO, "hello %d", 1);
    syslog(LOG_ERR, "%s", " with newline\n");

    sleep(10);
    usleep(1500);
    show_exists("/dev/created-after-2");
    struct timespec ts = {0, 250000000};
    nanosleep(&ts, NULL);
    show_exists("/dev/created-after-2");
    struct timespec two = {2, 0};
    clock_nanosleep(CLOCK_MONOTONIC, 0, &two, NULL);
    if (system("sleep 7") != 0)
        printf("child sleep failed\n");
    show_exists("/dev/created-after-5");

    mkdir("/opt/fcc_halvik", 0755);
    FILE *f = fopen("/opt/fcc_halvik/written.txt", "w");
    if (f != NULL) {
        fputs("from the run", f);
        fclose(f);
    }
    f = fopen("log.log", "w");
    if (f != NULL) {
        fputs("trace", f);
        fclose(f);
    }
    return 0;
}
