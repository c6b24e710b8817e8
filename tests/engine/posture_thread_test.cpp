// The posture thread against a posture node laid over /sys/bus in a private
// namespace. Once started, the thread polls the node for the life of the
// process and nothing stops it: each test of this program therefore runs in
// a process (and a namespace) of its own, see fresh_process.h.
#include <gtest/gtest.h>

#include <string>
#include <time.h>
#include <unistd.h>

#include "basic_message.h"
#include "files.h"
#include "private_ns.h"

// The thread's 10-second pause between polls becomes 20 ms (the engine
// objects are linked into this program, so this definition is the one they
// call).
extern "C" unsigned int sleep(unsigned int seconds) {
    const struct timespec pause = {0, seconds == 10 ? 20 * 1000 * 1000 : 0};
    nanosleep(&pause, nullptr);
    return 0;
}

namespace {

// Its first poll comes at once, later ones after the shortened pauses.
TEST(PostureThread, PublishesTheNodeText) {
    test_support::TempDir fixture("engine-sysbus");
    test_support::write_file(fixture / "platform/devices/INTC1092:00/intc_data", "6\n");
    std::string error;
    ASSERT_TRUE(fake_modem::overlay_folder(fixture.path(), "/sys/bus", &error)) << error;

    ASSERT_EQ(create_device_mode_pthread(), 0);
    char name[DEVICE_MODE_NAME_SIZE] = {0};
    for (int i = 0; i < 500; ++i) {
        get_device_mode(name);
        if (std::string(name) == "tent") break;
        usleep(10000);
    }
    EXPECT_STREQ(name, "tent");
    // Later polls read the same text: the change flag drops again.
    bool changed = true;
    for (int i = 0; i < 500 && changed; ++i) {
        changed = get_device_mode_change();
        if (changed) usleep(10000);
    }
    EXPECT_FALSE(changed);
    fake_modem::remove_overlay("/sys/bus");
}

}  // namespace
