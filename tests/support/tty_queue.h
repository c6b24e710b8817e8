// Input queued on a terminal descriptor. Bytes written to a pseudo-terminal's
// master reach the slave's queue a moment later, so tests wait for them.
#pragma once

namespace test_support {

// Bytes queued for reading on `fd` once they are `want`, or what is queued
// after timeout_ms.
int queued_within(int fd, int want, int timeout_ms = 5000);

}  // namespace test_support
