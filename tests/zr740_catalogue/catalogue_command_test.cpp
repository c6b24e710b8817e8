// Band configuration lines of the built-in catalogue: every table, composed by
// the flow's line builder, sends exactly the lines of the reviewed record
// (bodysar_lines.txt); the recorded lines keep the rules stated for them; and
// the five raised low-band lines stand in the catalogue itself.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bodysar_catalogue.h"
#include "bodysar_flow.h"
#include "bodysar_record.h"

namespace {

using bodysar_record::kTables;

class BodysarLines : public testing::Test {
protected:
    static void SetUpTestSuite() { record_ = bodysar_record::load(BODYSAR_RECORD_PATH); }

    void SetUp() override { ASSERT_EQ(record_.error, ""); }

    static const std::vector<std::string>& lines_of(int table) {
        return record_.lines_of_table(table);
    }

    static bodysar_record::Record record_;
};

bodysar_record::Record BodysarLines::record_;

TEST_F(BodysarLines, EveryTableComposesItsRecordedLines) {
    ASSERT_EQ(bodysar_tables.size(), 32u);
    int t = 0;
    for (const auto& [id, table] : bodysar_tables) {
        const bodysar_record::TableRow& row = kTables[t++];
        SCOPED_TRACE("table #" + std::to_string(t) + ": " + id + " profile " + table.profile);
        EXPECT_EQ(id, row.id);
        EXPECT_EQ(table.profile, row.profile);
        const std::vector<std::string>& expected = lines_of(t);
        ASSERT_EQ(table.entries.size(), expected.size());
        for (std::size_t e = 0; e < expected.size(); ++e)
            EXPECT_EQ(prepare_bodysarcfg_cmd(table.entries[e]), expected[e]) << "entry " << e + 1;
    }
    // The record holds the 14 distinct tables and nothing else.
    std::set<int> sent;
    for (const auto& row : kTables) sent.insert(row.content);
    std::set<int> recorded;
    for (const auto& kv : record_.lines) recorded.insert(kv.first);
    EXPECT_EQ(recorded, sent);
    EXPECT_EQ(sent.size(), 14u);
}

// Command texts written out for telling entries of the catalogue.
TEST_F(BodysarLines, TellingEntriesRecordedByteForByte) {
    struct Telling {
        int table;  // from 1, in walk order
        int entry;  // from 1
        const char* line;
    } const cases[] = {
        {5, 1, R"(at+bodysarcfg=0,"0x1",5,160,128)"},
        {5, 35, R"(at+bodysarcfg=1,"0x20000000000000000",5,124,92)"},
        {5, 49, R"(at+bodysarcfg=2,"0x10000000000",15,100,52,88,68)"},
        {5, 56, R"(at+bodysarcfg=3,"0x1",5,160,128,"0x80",5,184,176)"},
        {5, 113, R"(at+bodysarcfg=3,"0x2",5,128,88,"0x10000000000000000000",15,72,-16,60,20)"},
        {1, 4, R"(at+bodysarcfg=0,"0x10",1,100)"},
        {1, 53, R"(at+bodysarcfg=3,"0x1",5,100,100,"0x80",1,100)"},
        {1, 72, R"(at+bodysarcfg=3,"0x10",1,100,"0x20000000000000000000",15,100,100,100,100)"},
        {11, 4, R"(at+bodysarcfg=0,"0x10",1,188)"},
    };
    for (const auto& c : cases) {
        const std::vector<std::string>& lines = lines_of(c.table);
        ASSERT_GE(lines.size(), static_cast<std::size_t>(c.entry)) << "table #" << c.table;
        EXPECT_EQ(lines[c.entry - 1], c.line) << "table #" << c.table << ", entry " << c.entry;
    }
}

// "-16" is sent in entries 113 to 117 and 120 of table #5 only, as value2 of
// the NR item N77.
TEST_F(BodysarLines, MinusSixteenOnlyInSixPairsOfTable5) {
    const std::string n77 = R"(,"0x10000000000000000000",15,72,-16,60,20)";
    std::vector<std::pair<int, std::size_t>> where;
    for (int t = 1; t <= 32; ++t) {
        const std::vector<std::string>& lines = lines_of(t);
        for (std::size_t e = 0; e < lines.size(); ++e) {
            if (lines[e].find("-16") == std::string::npos) continue;
            where.emplace_back(t, e + 1);
            EXPECT_GE(lines[e].size(), n77.size());
            EXPECT_EQ(lines[e].compare(lines[e].size() - n77.size(), n77.size(), n77), 0)
                << lines[e];
        }
    }
    EXPECT_EQ(where, (std::vector<std::pair<int, std::size_t>>{
                         {5, 113}, {5, 114}, {5, 115}, {5, 116}, {5, 117}, {5, 120}}));
}

// Every line the catalogue sends is 28 to 91 characters long.
TEST_F(BodysarLines, EveryLineIs28To91Characters) {
    std::size_t count = 0;
    for (int t = 1; t <= 32; ++t)
        for (const std::string& line : lines_of(t)) {
            EXPECT_GE(line.size(), 28u) << "table #" << t << ": " << line;
            EXPECT_LE(line.size(), 91u) << "table #" << t << ": " << line;
            ++count;
        }
    EXPECT_EQ(count, 3776u);
}

// Five single-band lines of the "5003.2310.0021.0000" tables would be 27
// characters with the two-digit value1 they once had (84, 88 or 92). Their
// value1 is raised to 100 and no further: the least value with three digits,
// which is a multiple of 4 and already among the catalogue's values. The
// lines are composed from the built catalogue itself, not read from the
// record, which the same change edited.
TEST(BodysarCatalogueLines, ShortLowBandLinesRaisedTo100Only) {
    struct Raised {
        int table;  // from 1, in walk order
        int entry;  // from 1
        const char* line;
    } const cases[] = {
        {11, 10, R"(at+bodysarcfg=1,"0x10",1,100)"},  // Band5, was 84
        {11, 12, R"(at+bodysarcfg=1,"0x80",1,100)"},  // Band8, was 88
        {12, 4, R"(at+bodysarcfg=0,"0x10",1,100)"},   // WCDMA_V_850, was 88
        {13, 5, R"(at+bodysarcfg=0,"0x80",1,100)"},   // WCDMA_VIII_900, was 92
        {13, 10, R"(at+bodysarcfg=1,"0x10",1,100)"},  // Band5, was 92
    };
    // The tables in walk order, numbered from 1.
    std::vector<std::pair<std::string, const table_740*>> tables;
    for (const auto& [id, table] : bodysar_tables) tables.emplace_back(id, &table);
    ASSERT_EQ(tables.size(), 32u);
    for (const auto& c : cases) {
        EXPECT_EQ(tables[c.table - 1].first, "5003.2310.0021.0000") << "table #" << c.table;
        const std::vector<data>& entries = tables[c.table - 1].second->entries;
        ASSERT_GE(entries.size(), static_cast<std::size_t>(c.entry)) << "table #" << c.table;
        EXPECT_EQ(prepare_bodysarcfg_cmd(entries[c.entry - 1]), c.line)
            << "table #" << c.table << ", entry " << c.entry;
    }
}

// One item of a line: the quoted band mask, the mask field and the values.
struct Item {
    std::string mask;
    std::string mask_field;
    std::vector<std::string> values;
};

// The items of "at+bodysarcfg=<rat type>,<item>,<item>...".
std::vector<Item> items_of(const std::string& line) {
    std::vector<std::string> pieces;  // text between double quotes
    std::size_t from = 0;
    for (std::size_t q; (q = line.find('"', from)) != std::string::npos; from = q + 1)
        pieces.push_back(line.substr(from, q - from));
    pieces.push_back(line.substr(from));
    std::vector<Item> items;
    for (std::size_t k = 1; k + 1 < pieces.size(); k += 2) {
        std::string rest = pieces[k + 1];  // ",field,v1,...", "," before a further item
        if (k + 2 < pieces.size() && !rest.empty()) rest.pop_back();
        Item item{pieces[k], "", {}};
        std::vector<std::string> fields;
        for (std::size_t c = 0, next; c < rest.size(); c = next) {
            next = rest.find(',', c + 1);
            if (next == std::string::npos) next = rest.size();
            fields.push_back(rest.substr(c + 1, next - c - 1));
        }
        if (!fields.empty()) {
            item.mask_field = fields[0];
            item.values.assign(fields.begin() + 1, fields.end());
        }
        items.push_back(item);
    }
    return items;
}

// In the four tables of "5003.2310.0021.0000" (rule 3) the items of the low
// bands that rule 2 sends with value1 alone go out as mask field 1 with one
// value, 59 a table; every other item with mask field 5 and two values, or 15
// and four. The low bands are every band numbered 5, 8, 12, 13, 14, 17, 18,
// 19, 20, 26, 28 or 71, so their masks tell them.
TEST_F(BodysarLines, Rule3LowBandsGoOutWithValue1Alone) {
    const std::set<std::string> low_masks = {
        "0x10",      "0x80",      "0x800",     "0x1000",    "0x2000",    "0x10000",
        "0x20000",   "0x40000",   "0x80000",   "0x2000000", "0x8000000", "0x400000000000000000"};
    int tables = 0;
    for (int t = 1; t <= 32; ++t) {
        if (kTables[t - 1].rule != 3) continue;
        ++tables;
        SCOPED_TRACE("table #" + std::to_string(t));
        EXPECT_EQ(std::string(kTables[t - 1].id), "5003.2310.0021.0000");
        std::size_t low = 0;
        for (const std::string& line : lines_of(t))
            for (const Item& item : items_of(line)) {
                if (low_masks.count(item.mask)) {
                    ++low;
                    EXPECT_EQ(item.mask_field, "1") << line;
                    EXPECT_EQ(item.values.size(), 1u) << line;
                } else {
                    EXPECT_EQ(item.values.size(), item.mask_field == "15" ? 4u : 2u) << line;
                    EXPECT_TRUE(item.mask_field == "5" || item.mask_field == "15") << line;
                }
            }
        EXPECT_EQ(low, 59u);
    }
    EXPECT_EQ(tables, 4);
}

}  // namespace
