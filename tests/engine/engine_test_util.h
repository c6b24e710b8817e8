// Small text helpers shared by the engine test programs.
#pragma once

#include <string>
#include <vector>

#include "console.h"

using test_support::console_lines;

// A command text without its trailing CR and LF characters.
inline std::string line_of(const std::string& cmd) {
    std::string line = cmd;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

// What the channel writes for a list of command texts: each text and a CR.
inline std::string wire(const std::vector<std::string>& cmds) {
    std::string bytes;
    for (const std::string& c : cmds) bytes += c + "\r";
    return bytes;
}
