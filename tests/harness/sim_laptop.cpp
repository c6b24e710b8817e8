/*
 * Builds a simulated laptop in a temporary fixture folder and runs one program against it. The
 * Laptop builder methods write fixture files and record in Impl what the run must lay over the
 * host: device nodes, /sys top folders, /usr/lib, cpuinfo, the AT port and the environment. run
 * turns that record into a tab-separated mount plan and a NUL-separated environment, then starts
 * `unshare -m -i sim-enter FIXTURE PROGRAM`, which lays out the plan inside new namespaces and
 * runs the program. While that runs, a SyslogListener thread collects the datagrams sent to the
 * fixture's log.sock, which the plan binds onto /dev/log. Once the process group is gone, run
 * reads stdout, stderr, the sleep log, the copied /opt and the status file back into a RunResult.
 */
#include "sim_laptop.h"

#include "files.h"
#include "smbios.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace sim {

// These paths come from macros defined at build time; the harness does no search of its own.
std::string program_path() { return WWANSAR_PROGRAM_PATH; }
std::string sleep_shim_path() { return WWANSAR_SLEEP_SHIM_PATH; }
std::string enter_helper_path() { return WWANSAR_SIM_ENTER_PATH; }

namespace {

// When this variable is set in the environment, the destructor keeps the fixture folder so it can
// be inspected after the test.
const char* const kKeepFixtureVar = "WWANSAR_KEEP_FIXTURE";
const char* const kFixturePrefix = "wwansar-sim";
const char* const kAtPortPath = "/dev/wwan0at0";
const char* const kSearchPath = "/usr/sbin:/usr/bin:/sbin:/bin";
// The sleep shim is preloaded ahead of the ASan runtime, and verify_asan_link_order=0 lets an
// ASan-built program start anyway; exitcode=66 gives every sanitizer report the same exit status.
const char* const kAsanOptions = "verify_asan_link_order=0:exitcode=66";
const char* const kUbsanOptions = "print_stacktrace=1:exitcode=66";

// Every harness setup error comes through here as std::runtime_error with a common prefix, which
// the tests can catch with EXPECT_THROW.
[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error("sim harness: " + what);
}

using test_support::read_file;
using test_support::shell_quote;
using test_support::write_file;

// For example, ("/F/tools/lspci.out", 4) gives a sh script that cats the quoted path and then runs
// `exit 4`.
std::string canned_tool(const fs::path& output_file, int status)
{
    return "#!/bin/sh\ncat " + shell_quote(output_file.string()) + "\nexit " + std::to_string(status) +
           "\n";
}

// A tab or newline would split a field or line of the mount plan. The prefix test also requires at
// least one character after root, so "/dev/" alone is refused, and any "/../" inside the path is
// refused as well.
void require_absolute_under(const std::string& path, const std::string& root)
{
    if (path.find_first_of("\t\n") != std::string::npos)
        fail("path with a tab or newline: " + path);
    if (path.compare(0, root.size(), root) != 0 || path.size() <= root.size() ||
        path.find("/../") != std::string::npos)
        fail("path must lie under " + root + ": " + path);
}

}  // namespace

// fixture owns the temporary folder and dir holds its path. The has_* flags and sys_tops decide
// which overlays mount_plan adds; sys_tops is a set, so each /sys top folder gets one overlay
// however many files are placed under it.
struct Laptop::Impl {
    test_support::TempDir fixture{kFixturePrefix};
    std::string dir = fixture.path();
    // Kept in the order they were added. Each entry becomes a plan step, so a duplicate path is
    // simply laid out again.
    std::vector<std::string> dev_nodes;
    // Empty means no step for the AT port.
    std::string at_port;
    bool has_product_family = false;
    bool has_cpuinfo = false;
    bool has_usr_lib = false;
    std::set<std::string> sys_tops;
    // std::map, so a later env() call with the same name replaces the earlier value.
    std::map<std::string, std::string> env;

    fs::path at(const std::string& rel) const { return fs::path(dir) / rel; }
};

// Creates the folders that later steps need: ns is covered by the namespace's tmpfs, opt holds the
// seed copied into /opt, bin goes first on PATH, snap/usr/bin holds the SNAP listing tools, and
// sleep-actions is read by the sleep shim.
Laptop::Laptop() : impl_(new Impl)
{
    for (const char* sub : {"cwd", "ns", "opt", "bin", "snap/usr/bin", "sleep-actions"})
        fs::create_directories(impl_->at(sub));
}

