/*
 * Loads the control file named by the environment variable into a key-to-values table, once per
 * process, and serves values, int_at and record_path from it. record appends tab-joined call lines
 * to the file named by the record key.
 */
#include "double_control.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace vendor_double {
namespace {

const std::map<std::string, std::vector<std::string>>& control()
{
    // The lambda runs only on the first call; with the variable unset the table stays empty, so
    // every key takes its default.
    static const std::map<std::string, std::vector<std::string>> table = [] {
        std::map<std::string, std::vector<std::string>> t;
        const char* path = std::getenv(kControlVar);
        if (!path)
            return t;
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string key;
            if (!(words >> key))
                continue;
            // record keeps the whole rest of the line, so a path containing blanks stays intact.
            if (key == "record") {
                // The path is the rest of the line.
                std::string rest;
                std::getline(words >> std::ws, rest);
                t[key] = {rest};
                continue;
            }
            // A repeated key adds its values after the earlier ones instead of replacing them.
            std::vector<std::string>& v = t[key];
            for (std::string w; words >> w;)
                v.push_back(w);
        }
        return t;
    }();
    return table;
}

}  // namespace

const std::vector<std::string>& values(const std::string& key)
{
    static const std::vector<std::string> none;
    const auto& t = control();
    const auto it = t.find(key);
    return it == t.end() ? none : it->second;
}

int int_at(const std::string& key, std::size_t index, int fallback)
{
    const auto& v = values(key);
    if (v.empty())
        return fallback;
    // Past the end, the last value repeats: with "ready 1 0", index 5 reads 0. atoi gives 0 for
    // text that is not a number.
    return std::atoi(v[index < v.size() ? index : v.size() - 1].c_str());
}

std::string record_path()
{
    const auto& v = values("record");
    return v.empty() ? std::string() : v[0];
}

void record(const std::vector<std::string>& fields)
{
    const std::string path = record_path();
    if (path.empty())
        return;
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i)
            line += '\t';
        line += fields[i];
    }
    line += '\n';
    // The file is opened in append mode for each call, so records add up in call order; if it
    // cannot be opened, the record is dropped without error.
    if (FILE* f = std::fopen(path.c_str(), "a")) {
        std::fwrite(line.data(), 1, line.size(), f);
        std::fclose(f);
    }
}

}  // namespace vendor_double
