// Loads the ZR740 plug-in as the launcher does, calls its entry once, unloads
// it, then faults: the plug-in's crash report must still handle the fault.
// Prints the entry's result on standard output.
#include <csignal>
#include <cstdio>

#include <dlfcn.h>

namespace {
constexpr char kPlugin[] = "/usr/lib/libsarplugin_zr740.so";
constexpr char kEntry[] = "configservice_zr740";
}  // namespace

int main() {
    void* handle = dlopen(kPlugin, RTLD_LAZY);
    if (!handle) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    auto entry = reinterpret_cast<int (*)()>(dlsym(handle, kEntry));
    if (!entry) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    std::printf("entry result %d\n", entry());
    std::fflush(stdout);
    dlclose(handle);
    std::raise(SIGSEGV);
    return 3;
}
