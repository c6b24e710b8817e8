/*
 * Turns captured plug-in console output into text the tests can compare. strip_console_prefixes
 * removes each timestamp prefix with one regex. console_lines splits the result on LF and drops
 * empty pieces. count_of counts non-overlapping matches of a substring.
 */
#include "console.h"

#include <regex>

namespace test_support {

std::string strip_console_prefixes(const std::string& out)
{
    // The number may carry a minus sign. Being static, the regex is compiled once, on the first
    // call.
    static const std::regex prefix("TESSARO -?[0-9]+ms: ");
    return std::regex_replace(out, prefix, "");
}

std::vector<std::string> console_lines(const std::string& out)
{
    const std::string text = strip_console_prefixes(out);
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        if (end > pos)
            lines.push_back(text.substr(pos, end - pos));
        // Each LF is skipped, and an empty piece is never pushed, so "a\n\nb\n" gives just "a" and
        // "b".
        pos = end + 1;
    }
    return lines;
}

std::size_t count_of(const std::string& text, const std::string& needle)
{
    std::size_t n = 0;
    // The next search starts after the whole match just counted, so "aaaa" holds "aa" twice, not
    // three times.
    for (std::size_t pos = text.find(needle); pos != std::string::npos;
         pos = text.find(needle, pos + needle.size()))
        ++n;
    return n;
}

}  // namespace test_support
