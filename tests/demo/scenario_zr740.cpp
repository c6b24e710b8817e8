// ZR740 scenario: the real libsarplugin_zr740.so on a Veltrano Q9 Slate Gen 10
// whose module already holds the default body-SAR data version of its
// identifier 5003.0410.0001.0000, so no profile table is uploaded.
#include "demo_scenario.h"

#include "../zr740/zr740_test_util.h"
#include "fake_modem.h"

namespace {

const char* const kZr740Pci =
    "00:00.0 Host bridge: Intel Corporation Device a706\n"
    "08:00.0 Wireless controller [0d40]: Device 14c3:4d75 (rev 01)\n";
const char* const kId = "5003.0410.0001.0000";
const char* const kDefaultVersion = "5003.0410.0001_Default_001.000.000.013";

}  // namespace

DEMO_SCENARIO(zr740_current, "zr740-current",
              "ZR740 laptop (Veltrano Q9 Slate Gen 10) whose module has body SAR off and "
              "already holds the default data version: body SAR is enabled, nothing uploaded",
              0)
{
    fake_modem::FakeModem fake;
    fake.reply("at", "\r\nOK\r\n", fake_modem::kUnlimited);
    fake.reply("at+bodysaren?", "\r\n+BODYSAREN: 0\r\n\r\nOK\r\n");
    fake.reply("at+bodysaren=1", "\r\nOK\r\n");
    fake.reply("at+gtcustdataver?",
               std::string("\r\n+GTCUSTDATAVER: \"") + kDefaultVersion + "\"\r\n\r\nOK\r\n");
    run.laptop.product_family("Veltrano Q9 Slate Gen 10\n")
        .lspci(kZr740Pci)
        .dev_node("/dev/wwan0mbim0")
        .usr_lib("libsarplugin_zr740.so", DEMO_PLUGIN_ZR740_PATH)
        .at_port(fake.slave_path())
        .dmidecode_output(zr740_test::dmidecode_output_for(kId));
    run.execute();
    run.section("AT dialogue (tool> sent by the plug-in, modem< answered by the fake module; "
                "the port is opened and probed with \"at\" for every command)",
                fake.transcript());
}
