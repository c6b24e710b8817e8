// Test double of the outside library "mbim2sar_em05.so": exports the
// operation table `sar_ops` with the entries the launcher calls, answers as
// the control file says and records every call.
// Control keys (see double_control.h):
//   sar_init R             result of sar_init (default 0)
//   ready R1 R2 ...        result of the n-th check_device_ready (default 0)
//   flag F1 F2 ...         flag set by the n-th successful check (default 1)
//   set_sar_enable R       result of SetSarEnable (default 0)
//   reboot_module R        result of reboot_module (default 0)
//   reboot_action A        what reboot_module does to the node given to
//                          sar_init: remove (default), touch (new status-change
//                          time) or none
//   set_sar_config R       result of set_sar_config (default 1)
//   null_entry N ...       entries left null in the table
// Records: "sar_init NODE", "sar_deinit", "check_device_ready ARG RESULT FLAG",
// "SetSarEnable ARG ENABLE", "reboot_module ARG", "set_sar_config ARG PATH
// PROJECT VENDOR SIZE" (SIZE: bytes of the file at PATH, -1 when missing; the
// file is copied to the record path + ".dpr").
#include "double_control.h"
#include "vendor_ops.h"

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using vendor_double::int_at;
using vendor_double::record;
using vendor_double::values;

std::string node_path;
std::size_t ready_calls = 0;
std::size_t ready_answers = 0;

int op_sar_init(const char* node)
{
    node_path = node ? node : "";
    record({"sar_init", node_path});
    return int_at("sar_init", 0, 0);
}

int op_sar_deinit()
{
    record({"sar_deinit"});
    return 0;
}

int op_check_device_ready(int arg, int* flag)
{
    const int result = int_at("ready", ready_calls++, 0);
    if (result == 0)
        *flag = int_at("flag", ready_answers++, 1);
    record({"check_device_ready", std::to_string(arg), std::to_string(result),
            std::to_string(*flag)});
    return result;
}

int op_set_sar_enable(int arg, int enable)
{
    record({"SetSarEnable", std::to_string(arg), std::to_string(enable)});
    return int_at("set_sar_enable", 0, 0);
}

// Waits until the coarse clock moves, so that a new status-change time differs.
void let_clock_tick()
{
    timespec start {}, now {};
    clock_gettime(CLOCK_REALTIME_COARSE, &start);
    do
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
    while (now.tv_sec == start.tv_sec && now.tv_nsec == start.tv_nsec);
}

int op_reboot_module(int arg)
{
    record({"reboot_module", std::to_string(arg)});
    const int result = int_at("reboot_module", 0, 0);
    if (result != 0)
        return result;
    const auto& action = values("reboot_action");
    const std::string what = action.empty() ? "remove" : action[0];
    if (what == "remove") {
        unlink(node_path.c_str());
    } else if (what == "touch") {
        struct stat st {};
        if (stat(node_path.c_str(), &st) == 0) {
            let_clock_tick();
            chmod(node_path.c_str(), st.st_mode & 07777);
        }
    }
    return 0;
}

int op_set_sar_config(int arg, const char* path, const char* project, const char* vendor)
{
    std::ifstream in(path, std::ios::binary);
    long size = -1;
    if (in) {
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size = static_cast<long>(bytes.size());
        const std::string copy = vendor_double::record_path() + ".dpr";
        if (copy != ".dpr")
            std::ofstream(copy, std::ios::binary | std::ios::trunc) << bytes;
    }
    record({"set_sar_config", std::to_string(arg), path, project, vendor, std::to_string(size)});
    return int_at("set_sar_config", 0, 1);
}

void unused_entry() {}

}  // namespace

extern "C" {
__attribute__((visibility("default"))) sar_ops_t sar_ops = {
    unused_entry,
    op_sar_init,
    op_sar_deinit,
    op_check_device_ready,
    op_set_sar_enable,
    {unused_entry, unused_entry, unused_entry, unused_entry, unused_entry, unused_entry,
     unused_entry, unused_entry},
    op_reboot_module,
    op_set_sar_config,
};
}

namespace {

// Leaves the entries named by "null_entry" empty.
__attribute__((constructor)) void apply_null_entries()
{
    for (const std::string& n : values("null_entry")) {
        switch (std::stoi(n)) {
        case 1: sar_ops.sar_init = nullptr; break;
        case 2: sar_ops.sar_deinit = nullptr; break;
        case 3: sar_ops.check_device_ready = nullptr; break;
        case 4: sar_ops.SetSarEnable = nullptr; break;
        case 13: sar_ops.reboot_module = nullptr; break;
        case 14: sar_ops.set_sar_config = nullptr; break;
        default: break;
        }
    }
}

}  // namespace
