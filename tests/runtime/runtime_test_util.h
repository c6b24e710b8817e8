// Helpers shared by the runtime tests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "files.h"
#include "threads.h"

namespace rt_test {

// Records the calls of the unsolicited-line handler (reader thread).
struct HandlerCall {
    std::string line;
    // Tells a null PDU from an empty one, since pdu holds "" in both cases.
    bool has_pdu;
    std::string pdu;
    bool operator==(const HandlerCall& o) const {
        return line == o.line && has_pdu == o.has_pdu && pdu == o.pdu;
    }
};

// Shared between the reader thread, which calls add, and the test, which waits with wait_count
// before reading calls.
class HandlerLog {
public:
    void add(const char* line, const char* pdu) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(HandlerCall{line, pdu != nullptr, pdu != nullptr ? pdu : ""});
        // Wakes any wait_count caller, which rechecks the count under the lock.
        cond_.notify_all();
    }
    std::vector<HandlerCall> calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        // Returns a copy, so the caller reads it without holding the lock.
        return calls_;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.clear();
    }
    // The count is cumulative since the last clear; returns false if fewer than n calls arrived
    // within the timeout.
    bool wait_count(size_t n, int timeout_ms = 3000) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cond_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                              [&] { return calls_.size() >= n; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cond_;
    std::vector<HandlerCall> calls_;
};

// Used by gtest to print calls in failure messages; the PDU is shown only when has_pdu is set.
inline void PrintTo(const HandlerCall& c, std::ostream* os) {
    *os << "(\"" << c.line << "\"";
    if (c.has_pdu) *os << ", \"" << c.pdu << "\"";
    *os << ")";
}

// Builds the expected record of a line that came without a PDU.
inline HandlerCall L(const std::string& line) { return HandlerCall{line, false, ""}; }
inline HandlerCall P(const std::string& line, const std::string& pdu) {
    return HandlerCall{line, true, pdu};
}

}  // namespace rt_test