Laptop::~Laptop()
{
    // keep() is called before the Impl is deleted, so the TempDir's destructor leaves the folder
    // in place.
    if (std::getenv(kKeepFixtureVar) != nullptr)
        impl_->fixture.keep();
    delete impl_;
}

const std::string& Laptop::dir() const { return impl_->dir; }

Laptop& Laptop::product_family(const std::string& bytes)
{
    // Writing the file under sys/class and adding "class" to sys_tops makes the plan lay the
    // fixture over /sys/class. The flag also stops the plan from hiding the host's DMI folder.
    write_file(impl_->at("sys/class/dmi/id/product_family"), bytes);
    impl_->sys_tops.insert("class");
    impl_->has_product_family = true;
    return *this;
}

Laptop& Laptop::lspci(const std::string& output, int status)
{
    // The output is kept in its own file, and the script cats it, so the bytes come back exactly
    // as given.
    write_file(impl_->at("tools/lspci.out"), output);
    return lspci_script_text(canned_tool(impl_->at("tools/lspci.out"), status));
}

Laptop& Laptop::lsusb(const std::string& output, int status)
{
    write_file(impl_->at("tools/lsusb.out"), output);
    return lsusb_script_text(canned_tool(impl_->at("tools/lsusb.out"), status));
}

Laptop& Laptop::lspci_script(const std::string& sh_body)
{
    return lspci_script_text("#!/bin/sh\n" + sh_body);
}

Laptop& Laptop::lsusb_script(const std::string& sh_body)
{
    return lsusb_script_text("#!/bin/sh\n" + sh_body);
}

Laptop& Laptop::lspci_script_text(const std::string& script)
{
    // The tests exec this file directly as the program, so it is written with the same flag as
    // every other script.
    write_file(impl_->at("snap/usr/bin/lspci"), script, true);
    return *this;
}

Laptop& Laptop::lsusb_script_text(const std::string& script)
{
    write_file(impl_->at("snap/usr/bin/lsusb"), script, true);
    return *this;
}

Laptop& Laptop::dev_node(const std::string& path)
{
    require_absolute_under(path, "/dev/");
    // The namespace's /dev/pts and /dev/shm are the host's own mounts.
    for (const char* host_mount : {"/dev/pts/", "/dev/shm/"})
        if (path.compare(0, std::strlen(host_mount), host_mount) == 0)
            fail("no device node under " + std::string(host_mount) + ": " + path);
    // The node becomes an empty regular file in the /dev overlay, not a device, and its parent
    // folders are created first.
    impl_->dev_nodes.push_back(path);
    return *this;
}

Laptop& Laptop::at_port(const std::string& pty_slave)
{
    // The plan bind-mounts this path onto /dev/wwan0at0, so it must exist in the namespace. A pty
    // slave under /dev/pts qualifies because the plan moves the host's /dev/pts back into place.
    require_absolute_under(pty_slave, "/dev/");
    impl_->at_port = pty_slave;
    return *this;
}

Laptop& Laptop::cpuinfo(const std::string& text)
{
    write_file(impl_->at("cpuinfo"), text);
    impl_->has_cpuinfo = true;
    return *this;
}

Laptop& Laptop::usr_lib(const std::string& name, const std::string& host_path)
{
    const fs::path target = impl_->at("usrlib") / name;
    fs::create_directories(target.parent_path());
    // Copies a host file. Setting the flag makes the plan lay the fixture's usrlib folder in front
    // of /usr/lib.
    fs::copy_file(host_path, target, fs::copy_options::overwrite_existing);
    impl_->has_usr_lib = true;
    return *this;
}

Laptop& Laptop::usr_lib_bytes(const std::string& name, const std::string& bytes)
{
    write_file(impl_->at("usrlib") / name, bytes);
    impl_->has_usr_lib = true;
    return *this;
}

Laptop& Laptop::dmidecode_dump(const std::string& dump_bytes)
{
    const fs::path dump = impl_->at("tools/smbios.dump");
    write_file(dump, dump_bytes);
    // The dump is stored and served by a generated dmidecode script placed in bin, which comes
    // before the system folders on PATH.
    write_file(impl_->at("bin/dmidecode"), smbios::dmidecode_script(dump), true);
    return *this;
}

