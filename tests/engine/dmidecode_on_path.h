// A `dmidecode` on PATH that prints what the real /usr/sbin/dmidecode prints
// for an SMBIOS dump of the test's own.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "halvik_config.h"

namespace engine_test {

const char kRealDmidecode[] = "/usr/sbin/dmidecode";

// A fresh folder holding the dump and a `dmidecode` script that prints it;
// the folder goes first on PATH for the rest of the test process.
class DmidecodeOnPath {
public:
    explicit DmidecodeOnPath(const std::string& dump_bytes) {
        char templ[] = "/tmp/engine_id_XXXXXX";  // no colon: dmidecode prints the path
        dir_ = mkdtemp(templ);
        const std::string dump = dir_ + "/smbios.bin";
        std::ofstream(dump, std::ios::binary) << dump_bytes;
        const std::string script = dir_ + "/dmidecode";
        std::ofstream(script) << "#!/bin/sh\nexec " << kRealDmidecode << " --from-dump '" << dump
                              << "' \"$@\"\n";
        chmod(script.c_str(), 0755);
        setenv("PATH", (dir_ + ":/usr/sbin:/usr/bin:/sbin:/bin").c_str(), 1);
    }
    ~DmidecodeOnPath() {
        std::string cmd = "rm -rf '" + dir_ + "'";
        if (std::system(cmd.c_str()) != 0) {
        }
    }
    std::string output() const { return command_sys("dmidecode -t 133"); }

private:
    std::string dir_;
};

}  // namespace engine_test
