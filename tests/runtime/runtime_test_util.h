// Helpers shared by the runtime tests.
#pragma once

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace rt_test {

// Threads of this process (entries of /proc/self/task). The first call
// starts and joins one thread, so that helper threads a sanitizer runtime
// starts with the first thread already exist when a baseline is taken.
inline int thread_count() {
    static bool warmed = [] {
        std::thread([] {}).join();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return true;
    }();
    (void)warmed;
    DIR* d = opendir("/proc/self/task");
    if (d == nullptr) return -1;
    int n = 0;
    while (struct dirent* e = readdir(d)) {
        if (e->d_name[0] != '.') n++;
    }
    closedir(d);
    return n;
}

// Waits until the process is back to `baseline` threads (the detached
// reader thread has ended).
inline bool wait_threads(int baseline, int timeout_ms = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        if (thread_count() <= baseline) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Records the calls of the unsolicited-line handler (reader thread).
struct HandlerCall {
    std::string line;
    bool has_pdu;
    std::string pdu;
    bool operator==(const HandlerCall& o) const {
        return line == o.line && has_pdu == o.has_pdu && pdu == o.pdu;
    }
};

class HandlerLog {
public:
    void add(const char* line, const char* pdu) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(HandlerCall{line, pdu != nullptr, pdu != nullptr ? pdu : ""});
        cond_.notify_all();
    }
    std::vector<HandlerCall> calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.clear();
    }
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

inline void PrintTo(const HandlerCall& c, std::ostream* os) {
    *os << "(\"" << c.line << "\"";
    if (c.has_pdu) *os << ", \"" << c.pdu << "\"";
    *os << ")";
}

inline HandlerCall L(const std::string& line) { return HandlerCall{line, false, ""}; }
inline HandlerCall P(const std::string& line, const std::string& pdu) {
    return HandlerCall{line, true, pdu};
}

// A fresh temporary directory, removed with its content at the end.
class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/rt_test.XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempDir() {
        std::string cmd = "rm -rf '" + path_ + "'";
        int rc = system(cmd.c_str());
        (void)rc;
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace rt_test
