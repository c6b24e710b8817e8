// Operation tables exported by the two outside module-vendor libraries, as the
// launcher calls them: tables of 8-byte function pointers, used by position.
#pragma once

#include <cstddef>

// "mbim2sar_em05.so" exports the data object `sar_ops`.
struct sar_ops_t {
    void (*entry0)(void);
    int (*sar_init)(const char* node_path);                  // 1
    int (*sar_deinit)(void);                                 // 2, result ignored
    int (*check_device_ready)(int arg, int* ready_flag);     // 3
    int (*SetSarEnable)(int arg, int enable);                // 4
    void (*entries5_12[8])(void);
    int (*reboot_module)(int arg);                           // 13
    int (*set_sar_config)(int arg, const char* dpr_path, const char* project_name,
                          const char* vendor_text);          // 14
};
static_assert(sizeof(void (*)(void)) == 8, "table entries are 8 bytes");
static_assert(offsetof(sar_ops_t, sar_init) == 1 * 8, "entry 1");
static_assert(offsetof(sar_ops_t, sar_deinit) == 2 * 8, "entry 2");
static_assert(offsetof(sar_ops_t, check_device_ready) == 3 * 8, "entry 3");
static_assert(offsetof(sar_ops_t, SetSarEnable) == 4 * 8, "entry 4");
static_assert(offsetof(sar_ops_t, reboot_module) == 13 * 8, "entry 13");
static_assert(offsetof(sar_ops_t, set_sar_config) == 14 * 8, "entry 14");

// Width of one SAR file path slot handed to "libmbimtools.so".
constexpr std::size_t sar_file_slot_size = 256;
typedef char sar_file_slot[sar_file_slot_size];

// Picks a number out of a text for the library (-1: none).
typedef int (*sar_file_selector)(const char* text);

// "libmbimtools.so" exports the data object `mbim_sar_ops`.
struct mbim_sar_ops_t {
    void (*entry0)(void);
    int (*sar_init)(const char* node_path);                  // 1
    int (*sar_deinit)(void);                                 // 2, result ignored
    void (*entries3_4[2])(void);
    int (*set_sar_value)(void* handle, int arg, const char* project_name,
                         const char* vendor_text, int arg2); // 5
    void* (*load_sar_files)(sar_file_slot* first_slot, int count, int arg,
                            sar_file_selector selector);    // 6
};
static_assert(offsetof(mbim_sar_ops_t, sar_init) == 1 * 8, "entry 1");
static_assert(offsetof(mbim_sar_ops_t, sar_deinit) == 2 * 8, "entry 2");
static_assert(offsetof(mbim_sar_ops_t, set_sar_value) == 5 * 8, "entry 5");
static_assert(offsetof(mbim_sar_ops_t, load_sar_files) == 6 * 8, "entry 6");
