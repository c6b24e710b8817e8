// Reading the module's replies: the enable field and state, the data version
// and the acceptance test of a band configuration (or enable) line.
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

// Whether the "at+bodysaren?" reply can be read, and what it says: only a
// whole "+BODYSAREN:" line counts; without one the state is unread, whatever
// else the reply holds.
TEST(FlowReplies, EnableState) {
    using zr740::EnableState;
    struct Case {
        std::string reply;
        EnableState state;
    };
    const std::vector<Case> cases = {
        {"\r\n+BODYSAREN: 0\r\n\r\nOK\r\n", EnableState::Off},
        {"\r\n+BODYSAREN: 1\r\n\r\nOK\r\n", EnableState::On},
        {"\r\n+BODYSAREN: 0\r\n", EnableState::Off},      // no final line
        {"+BODYSAREN: 0\r", EnableState::Off},               // ended by a lone CR
        {"+BODYSAREN: 0\n", EnableState::Off},               // ended by a lone LF
        {"\r\n+BODYSAREN:0\r\n\r\nOK\r\n", EnableState::On},  // any other field
        {"\r\n+BODYSAREN: 0 \r\n\r\nOK\r\n", EnableState::On},
        {"\r\n+BODYSAREN:\r\n\r\nOK\r\n", EnableState::On},
        {"at+bodysaren?\r\n\r\n+BODYSAREN: 0\r\n\r\nOK\r\n", EnableState::Off},  // echo
        {"\r\n+CREG: 1\r\n\r\n+BODYSAREN: 1\r\n\r\nOK\r\n", EnableState::On},
        {"\r\n+bodysaren: 0\r\n\r\nOK\r\n", EnableState::Off},  // letter case
        // No whole answer line: unread.
        {"Read Error", EnableState::Unread},
        {"", EnableState::Unread},
        {"\r\nOK\r\n", EnableState::Unread},
        {"\r\nERROR\r\n", EnableState::Unread},
        {"\r\n+CREG: 1\r\n\r\nOK\r\n", EnableState::Unread},
        {"\r\n 0\r\n\r\nOK\r\n", EnableState::Unread},          // the field without its name
        {"\r\nBODYSAREN: 0\r\n\r\nOK\r\n", EnableState::Unread},
        {"\r\n+BODYSAREN 0\r\n\r\nOK\r\n", EnableState::Unread},
        {"+BODYSAREN: 0", EnableState::Unread},                      // no line end
        {"+BODYSAREN: 0OK", EnableState::Unread},
        {"+BODYSAREN: 1OK", EnableState::Unread},
        {"\r\n+BODYSAREN: 1", EnableState::Unread},                 // cut before its end
        {std::string("\r\n\0+BODYSAREN: 0\r\n\r\nOK\r\n", 24), EnableState::Unread},  // NUL first
        {std::string(8192, 'x'), EnableState::Unread},              // a long line filled the reply
        {std::string(8180, 'x') + "\r\n+BODYSAREN", EnableState::Unread},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zr740::enable_state(c.reply), c.state) << testing::PrintToString(c.reply);
    }
}

TEST(FlowReplies, HoldsAnswerLine) {
    struct Case {
        const char* reply;
        const char* name;
        bool holds;
    };
    const std::vector<Case> cases = {
        {"\r\n+BODYSAREN: 0\r\n", "+BODYSAREN:", true},
        {"\r\n+GTCUSTDATAVER: \"v\"\r\n\r\nOK\r\n", "+GTCUSTDATAVER:", true},
        {"\r\n+GTCUSTDATAVER: \"v\"\r\n\r\nOK\r\n", "+BODYSAREN:", false},
        {"\r\n+BODYSAREN: 0\r\n", "+BODYSARENX:", false},
        {"+BODYSAREN:\n", "+BODYSAREN:", true},
        {"+BODYSAREN:", "+BODYSAREN:", false},
        {"\r\n+BODYSAREN: 0", "+BODYSAREN:", false},
        {"x+BODYSAREN: 0\r\n", "+BODYSAREN:", false},  // the name must begin the line
        {"", "+BODYSAREN:", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zr740::holds_answer_line(c.reply, c.name), c.holds)
            << testing::PrintToString(c.reply) << " " << c.name;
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
