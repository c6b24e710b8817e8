// ZR740 scenario: the real libsarplugin_zr740.so on a Veltrano Q9 Slate Gen 10
// whose module already holds the default body-SAR data version of its
// identifier 5003.0410.0001.0000, so no profile table is uploaded.
#include "demo_scenario.h"

#include "../zr740/zr740_test_util.h"
#include "at_replies.h"
#include "fake_modem.h"
#include "smbios.h"

namespace {

const char* const kZr740Pci =
    "00:00.0 Host bridge: Intel Corporation Device a706\n"
    "08:00.0 Wireless controller [0d40]: Device 14c3:4d75 (rev 01)\n";
// The dmidecode dump below is built from this identifier.
const char* const kId = "5003.0410.0001.0000";
// This version string starts with the identifier's first three groups; answering with it makes the
// plug-in treat the module as current.
const char* const kDefaultVersion = "5003.0410.0001_Default_001.000.000.013";

}  // namespace

DEMO_SCENARIO(zr740_current, "zr740-current",
              "ZR740 laptop (Veltrano Q9 Slate Gen 10) whose module has body SAR off and "
              "already holds the default data version: body SAR is enabled, nothing uploaded",
              0)
{
    // The fake lives only in this body, so run.execute() must be called here while it still
    // exists.
    fake_modem::FakeModem fake;
    // Unlimited replies because the plug-in probes the opened port with "at" before every command.
    fake.reply("at", at_reply::kOk, fake_modem::kUnlimited);
    // A " 0" answer reports body SAR off, which is what makes the plug-in send at+bodysaren=1
    // next.
    fake.reply("at+bodysaren?", zr740_test::enable_reply(" 0"));
    fake.reply("at+bodysaren=1", at_reply::kOk);
    fake.reply("at+gtcustdataver?", zr740_test::version_reply(kDefaultVersion));
    run.laptop.product_family("Veltrano Q9 Slate Gen 10\n")
        .lspci(kZr740Pci)
        .dev_node("/dev/wwan0mbim0")
        .usr_lib("libsarplugin_zr740.so", DEMO_PLUGIN_ZR740_PATH)
        .at_port(fake.slave_path())
        .dmidecode_dump(smbios::identifier_dump(kId));
    run.execute();
    // This reads the transcript after execute, so it holds the whole dialogue.
    run.section("AT dialogue (tool> sent by the plug-in, modem< answered by the fake module; "
                "the port is opened and probed with \"at\" for every command)",
                fake.transcript());
}
