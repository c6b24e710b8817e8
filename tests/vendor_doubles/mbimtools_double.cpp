// Test double of the outside library "libmbimtools.so": exports the operation
// table `mbim_sar_ops` with the entries the launcher calls, answers as the
// control file says and records every call.
// Control keys (see double_control.h):
//   sar_init R1 R2 ...     result of the n-th sar_init (default 0)
//   load_null 1            load_sar_files returns null
//   set_sar_value R        result of set_sar_value (default 0)
//   null_entry N ...       entries left null in the table
// Records: "sar_init NODE", "sar_deinit", "load_sar_files COUNT ARG", then per
// handed slot "slot I TEXT PADDED SELECTED" (PADDED 1 when the rest of the
// 256-byte slot is zeros, SELECTED the selector's answer for TEXT), then
// "selector SAMPLE RESULT" for each sample text, and "set_sar_value HANDLE_OK
// ARG PROJECT VENDOR ARG2".
#include "double_control.h"
#include "vendor_ops.h"

#include <cstring>
#include <string>

namespace {

using vendor_double::int_at;
using vendor_double::record;
using vendor_double::values;

std::size_t init_calls = 0;
int files_handle = 0;

const char* const kSamples[] = {"29619", "30007", "29619 30007", "30007 29619", "48001", "1016", ""};

int op_sar_init(const char* node)
{
    record({"sar_init", node ? node : ""});
    return int_at("sar_init", init_calls++, 0);
}

int op_sar_deinit()
{
    record({"sar_deinit"});
    return 0;
}

void* op_load_sar_files(sar_file_slot* first, int count, int arg, sar_file_selector selector)
{
    record({"load_sar_files", std::to_string(count), std::to_string(arg)});
    for (int i = 0; i < count; ++i) {
        const char* slot = first[i];
        const std::size_t len = strnlen(slot, sar_file_slot_size);
        bool padded = len < sar_file_slot_size;
        for (std::size_t k = len; padded && k < sar_file_slot_size; ++k)
            padded = slot[k] == '\0';
        const std::string text(slot, len);
        record({"slot", std::to_string(i), text, padded ? "1" : "0",
                std::to_string(selector(text.c_str()))});
    }
    for (const char* sample : kSamples)
        record({"selector", sample, std::to_string(selector(sample))});
    if (int_at("load_null", 0, 0) != 0)
        return nullptr;
    return &files_handle;
}

int op_set_sar_value(void* handle, int arg, const char* project, const char* vendor, int arg2)
{
    record({"set_sar_value", handle == &files_handle ? "1" : "0", std::to_string(arg), project,
            vendor, std::to_string(arg2)});
    return int_at("set_sar_value", 0, 0);
}

void unused_entry() {}

}  // namespace

extern "C" {
__attribute__((visibility("default"))) mbim_sar_ops_t mbim_sar_ops = {
    unused_entry,
    op_sar_init,
    op_sar_deinit,
    {unused_entry, unused_entry},
    op_set_sar_value,
    op_load_sar_files,
};
}

namespace {

// Leaves the entries named by "null_entry" empty.
__attribute__((constructor)) void apply_null_entries()
{
    for (const std::string& n : values("null_entry")) {
        switch (std::stoi(n)) {
        case 1: mbim_sar_ops.sar_init = nullptr; break;
        case 2: mbim_sar_ops.sar_deinit = nullptr; break;
        case 5: mbim_sar_ops.set_sar_value = nullptr; break;
        case 6: mbim_sar_ops.load_sar_files = nullptr; break;
        default: break;
        }
    }
}

}  // namespace
