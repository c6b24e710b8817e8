// Small helpers of the vendor-path tests: temp folders, files, commands.
#pragma once

#include <string>
#include <vector>

namespace vendor_test {

// A fresh folder under the system's temp dir, removed with its content.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
// Standard output of a shell command; `status` gets its exit status.
std::string command_output(const std::string& command, int* status = nullptr);
std::string shell_quote(const std::string& text);
// Splits on a single character; keeps empty fields.
std::vector<std::string> split(const std::string& text, char sep);

}  // namespace vendor_test
