// Signature check of the DPR configuration document with key pairs and
// signatures made by the openssl tool.
#include "dpr_config.h"
#include "dpr_signature.h"
#include "syslog_capture.h"
#include "vendor_test_util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

using namespace vendor_test;

namespace {

// Tests the RSA signature check of the DPR document in two ways. check_file_signature_with_key
// works on file paths and is judged by its return value and the single syslog line it writes.
// verify_rsa_signature_with_key works on buffers in memory and is judged by its ran/valid pair.
// SetUpTestSuite builds one shared folder once, holding RSA and EC key pairs made by the openssl
// tool, signatures that differ in key, digest or padding, and damaged data and signature files;
// each fixture test reaches them by name through at() and key(). The BuiltInSignature tests check
// the compiled-in document and signature at DPR_XML_SOURCE and DPR_SIG_SOURCE.
const std::string kDocumentSource = DPR_XML_SOURCE;
const std::string kSignatureSource = DPR_SIG_SOURCE;

// Runs a shell command with stderr folded into stdout and fails when the status is not 0, printing
// the command and its output. status starts at -1, so it fails unless command_output stores 0.
// ASSERT_EQ returns only from run, so SetUpTestSuite carries on after a failed command.
void run(const std::string& command)
{
    int status = -1;
    const std::string out = command_output(command + " 2>&1", &status);
    ASSERT_EQ(status, 0) << command << "\n" << out;
}

class SignatureCheck : public ::testing::Test {
protected:
    // The folder is made once for the whole suite and kept in the static dir_, so every test sees
    // the same keys and signatures; TearDownTestSuite deletes it.
    static void SetUpTestSuite()
    {
        dir_ = new TempDir;
        const TempDir& d = *dir_;
        const std::string data = d / "data.xml";
        // data.xml holds the embedded dpr_config_xml bytes, which is the content every signature
        // below signs.
        write_file(data, std::string(reinterpret_cast<const char*>(dpr_config_xml), dpr_config_xml_len));
        // Two RSA-2048 pairs: a.pub is the verifying key in every fixture test, and b only signs
        // otherkey.sig, so that case fails on the key alone.
        for (const char* key : {"a", "b"}) {
            run("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " +
                shell_quote(d / (std::string(key) + ".key")));
            run("openssl pkey -in " + shell_quote(d / (std::string(key) + ".key")) + " -pubout -out " +
                shell_quote(d / (std::string(key) + ".pub")));
        }
        // The EC P-256 pair is used only as a key of the wrong type in VerdictOverBuffers.
        run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + shell_quote(d / "ec.key"));
        run("openssl pkey -in " + shell_quote(d / "ec.key") + " -pubout -out " + shell_quote(d / "ec.pub"));
        // Each signature made with a.key differs from valid.sig in one setting: a sha384 digest,
        // or PSS padding in place of openssl's default PKCS#1 v1.5 for RSA.
        const std::string sign_a = "openssl dgst -sign " + shell_quote(d / "a.key");
        run(sign_a + " -sha256 -out " + shell_quote(d / "valid.sig") + " " + shell_quote(data));
        run("openssl dgst -sha256 -sign " + shell_quote(d / "b.key") + " -out " + shell_quote(d / "otherkey.sig") +
            " " + shell_quote(data));
        run(sign_a + " -sha384 -out " + shell_quote(d / "sha384.sig") + " " + shell_quote(data));
        run(sign_a + " -sha256 -sigopt rsa_padding_mode:pss -out " + shell_quote(d / "pss.sig") + " " +
            shell_quote(data));
        const std::string valid = read_file(d / "valid.sig");
        // A 2048-bit RSA signature is 256 bytes, so keeping 255 leaves it one byte short.
        write_file(d / "short.sig", valid.substr(0, 255));
        std::string changed = read_file(data);
        // Flips the lowest bit of byte 1234, so the document must be longer than 1234 bytes.
        changed[1234] ^= 0x01;
        write_file(d / "changed.xml", changed);
        write_file(d / "empty.xml", "");
        write_file(d / "empty.sig", "");
        // Larger than any valid signature: up to 64 KiB is read, beyond is refused.
        write_file(d / "64k.sig", valid + std::string(65536 - valid.size(), '\0'));
        // One byte over the limit: with a 256-byte valid.sig, 65281 zero bytes are appended,
        // giving the 65537 that the alloc-failure message reports.
        write_file(d / "64k1.sig", valid + std::string(65537 - valid.size(), '\0'));
        // The FIFO and the directory serve as data or signature paths in the cases for files that
        // are not regular.
        ASSERT_EQ(mkfifo((d / "fifo").c_str(), 0644), 0);
        ASSERT_EQ(mkdir((d / "dir").c_str(), 0755), 0);
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    // Each test counts captured syslog lines, so each one starts from an empty capture.
    void SetUp() override { captured_syslog().clear(); }

