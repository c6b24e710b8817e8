// The EM05-G DPR path end to end: wwansar-setup in the simulated laptop with
// the test double of "mbim2sar_em05.so" at /usr/lib.
#include "vendor_sim.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using namespace vendor_test;

namespace {

// End-to-end tests of the EM05-G DPR path. Each test builds a simulated laptop with a product
// family, PCI and USB listings, cpuinfo, a library double at /usr/lib, the cdc-wdm node and files
// under /opt. It can script the double through control() lines and the laptop through after_sleep
// actions, and then runs once. The VendorRun is checked for exit status, the exact sequence of log
// lines, the sleeps taken, the calls made into the double with their arguments, the document the
// library read and the final files under /opt. Tables and parameterized suites vary one thing at a
// time: call results, readiness answers, reboot behaviour, what stands at the signature and
// document paths, missing library entries, cpuinfo contents and a full file system.
const char* const kCdcNode = "/dev/cdc-wdm0";
const char* const kDprPath = "/opt/fcc_halvik/.DPRConfig.xml";
const char* const kSigPath = "/opt/fcc_halvik/DPRConfig.xml.sig";
// The same two files relative to /opt, as they appear as keys in r.result.opt.
const char* const kDprKey = "fcc_halvik/.DPRConfig.xml";
const char* const kSigKey = "fcc_halvik/DPRConfig.xml.sig";

// Messages before the path's own: both USB scans and the node probe.
const std::vector<Log> kFoundEm05 = {info("WWAN EM05 device found"), info("WWAN EM05 device found")};
const std::vector<Log> kCdcAvailable = {info("Device \"/dev/cdc-wdm0\" is available")};
const std::vector<Log> kSuccess = {info("SAR Config setting is success")};
const std::vector<Log> kFailed = {err("Set SAR Config failed")};
// Logged once before each 10 s wait between readiness checks; eleven failed checks give ten of
// these lines.
const Log kRetryReady = err("Retrying to check, if MBIM device is ready or not ");

// 19 gives the first project name; every other product number gives the Fold name.
std::string project_of(int product)
{
    return product == 19 ? "Veltrano R7 Gen 4" : "Veltrano R7 Fold Gen 4";
}

// Product 19 or 20 with an EM05-G on USB, its cdc-wdm node, the double, the
// shipped signature and an Intel processor.
struct Em05Laptop : VendorLaptop {
    // The defaults give product 19, an Intel processor and a present node. with_node=false leaves
    // the node out, so tests can create it later with after_sleep.
    explicit Em05Laptop(int product = 19, const char* cpu = kIntelCpu, bool with_node = true)
    {
        laptop().product_family(product_family_of(product)).lspci(kNoModulePci).lsusb(kEm05gUsb).cpuinfo(cpu);
        laptop().usr_lib("mbim2sar_em05.so", EM05_DOUBLE_PATH);
        if (with_node)
            laptop().dev_node(kCdcNode);
        shipped_signature();
    }
};

// The check_device_ready call as the double records it: "0", then the result and the flag it
// answered, e.g. ready_call("1", "0") for a module that is not ready.
Call ready_call(const char* result, const char* flag) { return {"check_device_ready", "0", result, flag}; }
Call set_config_call(int product, const std::string& vendor)
{
    // set_sar_config receives the document path, the project name, the vendor taken from cpuinfo
    // and "50954".
    return {"set_sar_config", "0", kDprPath, project_of(product), vendor, "50954"};
}

// /opt after a run that removed the document: only the signature is left.
std::map<std::string, std::string> only_signature()
{
    return {{kSigKey, shipped_signature_bytes()}};
}

std::map<std::string, std::string> signature_and_document()
{
    // /opt when the document was written and left in place.
    return {{kSigKey, shipped_signature_bytes()}, {kDprKey, source_document()}};
}

}  // namespace

