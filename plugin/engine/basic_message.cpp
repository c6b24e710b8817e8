// Posture monitor of the platform device INTC1092.
#include "basic_message.h"

#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include "trace_log.h"

namespace {

// Only the first character of this node's text picks a posture name; the whole text decides the
// change flag.
const char kPostureNode[] = "/sys/bus/platform/devices/INTC1092:00/intc_data";
constexpr unsigned kPollSeconds = 10;

// Trace record written in the name of one of the module's operations.
#define POSTURE_TRACE(function, ...)                                                    \
    TESSARO_LOGINFO(F_DEBUG_0, (int)getpid(), (int)(uint32_t)pthread_self(), __LINE__, \
                    __FILE__, function, __VA_ARGS__)

// Guards device_mode and device_mode_change_flag (and the fd) between the
// posture thread and the getters.
pthread_mutex_t device_mode_lock = PTHREAD_MUTEX_INITIALIZER;

// Indexed by the digits '0' to '8', so the row order must follow the node's digit codes.
const char* const kPostureNames[] = {
    "Lowest Power", "Full Power", "Lid close", "Clameshell", "flat",
    "stand",        "tent",       "tablet",    "book",
};

// Publishes the descriptor under the lock even when the open failed, so device_mode_fd then reads
// -1. O_NONBLOCK keeps the read from waiting on the node.
int open_node(const char* path) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK);
    pthread_mutex_lock(&device_mode_lock);
    device_mode_fd = fd;
    pthread_mutex_unlock(&device_mode_lock);
    if (fd < 0) POSTURE_TRACE("open_file_node", "open device mode file node failed.\r\n");
    return fd;
}

}  // namespace

char device_mode[DEVICE_MODE_SIZE];
int device_mode_fd;
bool device_mode_change_flag;

// Any first character outside '0' to '8', including the NUL of an empty or unread text, gives the
// '0' name.
const char* posture_name(char first) {
    if (first >= '0' && first <= '8') return kPostureNames[first - '0'];
    return kPostureNames[0];
}

int open_file_node() { return open_node(kPostureNode); }

// previous must hold DEVICE_MODE_SIZE bytes and belongs to the polling thread alone.
void poll_device_mode(const char* path, char* previous) {
    const int fd = open_node(path);
    char text[DEVICE_MODE_SIZE] = {0};
    // One byte is kept back for the terminator; since text starts zero-filled, a 2-byte read such
    // as "7\n" stays terminated.
    const ssize_t n = fd >= 0 ? read(fd, text, DEVICE_MODE_SIZE - 1) : -1;
    if (n < 0) {
        text[0] = '\0';
        POSTURE_TRACE("read_device_mode", "can't get device mode.\r\n");
    }
    // The text ends at the first NUL byte the read returned.
    text[DEVICE_MODE_SIZE - 1] = '\0';
    // Compares whole texts, newline included, with the previous poll. The first poll compares
    // against the empty text, so any readable first value counts as a change. Each poll overwrites
    // the flag, so get_device_mode_change sees a change for one 10-second period only.
    const bool changed = std::strcmp(text, previous) != 0;

    pthread_mutex_lock(&device_mode_lock);
    std::memcpy(device_mode, text, DEVICE_MODE_SIZE);
    device_mode_change_flag = changed;
    pthread_mutex_unlock(&device_mode_lock);

    POSTURE_TRACE("read_device_mode", "get device mode is %s", text);
    std::memcpy(previous, text, DEVICE_MODE_SIZE);
    if (fd >= 0) close(fd);
}

void* read_device_mode(void* arg) {
    (void)arg;
    char previous[DEVICE_MODE_SIZE] = {0};
    for (;;) {
        poll_device_mode(kPostureNode, previous);
        sleep(kPollSeconds);
    }
    return nullptr;
}

int create_device_mode_pthread() {
    pthread_t thread;
    const int rc = pthread_create(&thread, nullptr, read_device_mode, nullptr);
    if (rc != 0) SAR_TRACE("create read device mode phread failed");
    return rc;
}

// Only the first character is read under the lock; the name is mapped and copied after it is
// released.
void get_device_mode(char* mode) {
    if (mode == nullptr) return;
    pthread_mutex_lock(&device_mode_lock);
    const char first = device_mode[0];
    pthread_mutex_unlock(&device_mode_lock);
    const char* name = posture_name(first);
    std::memcpy(mode, name, std::strlen(name) + 1);
}

bool get_device_mode_change() {
    pthread_mutex_lock(&device_mode_lock);
    const bool changed = device_mode_change_flag;
    pthread_mutex_unlock(&device_mode_lock);
    return changed;
}
