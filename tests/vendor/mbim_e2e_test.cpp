// The SAR-file path end to end: wwansar-setup in the simulated laptop with the
// test double of "libmbimtools.so" at /usr/lib.
#include "vendor_sim.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vendor_test;

namespace {

// Every slot record carries this directory joined to the bare file name, so the expected slot
// calls below compare full paths.
const std::string kDir = "/opt/fcc_halvik/sar_config_files/";
const char* const kCdcNode = "/dev/cdc-wdm0";
const char* const kMbimNode = "/dev/wwan0mbim0";

// Final log line when the whole SAR-file path reports success; kFailed is its counterpart, and
// every test ends its expected logs with one of the two.
const std::vector<Log> kSuccess = {info("SAR Config setting is success")};
const std::vector<Log> kFailed = {err("SAR Config is failed")};

// code is shown only in SCOPED_TRACE labels. usb decides whether listing goes to lsusb or lspci
// and which control node MbimLaptop creates. found holds the messages logged before the library is
// touched: USB modules say "is available", PCI modules say "exists" with a trailing newline.
struct Module {
    int code;
    bool usb;
    const char* listing;
    std::vector<Log> found;  // messages of the module scan and node probe
};

const Module kEm05cn = {6, true, kEm05cnUsb,
                        {info("WWAN EM05-CN device found"), info("Device \"/dev/cdc-wdm0\" is available")}};
const Module kRm520 = {7, false, kRm520Pci,
                       {info("WWAN device Quectel R520N-GL found"), info("Device \"/dev/wwan0mbim0\" exists\n")}};
const Module kEm061 = {8, true, kEm061Usb,
                       {info("WWAN device Quectel EM061K-GL found"), info("Device \"/dev/cdc-wdm0\" is available")}};
const Module kEm160 = {9, false, kEm160Pci,
                       {info("WWAN device Quectel Em160R-GL found"), info("Device \"/dev/wwan0mbim0\" exists\n")}};

// A laptop of `product` with `module`, its node, the double and an Intel processor.
struct MbimLaptop : VendorLaptop {
    // The double is always installed as /usr/lib/libmbimtools.so. A USB module gets the no-module
    // PCI listing, and /dev/cdc-wdm0 only when with_node is true. A PCI module gets an empty lsusb
    // and always /dev/wwan0mbim0. Leaving the node out is what UsbModuleWithoutControlNode relies
    // on.
    MbimLaptop(const Module& module, int product, const char* cpu = kIntelCpu, bool with_node = true)
    {
        laptop().product_family(product_family_of(product)).cpuinfo(cpu);
        laptop().usr_lib("libmbimtools.so", MBIMTOOLS_DOUBLE_PATH);
        if (module.usb) {
            laptop().lspci(kNoModulePci).lsusb(module.listing);
            if (with_node)
                laptop().dev_node(kCdcNode);
        } else {
            laptop().lspci(module.listing).lsusb("");
            laptop().dev_node(kMbimNode);
        }
    }
};

// Selector answers the double records for its sample texts
// "29619", "30007", "29619 30007", "30007 29619", "48001", "1016", "".
std::vector<Call> selector_calls(const std::vector<int>& answers)
{
    // answers[i] pairs with samples[i], so each answer vector lists its answers in this same
    // order. A shorter vector records fewer selector calls.
    const char* const samples[] = {"29619", "30007", "29619 30007", "30007 29619", "48001", "1016", ""};
    std::vector<Call> calls;
    for (std::size_t i = 0; i < answers.size(); ++i)
        calls.push_back({"selector", samples[i], std::to_string(answers[i])});
    return calls;
}

// Seven answers each, in sample order. kSelectRm520 answers 29619 for both "29619 30007" and
// "30007 29619", so 29619 is preferred whatever its position. kSelectEm061 recognises only
// "48001", and kSelectNone recognises nothing.
const std::vector<int> kSelectNone = {-1, -1, -1, -1, -1, -1, -1};
const std::vector<int> kSelectEm160 = {29619, -1, 29619, 29619, -1, -1, -1};
const std::vector<int> kSelectRm520 = {29619, 30007, 29619, 29619, -1, -1, -1};
const std::vector<int> kSelectEm061 = {-1, -1, -1, -1, 48001, -1, -1};

// A slot record holds the slot index, the full path, "1", and the id the selector picked. That id
// is -1 for the EM05-CN file, whose name ends without a number.
Call slot(int i, const std::string& name, int selected)
{
    return {"slot", std::to_string(i), kDir + name, "1", std::to_string(selected)};
}

}  // namespace

