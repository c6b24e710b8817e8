// Threads of the test process, to see a detached thread end.
#pragma once

namespace test_support {

// Threads of this process (entries of /proc/self/task). The first call
// starts and joins one thread, so that helper threads a sanitizer runtime
// starts with the first thread already exist when a baseline is taken.
int thread_count();

// Waits until the process is back to `baseline` threads; false on timeout.
bool wait_threads(int baseline, int timeout_ms = 5000);

}  // namespace test_support
