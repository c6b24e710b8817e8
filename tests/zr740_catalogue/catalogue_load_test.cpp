// The catalogue is complete once the loader's open call returns, is shared by a
// second open, and is rebuilt from the built-in lists after an unload.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

namespace {

struct Probe {
    void* handle = nullptr;
    int (*version_count)() = nullptr;
    int (*table_count)() = nullptr;
    const char* (*port)() = nullptr;
    const void* (*versions_address)() = nullptr;
    const char* (*lookup)(const char*) = nullptr;
};

template <typename F>
void bind(void* handle, const char* name, F& fn) {
    fn = reinterpret_cast<F>(dlsym(handle, name));
    ASSERT_NE(fn, nullptr) << name;
}

void open_probe(Probe& p) {
    p.handle = dlopen(BODYSAR_PROBE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(p.handle, nullptr) << dlerror();
    bind(p.handle, "probe_version_count", p.version_count);
    bind(p.handle, "probe_table_count", p.table_count);
    bind(p.handle, "probe_port", p.port);
    bind(p.handle, "probe_versions_address", p.versions_address);
    bind(p.handle, "probe_lookup", p.lookup);
}

bool still_loaded() {
    void* h = dlopen(BODYSAR_PROBE_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
}

TEST(BodysarCatalogueLoad, CompleteAfterOpenSharedWhileLoadedFreshAfterUnload) {
    ASSERT_FALSE(still_loaded());
    Probe first;
    ASSERT_NO_FATAL_FAILURE(open_probe(first));
    EXPECT_EQ(first.version_count(), 17);
    EXPECT_EQ(first.table_count(), 32);
    EXPECT_STREQ(first.port(), "/dev/wwan0at0");

    // An identifier without a default version gains an empty one.
    EXPECT_STREQ(first.lookup("5003.2410.0099.0000"), "");
    EXPECT_EQ(first.version_count(), 18);

    // A second open while loaded builds nothing and shares the catalogue.
    Probe second;
    ASSERT_NO_FATAL_FAILURE(open_probe(second));
    EXPECT_EQ(second.versions_address(), first.versions_address());
    EXPECT_EQ(second.version_count(), 18);

    ASSERT_EQ(dlclose(second.handle), 0);
    ASSERT_EQ(dlclose(first.handle), 0);
    ASSERT_FALSE(still_loaded());

    // Loaded again: built afresh, without the inserted entry.
    Probe again;
    ASSERT_NO_FATAL_FAILURE(open_probe(again));
    EXPECT_EQ(again.version_count(), 17);
    EXPECT_EQ(again.table_count(), 32);
    ASSERT_EQ(dlclose(again.handle), 0);
}

TEST(BodysarCatalogueLoad, ObjectsAreNotExported) {
    Probe p;
    ASSERT_NO_FATAL_FAILURE(open_probe(p));
    for (const char* name : {"bodysar_versions", "bodysar_tables", "bodysar_port",
                             "_Z22bodysar_catalogue_initv"})
        EXPECT_EQ(dlsym(p.handle, name), nullptr) << name;
    ASSERT_EQ(dlclose(p.handle), 0);
}

}  // namespace