TEST(Em05Path, AppliesTheDocumentAndRebootsTheModule)
{
    struct {
        int product;
        const char* cpu;
        const char* vendor;
    } cases[] = {{19, kIntelCpu, "Intel"}, {20, kIntelCpu, "Intel"}, {19, kAmdCpu, "AMD"}, {20, kAmdCpu, "AMD"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.product) + " " + c.vendor);
        Em05Laptop v(c.product, c.cpu);
        const VendorRun r = v.run();
        EXPECT_EQ(r.result.exit_status, 0);
        expect_logs(r.result, join({kFoundEm05, kCdcAvailable, kSuccess}));
        // No sleeps at all: the node is present, the first readiness check passes and the reboot
        // watch ends at once.
        EXPECT_EQ(r.result.sleeps, std::vector<double>{});
        // The full call order. sar_deinit is recorded twice on this path.
        EXPECT_EQ(r.calls, (std::vector<Call>{{"sar_init", kCdcNode}, ready_call("0", "1"),
                                              set_config_call(c.product, c.vendor), ready_call("0", "1"),
                                              {"reboot_module", "0"}, {"sar_deinit"}, {"sar_deinit"}}));
        // The library read exactly the built-in document; the file is gone afterwards.
        EXPECT_EQ(r.dpr_seen, source_document());
        EXPECT_EQ(r.result.opt, only_signature());
    }
}

TEST(Em05Path, RebootWatchPollsUntilTheNodeGoes)
{
    Em05Laptop v;
    // With "reboot_action none" the module reboot leaves the node in place. Removing it after the
    // third sleep makes the watch sleep 3 s three times and log "in progress" each time.
    v.control("reboot_action none");
    v.laptop().after_sleep(3, std::string("remove ") + kCdcNode);
    const VendorRun r = v.run();
    EXPECT_EQ(r.result.exit_status, 0);
    expect_logs(r.result, join({kFoundEm05, kCdcAvailable, repeat(3, {err("Rebooting wwan module in progress")}),
                                kSuccess}));
    EXPECT_EQ(r.result.sleeps, (std::vector<double>{3, 3, 3}));
    EXPECT_EQ(r.call_names(), (std::vector<std::string>{"sar_init", "check_device_ready", "set_sar_config",
                                                        "check_device_ready", "reboot_module", "sar_deinit",
                                                        "sar_deinit"}));
    EXPECT_EQ(r.result.opt, only_signature());
}

TEST(Em05Path, RebootWatchEndsOnANewStatusChangeTime)
{
    Em05Laptop v;
    // With "reboot_action touch" the watch sees a new status-change time on the node and ends with
    // no sleep.
    v.control("reboot_action touch");
    const VendorRun r = v.run();
    EXPECT_EQ(r.result.exit_status, 0);
    expect_logs(r.result, join({kFoundEm05, kCdcAvailable, kSuccess}));
    EXPECT_EQ(r.result.sleeps, std::vector<double>{});
    EXPECT_EQ(r.calls_named("sar_deinit").size(), 2u);
}

