// The whole built SAR table catalogue against the reference tables in
// catalogue_tables.md: every key in map order, xml_name, version, mode,
// table id and band name/value pair in band_list order, the supported list in
// order, and the band name and mask tables. The expected catalogue is
// expanded from the file by the rules written at its head, never taken from
// the code under test.
#include "sar_catalogue.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "catalogue_reference.h"

namespace {

using namespace catalogue_reference;

// Appended to a two-mode row's first column to form its map key, e.g. "5003.0410.0001.0000"
// becomes "5003.0410.0001.0000_SAR_DPR_PV.xml".
const char kKeySuffix[] = "_SAR_DPR_PV.xml";
// Width of one band name slot; compare_band_table takes only name arrays of this width.
constexpr std::size_t kBandSlot = 16;

// The expected catalogue as an ordered list, so its entries can be compared by position with the
// map's iteration order.
struct Reference {
    std::vector<std::pair<std::string, sar_table>> sets;  // in map order
    std::vector<std::string> supported;
};

// The first column of each row becomes the table id and the second the mode name.
std::vector<mode_cfg> modes(const std::vector<Row> &rows) {
    std::vector<mode_cfg> out;
    for (const Row &r : rows) out.push_back(mode_cfg{r[0], r[1]});
    return out;
}

Reference expand(const Sections &s) {
    const std::vector<std::string> &positions = bands().positions;
    const std::vector<std::vector<std::string>> &value_rows = bands().value_rows;

    // A table's id is its row's position in the set (0, 1, ...); its values come from value row n,
    // counted from 1, paired with the position names in order.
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
        // Table i is built for mode i, so a set must list exactly one value row per mode.
        if (rows.size() != mode_list.size()) bad(key + ": one row per mode expected");
        sar_table set{key, version, mode_list, {}};
        for (std::size_t i = 0; i < rows.size(); ++i) set.tables.push_back(make_table(i, rows[i]));
        return std::make_pair(key, std::move(set));
    };

    Reference ref;
    // Nine-mode sets take key and version straight from their row; the third column holds
    // comma-separated value row numbers.
    const auto nine = modes(section(s, kNineModeList, 2));
    for (const Row &r : section(s, kNineModeSets, 3))
        ref.sets.push_back(make_set(r[0], r[1], nine, words(r[2], ',')));
    const auto two = modes(section(s, kTwoModeList, 2));
    // Key and version are built from the identifier: "5003.0410.000D.0000" with version column
    // "003" gives "0001.5003.0410.000D.0000.000000.0001.0000.003".
    for (const Row &r : section(s, kTwoModeSets, 4))
        ref.sets.push_back(make_set(r[0] + kKeySuffix,
                                    "0001." + r[0] + ".000000.0001.0000." + r[1], two,
                                    {r[2], r[3]}));

    for (const Row &r : section(s, kSupported, 2)) {
        // Identifiers must run 1, 2, 3, ... in file order; only the second column is kept.
        if (number(r[0]) != ref.supported.size() + 1) bad("identifier " + r[0] + " out of order");
        ref.supported.push_back(r[1]);
    }
    return ref;
}

