// Tokenizer: one table of lines and expected fields per operation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "at_tok.h"

namespace {

// A step on the cursor and what it must give.
enum class Op { Start, StartIni, Int, Hex, Bool, Str, HasMore, Brackets, Bracket };

struct Expect {
    Op op;
    // Return value expected from the call; for HasMore and Brackets this is the answer itself.
    int result;
    std::string text;  // Str / Bracket: field; Int/Hex/Bool: decimal value stored
    const char* rest;  // text at the cursor afterwards; nullptr: NULL cursor
};

// name becomes the gtest parameter name, so it must be unique and made of letters, digits and
// underscores.
struct TokCase {
    const char* name;
    const char* line;
    std::vector<Expect> steps;
};

// Used as rest to require a null cursor after the step.
const char* const kNull = nullptr;
// Compared with got, which the test sets to this marker when the out-parameter still holds its
// sentinel.
const char* const kUnchanged = "\x01";  // out-parameter left as it was

const std::vector<TokCase>& cases() {
    // Steps share one cursor, so each step starts where the previous left it. In csq, Start leaves
    // " 21,99", Int stores 21 and leaves "99", HasMore gives 1, Int stores 99 and nulls the
    // cursor, and HasMore then gives 0.
    static const std::vector<TokCase> t = {
        {"cme_error", "+CME ERROR: 10",
         {{Op::Start, 0, "", " 10"}, {Op::Int, 0, "10", kNull}, {Op::HasMore, 0, "", kNull}}},
        {"csq", "+CSQ: 21,99",
         {{Op::Start, 0, "", " 21,99"}, {Op::Int, 0, "21", "99"}, {Op::HasMore, 1, "", "99"},
          {Op::Int, 0, "99", kNull}, {Op::HasMore, 0, "", kNull}}},
        {"quoted_then_int", "\"abc\",5", {{Op::Str, 0, "abc", "5"}, {Op::Int, 0, "5", kNull}}},
        {"quoted_junk_dropped", "\"abc\" x,5", {{Op::Str, 0, "abc", "5"}, {Op::Int, 0, "5", kNull}}},
        {"quoted_comma", "\"a,b\"", {{Op::Str, 0, "a,b", ""}}},
        {"quote_unclosed", "\"ab", {{Op::Str, 0, "ab", kNull}}},
        {"empty_middle_field", "1,,3",
         {{Op::Int, 0, "1", ",3"}, {Op::Str, 0, "", "3"}, {Op::Int, 0, "3", kNull}}},
        {"trailing_text_after_number", "12abc,4", {{Op::Int, 0, "12", "4"}, {Op::Int, 0, "4", kNull}}},
        {"not_a_number", "abc", {{Op::Int, -1, "0", kNull}}},
        {"leading_space_and_sign", "  -7 , 8", {{Op::Int, 0, "-7", " 8"}, {Op::Int, 0, "8", kNull}}},
        {"unquoted_keeps_inner_spaces", " a b ,c", {{Op::Str, 0, "a b ", "c"}}},
        {"hex_ff", "ff", {{Op::Hex, 0, "255", kNull}}},
        {"hex_0x1f", "0x1F", {{Op::Hex, 0, "31", kNull}}},
        {"hex_all_bits", "FFFFFFFF", {{Op::Hex, 0, "-1", kNull}}},
        {"hex_not_a_number", "zz,1", {{Op::Hex, -1, "0", "1"}}},
        {"bool_two", "2,1", {{Op::Bool, -1, kUnchanged, "1"}, {Op::Bool, 0, "1", kNull}}},
        {"bool_zero", "0", {{Op::Bool, 0, "0", kNull}}},
        {"brackets_count", "(1,2),(3,(4)),5", {{Op::Brackets, 2, "", "(1,2),(3,(4)),5"}}},
        {"brackets_close_first", ")(", {{Op::Brackets, 1, "", ")("}}},
        {"brackets_empty", "", {{Op::Brackets, 0, "", ""}}},
        {"bracket_groups", "(1,2),(3)", {{Op::Bracket, 0, "1,2", "(3)"}, {Op::Bracket, 0, "3", ""}}},
        {"bracket_nested", "((1,2),3)", {{Op::Bracket, 0, "(1,2", "3)"}}},
        {"bracket_spaces", "( 7 )", {{Op::Bracket, 0, "7 ", ""}}},
        {"bracket_none", "abc", {{Op::Bracket, 0, kUnchanged, ""}}},
        {"bracket_unclosed", "(9", {{Op::Bracket, 0, "9", kNull}}},
        {"start_without_colon", "OK", {{Op::Start, -1, "", kNull}, {Op::Str, -1, kUnchanged, kNull}}},
        {"start_ini", "AT+X=1,2", {{Op::StartIni, 0, "", "1,2"}, {Op::Int, 0, "1", "2"}}},
        {"start_ini_without_equals", "AT+X", {{Op::StartIni, -1, "", kNull}, {Op::Int, -1, kUnchanged, kNull}}},
        {"cursor_on_nul", "X:", {{Op::Start, 0, "", ""}, {Op::Str, 0, "", kNull}}},
        {"int_on_nul", "X:", {{Op::Start, 0, "", ""}, {Op::Int, -1, "0", kNull}}},
        {"null_cursor_everywhere", "X",
         {{Op::Start, -1, "", kNull}, {Op::Hex, -1, kUnchanged, kNull}, {Op::Bool, -1, kUnchanged, kNull},
          {Op::HasMore, 0, "", kNull}, {Op::Brackets, -1, "", kNull}, {Op::Bracket, -1, kUnchanged, kNull},
          {Op::StartIni, -1, "", kNull}}},
    };
    return t;
}

class Tokenizer : public testing::TestWithParam<TokCase> {};

TEST_P(Tokenizer, Steps) {
    const TokCase& c = GetParam();
    // The line is copied into a writable buffer because returned fields end inside it, e.g. "a b "
    // is cut out of " a b ,c", so the tokenizer writes terminators into the line.
    std::string line = c.line;
    char* cursor = &line[0];
    int step = 0;
    for (const Expect& e : c.steps) {
        SCOPED_TRACE("step " + std::to_string(step++));
        // Sentinels are reset for every step, so a call that leaves its out-parameter alone shows
        // as kUnchanged.
        int value = 12345;
        char flag = 77;
        char sentinel[] = "untouched";
        // Compared by pointer identity with the local array, not by text, for Str and Bracket.
        char* str = sentinel;
        int result = 0;
        std::string got;
        switch (e.op) {
        case Op::Start: result = at_command_start(&cursor); break;
        case Op::StartIni: result = at_command_start_ini(&cursor); break;
        case Op::Int: result = at_tok_nextint(&cursor, &value); got = value == 12345 ? kUnchanged : std::to_string(value); break;
        case Op::Hex: result = at_tok_nexthexint(&cursor, &value); got = value == 12345 ? kUnchanged : std::to_string(value); break;
        // The char is promoted to int by std::to_string, so a stored flag of 1 becomes "1".
        case Op::Bool: result = at_tok_nextbool(&cursor, &flag); got = flag == 77 ? kUnchanged : std::to_string(flag); break;
        case Op::Str: result = at_tok_nextstr(&cursor, &str); got = str == sentinel ? kUnchanged : str; break;
        case Op::HasMore: result = at_tok_hasmore(&cursor); break;
        case Op::Brackets: result = at_tok_howmany_bracketstoken(&cursor); break;
        case Op::Bracket: result = at_tok_nextbracket(&cursor, &str); got = str == sentinel ? kUnchanged : str; break;
        }
        EXPECT_EQ(result, e.result);
        // These four operations have no out-parameter, so only their result and cursor are
        // checked.
        if (e.op != Op::Start && e.op != Op::StartIni && e.op != Op::HasMore && e.op != Op::Brackets) {
            EXPECT_EQ(got, e.text);
        }
        if (e.rest == nullptr) {
            EXPECT_EQ(cursor, nullptr);
        } else {
            // Failing here ends the test, so no further steps run and the null cursor's text is
            // never compared.
            ASSERT_NE(cursor, nullptr);
            EXPECT_STREQ(cursor, e.rest);
        }
    }
}

// Case names become the test names, so each table row reports as its own test.
INSTANTIATE_TEST_SUITE_P(Table, Tokenizer, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<TokCase>& i) { return i.param.name; });

}  // namespace