Laptop& Laptop::path_tool(const std::string& name, const std::string& script)
{
    // Only a bare command name is accepted, so the script always lands directly in bin.
    if (name.empty() || name.find('/') != std::string::npos)
        fail("path_tool needs a plain command name: " + name);
    write_file(impl_->at("bin") / name, script, true);
    return *this;
}

Laptop& Laptop::opt_file(const std::string& rel_path, const std::string& bytes)
{
    // A run step copies the fixture's opt folder into the namespace's fresh /opt.
    write_file(impl_->at("opt") / rel_path, bytes);
    return *this;
}

Laptop& Laptop::sys_file(const std::string& path, const std::string& bytes)
{
    require_absolute_under(path, "/sys/");
    // substr(5) drops "/sys/". For example, "/sys/bus/pci/drivers/x/marker" gives rel
    // "bus/pci/drivers/x/marker" and top "bus". For "/sys/foo" top equals rel, which is refused,
    // because overlays are laid per top folder.
    const std::string rel = path.substr(5);
    const std::string top = rel.substr(0, rel.find('/'));
    if (top == rel)
        fail("sys_file needs a path below a folder of /sys: " + path);
    write_file(impl_->at("sys") / rel, bytes);
    impl_->sys_tops.insert(top);
    return *this;
}

Laptop& Laptop::cwd_file(const std::string& name, const std::string& bytes)
{
    write_file(impl_->at("cwd") / name, bytes);
    return *this;
}

Laptop& Laptop::env(const std::string& name, const std::string& value)
{
    impl_->env[name] = value;
    return *this;
}

Laptop& Laptop::after_sleep(int k, const std::string& action)
{
    const fs::path file = impl_->at("sleep-actions/after-" + std::to_string(k));
    // The file is opened for appending, so several actions for the same k stack up one per line in
    // sleep-actions/after-K, the folder the shim reads through SIM_SLEEP_ACTIONS_DIR.
    std::ofstream(file, std::ios::binary | std::ios::app) << action << "\n";
    return *this;
}

std::string Laptop::cwd_dir() const { return impl_->at("cwd").string(); }

std::vector<std::string> RunResult::syslog_texts() const
{
    std::vector<std::string> texts;
    for (const SyslogRecord& r : syslog)
        texts.push_back(r.message);
    return texts;
}

// Datagrams that could not be parsed carry priority -1, as set by the listener.
std::vector<std::string> RunResult::syslog_texts(int level) const
{
    std::vector<std::string> texts;
    for (const SyslogRecord& r : syslog)
        if (r.level() == level)
            texts.push_back(r.message);
    return texts;
}

std::size_t RunResult::syslog_count(const std::string& message) const
{
    std::size_t n = 0;
    for (const SyslogRecord& r : syslog)
        if (r.message == message)
            ++n;
    return n;
}

bool RunResult::has_syslog(int level, const std::string& message) const
{
    for (const SyslogRecord& r : syslog)
        if (r.level() == level && r.message == message)
            return true;
    return false;
}

// Worked example: "<11>Dec 12 14:20:01 tool[42]: x" gives close=3 and pri=11, so head=3+1+16=20.
// ": " is found after "tool[42]", and stripping the bracket leaves ident "tool" and message "x".
bool parse_syslog_datagram(const std::string& datagram, SyslogRecord& record)
{
    // "<PRI>Mon DD HH:MM:SS ident[pid]: message"
    if (datagram.size() < 3 || datagram[0] != '<')
        return false;
    const std::size_t close = datagram.find('>');
    // close==1 means "<>" with no digits, and close>4 means more than three digits. Both are
    // refused.
    if (close == std::string::npos || close == 1 || close > 4)
        return false;
    int pri = 0;
    for (std::size_t i = 1; i < close; ++i) {
        if (datagram[i] < '0' || datagram[i] > '9')
            return false;
        pri = pri * 10 + (datagram[i] - '0');
    }
    // The stamp has a fixed width because a single-digit day is padded with a space ("Jan  2").
    const std::size_t stamp_len = 16;  // "Mon DD HH:MM:SS "
    const std::size_t head = close + 1 + stamp_len;
    if (datagram.size() < head)
        return false;
    // The search starts after the stamp, so the colons in the time never act as the separator.
    const std::size_t sep = datagram.find(": ", head);
    record.priority = pri;
    // A datagram with no ": " is still accepted; the whole rest becomes the message and the ident
    // is left empty.
    if (sep == std::string::npos) {
        record.ident.clear();
        record.message = datagram.substr(head);
        return true;
    }
    std::string ident = datagram.substr(head, sep - head);
    const std::size_t bracket = ident.find('[');
    // The pid is removed only when the ident ends in ']'. For example, "tool[x" is kept unchanged.
    if (bracket != std::string::npos && !ident.empty() && ident.back() == ']')
        ident.erase(bracket);
    record.ident = ident;
    record.message = datagram.substr(sep + 2);
    return true;
}

