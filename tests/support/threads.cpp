/*
 * Counts the threads of this process by listing /proc/self/task. wait_threads polls that count
 * every 5 ms until it drops to a baseline or the timeout passes.
 */
#include "threads.h"

#include <dirent.h>

#include <chrono>
#include <thread>

namespace test_support {

int thread_count()
{
    // A function-local static, so the warm-up runs once per process, before the first count. The
    // sleep gives any thread started during the warm-up time to appear.
    static const bool warmed = [] {
        std::thread([] {}).join();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return true;
    }();
    (void)warmed;
    DIR* d = opendir("/proc/self/task");
    if (d == nullptr)
        return -1;
    int n = 0;
    while (struct dirent* e = readdir(d)) {
        // Every entry except "." and ".." is one thread id.
        if (e->d_name[0] != '.')
            n++;
    }
    closedir(d);
    return n;
}

bool wait_threads(int baseline, int timeout_ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        // The count may fall below the baseline too; that also counts as success.
        if (thread_count() <= baseline)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

}  // namespace test_support
