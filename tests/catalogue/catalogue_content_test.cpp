// The whole built SAR table catalogue against the reference tables in
// catalogue_tables.md: every key in map order, xml_name, version, mode,
// table id and band name/value pair in band_list order, the supported list in
// order, and the band name and mask tables. The expected catalogue is
// expanded from the file by the rules written at its head, never taken from
// the code under test.
#include "sar_catalogue.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

const char kTablesFile[] = CATALOGUE_TABLES_PATH;
const char kKeySuffix[] = "_SAR_DPR_PV.xml";
constexpr std::size_t kBandSlot = 16;

// Section headings of the reference file.
const char kPositions[] = "Band positions";
const char kRows[] = "Value rows";
const char kTwoModeSets[] = "Two-mode sets";
const char kNineModeSets[] = "Nine-mode sets";
const char kTwoModeList[] = "Two-mode list";
const char kNineModeList[] = "Nine-mode list";
const char kSupported[] = "Supported identifiers";
const char kBandTables[] = "Band names and masks";

using Row = std::vector<std::string>;
using Sections = std::map<std::string, std::vector<Row>>;

[[noreturn]] void bad(const std::string &what) {
    throw std::runtime_error(std::string(kTablesFile) + ": " + what);
}

std::string trim(const std::string &s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

std::string unquote(const std::string &s) {
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
    return s;
}

std::vector<std::string> words(const std::string &s, char sep = ' ') {
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string w;
    while (std::getline(in, w, sep))
        if (!trim(w).empty()) out.push_back(trim(w));
    return out;
}

// Data rows of each "## " section: table lines less their header and rule,
// split into trimmed, unquoted cells. Every other line is commentary.
Sections parse_sections(const std::string &text) {
    Sections sections;
    std::vector<Row> *current = nullptr;
    int table_line = 0;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0) {
            current = &sections[trim(line.substr(3))];
            table_line = 0;
            continue;
        }
        if (line.empty() || line[0] != '|') {
            table_line = 0;
            continue;
        }
        if (current == nullptr) bad("table before the first section: " + line);
        if (table_line++ < 2) continue;  // header and rule
        const std::string inner = line.substr(1, line.rfind('|') - 1);
        Row cells;
        std::istringstream cin(inner);
        std::string cell;
        while (std::getline(cin, cell, '|')) cells.push_back(unquote(trim(cell)));
        if (!inner.empty() && inner.back() == '|') cells.push_back("");
        current->push_back(std::move(cells));
    }
    return sections;
}

const std::vector<Row> &section(const Sections &s, const char *name, std::size_t columns) {
    const auto it = s.find(name);
    if (it == s.end() || it->second.empty()) bad(std::string("no section ") + name);
    for (const Row &r : it->second)
        if (r.size() != columns) bad(std::string(name) + ": a row without " +
                                     std::to_string(columns) + " cells");
    return it->second;
}

std::size_t number(const std::string &s) {
    if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos)
        bad("not a number: \"" + s + "\"");
    return std::stoul(s);
}

struct Reference {
    std::vector<std::pair<std::string, sar_table>> sets;  // in map order
    std::vector<std::string> supported;
    std::vector<std::pair<std::string, std::string>> wcdma, lte;  // {name, mask}
};

std::vector<mode_cfg> modes(const std::vector<Row> &rows) {
    std::vector<mode_cfg> out;
    for (const Row &r : rows) out.push_back(mode_cfg{r[0], r[1]});
    return out;
}

