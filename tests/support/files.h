// Temporary folders and whole files, for tests of every suite.
#pragma once

#include <string>

namespace test_support {

// A fresh folder "/tmp/<prefix>.XXXXXX", removed with its content when the
// object goes. Its path holds no colon: dmidecode prints the path of a dump
// file among its lines, where a colon would read as data.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "wwansar-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    // Leaves the folder on disk, to look at a fixture after the test.
    void keep() { keep_ = true; }

private:
    std::string path_;
    bool keep_ = false;
};

// The file's bytes; empty when it cannot be read.
std::string read_file(const std::string& path);
// Creates the parent folders and writes `bytes` over the file (mode 0755 when
// `executable`); throws when the file cannot be written.
void write_file(const std::string& path, const std::string& bytes, bool executable = false);
// `text` in single quotes for the shell.
std::string shell_quote(const std::string& text);

}  // namespace test_support
