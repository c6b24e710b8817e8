/*
 * Replaces the C library's syslog and its fortified __syslog_chk entry with versions that format
 * each message and append its level and text to one process-wide vector, which captured_syslog and
 * captured_texts read back.
 */
#include "syslog_capture.h"

#include <syslog.h>

#include <cstdarg>
#include <cstdio>

namespace vendor_test {

std::vector<Logged>& captured_syslog()
{
    // A function-local static is built on first use, so a log call made before main still finds a
    // ready vector.
    static std::vector<Logged> records;
    return records;
}

std::vector<std::string> captured_texts()
{
    std::vector<std::string> texts;
    for (const Logged& l : captured_syslog())
        texts.push_back(l.text);
    return texts;
}

namespace {

void capture(int pri, const char* format, va_list ap)
{
    char text[2048];
    vsnprintf(text, sizeof text, format, ap);
    // LOG_PRI keeps only the priority bits of pri and drops any facility; vsnprintf cuts texts
    // longer than 2047 characters.
    captured_syslog().push_back({LOG_PRI(pri), text});
}

}  // namespace
}  // namespace vendor_test

extern "C" void syslog(int pri, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    vendor_test::capture(pri, format, ap);
    va_end(ap);
}

extern "C" void __syslog_chk(int pri, int, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    vendor_test::capture(pri, format, ap);
    va_end(ap);
}
