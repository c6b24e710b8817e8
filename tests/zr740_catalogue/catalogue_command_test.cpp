// Band configuration lines that the built-in catalogue's entries produce,
// composed by the flow's line builder from the real tables.
#include <gtest/gtest.h>

#include <string>

#include "bodysar_catalogue.h"
#include "bodysar_expected_commands.h"
#include "bodysar_flow.h"

namespace {

const table_740* find_table(const std::string& id, const std::string& profile) {
    for (const auto& kv : bodysar_tables)
        if (kv.first == id && kv.second.profile == profile) return &kv.second;
    return nullptr;
}

TEST(BodysarCatalogueCommands, KnownEntriesComposeByteForByte) {
    for (const auto& c : kExpectedBodysarCommands) {
        SCOPED_TRACE(std::string(c.id) + " profile " + c.profile + " entry " +
                     std::to_string(c.entry));
        const table_740* t = find_table(c.id, c.profile);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(prepare_bodysarcfg_cmd(t->entries.at(c.entry - 1)), c.command);
    }
}

// The NR item N77 of six pairs of the first table of "5003.0610.0015.0000"
// goes out with its negative value unchanged.
TEST(BodysarCatalogueCommands, MinusSixteenSentUnchanged) {
    const table_740* t = find_table("5003.0610.0015.0000", "5");
    ASSERT_NE(t, nullptr);
    const std::string n77 = ",\"0x10000000000000000000\",15,72,-16,60,20";
    for (int e : {113, 114, 115, 116, 117, 120}) {
        const std::string line = prepare_bodysarcfg_cmd(t->entries.at(e - 1));
        ASSERT_GE(line.size(), n77.size()) << e;
        EXPECT_EQ(line.substr(line.size() - n77.size()), n77) << "entry " << e << ": " << line;
    }
    for (int e : {118, 119})
        EXPECT_EQ(prepare_bodysarcfg_cmd(t->entries.at(e - 1)).find("-16"), std::string::npos);
}

// Every band configuration line of the whole catalogue is 28 to 91
// characters long.
TEST(BodysarCatalogueCommands, EveryLineIs28To91Characters) {
    std::size_t lines = 0;
    for (const auto& kv : bodysar_tables) {
        for (const data& d : kv.second.entries) {
            const std::string line = prepare_bodysarcfg_cmd(d);
            EXPECT_GE(line.size(), 28u) << kv.first << " profile " << kv.second.profile << ": " << line;
            EXPECT_LE(line.size(), 91u) << kv.first << " profile " << kv.second.profile << ": " << line;
            ++lines;
        }
    }
    EXPECT_EQ(lines, 3776u);
}

// In the four tables of "5003.2310.0021.0000" the 59 value-mask "5" items
// without value3 go out as value mask 1 with value1 alone; the other "5" items
// with value1 and value3.
TEST(BodysarCatalogueCommands, Rule3ItemsWithoutValue3SentAsValueMaskOne) {
    int tables = 0;
    for (const auto& kv : bodysar_tables) {
        if (kv.first != "5003.2310.0021.0000") continue;
        ++tables;
        int as_one = 0;
        for (const data& d : kv.second.entries) {
            const std::string line = prepare_bodysarcfg_cmd(d);
            for (const band_740& b : d.bands) {
                if (b.value_mask != "5") continue;
                const std::string head = "\"" + b.band_mask + "\",";
                if (b.value3.empty()) {
                    EXPECT_NE(line.find(head + "1," + b.value1), std::string::npos) << line;
                    ++as_one;
                } else {
                    EXPECT_NE(line.find(head + "5," + b.value1 + "," + b.value3),
                              std::string::npos)
                        << line;
                }
            }
        }
        EXPECT_EQ(as_one, 59) << "profile " << kv.second.profile;
    }
    EXPECT_EQ(tables, 4);
}

}  // namespace
