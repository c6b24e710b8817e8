// Reading the module's replies: the enable field, the data version and the
// acceptance test of a band configuration line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bodysar_flow.h"

namespace {

struct TextCase {
    const char* reply;
    const char* expected;
};

TEST(FlowReplies, EnableField) {
    const std::vector<TextCase> cases = {
        {"\r\n+BODYSAREN: 0\r\n\r\nOK\r\n", " 0"},
        {"\r\n+BODYSAREN: 1\r\n\r\nOK\r\n", " 1"},
        {"\r\n+BODYSAREN:0\r\n\r\nOK\r\n", "0"},
        {"\r\n+BODYSAREN: 0 \r\n\r\nOK\r\n", " 0 "},
        {"\r\n+BODYSAREN: 0", " 0"},
        {"\r\n+A: 0: 1\r\n", " 0"},                         // up to a second colon
        // The answer line is found by its name, wherever it stands.
        {"at+bodysaren?\r\n\r\n+BODYSAREN: 0\r\n\r\nOK\r\n", " 0"},  // behind an echo
        {"at+bodysaren?\r\r\n+BODYSAREN: 0\r\n\r\nOK\r\n", " 0"},  // echo ending in CR
        {"\r\n+CREG: 1\r\n\r\n+BODYSAREN: 0\r\n\r\nOK\r\n", " 0"},  // unsolicited line first
        {"\r\n+bodysaren: 0\r\n\r\nOK\r\n", " 0"},                    // letter case
        {"\n+BODYSAREN: 0\n\nOK\n", " 0"},                                // LF line ends
        {"\r\n+BODYSAREN: 1\r\n+BODYSAREN: 0\r\n", " 1"},            // the first one
        {"\r\n+CREG: 1\r\n+BODYSAREN 0\r\n", " 1"},  // no such line: line 1 as before
        {"Read Error", ""},
        {"", ""},
        {"\r\nno colon here\r\n", ""},
        {"\r\n", ""},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(zr740::enable_field(c.reply), c.expected) << testing::PrintToString(c.reply);
    }
}

TEST(FlowReplies, CurrentVersion) {
    const std::vector<TextCase> cases = {
        {"\r\n+GTCUSTDATAVER: \"5003.0410.0001_Default_001.000.000.013\"\r\n\r\nOK\r\n",
         "5003.0410.0001_Default_001.000.000.013"},
        {"\r\n+GTCUSTDATAVER: \"abc\r\n", "abc"},  // no closing quote: to the end of the field
        {"\r\n+GTCUSTDATAVER: \"\"\r\n\r\nOK\r\n", ""},
        {"\r\n+GTCUSTDATAVER: abc\r\n\r\nOK\r\n", ""},  // no quote
        {"\r\n+GTCUSTDATAVER\r\n\r\nOK\r\n", ""},
        {"Read Error", ""},
        {"", ""},
        {"\r\nOK\r\n", ""},
        {"at+gtcustdataver?\r\n\r\n+GTCUSTDATAVER: \"v1\"\r\n\r\nOK\r\n", "v1"},  // echo
        {"\r\n+CREG: 1\r\n\r\n+GTCUSTDATAVER: \"v1\"\r\n\r\nOK\r\n", "v1"},
        {"\r\n+gtcustdataver: \"v1\"\r\n", "v1"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(zr740::current_version(c.reply), c.expected) << testing::PrintToString(c.reply);
    }
}

TEST(FlowReplies, LineAcceptance) {
    struct Case {
        const char* reply;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"\r\nOK\r\n", true},
        {"OK", true},
        {"at+bodysarcfg=0\r\r\nOK\r\n", true},
        {"xxOKxx", true},
        {"\r\nERROR\r\n", false},
        {"\r\nOK\r\nERROR\r\n", false},
        {"OK Error", false},
        {"OK error", false},
        {"ok", false},
        {"Ok", false},
        {"Read Error", false},
        {"", false},
        {"\r\n+CME ERROR: 4\r\n", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zr740::reply_accepted(c.reply), c.accepted) << testing::PrintToString(c.reply);
    }
}

TEST(FlowReplies, PieceBeyondTheEndIsEmpty) {
    const std::vector<std::string> pieces = {"a", "b"};
    EXPECT_EQ(zr740::piece(pieces, 0), "a");
    EXPECT_EQ(zr740::piece(pieces, 1), "b");
    EXPECT_EQ(zr740::piece(pieces, 2), "");
    EXPECT_EQ(zr740::piece({}, 0), "");
}

}  // namespace