Reference expand(const Sections &s) {
    // Band names by position, checked against the numbering of each group.
    std::vector<std::string> positions;
    std::vector<std::size_t> group_sizes;
    for (const Row &r : section(s, kPositions, 2)) {
        const auto span = words(r[0]);
        const auto names = words(r[1]);
        if (span.size() != 3 || number(span[0]) != positions.size() + 1 ||
            number(span[2]) != positions.size() + names.size())
            bad("band positions " + r[0] + " do not match their names");
        positions.insert(positions.end(), names.begin(), names.end());
        group_sizes.push_back(names.size());
    }

    // Value rows, numbered 1, 2, ... in order, grouped as the positions are.
    std::vector<std::vector<std::string>> value_rows;
    for (const Row &r : section(s, kRows, 1 + group_sizes.size())) {
        if (number(r[0]) != value_rows.size() + 1) bad("row " + r[0] + " out of order");
        std::vector<std::string> values;
        for (std::size_t g = 0; g < group_sizes.size(); ++g) {
            const auto part = words(r[1 + g]);
            if (part.size() != group_sizes[g]) bad("row " + r[0] + ": wrong number of values");
            values.insert(values.end(), part.begin(), part.end());
        }
        value_rows.push_back(std::move(values));
    }

    auto make_table = [&](std::size_t id, const std::string &row) {
        const std::size_t n = number(row);
        if (n < 1 || n > value_rows.size()) bad("no value row " + row);
        table t{std::to_string(id), {}};
        for (std::size_t i = 0; i < positions.size(); ++i)
            t.band_list.push_back(band{value_rows[n - 1][i], positions[i]});
        return t;
    };
    auto make_set = [&](const std::string &key, const std::string &version,
                        const std::vector<mode_cfg> &mode_list, const std::vector<std::string> &rows) {
        if (rows.size() != mode_list.size()) bad(key + ": one row per mode expected");
        sar_table set{key, version, mode_list, {}};
        for (std::size_t i = 0; i < rows.size(); ++i) set.tables.push_back(make_table(i, rows[i]));
        return std::make_pair(key, std::move(set));
    };

    Reference ref;
    const auto nine = modes(section(s, kNineModeList, 2));
    for (const Row &r : section(s, kNineModeSets, 3))
        ref.sets.push_back(make_set(r[0], r[1], nine, words(r[2], ',')));
    const auto two = modes(section(s, kTwoModeList, 2));
    for (const Row &r : section(s, kTwoModeSets, 4))
        ref.sets.push_back(make_set(r[0] + kKeySuffix,
                                    "0001." + r[0] + ".000000.0001.0000." + r[1], two,
                                    {r[2], r[3]}));

    for (const Row &r : section(s, kSupported, 2)) {
        if (number(r[0]) != ref.supported.size() + 1) bad("identifier " + r[0] + " out of order");
        ref.supported.push_back(r[1]);
    }

    // Slot columns of the WCDMA half (0..2) and of the LTE half (4..6).
    for (const Row &r : section(s, kBandTables, 7)) {
        if (!r[0].empty()) {
            if (number(r[0]) != ref.wcdma.size()) bad("WCDMA slot " + r[0] + " out of order");
            ref.wcdma.emplace_back(r[1], r[2]);
        }
        if (number(r[4]) != ref.lte.size()) bad("LTE slot " + r[4] + " out of order");
        ref.lte.emplace_back(r[5], r[6]);
    }
    return ref;
}

