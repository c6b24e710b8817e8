// The reviewed record of the body-SAR catalogue's band configuration lines
// (bodysar_lines.txt) and the list of the 32 profile tables in walk order.
//
// The record holds the "at+bodysarcfg=" lines of every distinct table once;
// kTables says which of them each of the 32 tables sends. The catalogue tests
// compare the built catalogue with it, and the end-to-end tests take their
// expected upload from it.
#ifndef WWANSAR_TESTS_BODYSAR_RECORD_H
#define WWANSAR_TESTS_BODYSAR_RECORD_H

#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace bodysar_record {

struct TableRow {
    const char* id;       // platform configuration identifier
    const char* profile;  // profile of the table
    bool full;            // full form (120 entries) or reduced form (116)
    int rule;             // value-mask rule, 1 to 3
    int content;          // first table (from 1) in walk order with identical entries
};

// The 32 tables in walk order: ascending identifier, the tables of one
// identifier in the order of the built-in list.
inline constexpr TableRow kTables[32] = {
    {"5003.0410.0001.0000", "5", false, 2, 1},  {"5003.0410.0001.0000", "7", false, 2, 1},
    {"5003.0410.0002.0000", "5", false, 2, 1},  {"5003.0410.0002.0000", "7", false, 2, 1},
    {"5003.0610.0015.0000", "5", true, 1, 5},   {"5003.0610.0015.0000", "7", true, 1, 6},
    {"5003.2310.0008.0000", "5", true, 1, 7},   {"5003.2310.0008.0000", "7", true, 1, 8},
    {"5003.2310.0014.0000", "5", true, 1, 7},   {"5003.2310.0014.0000", "7", true, 1, 8},
    {"5003.2310.0021.0000", "6", false, 3, 11}, {"5003.2310.0021.0000", "4", false, 3, 12},
    {"5003.2310.0021.0000", "5", false, 3, 13}, {"5003.2310.0021.0000", "7", false, 3, 14},
    {"5003.2410.0007.0000", "5", true, 1, 15},  {"5003.2410.0007.0000", "7", true, 1, 16},
    {"5003.2410.0013.0000", "5", true, 1, 15},  {"5003.2410.0013.0000", "7", true, 1, 16},
    {"5003.2410.0020.0000", "5", false, 2, 1},  {"5003.2410.0020.0000", "4", false, 2, 1},
    {"5003.2410.0020.0000", "7", false, 2, 1},  {"5003.2410.0020.0000", "6", false, 2, 1},
    {"5003.2410.0023.0000", "5", true, 1, 23},  {"5003.2410.0023.0000", "7", true, 1, 16},
    {"5003.2410.0029.0000", "5", true, 1, 23},  {"5003.2410.0029.0000", "7", true, 1, 16},
    {"5003.2610.000E.0000", "5", true, 1, 27},  {"5003.2610.000E.0000", "7", true, 1, 28},
    {"5003.7410.0019.0000", "5", false, 2, 1},  {"5003.7410.0019.0000", "4", false, 2, 1},
    {"5003.7410.0019.0000", "7", false, 2, 1},  {"5003.7410.0019.0000", "6", false, 2, 1},
};

// The recorded lines, by the number of the table that first holds them.
struct Record {
    std::map<int, std::vector<std::string>> lines;
    std::string error;  // empty when the file was read whole

    // Lines that table `number` (from 1, in walk order) sends; empty when the
    // record lacks them.
    const std::vector<std::string>& lines_of_table(int number) const {
        static const std::vector<std::string> none;
        if (number < 1 || number > 32) return none;
        const auto it = lines.find(kTables[number - 1].content);
        return it == lines.end() ? none : it->second;
    }
};

// Reads the record. Format: "#" lines are comments and empty lines are
// skipped; "table N" starts the lines of table N; every other line is
// "<entry number> <command>", entry numbers counting from 1 within a table.
inline Record load(const std::string& path) {
    Record r;
    std::ifstream in(path);
    if (!in) {
        r.error = "cannot read " + path;
        return r;
    }
    std::string text;
    std::vector<std::string>* current = nullptr;
    for (int row = 1; std::getline(in, text); ++row) {
        const std::string where = path + ":" + std::to_string(row) + ": ";
        if (text.empty() || text[0] == '#') continue;
        if (text.compare(0, 6, "table ") == 0) {
            const int number = std::atoi(text.c_str() + 6);
            if (number < 1 || number > 32 || r.lines.count(number)) {
                r.error = where + "bad or repeated table: " + text;
                return r;
            }
            current = &r.lines[number];
            continue;
        }
        const std::size_t blank = text.find(' ');
        if (!current || blank == std::string::npos ||
            text.substr(0, blank) != std::to_string(current->size() + 1)) {
            r.error = where + "expected entry " +
                      std::to_string(current ? current->size() + 1 : 0) + ": " + text;
            return r;
        }
        current->push_back(text.substr(blank + 1));
    }
    return r;
}

}  // namespace bodysar_record

#endif  // WWANSAR_TESTS_BODYSAR_RECORD_H
