/*
 * Sets up a private mount and IPC namespace for the test binary and gives helpers that lay
 * fixtures over fixed paths inside it. enter_private_namespace unshares, makes every mount private
 * so later mounts stay inside, puts a tmpfs on /tmp with the top folders of the working directory
 * and executable bound back, and lays an overlay over /dev on a scratch tmpfs. The bind and
 * overlay helpers have matching removers that detach lazily.
 */
#include "private_ns.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace fake_modem {

namespace {

const char kScratch[] = "/tmp/.private-ns";

bool fail(std::string* error, const std::string& what) {
    // Reads errno, so it describes whatever call last set it.
    if (error != nullptr) *error = what + ": " + strerror(errno);
    return false;
}

// A folder that already exists counts as made.
bool make_dir(const std::string& path) { return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST; }

}  // namespace

bool enter_private_namespace(std::string* error) {
    if (unshare(CLONE_NEWNS | CLONE_NEWIPC) != 0) return fail(error, "unshare");
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return fail(error, "make mounts private");
    }
    // A private /tmp keeps test files off the host. The test binary and its
    // working directory may live under the host's /tmp (a build tree there):
    // bind their top folder back so both stay reachable.
    const int host_tmp = open("/tmp", O_PATH | O_DIRECTORY | O_CLOEXEC);
    // Keeps a handle on the host's /tmp, which the tmpfs will hide; the bind sources below reach
    // it through /proc/self/fd.
    if (host_tmp < 0) return fail(error, "open /tmp");
    std::vector<std::string> keep;
    char path[4096];
    // If getcwd fails, cwd stays empty, so nothing is kept for it and no chdir back happens.
    const std::string cwd = getcwd(path, sizeof path) != nullptr ? path : "";
    if (!cwd.empty()) keep.push_back(cwd);
    // readlink adds no NUL, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0) keep.push_back(std::string(path, static_cast<size_t>(n)));
    if (mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0) {
        close(host_tmp);
        return fail(error, "tmpfs on /tmp");
    }
    for (const std::string& p : keep) {
        if (p.compare(0, 5, "/tmp/") != 0) continue;
        // For "/tmp/build/x/test" the next slash is at 10, so top is "build"; with no further
        // slash the whole rest is the top.
        const std::string top = p.substr(5, p.find('/', 5) == std::string::npos ? std::string::npos
                                                                                 : p.find('/', 5) - 5);
        const std::string target = "/tmp/" + top;
        const std::string source = "/proc/self/fd/" + std::to_string(host_tmp) + "/" + top;
        if (!make_dir(target) || (mount(source.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 &&
                                  errno != EBUSY)) {
            close(host_tmp);
            return fail(error, "bind back " + target);
        }
    }
    close(host_tmp);
    // The old working directory was reached through the host /tmp; changing to it again resolves
    // through the bound-back folder.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) return fail(error, "chdir back");
    const std::string s = kScratch;
    if (!make_dir(s) || mount("tmpfs", s.c_str(), "tmpfs", 0, "mode=755") != 0) {
        return fail(error, "scratch tmpfs");
    }
    for (const char* sub : {"/pts", "/shm", "/devup", "/devwork"}) {
        if (!make_dir(s + sub)) return fail(error, std::string("mkdir ") + sub);
    }
    // An overlay on /dev shows only /dev's own files, not the mounts under it, so these live
    // mounts are set aside and moved back on top afterwards.
    if (mount("/dev/pts", (s + "/pts").c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount("/dev/shm", (s + "/shm").c_str(), nullptr, MS_BIND, nullptr) != 0) {
        return fail(error, "bind /dev/pts and /dev/shm aside");
    }
    const std::string options =
        "lowerdir=/dev,upperdir=" + s + "/devup,workdir=" + s + "/devwork";
    if (mount("overlay", "/dev", "overlay", 0, options.c_str()) != 0) {
        return fail(error, "overlay on /dev");
    }
    if (mount((s + "/pts").c_str(), "/dev/pts", nullptr, MS_MOVE, nullptr) != 0 ||
        mount((s + "/shm").c_str(), "/dev/shm", nullptr, MS_MOVE, nullptr) != 0) {
        return fail(error, "put /dev/pts and /dev/shm back");
    }
    return true;
}

bool bind_file(const std::string& source, const std::string& target, std::string* error) {
    // A bind mount needs an existing target of the same kind, here a file; with no O_TRUNC, an
    // existing file is left as is.
    int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return fail(error, "create " + target);
    close(fd);
    if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        return fail(error, "bind " + source + " at " + target);
    }
    return true;
}

bool unbind_file(const std::string& target) {
    bool ok = umount2(target.c_str(), MNT_DETACH) == 0;
    // Both steps are tried, and true comes back only if both succeed.
    return unlink(target.c_str()) == 0 && ok;
}

bool overlay_folder(const std::string& fixture_dir, const std::string& target,
                    std::string* error) {
    // The folder listed first lies on top: for "/fix:/sys/bus", files in /fix hide same-named ones
    // in /sys/bus.
    const std::string options = "lowerdir=" + fixture_dir + ":" + target;
    if (mount("overlay", target.c_str(), "overlay", MS_RDONLY, options.c_str()) != 0) {
        return fail(error, "overlay " + fixture_dir + " over " + target);
    }
    return true;
}

bool remove_overlay(const std::string& target) { return umount2(target.c_str(), MNT_DETACH) == 0; }

}  // namespace fake_modem
