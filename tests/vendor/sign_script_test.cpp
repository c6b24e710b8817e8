// scripts/sign-dpr-config on a copy of the files it maintains.
#include "vendor_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace vendor_test;
namespace fs = std::filesystem;

namespace {

int run_status(const std::string& command)
{
    int status = -1;
    command_output(command + " >/dev/null 2>&1", &status);
    return status;
}

bool verifies(const std::string& pub, const std::string& sig, const std::string& doc)
{
    return run_status("openssl dgst -sha256 -verify " + shell_quote(pub) + " -signature " + shell_quote(sig) +
                      " " + shell_quote(doc)) == 0;
}

}  // namespace

TEST(SignScript, NewPairThenSigningWithItsPrivateHalf)
{
    TempDir tree;
    fs::create_directories(tree / "scripts");
    fs::create_directories(tree / "launcher");
    fs::copy_file(SIGN_SCRIPT_SOURCE, tree / "scripts/sign-dpr-config");
    fs::copy_file(DPR_XML_SOURCE, tree / "launcher/DPRConfig.xml");
    fs::copy_file(DPR_KEY_SOURCE, tree / "launcher/dpr_public_key.pem");
    fs::copy_file(DPR_SIG_SOURCE, tree / "launcher/DPRConfig.xml.sig");
    const std::string script = "sh " + shell_quote(tree / "scripts/sign-dpr-config");
    const std::string key = tree / "private.pem";
    const std::string doc = tree / "launcher/DPRConfig.xml";
    const std::string pub = tree / "launcher/dpr_public_key.pem";
    const std::string sig = tree / "launcher/DPRConfig.xml.sig";

    // A key that is not the public key's private half is refused.
    ASSERT_EQ(run_status("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " +
                         shell_quote(tree / "other.pem")),
              0);
    EXPECT_NE(run_status(script + " " + shell_quote(tree / "other.pem")), 0);
    EXPECT_EQ(read_file(sig), read_file(DPR_SIG_SOURCE));

    // A new pair: public key and signature change together.
    ASSERT_EQ(run_status(script + " --new-key " + shell_quote(key)), 0);
    EXPECT_NE(read_file(pub), read_file(DPR_KEY_SOURCE));
    EXPECT_EQ(read_file(pub).size(), 451u);
    EXPECT_EQ(read_file(sig).size(), 256u);
    EXPECT_TRUE(verifies(pub, sig, doc));
    EXPECT_EQ(fs::status(key).permissions() & fs::perms::others_read, fs::perms::none);
    // An existing private key is never overwritten.
    EXPECT_NE(run_status(script + " --new-key " + shell_quote(key)), 0);

    // Signing a changed document with the private key given by path.
    write_file(doc, read_file(doc) + "\r\n");
    EXPECT_FALSE(verifies(pub, sig, doc));
    ASSERT_EQ(run_status(script + " " + shell_quote(key)), 0);
    EXPECT_TRUE(verifies(pub, sig, doc));
}
