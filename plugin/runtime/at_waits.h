// Waits of the AT channel, in milliseconds. A test-only copy of the channel
// may be built with AT_WAIT_DIVISOR to divide the bounded waits; the plug-ins
// are built without it.
#pragma once

#include <stdint.h>

namespace at_waits {

// Wait of a command for its final line (at_send_command, singleline).
inline constexpr int64_t kCommandTimeoutMs = 6000;
// Wait of a multiline command.
inline constexpr int64_t kMultilineTimeoutMs = 20000;
// Wait of a singleline command with the long timeout.
inline constexpr int64_t kLongTimeoutMs = 281000;
// Longest wait of a sender for the final lines that earlier commands owe.
inline constexpr int64_t kOwedAnswerBoundMs = kCommandTimeoutMs;
// Longest wait of an unpaired sender for the answers to its markers.
inline constexpr int64_t kMarkerWaitMs = kCommandTimeoutMs;

// Longest a command of the default timeout can take before it returns: the
// owed answer, the marker's answer, then its own.
inline constexpr int64_t kLongestCommandMs = kOwedAnswerBoundMs + kMarkerWaitMs + kCommandTimeoutMs;

}  // namespace at_waits
