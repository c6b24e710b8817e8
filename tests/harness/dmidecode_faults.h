// Laptops on which "dmidecode -t 133" yields no platform configuration
// identifier, made from a laptop whose dmidecode works
// (Laptop::dmidecode_dump): the same laptop with only the tool broken, or
// with no SMBIOS data for it. Shared by the plug-ins' end-to-end suites.
#pragma once

#include <string>
#include <sys/stat.h>

#include "sim_laptop.h"
#include "smbios.h"

namespace sim {

enum class DmidecodeFault {
    kNotInstalled,   // no dmidecode anywhere on PATH
    kNotExecutable,  // the laptop's dmidecode lost its execute bits
    kNoSmbiosData,   // the real dmidecode finds no SMBIOS data, prints no structure
    kEndlessOutput,  // dmidecode prints without end and never a structure
};

inline constexpr DmidecodeFault kDmidecodeFaults[] = {
    DmidecodeFault::kNotInstalled, DmidecodeFault::kNotExecutable, DmidecodeFault::kNoSmbiosData,
    DmidecodeFault::kEndlessOutput};

inline std::string dmidecode_fault_name(DmidecodeFault fault) {
    switch (fault) {
    case DmidecodeFault::kNotInstalled: return "NotInstalled";
    case DmidecodeFault::kNotExecutable: return "NotExecutable";
    case DmidecodeFault::kNoSmbiosData: return "NoSmbiosData";
    case DmidecodeFault::kEndlessOutput: return "EndlessOutput";
    }
    return "Unknown";
}

// The system's folders without /usr/sbin and /sbin, where dmidecode lives;
// what the launcher runs by name (ls, cat, grep) stays reachable.
inline const char kPathWithoutSbin[] = "/usr/bin:/bin";

// Breaks the laptop's dmidecode; returns the empty text, or why it could not.
inline std::string break_dmidecode(Laptop& laptop, DmidecodeFault fault) {
    const std::string tool = laptop.dir() + "/bin/dmidecode";  // the fixture's tool folder
    switch (fault) {
    case DmidecodeFault::kNotInstalled:
        laptop.env("PATH", kPathWithoutSbin);
        return "";
    case DmidecodeFault::kNotExecutable:
        if (chmod(tool.c_str(), 0644) != 0) return "no dmidecode at " + tool;
        laptop.env("PATH", laptop.dir() + "/bin:" + kPathWithoutSbin);
        return "";
    case DmidecodeFault::kNoSmbiosData:
        laptop.dmidecode_dump(smbios::no_smbios_dump());
        return "";
    case DmidecodeFault::kEndlessOutput:
        laptop.path_tool("dmidecode", "#!/bin/sh\nexec yes\n");
        return "";
    }
    return "unknown fault";
}

}  // namespace sim
