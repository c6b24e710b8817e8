/*
 * Switches the plug-ins' trace on for one test. It makes one process-wide temporary folder the
 * working directory and creates LOG_ON there. It notes log.log's size at that moment, so added()
 * returns only the bytes written later. stop() removes LOG_ON and goes back to the saved
 * directory.
 */
#include "trace_on.h"

#include <unistd.h>

#include <stdexcept>

#include "files.h"

namespace test_support {

namespace {

const std::string& trace_dir()
{
    // A function-local static: one folder for the whole process, created on first use and removed
    // when the program exits.
    static const TempDir dir("wwansar-trace");
    return dir.path();
}

std::string log_text() { return read_file(trace_dir() + "/log.log"); }

}  // namespace

TraceOn::TraceOn()
{
    char cwd[4096];
    cwd_ = getcwd(cwd, sizeof cwd) != nullptr ? cwd : "/";
    if (chdir(trace_dir().c_str()) != 0)
        throw std::runtime_error("chdir " + trace_dir());
    write_file("LOG_ON", "");
    // A missing log.log reads as empty, so the starting offset is then 0.
    start_ = log_text().size();
}

TraceOn::~TraceOn()
{
    // on_ is cleared by stop(), so after an explicit stop() the destructor does nothing and LOG_ON
    // is not removed twice.
    if (on_)
        stop();
}

std::string TraceOn::added() const { return log_text().substr(start_); }

std::string TraceOn::stop()
{
    const std::string records = added();
    if (on_) {
        on_ = false;
        unlink((trace_dir() + "/LOG_ON").c_str());
        if (chdir(cwd_.c_str()) != 0) {
            // The previous folder went away: stay in the trace folder.
        }
    }
    return records;
}

}  // namespace test_support