TEST(Em05Path, SetSarConfigResults)
{
    struct {
        const char* name;
        std::vector<std::string> control;
        std::vector<Log> path_logs;
        std::vector<Log> outcome;
        std::vector<std::string> calls;
        // Only the sar_init failure row leaves the written document in /opt; every other row ends
        // with the signature alone.
        bool document_left;
    } cases[] = {
        {"zero", {"set_sar_config 0"}, {err("Error while setting SAR configuration")}, kSuccess,
         {"sar_init", "check_device_ready", "set_sar_config", "sar_deinit"}, false},
        {"negative", {"set_sar_config -3"}, {err("Set SAR config is failed")}, kFailed,
         {"sar_init", "check_device_ready", "set_sar_config"}, false},
        {"flag 0", {"flag 0"}, {}, kSuccess, {"sar_init", "check_device_ready", "sar_deinit"}, false},
        {"flag 0 before the reboot", {"flag 1 0"}, {}, kSuccess,
         {"sar_init", "check_device_ready", "set_sar_config", "check_device_ready", "sar_deinit", "sar_deinit"},
         false},
        {"reboot_module fails", {"reboot_module 4"},
         {err("Failed during device reboot"), err("Reboot module returned an error ")}, kFailed,
         {"sar_init", "check_device_ready", "set_sar_config", "check_device_ready", "reboot_module", "sar_deinit",
          "sar_deinit"},
         false},
        {"not ready before the reboot", {"ready 0 1"},
         join({repeat(10, {kRetryReady}), {err("MBIM device is not ready , Rebooting wwan module is failed"),
                                            err("Reboot module returned an error ")}}),
         kFailed, {}, false},
        {"sar_init fails", {"sar_init 7"}, {err("ERROR: SAR init fails ")}, kFailed, {"sar_init"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Em05Laptop v;
        for (const auto& line : c.control)
            v.control(line);
        const VendorRun r = v.run();
        EXPECT_EQ(r.result.exit_status, 0);
        expect_logs(r.result, join({kFoundEm05, kCdcAvailable, c.path_logs, c.outcome}));
        // An empty calls list skips the order check; the "not ready before the reboot" row is
        // counted in the next test.
        if (!c.calls.empty()) {
            EXPECT_EQ(r.call_names(), c.calls);
        }
        EXPECT_EQ(r.result.opt, c.document_left ? signature_and_document() : only_signature());
    }
}

TEST(Em05Path, NotReadyBeforeTheRebootGivesUpAfterElevenCalls)
{
    Em05Laptop v;
    // The first readiness answer is ready and later ones are not. One check before set_sar_config
    // plus eleven before the reboot gives 12 calls, with ten 10 s sleeps, and reboot_module is
    // never called.
    v.control("ready 0 1");
    const VendorRun r = v.run();
    EXPECT_EQ(r.result.sleeps, std::vector<double>(10, 10));
    EXPECT_EQ(r.calls_named("check_device_ready").size(), 12u);
    EXPECT_EQ(r.calls_named("reboot_module").size(), 0u);
    EXPECT_EQ(r.calls_named("sar_deinit").size(), 2u);
}

TEST(Em05Path, ModuleNotReadyAfterElevenCalls)
{
    Em05Laptop v;
    // Never ready: eleven checks with ten 10 s waits, then the path stops before set_sar_config.
    v.control("ready 1");
    const VendorRun r = v.run();
    EXPECT_EQ(r.result.exit_status, 0);
    expect_logs(r.result, join({kFoundEm05, kCdcAvailable, repeat(10, {kRetryReady}),
                                {err("MBIM device is not ready , Exiting Application!")}, kFailed}));
    EXPECT_EQ(r.result.sleeps, std::vector<double>(10, 10));
    std::vector<Call> calls = {{"sar_init", kCdcNode}};
    for (int i = 0; i < 11; ++i)
        calls.push_back(ready_call("1", "0"));
    EXPECT_EQ(r.calls, calls);
    // Unlike the set_sar_config failures, this exit leaves the written document in /opt.
    EXPECT_EQ(r.result.opt, signature_and_document());
}

TEST(Em05Path, ReadyOnTheThirdCall)
{
    Em05Laptop v;
    // Two answers of not ready, so two 10 s waits, then the third check passes.
    v.control("ready 1 1 0");
    const VendorRun r = v.run();
    expect_logs(r.result, join({kFoundEm05, kCdcAvailable, repeat(2, {kRetryReady}), kSuccess}));
    EXPECT_EQ(r.result.sleeps, (std::vector<double>{10, 10}));
    EXPECT_EQ(r.calls_named("set_sar_config").size(), 1u);
}

// What stands at the signature path. Anything but a regular file of a sane
// size is refused at once (a FIFO would block an ordinary open for ever), and
// the written document stays.
enum class SigFixture { NotMatching, Missing, Fifo, Directory, TooLarge };

// logs holds the lines expected between the node probe and the common "RSA signature check fails:
// -1" line.
struct SignatureCase {
    const char* name;
    SigFixture fixture;
    std::vector<Log> logs;
};

class SignaturePath : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(SignaturePath, IsRefused)
{
    const SignatureCase& c = GetParam();
    // Built by hand rather than with Em05Laptop, so no shipped signature is in place before the
    // fixture runs.
    VendorLaptop v;
    v.laptop().product_family(product_family_of(19)).lspci(kNoModulePci).lsusb(kEm05gUsb).cpuinfo(kIntelCpu);
    v.laptop().usr_lib("mbim2sar_em05.so", EM05_DOUBLE_PATH).dev_node(kCdcNode);
    // The folder is created up front because some fixtures put nothing into it.
    const std::filesystem::path folder = std::filesystem::path(v.laptop().dir()) / "opt/fcc_halvik";
    std::filesystem::create_directories(folder);
    const std::string sig = (folder / "DPRConfig.xml.sig").string();
    switch (c.fixture) {
    case SigFixture::NotMatching:
        // 256 filler bytes: the length of a 2048-bit signature, but not a valid one.
        v.laptop().opt_file(kSigKey, std::string(256, '\x5a'));
        break;
    case SigFixture::Missing:
        // Another file in the folder, so the folder exists but the signature is absent.
        v.laptop().opt_file("fcc_halvik/other", "x");
        break;
    case SigFixture::Fifo:
        ASSERT_EQ(mkfifo(sig.c_str(), 0644), 0);
        break;
    case SigFixture::Directory:
        std::filesystem::create_directories(sig);
        break;
    case SigFixture::TooLarge:
        // The shipped signature followed by junk, one byte over 64 KiB.
        v.laptop().opt_file(kSigKey, shipped_signature_bytes() + std::string(65537 - 256, '\0'));
        break;
    }
    const auto started = std::chrono::steady_clock::now();
    const VendorRun r = v.run();
    // A bound of 30 s catches an open that waits for a writer on the FIFO.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    EXPECT_EQ(r.result.exit_status, 0);
    expect_logs(r.result, join({kFoundEm05, kCdcAvailable, c.logs, {err("ERROR: RSA signature check fails: -1")},
                                kFailed}));
    // The signature check comes before sar_init, so a refused signature means no call into the
    // double.
    EXPECT_TRUE(r.calls.empty());
    // The written document stays.
    ASSERT_EQ(r.result.opt.count(kDprKey), 1u);
    EXPECT_EQ(r.result.opt.at(kDprKey), source_document());
}

std::vector<SignatureCase> signature_cases()
{
    // Shared start of the fopen failure lines for the signature path.
    const std::string open_error = std::string("ERROR: fopen ") + kSigPath + " error: ";
    return {
        {"NotMatching", SigFixture::NotMatching,
         {err(std::string("ERROR: Invalid signature ") + kSigPath + " error ", Match::Prefix)}},
        {"Missing", SigFixture::Missing, {err(open_error + "No such file or directory")}},
        {"Fifo", SigFixture::Fifo, {err(open_error + "Invalid argument")}},
        {"Directory", SigFixture::Directory, {err(open_error + "Is a directory")}},
        {"TooLarge", SigFixture::TooLarge, {err("ERROR: signature alloc failure (65537 bytes)\n")}},
    };
}

// Each case's name becomes its test name.
INSTANTIATE_TEST_SUITE_P(Em05Path, SignaturePath, ::testing::ValuesIn(signature_cases()),
                         [](const ::testing::TestParamInfo<SignatureCase>& p) { return p.param.name; });

TEST(Em05Path, LibraryOrItsTableMissing)
{
    struct {
        const char* name;
        const char* library;  // null: none at /usr/lib
        std::string control;
        const char* message;
    } cases[] = {
        {"no library", nullptr, "", "Failed to load quectel library"},
        {"no table", NOTABLE_DOUBLE_PATH, "", "Could not load FCC and/or SAR structures"},
        {"sar_init entry null", EM05_DOUBLE_PATH, "null_entry 1", "Could not load FCC and/or SAR structures"},
        {"sar_deinit entry null", EM05_DOUBLE_PATH, "null_entry 2", "Could not load FCC and/or SAR structures"},
        {"SetSarEnable entry null", EM05_DOUBLE_PATH, "null_entry 4", "Could not load FCC and/or SAR structures"},
        {"check_device_ready entry null", EM05_DOUBLE_PATH, "null_entry 3",
         "Could not load FCC and/or SAR structures"},
        {"reboot_module entry null", EM05_DOUBLE_PATH, "null_entry 13", "Could not load FCC and/or SAR structures"},
        {"set_sar_config entry null", EM05_DOUBLE_PATH, "null_entry 14",
         "Could not load FCC and/or SAR structures"},
    };
    // Each null_entry row names the table entry it clears in its label; all of them give the same
    // message and no calls.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VendorLaptop v;
        v.laptop().product_family(product_family_of(20)).lspci(kNoModulePci).lsusb(kEm05gUsb).cpuinfo(kIntelCpu);
        v.laptop().dev_node(kCdcNode);
        // Only the shipped signature is placed, and the run ends with nothing else under /opt.
        v.shipped_signature();
        if (c.library)
            v.laptop().usr_lib("mbim2sar_em05.so", c.library);
        if (!c.control.empty())
            v.control(c.control);
        const VendorRun r = v.run();
        EXPECT_EQ(r.result.exit_status, 0);
        expect_logs(r.result, join({kFoundEm05, kCdcAvailable, {err(c.message)}, kFailed}));
        EXPECT_TRUE(r.calls.empty());
        EXPECT_EQ(r.result.opt, only_signature());
    }
}

TEST(Em05Path, NoControlNodeAfterThirtyOneProbes)
{
    // Without the node there are 31 probes with thirty 2 s sleeps between them, and "is available"
    // is never logged.
    Em05Laptop v(19, kIntelCpu, false);
    // A document an earlier run left is removed.
    v.laptop().opt_file(kDprKey, "left over");
    const VendorRun r = v.run();
    EXPECT_EQ(r.result.exit_status, 0);
    expect_logs(r.result, join({kFoundEm05, kFailed}));
    EXPECT_EQ(r.result.sleeps, std::vector<double>(30, 2));
    EXPECT_TRUE(r.calls.empty());
    EXPECT_EQ(r.result.opt, only_signature());
}

TEST(Em05Path, ControlNodeFoundByTheLastProbe)
{
    Em05Laptop v(19, kIntelCpu, false);
    // The node appears after the thirtieth sleep, so the last probe finds it and sar_init receives
    // its path.
    v.laptop().after_sleep(30, std::string("create ") + kCdcNode);
    const VendorRun r = v.run();
    expect_logs(r.result, join({kFoundEm05, kCdcAvailable, kSuccess}));
    EXPECT_EQ(r.result.sleeps, std::vector<double>(30, 2));
    ASSERT_FALSE(r.calls.empty());
    EXPECT_EQ(r.calls.front(), (Call{"sar_init", kCdcNode}));
}

TEST(Em05Path, ProcessorListingWithoutAVendor)
{
    struct {
        const char* name;
        std::string cpuinfo;
        std::vector<Log> logs;
        bool left_over_stays;
    } cases[] = {
        // grep finds lines, none names a vendor: the path gives up before
        // loading, and its clean-up removes a document an earlier run left.
        {"no vendor named", "processor\t: 0\nvendor_id\t: HygonGenuine\nprocessor\t: 1\nvendor_id\t: HygonGenuine\n",
         {err("processor information not found"), err("processor information not found")}, false},
        // grep finds no line and ends with status 1: the path returns at once.
        {"no vendor line", "processor\t: 0\n", {err("Error closing pipe")}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Em05Laptop v(19, c.cpuinfo.c_str());
        v.laptop().opt_file(kDprKey, "left over");
        const VendorRun r = v.run();
        EXPECT_EQ(r.result.exit_status, 0);
        expect_logs(r.result, join({kFoundEm05, kCdcAvailable, c.logs, kFailed}));
        EXPECT_TRUE(r.calls.empty());
        // The expected /opt: the signature, plus the left-over document only where the row keeps
        // it.
        std::map<std::string, std::string> opt = only_signature();
        if (c.left_over_stays)
            opt[kDprKey] = "left over";
        EXPECT_EQ(r.result.opt, opt);
    }
}

TEST(Em05Path, VendorOnALaterLine)
{
    // The first line names no known vendor and logs one "not found"; the second line gives AMD.
    Em05Laptop v(20, "vendor_id\t: Other\nvendor_id\t: AuthenticAMD\n");
    const VendorRun r = v.run();
    expect_logs(r.result, join({kFoundEm05, kCdcAvailable, {err("processor information not found")}, kSuccess}));
    ASSERT_EQ(r.calls_named("set_sar_config").size(), 1u);
    EXPECT_EQ(r.calls_named("set_sar_config")[0], set_config_call(20, "AMD"));
}

// What stands at the document path. It is removed and the document written
// as a new file, so a symbolic link's target and a hard link's other name
// are never written; what cannot be removed or created is refused.
enum class DocFixture { Symlink, HardLink, Fifo, Directory, NoFolder };

struct DocumentCase {
    const char* name;
    DocFixture fixture;
    // keep.txt is what the links point to; it must stay "untouched" in every case.
    const char* error;  // null: the document is written and applied
};

class DocumentPath : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(DocumentPath, IsWrittenAfreshOrRefused)
{
    const DocumentCase& c = GetParam();
    Em05Laptop v;
    const std::filesystem::path opt = std::filesystem::path(v.laptop().dir()) / "opt";
    // Another file of the machine, which a link at the path points to.
    v.laptop().opt_file("notes/keep.txt", "untouched");
    switch (c.fixture) {
    case DocFixture::Symlink:
        // The link target is absolute inside the simulated machine.
        std::filesystem::create_symlink("/opt/notes/keep.txt", opt / kDprKey);
        break;
    case DocFixture::HardLink:
        std::filesystem::create_hard_link(opt / "notes/keep.txt", opt / kDprKey);
        break;
    case DocFixture::Fifo:
        // A FIFO is replaced like the links (its error is null), so the run does not block on it.
        ASSERT_EQ(mkfifo((opt / kDprKey).c_str(), 0644), 0);
        break;
    case DocFixture::Directory:
        std::filesystem::create_directories(opt / kDprKey);
        break;
    case DocFixture::NoFolder:
        std::filesystem::remove_all(opt / "fcc_halvik");
        break;
    }
    const VendorRun r = v.run();
    EXPECT_EQ(r.result.exit_status, 0);
    ASSERT_EQ(r.result.opt.count("notes/keep.txt"), 1u);
    EXPECT_EQ(r.result.opt.at("notes/keep.txt"), "untouched");
    if (c.error == nullptr) {
        expect_logs(r.result, join({kFoundEm05, kCdcAvailable, kSuccess}));
        // The library read exactly the built-in document, from a file of its own.
        EXPECT_EQ(r.dpr_seen, source_document());
        EXPECT_EQ(r.calls_named("set_sar_config").size(), 1u);
    } else {
        // A path that cannot be replaced or created ends the run with a single fopen line and no
        // library calls.
        expect_logs(r.result, join({kFoundEm05, kCdcAvailable,
                                    {err(std::string("ERROR: fopen ") + kDprPath + " error: " + c.error)},
                                    kFailed}));
        EXPECT_TRUE(r.calls.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Em05Path, DocumentPath,
                         ::testing::Values(DocumentCase{"Symlink", DocFixture::Symlink, nullptr},
                                           DocumentCase{"HardLink", DocFixture::HardLink, nullptr},
                                           DocumentCase{"Fifo", DocFixture::Fifo, nullptr},
                                           DocumentCase{"Directory", DocFixture::Directory, "Is a directory"},
                                           DocumentCase{"NoFolder", DocFixture::NoFolder,
                                                        "No such file or directory"}),
                         [](const ::testing::TestParamInfo<DocumentCase>& p) { return p.param.name; });

TEST(Em05Path, DocumentThatCannotBeWrittenWholeIsLeftPartlyWritten)
{
    // Mounting needs root; without it the test is skipped.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for a private mount namespace";
    // A 16 KiB file system, laid over /opt/fcc_halvik once the cdc-wdm node
    // shows up after the first 2 s sleep: the document does not fit.
    ASSERT_EQ(unshare(CLONE_NEWNS), 0);
    // Making / private keeps the mounts below out of the host's mount namespace.
    ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    TempDir small;
    const std::string folder = small / "fcc_halvik";
    std::filesystem::create_directories(folder);
    ASSERT_EQ(mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=16k,mode=755"), 0);
    struct Unmount {
        std::string path;
        // The detach runs on every exit from the test, including a failed ASSERT.
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{folder};

    Em05Laptop v(19, kIntelCpu, false);
    // Both actions follow the first sleep: the node appears and the 16 KiB tmpfs is bound over the
    // folder, so there is exactly one 2 s sleep.
    v.laptop().after_sleep(1, std::string("create ") + kCdcNode);
    v.laptop().after_sleep(1, "bind " + folder + " /opt/fcc_halvik");
    const VendorRun r = v.run();
    EXPECT_EQ(r.result.exit_status, 0);
    expect_logs(r.result, join({kFoundEm05, kCdcAvailable, {err("ERROR: fwrite error: No space left on device\n")},
                                kFailed}));
    EXPECT_EQ(r.result.sleeps, std::vector<double>{2});
    // The write failure stops the path before any library call.
    EXPECT_TRUE(r.calls.empty());
    // The file stays as far as it got.
    ASSERT_EQ(r.result.opt.count(kDprKey), 1u);
    const std::string& left = r.result.opt.at(kDprKey);
    EXPECT_GT(left.size(), 0u);
    EXPECT_LT(left.size(), source_document().size());
    // What was written is an exact prefix of the built-in document.
    EXPECT_EQ(source_document().compare(0, left.size(), left), 0);
}
