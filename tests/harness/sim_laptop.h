// Simulated laptop: runs the real wwansar-setup in a private mount and IPC
// namespace (unshare -m -i) in which test fixtures stand at the fixed paths the
// program reads. Nothing is left on the host.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace sim {

// Paths of the built artefacts, filled in by the build (see harness CMake).
std::string program_path();     // wwansar-setup
std::string sleep_shim_path();  // LD_PRELOAD shim that records and skips sleeps
std::string enter_helper_path();  // sim-enter, which lays out the fixture inside the namespace

struct SyslogRecord {
    int priority = 0;            // facility * 8 + level, as sent (<PRI>)
    std::string message;         // text after "ident[pid]: "
    std::string ident;           // "ident" without "[pid]"
    int level() const { return priority & 7; }
};

// Parses "<PRI>Mon DD HH:MM:SS ident[pid]: message" (the "[pid]" is optional).
bool parse_syslog_datagram(const std::string& datagram, SyslogRecord& record);

struct RunOptions {
    std::chrono::milliseconds timeout = std::chrono::seconds(60);
    // LeakSanitizer in the program (ASan builds). A sanitizer report ends the
    // program with exit status 66, never with the program's own 0 or 1.
    bool detect_leaks = true;
    // Program to run instead of wwansar-setup (empty: wwansar-setup).
    std::string program;
    // The program's sleeps are still recorded, but really slept instead of
    // skipped: for tests where the pauses decide when a late answer lands.
    bool real_sleeps = false;
};

// One fixture. Every setter is optional; what is not set is absent in the
// namespace (no product family file, no listing tool, no device node...).
class Laptop {
public:
    Laptop();
    ~Laptop();
    Laptop(const Laptop&) = delete;
    Laptop& operator=(const Laptop&) = delete;

    // /sys/class/dmi/id/product_family, written byte for byte.
    Laptop& product_family(const std::string& bytes);
    // $SNAP/usr/bin/lspci and $SNAP/usr/bin/lsusb: scripts that print `output`
    // byte for byte and exit with `status`.
    Laptop& lspci(const std::string& output, int status = 0);
    Laptop& lsusb(const std::string& output, int status = 0);
    // Same tools with a shell script body of the test's own.
    Laptop& lspci_script(const std::string& sh_body);
    Laptop& lsusb_script(const std::string& sh_body);
    // Same tools with a whole script text of the test's own (with its "#!" line).
    Laptop& lspci_script_text(const std::string& script);
    Laptop& lsusb_script_text(const std::string& script);
    // An empty regular file at an absolute path under /dev ("/dev/wwan0mbim0").
    Laptop& dev_node(const std::string& path);
    // Binds a pseudo-terminal slave (e.g. "/dev/pts/5") at /dev/wwan0at0.
    Laptop& at_port(const std::string& pty_slave);
    // /proc/cpuinfo content.
    Laptop& cpuinfo(const std::string& text);
    // Copies a file (a built library) to /usr/lib/<name>.
    Laptop& usr_lib(const std::string& name, const std::string& host_path);
    // A file with the given bytes at /usr/lib/<name>.
    Laptop& usr_lib_bytes(const std::string& name, const std::string& bytes);
    // `dmidecode` on PATH: a script running the real /usr/sbin/dmidecode on an
    // SMBIOS dump file (`dmidecode --from-dump`, see smbios.h).
    Laptop& dmidecode_dump(const std::string& dump_bytes);
    // Any command on PATH (the fixture's bin folder, searched before the
    // system's): a whole script text with its "#!" line, e.g. a fake "ls".
    Laptop& path_tool(const std::string& name, const std::string& script);
    // A file under /opt (tmpfs in the namespace), path relative to /opt.
    Laptop& opt_file(const std::string& rel_path, const std::string& bytes);
    // A file laid over /sys (for /sys/bus/... and /sys/firmware/...), absolute path.
    Laptop& sys_file(const std::string& path, const std::string& bytes);
    // A file in the program's working directory (e.g. "LOG_ON").
    Laptop& cwd_file(const std::string& name, const std::string& bytes);
    // An extra environment variable for the program (e.g. a test double's
    // control file). The program itself reads none of its own.
    Laptop& env(const std::string& name, const std::string& value);
    // After the program's k-th recorded sleep (1-based), the sleep shim
    // performs `action` inside the namespace before returning:
    //   "create PATH"     create an empty regular file
    //   "remove PATH"     unlink a file
    //   "bind SRC DST"    create DST if missing, then bind-mount SRC on it
    Laptop& after_sleep(int k, const std::string& action);

    // Host folder holding the fixture (cwd/ is the program's working dir).
    const std::string& dir() const;
    // Host path of the program's working directory (dir() + "/cwd").
    std::string cwd_dir() const;

    struct Impl;  // internal

private:
    Impl* impl_;
    friend struct RunResult run(const Laptop&, std::chrono::milliseconds);
    friend struct RunResult run(const Laptop&, const RunOptions&);
};

struct RunResult {
    int exit_status = -1;        // exit code, or -1 when killed by a signal
    int term_signal = 0;         // signal that ended the program, or 0
    bool timed_out = false;      // killed by the runner after the timeout
    std::string out;             // program's standard output
    std::string err;             // program's standard error
    std::vector<SyslogRecord> syslog;   // in arrival order
    std::vector<double> sleeps;  // seconds requested by each sleep, in order
    std::map<std::string, std::string> opt;  // /opt after the run: rel path -> bytes
    std::string cwd;             // host path of the working directory after the run
    // Empty when the namespace was set up and the program ran; otherwise why not.
    std::string harness_error;
    std::string harness_log;     // output of the set-up inside the namespace

    std::vector<std::string> syslog_texts() const;
    std::vector<std::string> syslog_texts(int level) const;  // only records of that level
    std::size_t syslog_count(const std::string& message) const;
    bool has_syslog(int level, const std::string& message) const;
};

RunResult run(const Laptop& laptop,
              std::chrono::milliseconds timeout = std::chrono::seconds(60));
RunResult run(const Laptop& laptop, const RunOptions& options);

}  // namespace sim
