/*
 * Runs a plug-in library's entry: opens the library, looks up a no-argument int function by name,
 * calls it once and closes the library again. On failure it logs the loader's text and returns -1.
 * Two wrappers bind fixed library paths and entry names.
 */
#include "plugin_loader.h"

#include <dlfcn.h>
#include <syslog.h>

namespace {

const char* const kZt9PluginPath = "/usr/lib/libsarplugin_zt9.so";
const char* const kZt9Entry = "configservice_zt9";
const char* const kZr740PluginPath = "/usr/lib/libsarplugin_zr740.so";
const char* const kZr740Entry = "configservice_zr740";

// Stands in for the loader's text when dlerror() has none.
const char* const kNoLoaderText = "unknown dynamic loader error";

// dlerror gives null when no error is pending; the fallback keeps the %s argument non-null.
const char* loader_text()
{
    const char* text = dlerror();
    return text != nullptr ? text : kNoLoaderText;
}

}  // namespace

int run_plugin(const char* library_path, const char* symbol)
{
    void* handle = dlopen(library_path, RTLD_LAZY);
    if (handle == nullptr) {
        syslog(LOG_ERR, "ERROR:%s\n", loader_text());
        return -1;
    }
    // Clears any pending loader text, so a message after dlsym describes dlsym and not an earlier
    // call.
    dlerror();
    using Entry = int (*)();
    void* address = dlsym(handle, symbol);
    if (address == nullptr) {
        syslog(LOG_ERR, "%s", loader_text());
        dlclose(handle);
        return -1;
    }
    const Entry entry = reinterpret_cast<Entry>(address);
    const int result = entry();
    // The library is closed as soon as the entry returns, so the entry must be finished with
    // everything that lives in the library by then.
    dlclose(handle);
    return result;
}

int run_zt9_plugin()
{
    return run_plugin(kZt9PluginPath, kZt9Entry);
}

int run_zr740_plugin()
{
    return run_plugin(kZr740PluginPath, kZr740Entry);
}