namespace {

// Binds a datagram socket at the given path and starts a thread that polls it every 20 ms, storing
// each datagram as a record. Datagrams that don't parse are kept raw with priority -1. records()
// returns a copy taken under the mutex.
class SyslogListener {
public:
    explicit SyslogListener(const std::string& path)
    {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0)
            fail(std::string("socket: ") + std::strerror(errno));
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (path.size() >= sizeof addr.sun_path)
            fail("socket path too long: " + path);
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        // Removes a socket file left by an earlier run, which would otherwise make bind fail.
        unlink(path.c_str());
        if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            fail(std::string("bind syslog socket: ") + std::strerror(errno));
        // Mode 0666 lets any user the program runs as send to the socket.
        chmod(path.c_str(), 0666);
        // The thread is started last, once fd_ is bound. It captures this, so the listener must
        // stay at the same address while it runs.
        thread_ = std::thread([this] { loop(); });
    }
    ~SyslogListener()
    {
        stop();
        close(fd_);
    }
    // Stops listening after taking every datagram already queued.
    void stop()
    {
        if (thread_.joinable()) {
            stop_ = true;
            thread_.join();
        }
        // After the join, a final non-blocking drain takes the datagrams that arrived after the
        // thread's last poll. When called a second time, from the destructor, stop skips the join
        // and the drain finds nothing.
        receive(false);
    }
    std::vector<SyslogRecord> records()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return records_;
    }

private:
    void loop()
    {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The 20 ms timeout bounds how long stop() waits for the loop to see stop_.
            if (poll(&p, 1, 20) > 0)
                receive(false);
        }
    }
    void receive(bool block)
    {
        std::vector<char> buf(65536);
        for (;;) {
            // Every call shown passes false, so recv never blocks; it fails once the queue is
            // empty, which ends the drain. recv truncates a datagram longer than 64 KiB.
            const ssize_t got = recv(fd_, buf.data(), buf.size(), block ? 0 : MSG_DONTWAIT);
            if (got < 0)
                return;
            SyslogRecord record;
            if (!parse_syslog_datagram(std::string(buf.data(), static_cast<std::size_t>(got)),
                                       record)) {
                record.priority = -1;
                record.message.assign(buf.data(), static_cast<std::size_t>(got));
            }
            std::lock_guard<std::mutex> lock(mutex_);
            records_.push_back(record);
        }
    }

    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<SyslogRecord> records_;
};

