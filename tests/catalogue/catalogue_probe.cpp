// Loadable module built from the catalogue's objects, as the plug-ins are;
// the catalogue itself is not exported, so two accessors hand it out.
#include "sar_catalogue.h"

extern "C" {

__attribute__((visibility("default"))) const void* probe_sar_table_map() {
    return &sar_table_map;
}

__attribute__((visibility("default"))) const void* probe_wwan_config_id_list() {
    return wwan_config_id_list;
}
}