    // at gives the full path of a file in the suite folder; key gives its whole contents and is
    // used for keys and signatures.
    static std::string at(const std::string& name) { return *dir_ / name; }
    static std::string key(const std::string& name) { return read_file(at(name)); }

    static TempDir* dir_;
};

TempDir* SignatureCheck::dir_ = nullptr;

// A regular file's bytes; a description of anything else (read_file would
// block on a FIFO).
std::string contents(const std::string& path)
{
    // lstat does not open the file, so a FIFO is described as "mode N" without blocking. A path
    // that is absent reads as "missing", so a file created by the check would show up in the
    // comparison.
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return "missing";
    if (!S_ISREG(st.st_mode))
        return "mode " + std::to_string(st.st_mode);
    return read_file(path);
}

// One row of the file table: result is the expected return value, 0 or -1.
struct Case {
    const char* name;
    const char* data;       // file name in the suite's folder
    const char* signature;
    int result;
    // Expected message: `prefix` + something + `suffix`, or exactly `prefix`
    // when `exact`. Empty prefix: no message.
    std::string prefix;
    std::string suffix;
    bool exact;
};

}  // namespace

TEST_F(SignatureCheck, TableOfFilesWithItsMessages)
{
    // The text after "error " varies, so rows with this prefix match only the start of the line.
    const std::string invalid = "ERROR: Invalid signature ";
    const Case cases[] = {
        {"valid", "data.xml", "valid.sig", 0, "", "", true},
        {"one byte changed", "changed.xml", "valid.sig", -1, invalid + at("valid.sig") + " error ", "", false},
        {"another key", "data.xml", "otherkey.sig", -1, invalid + at("otherkey.sig") + " error ", "", false},
        {"another digest", "data.xml", "sha384.sig", -1, invalid + at("sha384.sig") + " error ", "", false},
        {"pss", "data.xml", "pss.sig", -1, invalid + at("pss.sig") + " error ", "", false},
        {"255 bytes", "data.xml", "short.sig", -1, invalid + at("short.sig") + " error ", "", false},
        {"empty data", "empty.xml", "valid.sig", -1, "ERROR: inbuf fread error: ", "\n", false},
        {"empty signature", "data.xml", "empty.sig", -1, "ERROR: signature fread error: ", "\n", false},
        {"missing data", "missing.xml", "valid.sig", -1,
         "ERROR: fopen " + at("missing.xml") + " error: No such file or directory", "", true},
        {"missing signature", "data.xml", "missing.sig", -1,
         "ERROR: fopen " + at("missing.sig") + " error: No such file or directory", "", true},
        // Only regular files are read; a FIFO is refused without waiting for a writer.
        {"fifo data", "fifo", "valid.sig", -1, "ERROR: fopen " + at("fifo") + " error: Invalid argument", "",
         true},
        {"fifo signature", "data.xml", "fifo", -1, "ERROR: fopen " + at("fifo") + " error: Invalid argument", "",
         true},
        {"directory data", "dir", "valid.sig", -1, "ERROR: fopen " + at("dir") + " error: Is a directory", "",
         true},
        {"directory signature", "data.xml", "dir", -1, "ERROR: fopen " + at("dir") + " error: Is a directory",
         "", true},
        {"64 KiB signature", "data.xml", "64k.sig", -1, invalid + at("64k.sig") + " error ", "", false},
        {"signature over 64 KiB", "data.xml", "64k1.sig", -1, "ERROR: signature alloc failure (65537 bytes)\n",
         "", true},
    };
    // Every row verifies with a.pub; only the data and signature paths change.
    const std::string pub = key("a.pub");
    // A check that blocks ends the test process.
    alarm(60);
    // The capture is cleared per row, so each row's single expected line is checked by itself.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        captured_syslog().clear();
        // Snapshots taken before the call, so the checks after it show that neither file was
        // written, replaced, created or removed.
        const std::string data_before = contents(at(c.data));
        const std::string sig_before = contents(at(c.signature));
        EXPECT_EQ(check_file_signature_with_key(pub.c_str(), at(c.data).c_str(), at(c.signature).c_str()),
                  c.result);
        const auto& logged = captured_syslog();
        // An empty prefix marks the success row, which must log nothing.
        if (c.prefix.empty()) {
            EXPECT_TRUE(logged.empty());
            continue;
        }
        // Each failing row logs exactly one line, at LOG_ERR.
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0].level, LOG_ERR);
        const std::string& text = logged[0].text;
        if (c.exact) {
            EXPECT_EQ(text, c.prefix);
        } else {
            // rfind(prefix, 0) == 0 tests that the line starts with the prefix. The size check
            // requires at least one byte between prefix and suffix, e.g. "ERROR: inbuf fread
            // error: " + reason + "\n".
            EXPECT_EQ(text.rfind(c.prefix, 0), 0u) << text;
            EXPECT_GT(text.size(), c.prefix.size() + c.suffix.size()) << text;
            EXPECT_EQ(text.substr(text.size() - c.suffix.size()), c.suffix) << text;
        }
        // Both files are only read.
        EXPECT_EQ(contents(at(c.data)), data_before);
        EXPECT_EQ(contents(at(c.signature)), sig_before);
    }
    // Cancels the alarm once every row has returned.
    alarm(0);
}