// Steps for sim-enter, one per line, fields separated by tabs.
std::string mount_plan(const Laptop::Impl& l)
{
    const std::string f = l.dir;
    const std::string ns = f + "/ns";
    std::ostringstream s;
    auto step = [&s](std::initializer_list<std::string> fields) {
        const char* sep = "";
        for (const std::string& field : fields) {
            s << sep << field;
            sep = "\t";
        }
        s << "\n";
    };
    // A private tmpfs over the fixture's ns folder holds the overlay's upper and work folders and
    // the temporary mount points, so none of them touch the host.
    step({"tmpfs", ns, "mode=700"});
    for (const char* sub : {"/devup", "/devwork", "/pts", "/shm"})
        step({"mkdir", ns + sub});
    // /dev is shared with the host: cover it with an overlay first, and put
    // pts and shm back, which the overlay hides.
    step({"bind", "/dev/pts", ns + "/pts"});
    step({"bind", "/dev/shm", ns + "/shm"});
    // Host /dev is the lower layer. Files written to /dev in the namespace (nodes, /dev/log) go to
    // the upper folder on the tmpfs.
    step({"overlay", "/dev", "lowerdir=/dev,upperdir=" + ns + "/devup,workdir=" + ns + "/devwork"});
    // The binds made before the overlay are moved back on top of it.
    step({"move", ns + "/pts", "/dev/pts"});
    step({"move", ns + "/shm", "/dev/shm"});
    // The file step unlinks any host /dev/log inside the overlay and creates a plain file, so the
    // bind has a target whether or not the host has a log socket.
    step({"file", "/dev/log"});
    step({"bind", f + "/log.sock", "/dev/log"});
    for (const std::string& node : l.dev_nodes) {
        // Creates the parents of a nested node such as /dev/a/b.
        step({"mkdir", fs::path(node).parent_path().string()});
        step({"file", node});
    }
    if (!l.at_port.empty()) {
        step({"file", kAtPortPath});
        step({"bind", l.at_port, kAtPortPath});
    }
    // Without a product family of the test's own, hide the machine's DMI data.
    if (!l.has_product_family)
        step({"tmpfs-if-dir", "/sys/class/dmi/id", "mode=755"});
    for (const std::string& top : l.sys_tops)
        step({"overlay-ro", "/sys/" + top, "lowerdir=" + f + "/sys/" + top + ":/sys/" + top});
    if (l.has_usr_lib)
        step({"overlay-ro", "/usr/lib", "lowerdir=" + f + "/usrlib:/usr/lib"});
    // /opt is always a fresh tmpfs, so the program's writes stay inside the namespace until
    // sim-enter copies them out to opt-after.
    step({"tmpfs", "/opt", "mode=755"});
    std::error_code ec;
    // The copy step is left out when nothing was seeded.
    if (!fs::is_empty(f + "/opt", ec))
        step({"run", "/bin/cp", "-a", f + "/opt/.", "/opt/"});
    if (l.has_cpuinfo)
        step({"bind", f + "/cpuinfo", "/proc/cpuinfo"});
    return s.str();
}

// The harness defaults are set first and the test's own env() values are applied after, so a test
// can replace PATH or LD_PRELOAD. Nothing from this process's environment is passed on. The map is
// sorted by name, and each "NAME=value" ends in a NUL, the separator that sim-enter splits on.
std::string env_block(const Laptop::Impl& l, const RunOptions& options)
{
    const std::string detect_leaks = options.detect_leaks ? "1" : "0";
    std::map<std::string, std::string> env = {
        {"PATH", l.dir + "/bin:" + kSearchPath},
        {"SNAP", l.dir + "/snap"},
        {"LD_PRELOAD", sleep_shim_path()},
        {"ASAN_OPTIONS", std::string(kAsanOptions) + ":detect_leaks=" + detect_leaks},
        {"UBSAN_OPTIONS", kUbsanOptions},
        {"SIM_SLEEP_LOG", l.dir + "/sleep.log"},
        {"SIM_SLEEP_ACTIONS_DIR", l.dir + "/sleep-actions"},
    };
    if (options.real_sleeps)
        env["SIM_SLEEP_REAL"] = "1";
    for (const auto& [name, value] : l.env)
        env[name] = value;
    std::string block;
    for (const auto& [name, value] : env) {
        block += name + "=" + value;
        block.push_back('\0');
    }
    return block;
}

std::string find_unshare()
{
    for (const char* candidate : {"/usr/bin/unshare", "/bin/unshare"})
        if (access(candidate, X_OK) == 0)
            return candidate;
    fail("unshare not found");
}

// Each line holds one duration in seconds; strtod turns a line it can't read into 0.
std::vector<double> parse_sleeps(const std::string& text)
{
    std::vector<double> sleeps;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty())
            sleeps.push_back(std::strtod(line.c_str(), nullptr));
    return sleeps;
}

// Returns an empty map when opt-after is missing, as after a failed setup. Keys are relative, such
// as "fcc_halvik/written.txt", and the walk stops at the first iteration error.
std::map<std::string, std::string> read_tree(const fs::path& root)
{
    std::map<std::string, std::string> files;
    std::error_code ec;
    if (!fs::is_directory(root, ec))
        return files;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (ec)
            break;
        if (it->is_regular_file(ec))
            files[fs::relative(it->path(), root).string()] = read_file(it->path());
    }
    return files;
}

}  // namespace

