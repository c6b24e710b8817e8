// Vendor-library scenarios: the EM05-G DPR path and the SAR-file path, each
// with the test double of the outside library at its /usr/lib path. The
// double's record of the calls it received is shown after the run.
#include "demo_scenario.h"

#include <fstream>
#include <sstream>
#include <string>

#include "files.h"

namespace {

const char* const kControlVar = "VENDOR_DOUBLE_CONTROL";
const char* const kNoModulePci = "00:00.0 Host bridge: Intel Corporation Device a706\n";
const char* const kIntelCpu = "processor\t: 0\nvendor_id\t: GenuineIntel\n";

using test_support::read_file;

// Points the double at a control file in the fixture folder; `lines` are its
// answers. Returns the path of the call record.
std::string control_double(demo::Run& run, const std::string& lines)
{
    const std::string dir = run.laptop.dir();
    const std::string record = dir + "/vendor-calls";
    std::ofstream(dir + "/vendor-control") << "record " << record << "\n" << lines;
    run.laptop.env(kControlVar, dir + "/vendor-control");
    return record;
}

std::string calls_text(const std::string& record)
{
    std::string text = read_file(record);
    for (char& c : text)
        if (c == '\t')
            c = ' ';
    return text.empty() ? "(no call)\n" : text;
}

}  // namespace

DEMO_SCENARIO(vendor_em05, "vendor-em05",
              "Veltrano R7 Gen 4 with an EM05-G on USB: the signed DPR document is written, "
              "checked and applied through mbim2sar_em05.so (test double), which asks for a reboot",
              0)
{
    const std::string record = control_double(run, "set_sar_config 1\nreboot_action remove\n");
    run.laptop.product_family("Veltrano R7 Gen 4\n")
        .lspci(kNoModulePci)
        .lsusb("Bus 003 Device 002: ID 2c7c:030a Quectel Wireless Solutions Co., Ltd.\n")
        .dev_node("/dev/cdc-wdm0")
        .cpuinfo(kIntelCpu)
        .usr_lib("mbim2sar_em05.so", DEMO_EM05_DOUBLE_PATH)
        .opt_file("fcc_halvik/DPRConfig.xml.sig", read_file(DEMO_DPR_SIG_PATH));
    run.execute();
    run.section("Calls received by mbim2sar_em05.so (test double)", calls_text(record));
    const std::string seen = read_file(record + ".dpr");
    std::ostringstream doc;
    doc << seen.size() << " bytes of /opt/fcc_halvik/.DPRConfig.xml read by set_sar_config; "
        << "the file is removed when the path ends\n";
    run.section("DPR configuration document", doc.str());
}

DEMO_SCENARIO(vendor_mbim, "vendor-mbim",
              "Veltrano Q9 Slate Gen 12 with an RM520NGL: two SAR files handed to "
              "libmbimtools.so (test double) with their selector",
              0)
{
    const std::string record = control_double(run, "set_sar_value 0\n");
    run.laptop.product_family("Veltrano Q9 Slate Gen 12\n")
        .lspci("55:00.0 Wireless controller [0d40]: Device 1eac:1007\n")
        .lsusb("")
        .dev_node("/dev/wwan0mbim0")
        .cpuinfo(kIntelCpu)
        .usr_lib("libmbimtools.so", DEMO_MBIMTOOLS_DOUBLE_PATH);
    run.execute();
    run.section("Calls received by libmbimtools.so (test double; \"selector\" lines: what the "
                "launcher's selector answered for sample texts)",
                calls_text(record));
}