// Differences between the built sets and the expected ones, one line each.
void compare_sets(const Reference &ref, std::vector<std::string> &diffs) {
    auto differ = [&](const std::string &where, const std::string &got, const std::string &want) {
        if (got != want) diffs.push_back(where + ": \"" + got + "\", expected \"" + want + "\"");
    };
    // i walks the reference in step with the map; map entries left over once the reference is used
    // up are reported as unexpected.
    std::size_t i = 0;
    for (const auto &[key, set] : sar_table_map) {
        if (i >= ref.sets.size()) {
            diffs.push_back("unexpected set " + key);
            continue;
        }
        const auto &[want_key, want] = ref.sets[i++];
        differ("key #" + std::to_string(i), key, want_key);
        // When keys differ, the pair's fields are not compared; later pairs are still matched by
        // position, so one extra or missing key also mismatches every key after it.
        if (key != want_key) continue;
        differ(key + " xml_name", set.xml_name, want.xml_name);
        differ(key + " xmlver", set.xmlver, want.xmlver);
        differ(key + " mode count", std::to_string(set.modecfg.size()),
               std::to_string(want.modecfg.size()));
        // Each loop stops at the shorter list, so a count difference is reported once and no index
        // runs past either list.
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
    // Reference sets still left when the map ends were never built.
    for (; i < ref.sets.size(); ++i) diffs.push_back("missing set " + ref.sets[i].first);
}

// A 16-character name slot: the name, then NUL to the end of the slot.
std::string slot_text(const char (&slot)[kBandSlot]) { return std::string(slot, kBandSlot); }
// Short names are filled with NUL to 16 characters; a name of 16 or more is returned unchanged, so
// the 16-character slot text can equal only a name of exactly 16.
std::string padded(const std::string &name) {
    return name.size() < kBandSlot ? name + std::string(kBandSlot - name.size(), '\0') : name;
}

// N comes from the arrays, so the names and masks tables must have the same slot count; each
// slot's first mask entry must equal the expected name and its second the expected mask.
template <std::size_t N>
void compare_band_table(const char *which, const char (&names)[N][kBandSlot],
                        const char *const (&masks)[N][2],
                        const std::vector<std::pair<std::string, std::string>> &want,
                        std::vector<std::string> &diffs) {
    // With a slot count that differs, the slots cannot be paired, so only that one difference is
    // recorded.
    if (want.size() != N) {
        diffs.push_back(std::string(which) + ": " + std::to_string(N) + " slots, expected " +
                        std::to_string(want.size()));
        return;
    }
    for (std::size_t i = 0; i < N; ++i) {
        const std::string at = std::string(which) + " slot " + std::to_string(i);
        // The name is printed as a C string, so the message shows it only up to its first NUL.
        if (slot_text(names[i]) != padded(want[i].first))
            diffs.push_back(at + " name: \"" + names[i] + "\", expected \"" + want[i].first +
                            "\" filled with NUL");
        if (want[i].first != masks[i][0] || want[i].second != masks[i][1])
            diffs.push_back(at + " mask: {\"" + masks[i][0] + "\", \"" + masks[i][1] +
                            "\"}, expected {\"" + want[i].first + "\", \"" + want[i].second + "\"}");
    }
}

}  // namespace

// Differences are collected across the whole catalogue and reported in a single failure instead of
// stopping at the first.
TEST(Content, WholeCatalogueEqualsReferenceTables) {
    const Reference ref = expand(sections());

    // The reference itself holds what the catalogue is said to hold.
    std::size_t tables = 0, values = 0;
    for (const auto &kv : ref.sets) {
        tables += kv.second.tables.size();
        for (const table &t : kv.second.tables) values += t.band_list.size();
    }
    // These totals check the parsed reference before anything is compared, so a misread file stops
    // here rather than showing as thousands of differences.
    ASSERT_EQ(ref.sets.size(), 41u);
    ASSERT_EQ(tables, 103u);
    ASSERT_EQ(values, 3708u);
    ASSERT_EQ(ref.supported.size(), 38u);

    std::vector<std::string> diffs;
    compare_sets(ref, diffs);

    // The list's size is fixed at 38 at compile time, matching the supported count asserted above,
    // so ref.supported[i] stays in range.
    static_assert(std::extent_v<decltype(wwan_config_id_list)> == 38);
    const std::vector<std::string> list(std::begin(wwan_config_id_list),
                                        std::end(wwan_config_id_list));
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i] != ref.supported[i])
            diffs.push_back("wwan_config_id_list[" + std::to_string(i) + "]: \"" + list[i] +
                            "\", expected \"" + ref.supported[i] + "\"");

    compare_band_table("WCDMA", wcdma_band_names, wcdma_band_masks, bands().wcdma, diffs);
    compare_band_table("LTE", lte_band_names, lte_band_masks, bands().lte, diffs);

    // At most 40 differences are printed; "..." marks that more exist.
    constexpr std::size_t kShown = 40;
    std::string shown;
    for (std::size_t i = 0; i < diffs.size() && i < kShown; ++i) shown += "\n  " + diffs[i];
    EXPECT_TRUE(diffs.empty()) << diffs.size() << " difference(s)" << shown
                               << (diffs.size() > kShown ? "\n  ..." : "");
}