Reference load_reference() {
    std::ifstream in(kTablesFile);
    if (!in) bad("cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    return expand(parse_sections(text.str()));
}

// Differences between the built sets and the expected ones, one line each.
void compare_sets(const Reference &ref, std::vector<std::string> &diffs) {
    auto differ = [&](const std::string &where, const std::string &got, const std::string &want) {
        if (got != want) diffs.push_back(where + ": \"" + got + "\", expected \"" + want + "\"");
    };
    std::size_t i = 0;
    for (const auto &[key, set] : sar_table_map) {
        if (i >= ref.sets.size()) {
            diffs.push_back("unexpected set " + key);
            continue;
        }
        const auto &[want_key, want] = ref.sets[i++];
        differ("key #" + std::to_string(i), key, want_key);
        if (key != want_key) continue;
        differ(key + " xml_name", set.xml_name, want.xml_name);
        differ(key + " xmlver", set.xmlver, want.xmlver);
        differ(key + " mode count", std::to_string(set.modecfg.size()),
               std::to_string(want.modecfg.size()));
        for (std::size_t m = 0; m < set.modecfg.size() && m < want.modecfg.size(); ++m) {
            const std::string where = key + " mode " + std::to_string(m);
            differ(where + " tableid", set.modecfg[m].tableid, want.modecfg[m].tableid);
            differ(where + " mode", set.modecfg[m].mode, want.modecfg[m].mode);
        }
        differ(key + " table count", std::to_string(set.tables.size()),
               std::to_string(want.tables.size()));
        for (std::size_t t = 0; t < set.tables.size() && t < want.tables.size(); ++t) {
            const table &got_t = set.tables[t], &want_t = want.tables[t];
            const std::string where = key + " table " + std::to_string(t);
            differ(where + " id", got_t.id, want_t.id);
            differ(where + " band count", std::to_string(got_t.band_list.size()),
                   std::to_string(want_t.band_list.size()));
            for (std::size_t b = 0; b < got_t.band_list.size() && b < want_t.band_list.size(); ++b) {
                const std::string at = where + " position " + std::to_string(b + 1) + " (" +
                                       want_t.band_list[b].name + ")";
                differ(at + " name", got_t.band_list[b].name, want_t.band_list[b].name);
                differ(at + " value", got_t.band_list[b].value, want_t.band_list[b].value);
            }
        }
    }
    for (; i < ref.sets.size(); ++i) diffs.push_back("missing set " + ref.sets[i].first);
}

// A 16-character name slot: the name, then NUL to the end of the slot.
std::string slot_text(const char (&slot)[kBandSlot]) { return std::string(slot, kBandSlot); }
std::string padded(const std::string &name) {
    return name.size() < kBandSlot ? name + std::string(kBandSlot - name.size(), '\0') : name;
}

template <std::size_t N>
void compare_band_table(const char *which, const char (&names)[N][kBandSlot],
                        const char *const (&masks)[N][2],
                        const std::vector<std::pair<std::string, std::string>> &want,
                        std::vector<std::string> &diffs) {
    if (want.size() != N) {
        diffs.push_back(std::string(which) + ": " + std::to_string(N) + " slots, expected " +
                        std::to_string(want.size()));
        return;
    }
    for (std::size_t i = 0; i < N; ++i) {
        const std::string at = std::string(which) + " slot " + std::to_string(i);
        if (slot_text(names[i]) != padded(want[i].first))
            diffs.push_back(at + " name: \"" + names[i] + "\", expected \"" + want[i].first +
                            "\" filled with NUL");
        if (want[i].first != masks[i][0] || want[i].second != masks[i][1])
            diffs.push_back(at + " mask: {\"" + masks[i][0] + "\", \"" + masks[i][1] +
                            "\"}, expected {\"" + want[i].first + "\", \"" + want[i].second + "\"}");
    }
}

}  // namespace

TEST(Content, WholeCatalogueEqualsReferenceTables) {
    const Reference ref = load_reference();

    // The reference itself holds what the catalogue is said to hold.
    std::size_t tables = 0, values = 0;
    for (const auto &kv : ref.sets) {
        tables += kv.second.tables.size();
        for (const table &t : kv.second.tables) values += t.band_list.size();
    }
    ASSERT_EQ(ref.sets.size(), 41u);
    ASSERT_EQ(tables, 103u);
    ASSERT_EQ(values, 3708u);
    ASSERT_EQ(ref.supported.size(), 38u);

    std::vector<std::string> diffs;
    compare_sets(ref, diffs);

    static_assert(std::extent_v<decltype(wwan_config_id_list)> == 38);
    const std::vector<std::string> list(std::begin(wwan_config_id_list),
                                        std::end(wwan_config_id_list));
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i] != ref.supported[i])
            diffs.push_back("wwan_config_id_list[" + std::to_string(i) + "]: \"" + list[i] +
                            "\", expected \"" + ref.supported[i] + "\"");

    compare_band_table("WCDMA", wcdma_band_names, wcdma_band_masks, ref.wcdma, diffs);
    compare_band_table("LTE", lte_band_names, lte_band_masks, ref.lte, diffs);

    constexpr std::size_t kShown = 40;
    std::string shown;
    for (std::size_t i = 0; i < diffs.size() && i < kShown; ++i) shown += "\n  " + diffs[i];
    EXPECT_TRUE(diffs.empty()) << diffs.size() << " difference(s)" << shown
                               << (diffs.size() > kShown ? "\n  ..." : "");
}
