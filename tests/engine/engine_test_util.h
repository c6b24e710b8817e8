// Small text helpers shared by the engine test programs.
#pragma once

#include <string>
#include <vector>

// Non-empty console lines without their "TESSARO <n>ms: " prefixes.
inline std::vector<std::string> console_lines(const std::string& out) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < out.size()) {
        std::size_t end = out.find('\n', pos);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(pos, end - pos);
        const std::size_t colon = line.find("ms: ");
        if (line.rfind("TESSARO ", 0) == 0 && colon != std::string::npos) line = line.substr(colon + 4);
        if (!line.empty()) lines.push_back(line);
        pos = end + 1;
    }
    return lines;
}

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
