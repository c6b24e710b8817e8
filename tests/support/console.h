// Texts the tests read: the plug-ins' console lines (debug_print:
// "TESSARO <n>ms: " before each message, <n> the milliseconds since the first
// line), traces and dialogues.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace test_support {

// The console text with every "TESSARO <n>ms: " prefix removed.
std::string strip_console_prefixes(const std::string& out);
// The non-empty lines of that text.
std::vector<std::string> console_lines(const std::string& out);
// How often `needle` stands in `text`, without overlaps.
std::size_t count_of(const std::string& text, const std::string& needle);

}  // namespace test_support