TEST_F(SignatureCheck, VerdictOverBuffers)
{
    const std::string data = read_file(at("data.xml"));
    const auto* d = reinterpret_cast<const unsigned char*>(data.data());
    // ran is whether the check could run at all; valid is the verdict it must leave in *valid.
    struct VerdictCase {
        const char* name;
        std::string key;
        std::string sig;
        bool ran;
        bool valid;
    } cases[] = {
        {"valid", key("a.pub"), key("valid.sig"), true, true},
        {"another key", key("a.pub"), key("otherkey.sig"), true, false},
        {"pss", key("a.pub"), key("pss.sig"), true, false},
        {"unreadable key", "not a key", key("valid.sig"), false, false},
        {"not an RSA key", key("ec.pub"), key("valid.sig"), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // valid starts as the opposite of the expected verdict, so a row passes only if the
        // function writes *valid. This holds even where it reports that it did not run.
        bool valid = !c.valid;
        const bool ran = verify_rsa_signature_with_key(
            c.key.c_str(), reinterpret_cast<const unsigned char*>(c.sig.data()), c.sig.size(), d, data.size(),
            &valid);
        EXPECT_EQ(ran, c.ran);
        EXPECT_EQ(valid, c.valid);
    }
    // Unlike the file check, the buffer check logs nothing in any of the five cases.
    EXPECT_TRUE(captured_syslog().empty());
}

TEST_F(SignatureCheck, UnreadableKeyGivesInvalidSignature)
{
    // A key that cannot be parsed is not reported on its own line: the file check logs the same
    // "Invalid signature" line as for a mismatch.
    EXPECT_EQ(check_file_signature_with_key("garbage", at("data.xml").c_str(), at("valid.sig").c_str()), -1);
    ASSERT_EQ(captured_syslog().size(), 1u);
    EXPECT_EQ(captured_syslog()[0].text.rfind("ERROR: Invalid signature " + at("valid.sig") + " error ", 0), 0u);
}

TEST_F(SignatureCheck, FileBeyond32BitsCountsAsAllocationFailure)
{
    // A sparse file of 3 GiB: its size held in 32 signed bits is -1073741824.
    const std::string big = at("big.xml");
    // truncate makes a sparse file, so 3 GiB of size uses almost no disk: 3221225472 − 2^32 =
    // −1073741824.
    run("truncate -s 3G " + shell_quote(big));
    EXPECT_EQ(check_file_signature_with_key(key("a.pub").c_str(), big.c_str(), at("valid.sig").c_str()), -1);
    ASSERT_EQ(captured_syslog().size(), 1u);
    EXPECT_EQ(captured_syslog()[0].text, "ERROR: inbuf alloc failure (-1073741824 bytes)\n");
    captured_syslog().clear();
    // The same size handling applies to the signature file, reported under "signature" instead of
    // "inbuf".
    EXPECT_EQ(check_file_signature_with_key(key("a.pub").c_str(), at("data.xml").c_str(), big.c_str()), -1);
    ASSERT_EQ(captured_syslog().size(), 1u);
    EXPECT_EQ(captured_syslog()[0].text, "ERROR: signature alloc failure (-1073741824 bytes)\n");
    // Removed at once rather than left in the shared folder until TearDownTestSuite.
    std::remove(big.c_str());
}

TEST(BuiltInSignature, ShippedSignatureMatchesTheDocument)
{
    captured_syslog().clear();
    // Uses the entry points that take no key argument, through both the file check and the buffer
    // check.
    EXPECT_EQ(check_file_signature(kDocumentSource.c_str(), kSignatureSource.c_str()), 0);
    EXPECT_TRUE(captured_syslog().empty());

    const std::string doc = read_file(kDocumentSource);
    const std::string sig = read_file(kSignatureSource);
    bool valid = false;
    EXPECT_TRUE(verify_rsa_signature(reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                                     reinterpret_cast<const unsigned char*>(doc.data()), doc.size(), &valid));
    EXPECT_TRUE(valid);
}

TEST(BuiltInSignature, AnyChangedByteFails)
{
    const std::string doc = read_file(kDocumentSource);
    // A byte in a comment, in the indentation, a line end, an attribute value.
    const std::size_t comment = doc.find("<!-- method");
    const std::size_t indent = doc.find("\t\t<dpr");
    const std::size_t cr = doc.find("\r\n");
    // Adding 10, the length of rowgrads=", puts the position at the first character of the
    // attribute value.
    const std::size_t value = doc.find("rowgrads=\"") + 10;
    TempDir dir;
    for (std::size_t at : {comment + 5, indent, cr, value}) {
        SCOPED_TRACE(at);
        std::string changed = doc;
        // A space becomes a tab and any other byte becomes a space, so the chosen byte always
        // changes.
        changed[at] = changed[at] == ' ' ? '\t' : ' ';
        write_file(dir / "doc.xml", changed);
        captured_syslog().clear();
        EXPECT_EQ(check_file_signature((dir / "doc.xml").c_str(), kSignatureSource.c_str()), -1);
        ASSERT_EQ(captured_syslog().size(), 1u);
        EXPECT_EQ(captured_syslog()[0].text.rfind("ERROR: Invalid signature " + kSignatureSource + " error ", 0),
                  0u);
    }
    // A dropped line end too.
    write_file(dir / "doc.xml", doc.substr(0, doc.size() - 2));
    // Only the return value is checked for the shortened document.
    EXPECT_EQ(check_file_signature((dir / "doc.xml").c_str(), kSignatureSource.c_str()), -1);
}
