// ZT9+ scenarios: the real libsarplugin_zt9.so configures a fake modem bound
// at /dev/wwan0at0 of a Veltrano P7 Gen 3 whose SMBIOS type-133 data give the
// identifier 5003.0410.0001.0000.
#include <cstdint>

#include "demo_scenario.h"

#include "../engine/expected_upload.h"
#include "at_replies.h"
#include "fake_modem.h"
#include "files.h"
#include "smbios.h"

namespace {

const char* const kZt9Pci =
    "00:00.0 Host bridge: Intel Corporation Device a706\n"
    "08:00.0 Wireless controller [0d40]: Intel Corporation Device 7560 (rev 01)\n";
const char* const kTableVersion = "0001.5003.0410.0001.0000.000000.0001.0000.003";

// Answers the queries, and every upload command with OK except the one at
// `refused` (an index into the upload), which gets ERROR.
void answer_module(fake_modem::FakeModem& fake, const std::string& dpr_version,
                   std::size_t refused = SIZE_MAX) {
    fake.reply("AT+GETOEMTABLEVER?",
               "\r\nDPR_VER: " + dpr_version + "\r\n+GETOEMTABLEVER: 1\r\n\r\nOK\r\n");
    fake.reply("AT+CIMI?", "\r\n+CIMI: 262011234567890\r\n\r\nOK\r\n");
    const auto upload = expected::full_upload(expected::set_0001());
    for (std::size_t i = 0; i < upload.size(); ++i) {
        const std::string line = upload[i].substr(0, upload[i].size() - 2);  // without CR LF
        fake.reply(line, i == refused ? at_reply::kError : at_reply::kOk);
    }
}

void zt9_laptop(demo::Run& run, fake_modem::FakeModem& fake) {
    run.laptop.product_family("Veltrano P7 Gen 3\n")
        .lspci(kZt9Pci)
        .dev_node("/dev/wwan0mbim0")
        .usr_lib("libsarplugin_zt9.so", DEMO_PLUGIN_ZT9_PATH)
        .at_port(fake.slave_path())
        .dmidecode_dump(smbios::identifier_dump("5003.0410.0001.0000"))
        .cwd_file("LOG_ON", "");  // the plug-in's trace file log.log
}

void report(demo::Run& run, const fake_modem::FakeModem& fake, bool with_trace = false) {
    run.section("AT dialogue (tool> sent by the plug-in, modem< answered by the fake module)",
                fake.transcript());
    if (!with_trace) return;
    run.section("trace file log.log (LOG_ON present)",
                test_support::read_file(run.result().cwd + "/log.log"));
}

}  // namespace

DEMO_SCENARIO(zt9_upload, "zt9-upload",
              "ZT9+ laptop (Veltrano P7 Gen 3) whose module reports an older DPR table: "
              "the plug-in uploads the whole table set",
              10)
{
    fake_modem::FakeModem fake;
    answer_module(fake, "0001.5003.0410.0001.0000.000000.0001.0000.002");
    zt9_laptop(run, fake);
    run.execute();
    report(run, fake);
}

DEMO_SCENARIO(zt9_same_version, "zt9-same-version",
              "ZT9+ laptop whose module already holds the table set: body SAR on, table 1 on", 0)
{
    fake_modem::FakeModem fake;
    answer_module(fake, kTableVersion);
    zt9_laptop(run, fake);
    run.execute();
    report(run, fake, true);
}

DEMO_SCENARIO(zt9_rejected, "zt9-rejected",
              "ZT9+ laptop whose module refuses the band table of profile 0: the upload stops", 0)
{
    fake_modem::FakeModem fake;
    answer_module(fake, "0001.5003.0410.0001.0000.000000.0001.0000.002", 3);  // LTE line, profile 0
    zt9_laptop(run, fake);
    run.execute();
    report(run, fake);
}
