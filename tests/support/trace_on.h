// The plug-ins' trace file switched on in a test: a file "LOG_ON" in the
// working directory makes every trace record go to "log.log" there.
#pragma once

#include <cstddef>
#include <string>

namespace test_support {

// The trace keeps the absolute path of the file its first record went to for
// the life of the process, so every test of a program that switches it on
// works in one folder of the process and reads only what its own calls added.
// While the object lives, that folder is the working directory and holds
// LOG_ON; afterwards the previous working directory is back.
class TraceOn {
public:
    TraceOn();
    ~TraceOn();
    TraceOn(const TraceOn&) = delete;
    TraceOn& operator=(const TraceOn&) = delete;

    // Records written since the start.
    std::string added() const;
    // Records written since the start; switches the trace off again.
    std::string stop();

private:
    std::string cwd_;
    std::size_t start_ = 0;
    bool on_ = true;
};

}  // namespace test_support
