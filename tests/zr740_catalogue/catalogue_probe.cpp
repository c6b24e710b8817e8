// Loadable module that holds the body-SAR catalogue and lets a test look at it
// from outside through a few exported functions.
#include "bodysar_catalogue.h"

extern "C" {

__attribute__((visibility("default"))) int probe_version_count() {
    return static_cast<int>(bodysar_versions.size());
}

__attribute__((visibility("default"))) int probe_table_count() {
    return static_cast<int>(bodysar_tables.size());
}

__attribute__((visibility("default"))) const char* probe_port() { return bodysar_port.c_str(); }

// Address of the version map, to tell a shared catalogue from a rebuilt one.
__attribute__((visibility("default"))) const void* probe_versions_address() {
    return &bodysar_versions;
}

// The flow's inserting version lookup.
__attribute__((visibility("default"))) const char* probe_lookup(const char* id) {
    return bodysar_versions[id].c_str();
}
}
