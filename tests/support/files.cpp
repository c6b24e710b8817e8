/*
 * File helpers shared by the test suites. TempDir makes a unique folder under /tmp with mkdtemp
 * and removes it with its content in the destructor, unless keep() was called. read_file and
 * write_file move whole files as raw bytes. shell_quote wraps text so it can be pasted into
 * /bin/sh command lines.
 */
#include "files.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace test_support {

TempDir::TempDir(const std::string& prefix)
{
    std::string templ = "/tmp/" + prefix + ".XXXXXX";
    // The colon check runs before mkdtemp, so no folder is left behind for a rejected prefix.
    if (templ.find(':') != std::string::npos)
        throw std::invalid_argument("temporary folder with a colon: " + templ);
    // mkdtemp replaces the six X's in place, which is why the template is passed as a writable
    // buffer.
    if (mkdtemp(templ.data()) == nullptr)
        throw std::runtime_error("mkdtemp " + templ + " failed");
    path_ = templ;
}

TempDir::~TempDir()
{
    if (keep_)
        return;
    // Removal errors are swallowed through the error_code overload, so the destructor never
    // throws.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& bytes, bool executable)
{
    const fs::path file(path);
    if (file.has_parent_path())
        fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing first flushes the buffer, so the stream check below also catches errors that show up
    // only at the final write.
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + path);
    if (executable)
        fs::permissions(file, fs::perms(0755), fs::perm_options::replace);
}

std::string shell_quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

}  // namespace test_support