RunResult run(const Laptop& laptop, std::chrono::milliseconds timeout)
{
    RunOptions options;
    options.timeout = timeout;
    return run(laptop, options);
}

RunResult run(const Laptop& laptop, const RunOptions& options)
{
    const Laptop::Impl& l = *laptop.impl_;
    const fs::path dir = l.dir;
    // Removes the previous run's outputs so that an old status file can't be read as this run's; a
    // missing status means the helper never got that far.
    for (const char* stale : {"status", "out", "err", "sleep.log", "enter.log"})
        fs::remove(dir / stale);
    std::error_code ignored;
    fs::remove_all(dir / "opt-after", ignored);

    write_file(dir / "mounts", mount_plan(l));
    write_file(dir / "env", env_block(l, options));

    // Bound before the fork so the program's first record can't be lost. The socket closes when
    // run returns.
    SyslogListener listener((dir / "log.sock").string());

    const std::string unshare = find_unshare();
    const std::string enter = enter_helper_path();
    const std::string program = options.program.empty() ? program_path() : options.program;
    const std::string dir_text = l.dir;
    const std::string enter_log = (dir / "enter.log").string();
    // unshare creates the namespaces and then execs sim-enter in the same process, so the helper's
    // parent stays this process in the host namespaces, which is what the helper's namespace check
    // compares against.
    std::vector<char*> argv = {const_cast<char*>(unshare.c_str()), const_cast<char*>("-m"),
                               const_cast<char*>("-i"),           const_cast<char*>(enter.c_str()),
                               const_cast<char*>(dir_text.c_str()), const_cast<char*>(program.c_str()),
                               nullptr};

    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        fail(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        // Both sides call setpgid, so the group exists before kill(-pid) whichever of them runs
        // first.
        setpgid(0, 0);
        // The helper's stdout and stderr go to enter.log. O_CLOEXEC applies only to the original
        // descriptors, since dup2 gives the copies no close-on-exec flag.
        const int log_fd = open(enter_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (log_fd >= 0) {
            dup2(log_fd, 1);
            dup2(log_fd, 2);
        }
        if (null_fd >= 0)
            dup2(null_fd, 0);
        execv(argv[0], argv.data());
        _exit(127);
    }
    setpgid(pid, pid);

    RunResult result;
    for (;;) {
        // Look without reaping: while the leader is a zombie its process
        // group id can't be reused, so the group kill below is safe.
        siginfo_t info{};
        const int rc = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (rc == 0 && info.si_pid == pid)
            break;
        // Any other waitid error ends the wait without setting timed_out.
        if (rc < 0 && errno != EINTR)
            break;
        if (std::chrono::steady_clock::now() - started > options.timeout) {
            result.timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Ends what is left of the run: everything on a timeout, otherwise any
    // child of the program that outlived it.
    kill(-pid, SIGKILL);
    int status = 0;
    // Reaps the leader only after the group kill, retrying when interrupted.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }

    // Stopping after the process has ended lets the final drain take any late datagrams.
    listener.stop();
    result.syslog = listener.records();
    result.out = read_file(dir / "out");
    result.err = read_file(dir / "err");
    result.sleeps = parse_sleeps(read_file(dir / "sleep.log"));
    result.opt = read_tree(dir / "opt-after");
    result.cwd = (dir / "cwd").string();
    result.harness_log = read_file(dir / "enter.log");

    // "exit N" sets exit_status and "signal N" sets term_signal. On a timeout the helper is killed
    // before it writes a status, so the result reports SIGKILL. Any other text, such as "setup
    // step 12", becomes harness_error followed by enter.log, and exit_status stays unset.
    const std::string how = read_file(dir / "status");
    if (how.rfind("exit ", 0) == 0) {
        result.exit_status = std::atoi(how.c_str() + 5);
    } else if (how.rfind("signal ", 0) == 0) {
        result.term_signal = std::atoi(how.c_str() + 7);
    } else if (result.timed_out) {
        result.term_signal = SIGKILL;
    } else {
        result.harness_error = "the simulated laptop did not start: " +
                               (how.empty() ? std::string("no status") : how) + "\n" +
                               result.harness_log;
    }
    return result;
}

}  // namespace sim
