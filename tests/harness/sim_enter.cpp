// Runs inside the private mount and IPC namespace that `unshare -m -i` made:
// lays out the fixture by the steps in FIXTURE/mounts, runs the program once
// with the environment in FIXTURE/env (NUL-separated) in FIXTURE/cwd, writes
// how it ended to FIXTURE/status ("exit N" or "signal N"), then copies /opt,
// which the run may have changed, out of the namespace to FIXTURE/opt-after.
// Usage: sim-enter FIXTURE PROGRAM
//
// One step per line, fields separated by tabs:
//   tmpfs TARGET OPTIONS        mount a tmpfs
//   tmpfs-if-dir TARGET OPTIONS the same, only when TARGET is a folder
//   overlay TARGET OPTIONS      mount a read-write overlay
//   overlay-ro TARGET OPTIONS   mount a read-only overlay
//   bind SRC DST                bind-mount
//   move SRC DST                move a mount
//   mkdir PATH                  create a folder and its parents
//   file PATH                   replace PATH by an empty regular file
//   run PROGRAM ARG...          run a command, which must succeed
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

int run_command(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void write_status(const std::string& dir, const std::string& text)
{
    std::ofstream(dir + "/status") << text << "\n";
}

bool make_dirs(const std::string& path)
{
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/') {
            const std::string part = path.substr(0, pos);
            if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
                return false;
        }
    }
    return true;
}

// Carries out one step; false with errno set on failure.
bool step(const std::vector<std::string>& f)
{
    const std::string& verb = f[0];
    if ((verb == "tmpfs" || verb == "tmpfs-if-dir") && f.size() == 3) {
        if (verb == "tmpfs-if-dir") {
            struct stat st;
            if (stat(f[1].c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                return true;
        }
        return mount("tmpfs", f[1].c_str(), "tmpfs", 0, f[2].c_str()) == 0;
    }
    if ((verb == "overlay" || verb == "overlay-ro") && f.size() == 3)
        return mount("overlay", f[1].c_str(), "overlay", verb == "overlay-ro" ? MS_RDONLY : 0,
                     f[2].c_str()) == 0;
    if (verb == "bind" && f.size() == 3)
        return mount(f[1].c_str(), f[2].c_str(), nullptr, MS_BIND, nullptr) == 0;
    if (verb == "move" && f.size() == 3)
        return mount(f[1].c_str(), f[2].c_str(), nullptr, MS_MOVE, nullptr) == 0;
    if (verb == "mkdir" && f.size() == 2)
        return make_dirs(f[1]);
    if (verb == "file" && f.size() == 2) {
        unlink(f[1].c_str());
        const int fd = open(f[1].c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0)
            return false;
        close(fd);
        return true;
    }
    if (verb == "run" && f.size() >= 2) {
        const int rc = run_command(std::vector<std::string>(f.begin() + 1, f.end()));
        errno = 0;
        return rc == 0;
    }
    errno = EINVAL;
    return false;
}

// True when this process has mount and IPC namespaces other than those of
// the process that started it (unshare replaced itself with this helper), so
// that what the steps lay out stays off the host.
bool in_private_namespaces()
{
    const std::string parent = "/proc/" + std::to_string(getppid()) + "/ns/";
    for (const char* kind : {"mnt", "ipc"}) {
        char own[64] = "";
        char outer[64] = "";
        const ssize_t own_len = readlink((std::string("/proc/self/ns/") + kind).c_str(), own,
                                         sizeof own - 1);
        const ssize_t outer_len = readlink((parent + kind).c_str(), outer, sizeof outer - 1);
        if (own_len <= 0 || outer_len <= 0 || std::strcmp(own, outer) == 0)
            return false;
    }
    return true;
}

// Runs the steps of the plan; returns the failing line's number, or 0.
int lay_out(const std::string& plan_path)
{
    std::ifstream plan(plan_path);
    if (!plan) {
        std::fprintf(stderr, "sim-enter: no plan %s\n", plan_path.c_str());
        return -1;
    }
    std::string line;
    for (int number = 1; std::getline(plan, line); ++number) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields;
        std::istringstream in(line);
        for (std::string field; std::getline(in, field, '\t');)
            fields.push_back(field);
        if (!step(fields)) {
            std::fprintf(stderr, "sim-enter: step %d failed: %s: %s\n", number, line.c_str(),
                         errno != 0 ? std::strerror(errno) : "command failed");
            return number;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: sim-enter FIXTURE PROGRAM\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::string program = argv[2];

    if (!in_private_namespaces()) {
        std::fprintf(stderr, "sim-enter: not in private mount and IPC namespaces\n");
        write_status(dir, "setup outside a private namespace");
        return 2;
    }
    const int failed_step = lay_out(dir + "/mounts");
    if (failed_step != 0) {
        write_status(dir, "setup step " + std::to_string(failed_step));
        return 2;
    }

    std::ifstream env_file(dir + "/env", std::ios::binary);
    const std::string env_text((std::istreambuf_iterator<char>(env_file)),
                               std::istreambuf_iterator<char>());
    std::vector<std::string> env_entries;
    for (std::size_t start = 0; start < env_text.size();) {
        const std::size_t end = env_text.find('\0', start);
        env_entries.push_back(env_text.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    std::vector<char*> envp;
    for (std::string& entry : env_entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<char*> args = {const_cast<char*>(program.c_str()), nullptr};
    const std::string cwd = dir + "/cwd";
    const std::string out = dir + "/out";
    const std::string err = dir + "/err";

    const pid_t pid = fork();
    if (pid < 0) {
        write_status(dir, "setup fork");
        return 2;
    }
    if (pid == 0) {
        const int in_fd = open("/dev/null", O_RDONLY);
        const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in_fd < 0 || out_fd < 0 || err_fd < 0 || chdir(cwd.c_str()) != 0)
            _exit(125);
        dup2(in_fd, 0);
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        execve(program.c_str(), args.data(), envp.data());
        _exit(126);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            write_status(dir, "setup wait");
            return 2;
        }
    }
    if (WIFSIGNALED(status))
        write_status(dir, "signal " + std::to_string(WTERMSIG(status)));
    else
        write_status(dir, "exit " + std::to_string(WEXITSTATUS(status)));

    // /opt goes out of the namespace with it: copy it out first.
    const std::string opt_after = dir + "/opt-after";
    mkdir(opt_after.c_str(), 0755);
    run_command({"/bin/cp", "-a", "/opt/.", opt_after + "/"});
    return 0;
}
