// The built-in DPR configuration document: bytes, line structure, XML content
// (read back by xmllint) and its shipped signature.
#include "dpr_config.h"
#include "dpr_public_key.h"
#include "vendor_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

using namespace vendor_test;

namespace {

// Paths of the source document and its signature, given by the build. The tests read them at run
// time to compare against the compiled-in data.
const std::string kDocumentSource = DPR_XML_SOURCE;
const std::string kSignatureSource = DPR_SIG_SOURCE;

std::string built_in()
{
    // The length is passed explicitly, so the string would keep any NUL bytes; the first test
    // checks that there are none.
    return std::string(reinterpret_cast<const char*>(dpr_config_xml), dpr_config_xml_len);
}

// Lines of the document without their CR LF.
std::vector<std::string> document_lines()
{
    std::vector<std::string> lines;
    const std::string doc = built_in();
    // Splits on CR LF only. A document ending in CR LF leaves start equal to its size, so no empty
    // last line is added: "a\r\nb\r\n" gives "a" and "b".
    std::string::size_type start = 0;
    while (start < doc.size()) {
        const auto end = doc.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(doc.substr(start));
            break;
        }
        lines.push_back(doc.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

class DocumentXml : public ::testing::Test {
protected:
    // The document is written once per suite, to one file that all DocumentXml tests query.
    // TearDownTestSuite deletes the TempDir, which removes the folder.
    static void SetUpTestSuite()
    {
        dir_ = new TempDir;
        write_file(path(), built_in());
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string path() { return *dir_ / "DPRConfig.xml"; }

    static std::string xpath(const std::string& expr)
    {
        int status = -1;
        // Both the expression and the path are shell-quoted. A nonzero status is reported with
        // EXPECT, so the test goes on with whatever xmllint printed.
        const std::string out = command_output(
            "xmllint --xpath " + shell_quote(expr) + " " + shell_quote(path()), &status);
        EXPECT_EQ(status, 0) << expr;
        return out;
    }
    // Wraps the expression in XPath count(), whose result xmllint prints as a number that stol
    // parses.
    static long count(const std::string& expr) { return std::stol(xpath("count(" + expr + ")")); }
    // Values of the attribute nodes selected by `expr`, in document order.
    static std::vector<std::string> attr_values(const std::string& expr)
    {
        std::vector<std::string> values;
        const std::string out = xpath(expr);
        // xmllint prints each selected attribute as name="value" on its own line. The text between
        // the first and the last double quote is kept: ` band="35"` gives 35.
        for (const std::string& line : split(out, '\n')) {
            const auto open = line.find('"');
            const auto close = line.rfind('"');
            if (open != std::string::npos && close > open)
                values.push_back(line.substr(open + 1, close - open - 1));
        }
        return values;
    }

    static TempDir* dir_;
};

TempDir* DocumentXml::dir_ = nullptr;

struct RowOrder {
    const char* mode;
    const char* band;
    const char* comment;
};

// The 27 rows every module holds, in order: 5 WCDMA rows, then 22 LTE rows. Each entry gives the
// mode, the band attribute and the comment text that follows the row.
const RowOrder kRowOrder[27] = {
    {"WCDMA", "35", "WCDMA B1"}, {"WCDMA", "36", "WCDMA B2"}, {"WCDMA", "37", "WCDMA B4"},
    {"WCDMA", "38", "WCDMA B5 B6 B19"}, {"WCDMA", "39", "WCDMA B8"},
    {"LTE", "0", "LTE B1"},   {"LTE", "1", "LTE B2"},   {"LTE", "2", "LTE B3"},
    {"LTE", "3", "LTE B4"},   {"LTE", "4", "LTE B5"},   {"LTE", "6", "LTE B7"},
    {"LTE", "7", "LTE B8"},   {"LTE", "11", "LTE B12"}, {"LTE", "12", "LTE B13"},
    {"LTE", "13", "LTE B14"}, {"LTE", "15", "LTE B18"}, {"LTE", "16", "LTE B19"},
    {"LTE", "17", "LTE B20"}, {"LTE", "21", "LTE B25"}, {"LTE", "22", "LTE B26"},
    {"LTE", "24", "LTE B28"}, {"LTE", "29", "LTE B38"}, {"LTE", "30", "LTE B39"},
    {"LTE", "31", "LTE B40"}, {"LTE", "32", "LTE B41"}, {"LTE", "66", "LTE B66"},
    {"LTE", "71", "LTE B71"},
};

// rowgrads of the eight row sets, in row order.
const char* const kRowSets[8] = {
    "65 110 115 65 20 65 115 60 105 60 110 15 55 55 60 20 20 20 115 60 10 95 100 90 95 105 40",
    "10 50 50 15 10 10 50 25 60 10 70 10 10 10 15 10 10 10 50 10 10 50 10 10 50 60 10",
    "35 45 45 30 10 30 45 30 35 10 55 10 10 10 10 10 10 10 45 10 10 35 10 10 35 35 10",
    "35 45 45 30 10 30 45 30 35 10 55 55 10 10 10 10 10 10 45 10 10 35 10 10 35 35 10",
    "60 120 110 90 30 65 125 50 115 75 140 30 105 80 80 25 30 45 125 75 40 130 20 35 130 115 100",
    "40 45 45 45 35 45 55 40 55 35 60 25 0 10 15 35 35 0 55 35 0 15 20 0 15 55 0",
    "65 65 50 40 35 55 65 55 50 35 80 30 10 20 25 10 10 15 65 35 20 55 20 30 55 50 10",
    "45 105 110 80 30 55 105 50 110 80 115 30 65 75 75 80 80 20 105 80 0 85 55 20 85 110 75",
};

struct ProjectRow {
    const char* name;
    std::vector<std::string> processors;
    std::vector<int> sets;
};

// Projects in document order. Each entry of sets is the 1-based index into kRowSets for that
// processor's module. In total there are 19 processors.
const ProjectRow kProjects[10] = {
    {"Veltrano R7 Gen 4", {"Intel", "AMD"}, {1, 1}},
    {"Veltrano R7 Fold Gen 4", {"Intel", "AMD"}, {1, 1}},
    {"Veltrano P7 Gen 4", {"Intel", "AMD"}, {2, 2}},
    {"Veltrano P9 Gen 2", {"Intel", "AMD"}, {3, 4}},
    {"Veltrano Q5 Fold Gen 4", {"Intel", "AMD"}, {5, 5}},
    {"Veltrano W7e Gen 4", {"Intel", "AMD"}, {2, 2}},
    {"Veltrano W9e Gen 2", {"Intel", "AMD"}, {3, 4}},
    {"Veltrano Q5 Gen 4", {"Intel", "AMD"}, {6, 6}},
    {"Veltrano P7e Gen 4", {"Intel", "AMD"}, {7, 7}},
    {"Veltrano V7 Gen 2", {"AMD"}, {8}},
};

}  // namespace

TEST(DprDocument, BuiltInBytesAreTheSourceDocument)
{
    // Pins the exact byte count of the document that was built in.
    EXPECT_EQ(dpr_config_xml_len, 50954u);
    const std::string doc = built_in();
    EXPECT_EQ(doc, read_file(kDocumentSource));
    EXPECT_EQ(doc.find('\0'), std::string::npos);
    // Every byte must be 7-bit ASCII.
    EXPECT_TRUE(std::all_of(doc.begin(), doc.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 128; }));
    // 40 characters: the 38-character XML declaration plus CR LF. The 15 at the end is
    // "</COLLECTION>" plus CR LF.
    EXPECT_EQ(doc.substr(0, 40), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n");
    EXPECT_EQ(doc.substr(doc.size() - 15), "</COLLECTION>\r\n");
}

TEST(DprDocument, SixHundredFortyEightCrLfLines)
{
    const std::string doc = built_in();
    std::size_t lf = 0;
    for (std::size_t i = 0; i < doc.size(); ++i) {
        if (doc[i] == '\n') {
            ++lf;
            // ASSERT stops at the first bare LF, so one broken line ending does not flood the
            // output.
            ASSERT_TRUE(i > 0 && doc[i - 1] == '\r') << "bare LF at " << i;
        }
        if (doc[i] == '\r') {
            ASSERT_TRUE(i + 1 < doc.size() && doc[i + 1] == '\n') << "bare CR at " << i;
        }
    }
    // Every LF has a CR before it and every CR an LF after it, so 648 LFs mean exactly 648 lines.
    EXPECT_EQ(lf, 648u);
    EXPECT_EQ(document_lines().size(), 648u);
}

TEST(DprDocument, LineLayout)
{
    const auto lines = document_lines();
    ASSERT_EQ(lines.size(), 648u);
    // The vector is 0-based: lines[1] is the document's second line, where the root's start tag
    // begins, with a trailing space.
    EXPECT_EQ(lines[1], "<COLLECTION ");
    EXPECT_EQ(lines[2], "  xmlns:dt=\"urn:schemas-microsoft-com:datatypes\">");
    auto trim = [](const std::string& s) {
        const auto b = s.find_first_not_of(" \t");
        return b == std::string::npos ? std::string() : s.substr(b);
    };
    EXPECT_EQ(trim(lines[3]), "<!-- method: single band will configure each band individually -->");
    EXPECT_EQ(trim(lines[4]), "<!-- method: all band will configure all bands with a same setting -->");
    EXPECT_EQ(trim(lines[5]), "<!-- band 999 is an invalid value. It means band param is unused -->");

    // A row line is two tabs, then five attributes in fixed order with decimal values that have no
    // leading zeros, then a comment on the same line without angle brackets.
    const std::regex row(
        "\t\t<dpr mode=\"(WCDMA|LTE)\" band=\"(0|[1-9][0-9]*)\" maxpower=\"(0|[1-9][0-9]*)\" "
        "rowgrads=\"(0|[1-9][0-9]*)\" columngrads=\"(0|[1-9][0-9]*)\"/><!--[^<>]*-->");
    // Any line that mentions <dpr must meet the strict pattern. A malformed row is therefore
    // reported here and not passed on to the other branches.
    const std::regex row_like(".*<dpr.*");
    std::size_t rows = 0, blanks = 0, comment_lines = 0;
    bool in_module = false, has_tab = false, has_blank = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        const std::string t = trim(l);
        if (std::regex_match(l, row_like)) {
            EXPECT_TRUE(std::regex_match(l, row)) << "line " << i + 1 << ": " << l;
            ++rows;
        } else if (t.empty()) {
            // The one blank line allowed must lie inside a module. in_module changes only after
            // the line has been checked.
            EXPECT_TRUE(in_module) << "blank line " << i + 1 << " outside a module";
            ++blanks;
        } else if (t.rfind("<!--", 0) == 0) {
            // A comment line must end right after its first "-->".
            EXPECT_EQ(t.find("-->"), t.size() - 3) << "comment not alone on line " << i + 1;
            ++comment_lines;
        } else if (i >= 3) {
            // Tags stand alone on their lines (the root's start tag spans lines 2 and 3).
            EXPECT_EQ(t.front(), '<') << i + 1;
            EXPECT_EQ(t.back(), '>') << i + 1;
            // Exactly one '<' means exactly one tag on the line.
            EXPECT_EQ(std::count(t.begin(), t.end(), '<'), 1) << i + 1;
        }
        if (t.rfind("<module", 0) == 0)
            in_module = true;
        if (t == "</module>")
            in_module = false;
        // The indent is the part that trim removed. Across the document, the indents must use both
        // tabs and spaces.
        const std::string indent = l.substr(0, l.size() - t.size());
        has_tab = has_tab || indent.find('\t') != std::string::npos;
        has_blank = has_blank || indent.find(' ') != std::string::npos;
    }
    // 513 rows are 19 modules of 27. The 34 comment lines are the 3 header comments plus 31
    // others.
    EXPECT_EQ(rows, 513u);
    EXPECT_EQ(blanks, 1u);
    EXPECT_EQ(comment_lines, 3u + 31u);
    EXPECT_TRUE(has_tab && has_blank);
}

TEST_F(DocumentXml, WellFormed)
{
    int status = -1;
    // --noout prints nothing for a well-formed file. stderr is merged, so any complaint lands in
    // out.
    const std::string out = command_output("xmllint --noout " + shell_quote(path()) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "");
}

TEST_F(DocumentXml, ElementCounts)
{
    EXPECT_EQ(count("/COLLECTION"), 1);
    EXPECT_EQ(count("//project"), 10);
    EXPECT_EQ(count("/COLLECTION/project"), 10);
    EXPECT_EQ(count("//processor"), 19);
    EXPECT_EQ(count("/COLLECTION/project/processor"), 19);
    EXPECT_EQ(count("//module"), 19);
    EXPECT_EQ(count("//processor[count(module)=1]"), 19);
    EXPECT_EQ(count("//dpr"), 513);
    EXPECT_EQ(count("//module[count(dpr)=27]"), 19);
    // Exactly these elements: the root, 10 projects, 19 processors, 19 modules and 513 rows.
    EXPECT_EQ(count("//*"), 1 + 10 + 19 + 19 + 513);
    EXPECT_EQ(count("//dpr/node()"), 0);
    EXPECT_EQ(count("//text()[normalize-space()!='']"), 0);
    // One comment per row, plus the 34 stand-alone comment lines counted in LineLayout.
    EXPECT_EQ(count("//comment()"), 513 + 3 + 31);
    // The dt prefix is declared on the root, but the two checks below show that no element or
    // attribute uses a namespace.
    EXPECT_EQ(count("/COLLECTION/namespace::*[name()='dt' and .='urn:schemas-microsoft-com:datatypes']"), 1);
    EXPECT_EQ(count("//*[namespace-uri()!='']"), 0);
    EXPECT_EQ(count("//@*[namespace-uri()!='']"), 0);
}

TEST_F(DocumentXml, ProjectsAndProcessorsInOrder)
{
    std::vector<std::string> names, manufacturers;
    for (const auto& p : kProjects) {
        names.push_back(p.name);
        manufacturers.insert(manufacturers.end(), p.processors.begin(), p.processors.end());
    }
    EXPECT_EQ(attr_values("//project/@name"), names);
    EXPECT_EQ(attr_values("//processor/@manufacturer"), manufacturers);
    // XPath positions are 1-based, hence i + 1.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(count("/COLLECTION/project[" + std::to_string(i + 1) + "]/processor"),
                  static_cast<long>(kProjects[i].processors.size()));
    EXPECT_EQ(count("//project[@name='Veltrano V7 Gen 2']/processor[@manufacturer='Intel']"), 0);
    EXPECT_EQ(attr_values("//module/@method"), std::vector<std::string>(19, "single band"));
}

TEST_F(DocumentXml, EveryModuleHoldsTheRowOrderWithItsBandComments)
{
    const auto modes = attr_values("//dpr/@mode");
    const auto bands = attr_values("//dpr/@band");
    // The node right after each row is its comment. xmllint prints one per line, so line i belongs
    // to row i. ASSERT_GE allows extra trailing lines.
    const std::string comments = xpath("//dpr/following-sibling::node()[1]");
    const auto comment_lines = split(comments, '\n');
    ASSERT_EQ(modes.size(), 513u);
    ASSERT_EQ(bands.size(), 513u);
    ASSERT_GE(comment_lines.size(), 513u);
    for (std::size_t i = 0; i < 513; ++i) {
        // Row i of the document is row i % 27 of its module. For example, i = 30 gives index 3,
        // "WCDMA B5 B6 B19".
        const RowOrder& r = kRowOrder[i % 27];
        EXPECT_EQ(modes[i], r.mode) << i;
        EXPECT_EQ(bands[i], r.band) << i;
        EXPECT_EQ(comment_lines[i], std::string("<!--") + r.comment + "-->") << i;
    }
    EXPECT_EQ(count("//dpr[@band='999']"), 0);
    EXPECT_EQ(count("//module[count(dpr[@mode='WCDMA'])=5 and count(dpr[@mode='LTE'])=22]"), 19);
}

TEST_F(DocumentXml, RowSetsPowerAndGradients)
{
    const auto rowgrads = attr_values("//dpr/@rowgrads");
    const auto maxpower = attr_values("//dpr/@maxpower");
    const auto columngrads = attr_values("//dpr/@columngrads");
    ASSERT_EQ(rowgrads.size(), 513u);
    ASSERT_EQ(maxpower.size(), 513u);
    EXPECT_EQ(columngrads, std::vector<std::string>(513, "0"));
    // Modules are numbered across processors in document order, and module m holds rows m*27 to
    // m*27+26. For example, the second processor of the fourth project is module 7, rows 189 to
    // 215.
    std::size_t module = 0;
    for (const auto& p : kProjects) {
        for (int set : p.sets) {
            const auto expected = split(kRowSets[set - 1], ' ');
            for (std::size_t pos = 0; pos < 27; ++pos) {
                const std::size_t i = module * 27 + pos;
                EXPECT_EQ(rowgrads[i], expected[pos]) << p.name << " set " << set << " pos " << pos + 1;
                std::string power = "240";
                // Only positions 4 and 23 of set 7 deviate from 240. Set 7 belongs to one project
                // with two processors, so 4 rows deviate and 509 remain at 240.
                if (set == 7 && pos + 1 == 4)
                    power = "230";
                if (set == 7 && pos + 1 == 23)
                    power = "220";
                EXPECT_EQ(maxpower[i], power) << p.name << " pos " << pos + 1;
            }
            ++module;
        }
    }
    EXPECT_EQ(module, 19u);
    EXPECT_EQ(std::count(maxpower.begin(), maxpower.end(), "240"), 509);
}

TEST(DprPublicKey, NineLinePemOf451Characters)
{
    const std::string pem = dpr_public_key_pem;
    EXPECT_EQ(pem.size(), 451u);
    const auto lines = split(pem, '\n');
    // Size check: 27 + 6 × 65 + 9 + 25 = 451.
    ASSERT_EQ(lines.size(), 10u);  // nine lines, each ended by LF
    EXPECT_EQ(lines[0], "-----BEGIN PUBLIC KEY-----");
    for (int i = 1; i <= 6; ++i)
        EXPECT_EQ(lines[i].size(), 64u);
    EXPECT_EQ(lines[7].size(), 8u);
    EXPECT_EQ(lines[8], "-----END PUBLIC KEY-----");
    EXPECT_EQ(lines[9], "");
}

TEST(DprPublicKey, OpensslVerifiesTheShippedSignature)
{
    TempDir dir;
    write_file(dir / "pub.pem", dpr_public_key_pem);
    write_file(dir / "doc.xml", built_in());
    // 256 bytes are 2048 bits, the key size checked below.
    EXPECT_EQ(read_file(kSignatureSource).size(), 256u);
    int status = -1;
    const std::string text = command_output(
        "openssl pkey -pubin -in " + shell_quote(dir / "pub.pem") + " -noout -text 2>&1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(text.find("Public-Key: (2048 bit)"), std::string::npos) << text;
    // Hashes the document with SHA-256 and checks the shipped signature against the public key.
    // Both the exit status and the exact "Verified OK" line must match.
    const std::string out = command_output("openssl dgst -sha256 -verify " + shell_quote(dir / "pub.pem") +
                                               " -signature " + shell_quote(kSignatureSource) + " " +
                                               shell_quote(dir / "doc.xml") + " 2>&1",
                                           &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "Verified OK\n");
}
