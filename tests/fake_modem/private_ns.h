// Private mount and IPC namespace for a whole test binary, so tests can put
// fixtures at fixed paths (/dev/wwan0at0, /sys/bus/..., SysV queue 0x5566)
// without touching the host.
//
// enter_private_namespace() must run at the start of main(), before any
// thread exists (link `fake_modem_ns_main` to get such a main()). Inside:
// mounts are private, /tmp is a fresh tmpfs, and /dev is an overlay whose
// changes stay in the namespace (/dev/pts and /dev/shm are put back on top).
#pragma once

#include <string>

namespace fake_modem {

bool enter_private_namespace(std::string* error);

// Creates an empty file at `target` when missing and bind-mounts `source`
// (e.g. a pty slave "/dev/pts/N") on it.
bool bind_file(const std::string& source, const std::string& target, std::string* error);
// Unmounts `target` and removes the file.
bool unbind_file(const std::string& target);

// Lays a read-only overlay over the folder `target`, with `fixture_dir` on top
// (e.g. a fake driver folder over /sys/bus).
bool overlay_folder(const std::string& fixture_dir, const std::string& target,
                    std::string* error);
bool remove_overlay(const std::string& target);

}  // namespace fake_modem