// Every supported module/product pair runs the whole path once. The expected call order is:
// sar_init on the module's node, load_sar_files with the slot count and "1", one record per slot,
// the seven selector records, set_sar_value with the project name and "Intel", and finally
// sar_deinit.
TEST(MbimPath, SevenCombinationsHandOverTheirFiles)
{
    struct {
        const Module* module;
        int product;
        const char* node;
        std::vector<Call> slots;
        std::vector<int> selector;
        const char* project;
    } cases[] = {
        {&kEm05cn, 35, kCdcNode, {slot(0, "1016__EM05CN__Veltrano-Q9-Slate-Gen-12__Intel.bin", -1)}, kSelectNone,
         "Veltrano Q9 Slate Gen 12"},
        {&kRm520, 35, kMbimNode,
         {slot(0, "Linux_0104__RM520NGL__Q9SG12__Intel__29619.bin", 29619),
          slot(1, "Linux_0104__RM520NGL__Q9SG12__Intel__30007.bin", 30007)},
         kSelectRm520, "Veltrano Q9 Slate Gen 12"},
        {&kRm520, 36, kMbimNode,
         {slot(0, "Linux__0105__RM520NGL__Q92-in1G9__Intel__29619.bin", 29619),
          slot(1, "Linux__0105__RM520NGL__Q92-in1G9__Intel__30007.bin", 30007)},
         kSelectRm520, "Veltrano Q9 2-in-1 Gen 9"},
        {&kEm061, 37, kCdcNode, {slot(0, "Linux_1019__EM061KGL__Veltrano_R7_Gen_5__Intel__48001.bin", 48001)},
         kSelectEm061, "Veltrano R7 Gen 5"},
        {&kEm061, 38, kCdcNode,
         {slot(0, "Linux_1019__EM061KGL__Veltrano_R7_2-in-1_Gen_5__Intel__48001.bin", 48001)}, kSelectEm061,
         "Veltrano R7 2-in-1 Gen 5"},
        {&kEm160, 35, kMbimNode,
         {slot(0, "Linux_1221__EM160RGL__Veltrano_Q9_Slate_Gen_12__Intel__29619.bin", 29619)}, kSelectEm160,
         "Veltrano Q9 Slate Gen 12"},
        {&kEm160, 36, kMbimNode,
         {slot(0, "Linux_1226__EM160RGL__Veltrano_Q9_2-in-1_Gen_9__Intel__29619.bin", 29619)}, kSelectEm160,
         "Veltrano Q9 2-in-1 Gen 9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.module->code) + "/" + std::to_string(c.product));
        MbimLaptop v(*c.module, c.product);
        const VendorRun r = v.run();
        EXPECT_EQ(r.result.exit_status, 0);
        // The "[0]" in the middle line is the value set_sar_value returned, so a different result
        // shows up here (see the next test).
        expect_logs(r.result, join({c.module->found, {info("Set SAR value final output is [0]\n")}, kSuccess}));
        // No sleeps are expected, because sar_init succeeds on its first call and no retry wait
        // happens.
        EXPECT_EQ(r.result.sleeps, std::vector<double>{});
        std::vector<Call> expected = {{"sar_init", c.node},
                                      {"load_sar_files", std::to_string(c.slots.size()), "1"}};
        expected.insert(expected.end(), c.slots.begin(), c.slots.end());
        const auto selected = selector_calls(c.selector);
        expected.insert(expected.end(), selected.begin(), selected.end());
        expected.push_back({"set_sar_value", "1", "1", c.project, "Intel", "0"});
        expected.push_back({"sar_deinit"});
        // calls covers every call the double recorded, so any extra or reordered call fails the
        // comparison.
        EXPECT_EQ(r.calls, expected);
        // The launcher neither writes nor removes files under /opt.
        EXPECT_TRUE(r.result.opt.empty());
    }
}

// An AMD processor makes set_sar_value receive "AMD". A nonzero result of 5 still reaches the log
// as "[5]" and turns the outcome into kFailed, yet the exit status stays 0 and sar_deinit still
// runs once.
TEST(MbimPath, SetSarValueResultIsThePathsResult)
{
    MbimLaptop v(kEm160, 36, kAmdCpu);
    v.control("set_sar_value 5");
    const VendorRun r = v.run();
    EXPECT_EQ(r.result.exit_status, 0);
    expect_logs(r.result, join({kEm160.found, {info("Set SAR value final output is [5]\n")}, kFailed}));
    ASSERT_EQ(r.calls_named("set_sar_value").size(), 1u);
    EXPECT_EQ(r.calls_named("set_sar_value")[0],
              (Call{"set_sar_value", "1", "1", "Veltrano Q9 2-in-1 Gen 9", "AMD", "0"}));
    EXPECT_EQ(r.calls_named("sar_deinit").size(), 1u);
}

// With sar_init answering 3 every time, it is called 11 times with 10 three-second waits between
// the calls, none after the last. The expected logs carry the init error once, and no other
// library call follows.
TEST(MbimPath, SarInitFailsElevenTimes)
{
    MbimLaptop v(kRm520, 35);
    v.control("sar_init 3");
    const VendorRun r = v.run();
    EXPECT_EQ(r.result.exit_status, 0);
    expect_logs(r.result, join({kRm520.found, {err("init err=3\n")}, kFailed}));
    EXPECT_EQ(r.result.sleeps, std::vector<double>(10, 3));
    EXPECT_EQ(r.calls, std::vector<Call>(11, Call{"sar_init", kMbimNode}));
}

// The control line lists the sar_init results in order: 2 and 1 fail, then 0 succeeds. That gives
// three calls and two three-second waits before the path continues normally.
TEST(MbimPath, SarInitSucceedsOnTheThirdCall)
{
    MbimLaptop v(kEm061, 37);
    v.control("sar_init 2 1 0");
    const VendorRun r = v.run();
    expect_logs(r.result, join({kEm061.found, {info("Set SAR value final output is [0]\n")}, kSuccess}));
    EXPECT_EQ(r.result.sleeps, (std::vector<double>{3, 3}));
    EXPECT_EQ(r.calls_named("sar_init").size(), 3u);
    EXPECT_EQ(r.calls_named("sar_deinit").size(), 1u);
}

// When load_sar_files fails, set_sar_value is never reached, but sar_deinit is still the last
// call.
TEST(MbimPath, LoadSarFilesFails)
{
    MbimLaptop v(kEm05cn, 35);
    v.control("load_null 1");
    const VendorRun r = v.run();
    expect_logs(r.result, join({kEm05cn.found, kFailed}));
    EXPECT_EQ(r.calls_named("set_sar_value").size(), 0u);
    ASSERT_FALSE(r.calls.empty());
    EXPECT_EQ(r.calls.back(), Call{"sar_deinit"});
}

// In each case the library or its operation table is unusable, so no call reaches the double, not
// even sar_init. The case names say which entry each "null_entry" number empties. The first
// message is checked only as a prefix because the loader's error text continues after it.
TEST(MbimPath, LibraryOrItsTableMissing)
{
    struct {
        const char* name;
        const char* library;
        std::string control;
        Log message;
    } cases[] = {
        {"no library", nullptr, "",
         err("Open libmbim2sar.so failed! error:/usr/lib/libmbimtools.so: cannot open shared object file",
             Match::Prefix)},
        {"no table", NOTABLE_DOUBLE_PATH, "", err("Get mbim_sar_ops failed!\n")},
        {"sar_init entry null", MBIMTOOLS_DOUBLE_PATH, "null_entry 1", err("Get mbim_sar_ops failed!\n")},
        {"sar_deinit entry null", MBIMTOOLS_DOUBLE_PATH, "null_entry 2", err("Get mbim_sar_ops failed!\n")},
        {"set_sar_value entry null", MBIMTOOLS_DOUBLE_PATH, "null_entry 5", err("Get mbim_sar_ops failed!\n")},
        {"load_sar_files entry null", MBIMTOOLS_DOUBLE_PATH, "null_entry 6", err("Get mbim_sar_ops failed!\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A plain VendorLaptop is used here instead of MbimLaptop, so that the library can be left
        // out when library is null.
        VendorLaptop v;
        v.laptop().product_family(product_family_of(35)).cpuinfo(kIntelCpu).lspci(kEm160Pci).lsusb("");
        v.laptop().dev_node(kMbimNode);
        if (c.library)
            v.laptop().usr_lib("libmbimtools.so", c.library);
        if (!c.control.empty())
            v.control(c.control);
        const VendorRun r = v.run();
        EXPECT_EQ(r.result.exit_status, 0);
        expect_logs(r.result, join({kEm160.found, {c.message}, kFailed}));
        EXPECT_TRUE(r.calls.empty());
    }
}

// Without /dev/cdc-wdm0 the launcher waits through thirty two-second sleeps, then fails without
// logging the node message or calling the library.
TEST(MbimPath, UsbModuleWithoutControlNode)
{
    MbimLaptop v(kEm061, 38, kIntelCpu, false);
    const VendorRun r = v.run();
    EXPECT_EQ(r.result.exit_status, 0);
    expect_logs(r.result, join({{info("WWAN device Quectel EM061K-GL found")}, kFailed}));
    EXPECT_EQ(r.result.sleeps, std::vector<double>(30, 2));
    EXPECT_TRUE(r.calls.empty());
}

// Here only /dev/wwan0p2MBIM exists. It is found and logged, yet sar_init still receives
// /dev/wwan0mbim0.
TEST(MbimPath, PciModuleOnTheOtherMbimNodeStillStartsOnWwan0mbim0)
{
    VendorLaptop v;
    v.laptop().product_family(product_family_of(36)).cpuinfo(kIntelCpu).lspci(kRm520Pci).lsusb("");
    v.laptop().dev_node("/dev/wwan0p2MBIM").usr_lib("libmbimtools.so", MBIMTOOLS_DOUBLE_PATH);
    const VendorRun r = v.run();
    expect_logs(r.result, join({{info("WWAN device Quectel R520N-GL found"),
                                 info("Device \"/dev/wwan0p2MBIM\" exists\n"),
                                 info("Set SAR value final output is [0]\n")},
                                kSuccess}));
    ASSERT_FALSE(r.calls.empty());
    EXPECT_EQ(r.calls.front(), (Call{"sar_init", kMbimNode}));
}

TEST(MbimPath, ProcessorVendor)
{
    struct {
        const char* name;
        std::string cpuinfo;
        std::vector<Log> logs;
        std::vector<std::string> calls;
    } cases[] = {
        // Lines, none naming a vendor: -1 after sar_deinit.
        {"no vendor named", "vendor_id\t: HygonGenuine\nvendor_id\t: HygonGenuine\n",
         {err("processor information not found"), err("processor information not found")},
         {"sar_init", "load_sar_files", "slot", "selector", "selector", "selector", "selector", "selector",
          "selector", "selector", "sar_deinit"}},
        // grep ends with status 1: -1 at once, no sar_deinit.
        {"no vendor line", "processor\t: 0\n", {err("Error closing pipe")},
         {"sar_init", "load_sar_files", "slot", "selector", "selector", "selector", "selector", "selector",
          "selector", "selector"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MbimLaptop v(kEm160, 35, c.cpuinfo.c_str());
        const VendorRun r = v.run();
        EXPECT_EQ(r.result.exit_status, 0);
        expect_logs(r.result, join({kEm160.found, c.logs, kFailed}));
        // Only call names are compared here, so the arguments of the seven selector calls do not
        // matter for these cases.
        EXPECT_EQ(r.call_names(), c.calls);
    }
}
