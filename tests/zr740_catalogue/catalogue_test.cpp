// Content and shape of the built-in body-SAR catalogue.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "bodysar_catalogue.h"
#include "bodysar_record.h"

namespace {

// ---- Expected content -------------------------------------------------------

struct VersionRow {
    // Catalogue identifier exactly as the catalogue keys it; matching is by exact bytes, so case
    // matters.
    const char* id;
    const char* version;
};

// Rows must stay in the catalogue's iteration order, because VersionsInKeyOrder walks both side by
// side; "000F" sorts before "0013" because '0' precedes '1'.
const VersionRow kVersions[] = {
    {"5003.0410.0001.0000", "5003.0410.0001_Default_001.000.000.013"},
    {"5003.0410.0002.0000", "5003.0410.0002_Default_001.000.000.012"},
    {"5003.0610.0015.0000", "5003.0610.0015_Default_001.000.000.008"},
    {"5003.2310.0008.0000", "5003.2310.0008_Default_001.000.000.010"},
    {"5003.2310.0014.0000", "5003.2310.0014_Default_001.000.000.008"},
    {"5003.2310.0021.0000", "5003.2310.0021_Default_001.000.000.005"},
    {"5003.2410.0003.0000", "5003.2410.0003_Default_001.000.000.005"},
    {"5003.2410.0004.0000", "5003.2410.0004_Default_001.000.000.005"},
    {"5003.2410.0007.0000", "5003.2410.0007_Default_001.000.000.009"},
    {"5003.2410.000F.0000", "5003.2410.000F_Default_001.000.000.005"},
    {"5003.2410.0013.0000", "5003.2410.0013_Default_001.000.000.008"},
    {"5003.2410.0020.0000", "5003.2410.0020_Default_001.000.000.010"},
    {"5003.2410.0023.0000", "5003.2410.0023_Default_001.000.000.004"},
    {"5003.2410.0028.0000", "5003.2410.0028_Default_001.000.000.002"},
    {"5003.2410.0029.0000", "5003.2410.0029_Default_001.000.000.004"},
    {"5003.2610.000E.0000", "5003.2610.000E_Default_001.000.000.009"},
    {"5003.7410.0019.0000", "5003.7410.0019_Default_001.000.000.010"},
};

// The 32 tables in walk order, with form, rule and equal tables.
using bodysar_record::kTables;

// Paired by index with kWcdmaNumbers, and each number picks the mask bit, e.g. WCDMA_V_850 with 5
// gives "0x10".
const char* const kWcdmaNames[] = {"WCDMA_I_IMT_2000", "WCDMA_II_PCS_1900", "WCDMA_IV_1700",
                                   "WCDMA_V_850", "WCDMA_VIII_900"};
const int kWcdmaNumbers[] = {1, 2, 4, 5, 8};
// The 31 LTE single bands of the full form; the reduced form drops 29, 32 and 46, leaving 28.
const std::vector<int> kLteFull = {1,  2,  3,  4,  5,  7,  8,  12, 13, 14, 17, 18, 19, 20, 25, 26,
                                   28, 29, 30, 32, 34, 38, 39, 40, 41, 42, 43, 46, 48, 66, 71};
// The 19 NR single bands, shared by both forms.
const std::vector<int> kNr = {1, 2, 3, 5, 7, 8, 20, 25, 28, 30, 38, 40, 41, 48, 66, 71, 77, 78, 79};
// The 65 LTE+NR pairs of the full form, in entry order: 5 WCDMA + 31 LTE + 19 NR + 65 pairs gives
// 120 entries and 55 + 130 = 185 band items.
const char kFullPairs[] =
    "Band1+N8, Band1+N20, Band1+N28, Band1+N38, Band1+N77, Band1+N78, Band1+N79, Band2+N5, "
    "Band2+N71, Band2+N78, Band3+N8, Band3+N20, Band3+N28, Band3+N38, Band3+N41, Band3+N77, "
    "Band3+N78, Band3+N79, Band5+N2, Band5+N66, Band5+N78, Band7+N8, Band7+N20, Band7+N28, "
    "Band7+N78, Band8+N77, Band8+N78, Band12+N2, Band12+N66, Band13+N2, Band13+N66, Band14+N2, "
    "Band14+N66, Band19+N78, Band19+N79, Band20+N1, Band20+N3, Band20+N38, Band20+N77, "
    "Band20+N78, Band25+N41, Band26+N78, Band28+N77, Band28+N78, Band30+N5, Band38+N78, "
    "Band39+N41, Band39+N79, Band40+N41, Band40+N77, Band41+N41, Band41+N77, Band48+N5, "
    "Band48+N66, Band66+N5, Band66+N71, Band2+N48, Band2+N77, Band5+N77, Band12+N77, "
    "Band13+N77, Band14+N77, Band30+N77, Band66+N48, Band66+N77";
// The 64 pairs of the reduced form: 5 + 28 + 19 + 64 = 116 entries and 52 + 128 = 180 band items.
const char kReducedPairs[] =
    "Band1+N8, Band1+N5, Band1+N28, Band3+N5, Band1+N77, Band1+N78, Band1+N79, Band2+N5, "
    "Band2+N71, Band2+N78, Band3+N20, Band3+N28, Band7+N5, Band3+N41, Band3+N77, Band3+N78, "
    "Band3+N79, Band5+N2, Band5+N66, Band5+N78, Band8+N1, Band7+N28, Band7+N78, Band8+N77, "
    "Band8+N78, Band12+N2, Band12+N66, Band13+N2, Band13+N66, Band14+N2, Band8+N3, Band19+N78, "
    "Band2+N41, Band20+N1, Band20+N3, Band28+N1, Band20+N77, Band20+N78, Band28+N3, Band18+N78, "
    "Band66+N41, Band28+N77, Band28+N78, Band30+N5, Band38+N78, Band39+N41, Band39+N79, "
    "Band40+N41, Band40+N77, Band41+N41, Band41+N77, Band48+N5, Band48+N66, Band66+N5, "
    "Band66+N71, Band2+N48, Band2+N77, Band5+N77, Band12+N77, Band13+N77, Band14+N77, "
    "Band30+N77, Band66+N48, Band66+N77";

// NR bands whose items carry all four values under value mask "15".
const std::set<std::string> kAllFourBands = {"N41", "N77", "N78", "N79"};
// Bands that take value mask "1" under rule 2 and carry value1 alone under rule 3.
const std::set<std::string> kLowBands = {
    "WCDMA_V_850", "WCDMA_VIII_900", "Band5",  "Band8",  "Band12", "Band13", "Band14",
    "Band17",      "Band18",         "Band19", "Band20", "Band26", "Band28", "Band71",
    "N5",          "N8",             "N20",    "N28",    "N71"};

// ---- Helpers -----------------------------------------------------------------

struct ExpectedItem {
    std::string rat;
    std::string name;
    int number;
};

// One expected entry: rat_type "0" for WCDMA, "1" LTE, "2" NR, "3" an LTE+NR pair, with its items
// in order.
struct ExpectedEntry {
    std::string rat_type;
    std::vector<ExpectedItem> items;
};

// Builds the expected entry list for one table form: WCDMA singles, then LTE singles, then NR
// singles, then pairs in string order. Values are not covered here.
std::vector<ExpectedEntry> expected_entries(bool full) {
    std::vector<ExpectedEntry> out;
    for (int i = 0; i < 5; ++i) out.push_back({"0", {{"WCDMA", kWcdmaNames[i], kWcdmaNumbers[i]}}});
    for (int b : kLteFull) {
        // Skipping these three bands is what makes the reduced LTE run end at entry 33, not entry
        // 36.
        if (!full && (b == 29 || b == 32 || b == 46)) continue;
        out.push_back({"1", {{"LTE", "Band" + std::to_string(b), b}}});
    }
    for (int b : kNr) out.push_back({"2", {{"NR", "N" + std::to_string(b), b}}});
    // Splitting on ',' leaves a leading space on every pair after the first. The search for "Band"
    // copes with that.
    std::stringstream pairs(full ? kFullPairs : kReducedPairs);
    std::string pair;
    while (std::getline(pairs, pair, ',')) {
        const auto lte = pair.find("Band"), plus = pair.find('+');
        // Offsets skip the text before each number: 4 for "Band" and 2 for "+N". For " Band12+N66"
        // this reads lb = 12 and nb = 66.
        const int lb = std::atoi(pair.c_str() + lte + 4), nb = std::atoi(pair.c_str() + plus + 2);
        out.push_back({"3", {{"LTE", "Band" + std::to_string(lb), lb},
                             {"NR", "N" + std::to_string(nb), nb}}});
    }
    return out;
}

// "0x" and the hexadecimal digits of 2 to the power (n - 1), built as text.
std::string mask_of(int n) { return "0x" + std::string(1, "1248"[(n - 1) % 4]) + std::string((n - 1) / 4, '0'); }

struct WalkItem {
    std::string id;
    const table_740* table;
};

// Snapshot of the tables in the catalogue's iteration order, which repeats an identifier once for
// each of its tables. The pointers refer into the live catalogue, so they are only good while it
// is not changed.
std::vector<WalkItem> walk() {
    std::vector<WalkItem> out;
    for (const auto& kv : bodysar_tables) out.push_back({kv.first, &kv.second});
    return out;
}

// Ties all eight band fields so that two bands compare equal, in one tuple comparison, only if
// every field matches.
auto fields(const band_740& b) {
    return std::tie(b.rat, b.band_name, b.band_mask, b.value_mask, b.value1, b.value2, b.value3,
                    b.value4);
}

// Compares only the entries: band_count, rat_type and every band field. Identifier and profile are
// ignored, so tables with different profiles can still be equal.
bool same_entries(const table_740& a, const table_740& b) {
    if (a.entries.size() != b.entries.size()) return false;
    for (std::size_t i = 0; i < a.entries.size(); ++i) {
        const data &x = a.entries[i], &y = b.entries[i];
        if (x.band_count != y.band_count || x.rat_type != y.rat_type ||
            x.bands.size() != y.bands.size())
            return false;
        for (std::size_t k = 0; k < x.bands.size(); ++k)
            if (fields(x.bands[k]) != fields(y.bands[k])) return false;
    }
    return true;
}

// Decimal integer without leading zeros or plus sign.
bool plain_decimal(const std::string& s) {
    // d is 1 when a minus sign leads, so the digit checks start after it. A lone "-" or an empty
    // string leaves no digits and fails.
    const std::size_t d = (!s.empty() && s[0] == '-') ? 1 : 0;
    if (s.size() == d) return false;
    if (!std::all_of(s.begin() + d, s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    // Rejects a leading zero unless the number is a single digit. "0" and "-16" pass; "007" does
    // not.
    return s[d] != '0' || s.size() == d + 1;
}

// ---- Versions and keys --------------------------------------------------------

TEST(BodysarCatalogue, CountsAndPortAfterLoad) {
    // Counts as loaded. Tests in this process share the catalogue, so any test that changes it
    // must undo the change.
    EXPECT_EQ(bodysar_versions.size(), 17u);
    EXPECT_EQ(bodysar_tables.size(), 32u);
    std::set<std::string> keys;
    for (const auto& kv : bodysar_tables) keys.insert(kv.first);
    // Only 13 of the 17 identifiers own tables, spread over 32 tables. The other four are listed
    // in LookupByExactBytes.
    EXPECT_EQ(keys.size(), 13u);
    for (const auto& k : keys) EXPECT_EQ(bodysar_versions.count(k), 1u) << k;
    EXPECT_EQ(bodysar_port, "/dev/wwan0at0");
}

TEST(BodysarCatalogue, VersionsInKeyOrder) {
    ASSERT_EQ(bodysar_versions.size(), std::size(kVersions));
    auto it = bodysar_versions.begin();
    for (const auto& row : kVersions) {
        EXPECT_EQ(it->first, row.id);
        EXPECT_EQ(it->second, row.version);
        // 38 characters: first three groups, "_Default_001.000.000.", three digits.
        EXPECT_EQ(it->second.size(), 38u);
        // Each version begins with the identifier's first three dot groups, 14 characters, then a
        // 21-character fixed part, then three digits: 14 + 21 + 3 = 38.
        EXPECT_EQ(it->second.substr(0, 14), it->first.substr(0, 14));
        EXPECT_EQ(it->second.substr(14, 21), "_Default_001.000.000.");
        EXPECT_EQ(it->first.size(), 19u);
        ++it;
    }
}

TEST(BodysarCatalogue, LookupByExactBytes) {
    const auto v = bodysar_versions.find("5003.2410.0003.0000");
    ASSERT_NE(v, bodysar_versions.end());
    EXPECT_EQ(v->second, "5003.2410.0003_Default_001.000.000.005");
    // These identifiers have a version but no table. Tables are counted per identifier because one
    // identifier can own several.
    for (const char* id : {"5003.2410.0003.0000", "5003.2410.0004.0000", "5003.2410.000F.0000",
                           "5003.2410.0028.0000"})
        EXPECT_EQ(bodysar_tables.count(id), 0u) << id;
    EXPECT_NE(bodysar_versions.find("5003.2610.000E.0000"), bodysar_versions.end());
    // A lowercase 'e' misses the entry with 'E', so lookup does not fold case.
    EXPECT_EQ(bodysar_versions.find("5003.2610.000e.0000"), bodysar_versions.end());
    EXPECT_EQ(bodysar_tables.count("5003.2610.000e.0000"), 0u);
}

// Subscripting the version map inserts an empty version for an unknown key. Any code path that
// reads versions by subscript grows the catalogue.
TEST(BodysarCatalogue, SubscriptOfUnknownIdentifierAddsEmptyVersion) {
    const std::string unknown = "5003.2410.0099.0000";
    ASSERT_EQ(bodysar_versions.count(unknown), 0u);
    EXPECT_EQ(bodysar_versions[unknown], "");
    EXPECT_EQ(bodysar_versions.size(), 18u);
    // A second subscript finds the inserted key, so the size stays 18.
    EXPECT_EQ(bodysar_versions[unknown], "");
    EXPECT_EQ(bodysar_versions.size(), 18u);
    std::size_t found = 0;
    for (const auto& kv : bodysar_tables) found += kv.first == unknown;
    EXPECT_EQ(found, 0u);
    // Without this erase, tests that run later would see 18 versions instead of the loaded 17.
    bodysar_versions.erase(unknown);  // leave the catalogue as loaded for other tests
}

// ---- Tables ---------------------------------------------------------------------

TEST(BodysarCatalogue, WalkOrderOfTables) {
    const auto w = walk();
    ASSERT_EQ(w.size(), 32u);
    for (std::size_t i = 0; i < 32; ++i) {
        // Table order and profile must both match kTables one for one, since later tests index
        // kTables by walk position.
        EXPECT_EQ(w[i].id, kTables[i].id) << "table #" << i + 1;
        EXPECT_EQ(w[i].table->profile, kTables[i].profile) << "table #" << i + 1;
    }
    auto profiles_of = [&](const std::string& id) {
        std::string p;
        for (const auto& t : w)
            if (t.id == id) p += t.table->profile;
        return p;
    };
    // Concatenated profiles of one identifier's four tables, in walk order. The same identifier's
    // tables are not sorted by profile.
    EXPECT_EQ(profiles_of("5003.2310.0021.0000"), "6457");
    EXPECT_EQ(profiles_of("5003.2410.0020.0000"), "5476");
    EXPECT_EQ(profiles_of("5003.7410.0019.0000"), "5476");
}

TEST(BodysarCatalogue, EntryLayoutBandNamesAndMasks) {
    const auto w = walk();
    ASSERT_EQ(w.size(), 32u);
    std::size_t entries = 0, items = 0;
    for (std::size_t t = 0; t < 32; ++t) {
        SCOPED_TRACE("table #" + std::to_string(t + 1));
        const auto expected = expected_entries(kTables[t].full);
        const auto& got = w[t].table->entries;
        // 120 entries means full form and 116 reduced. Per table the item count is 185 or 180.
        ASSERT_EQ(got.size(), kTables[t].full ? 120u : 116u);
        ASSERT_EQ(got.size(), expected.size());
        std::size_t table_items = 0;
        for (std::size_t e = 0; e < got.size(); ++e) {
            SCOPED_TRACE("entry " + std::to_string(e + 1));
            EXPECT_EQ(got[e].rat_type, expected[e].rat_type);
            // band_count is text, the decimal count of the entry's items: "1" for singles, "2" for
            // pairs.
            EXPECT_EQ(got[e].band_count, std::to_string(expected[e].items.size()));
            ASSERT_EQ(got[e].bands.size(), expected[e].items.size());
            for (std::size_t k = 0; k < got[e].bands.size(); ++k) {
                EXPECT_EQ(got[e].bands[k].rat, expected[e].items[k].rat);
                EXPECT_EQ(got[e].bands[k].band_name, expected[e].items[k].name);
                EXPECT_EQ(got[e].bands[k].band_mask, mask_of(expected[e].items[k].number));
            }
            table_items += got[e].bands.size();
        }
        EXPECT_EQ(table_items, kTables[t].full ? 185u : 180u);
        entries += got.size();
        items += table_items;
    }
    // With 32 tables, 120f + 116(32 − f) = 3776 gives f = 16 full and 16 reduced tables. Then 16 ×
    // 185 + 16 × 180 = 5840 items.
    EXPECT_EQ(entries, 3776u);
    EXPECT_EQ(items, 5840u);
}

TEST(BodysarCatalogue, ReducedFormRunsStartLater) {
    // Table #1 is in reduced form. 5 WCDMA and 28 LTE entries end at index 32, the 19 NR entries
    // fill indexes 33 to 51, and pairs start at 52.
    const table_740& reduced = *walk()[0].table;
    EXPECT_EQ(reduced.entries[32].rat_type, "1");  // entry 33, last LTE single
    EXPECT_EQ(reduced.entries[33].rat_type, "2");  // entry 34, first NR single
    EXPECT_EQ(reduced.entries[51].rat_type, "2");
    EXPECT_EQ(reduced.entries[52].rat_type, "3");  // entry 53, first pair
}

TEST(BodysarCatalogue, MasksAsText) {
    struct Case {
        const char* name;
        const char* mask;
    } const cases[] = {
        {"N1", "0x1"},         {"Band1", "0x1"},
        {"WCDMA_V_850", "0x10"}, {"WCDMA_VIII_900", "0x80"},
        {"Band12", "0x800"},   {"Band41", "0x10000000000"},
        {"Band66", "0x20000000000000000"}, {"Band71", "0x400000000000000000"},
        {"N77", "0x10000000000000000000"}, {"N79", "0x40000000000000000000"},
    };
    // Collects every mask seen per band name across all tables. Each name must map to exactly one
    // mask text.
    std::map<std::string, std::set<std::string>> seen;
    std::size_t widest = 0;
    for (const auto& kv : bodysar_tables)
        for (const auto& d : kv.second.entries)
            for (const auto& b : d.bands) {
                seen[b.band_name].insert(b.band_mask);
                widest = std::max(widest, b.band_mask.size());
            }
    for (const auto& c : cases) {
        ASSERT_EQ(seen.count(c.name), 1u) << c.name;
        EXPECT_EQ(seen[c.name], std::set<std::string>{c.mask}) << c.name;
    }
    // 22 characters comes from N79: "0x4" followed by 19 zeros.
    EXPECT_EQ(widest, 22u);  // "0x" and 20 hexadecimal digits
}

// Value mask and filled values depend on the band and on the table's rule. N41, N77, N78 and N79
// always get "15" with all four values. Low bands under rule 2 get "1" with value1 only.
// Everything else gets "5" with value1 and value3, except that low bands under rule 3 keep only
// value1.
TEST(BodysarCatalogue, ValueMaskRules) {
    const auto w = walk();
    std::size_t rule3_value1_only = 0;
    for (std::size_t t = 0; t < 32; ++t) {
        SCOPED_TRACE("table #" + std::to_string(t + 1));
        // Any rule other than 1 or 2 is checked as rule 3 by the branches below.
        const int rule = kTables[t].rule;
        std::map<std::string, std::size_t> count;  // "15", "1", "5", "5v1"
        for (const auto& d : w[t].table->entries)
            for (const auto& b : d.bands) {
                SCOPED_TRACE(b.band_name);
                const bool all4 = kAllFourBands.count(b.band_name) > 0;
                const bool low = kLowBands.count(b.band_name) > 0;
                const std::string want = all4 ? "15" : (rule == 2 && low) ? "1" : "5";
                EXPECT_EQ(b.value_mask, want);
                EXPECT_FALSE(b.value1.empty());
                if (want == "15") {
                    EXPECT_FALSE(b.value2.empty());
                    EXPECT_FALSE(b.value3.empty());
                    EXPECT_FALSE(b.value4.empty());
                } else {
                    EXPECT_TRUE(b.value2.empty());
                    EXPECT_TRUE(b.value4.empty());
                    // value1 alone under "1" and for the low bands of rule 3.
                    const bool value1_only = want == "1" || (rule == 3 && low);
                    EXPECT_EQ(b.value3.empty(), value1_only);
                }
                // Items with mask "5" and only value1 are counted apart as "5v1", which occurs
                // only under rule 3.
                const bool v1only5 = b.value_mask == "5" && b.value3.empty();
                ++count[v1only5 ? "5v1" : b.value_mask];
            }
        // Per-table totals match the forms: rule 1 has 38 + 147 = 185 items, so it is full form.
        // Rules 2 and 3 have 38 + 59 + 83 = 180, so they are reduced form.
        EXPECT_EQ(count["15"], 38u);
        if (rule == 1) {
            EXPECT_EQ(count["5"], 147u);
        } else if (rule == 2) {
            EXPECT_EQ(count["1"], 59u);
            EXPECT_EQ(count["5"], 83u);
        } else {
            EXPECT_EQ(count["5"], 83u);
            EXPECT_EQ(count["5v1"], 59u);
        }
        if (rule != 3) {
            EXPECT_EQ(count["5v1"], 0u);
        }
        rule3_value1_only += count["5v1"];
    }
    // 236 = 4 × 59, so exactly four tables follow rule 3.
    EXPECT_EQ(rule3_value1_only, 236u);
}

TEST(BodysarCatalogue, ValuesWithinBounds) {
    // Starting bounds lie outside every real value, so the first value found replaces them.
    int lo[4] = {1000, 1000, 1000, 1000}, hi[4] = {-1000, -1000, -1000, -1000};
    std::set<std::string> distinct;
    for (const auto& kv : bodysar_tables)
        for (const auto& d : kv.second.entries)
            for (const auto& b : d.bands) {
                const std::string* v[4] = {&b.value1, &b.value2, &b.value3, &b.value4};
                for (int i = 0; i < 4; ++i) {
                    if (v[i]->empty()) continue;
                    // The format check runs before std::stoi. A malformed value stops the test
                    // here instead of throwing or being read partly.
                    ASSERT_TRUE(plain_decimal(*v[i])) << *v[i];
                    const int n = std::stoi(*v[i]);
                    // Every value is a multiple of 4; -16 % 4 is 0 in C++.
                    EXPECT_EQ(n % 4, 0) << *v[i];
                    lo[i] = std::min(lo[i], n);
                    hi[i] = std::max(hi[i], n);
                    distinct.insert(*v[i]);
                }
            }
    EXPECT_EQ(lo[0], 72);
    EXPECT_EQ(lo[1], -16);
    EXPECT_EQ(lo[2], 60);
    EXPECT_EQ(lo[3], 20);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(hi[i], 208) << "value" << i + 1;
    // Across all four value fields, only 40 different value texts occur in the whole catalogue.
    EXPECT_EQ(distinct.size(), 40u);
}

// Negative values occur only in table #5 (index 4, which is in full form). Entries 113 to 117 and
// 120 are the pairs Band2, Band5, Band12, Band13, Band14 and Band66 each with N77.
TEST(BodysarCatalogue, MinusSixteenOnlyInSixPairsOfTable5) {
    const auto w = walk();
    std::vector<std::size_t> where;
    for (std::size_t t = 0; t < 32; ++t)
        for (std::size_t e = 0; e < w[t].table->entries.size(); ++e)
            for (const auto& b : w[t].table->entries[e].bands)
                for (const std::string* v : {&b.value1, &b.value2, &b.value3, &b.value4})
                    if (!v->empty() && (*v)[0] == '-') {
                        EXPECT_EQ(t, 4u);
                        where.push_back(e + 1);
                    }
    EXPECT_EQ(where, (std::vector<std::size_t>{113, 114, 115, 116, 117, 120}));
    for (std::size_t e : where) {
        // where holds 1-based entry numbers, so 1 is subtracted to index.
        const data& d = w[4].table->entries[e - 1];
        ASSERT_EQ(d.bands.size(), 2u);
        const band_740& nr = d.bands[1];
        EXPECT_EQ(nr.band_name, "N77");
        EXPECT_EQ(nr.band_mask, "0x10000000000000000000");
        // In these pairs the N77 item always has the same five value fields, with -16 as value2.
        EXPECT_EQ(std::tie(nr.value_mask, nr.value1, nr.value2, nr.value3, nr.value4),
                  std::make_tuple("15", "72", "-16", "60", "20"));
    }
}

// Every pair of tables is compared once (u < t). Two tables must have equal entries exactly when
// kTables gives them the same content table.
TEST(BodysarCatalogue, EqualAndDistinctTables) {
    const auto w = walk();
    for (std::size_t t = 0; t < 32; ++t)
        for (std::size_t u = 0; u < t; ++u)
            // Table t equals exactly the tables that share its first table.
            EXPECT_EQ(same_entries(*w[t].table, *w[u].table),
                      kTables[t].content == kTables[u].content)
                << "tables #" << t + 1 << " and #" << u + 1;
}

// ---- Telling entries --------------------------------------------------------------

struct ItemFields {
    const char* name;
    const char* mask;
    const char* value_mask;
    const char* v1;
    const char* v2;
    const char* v3;
    const char* v4;
};

// Spot check of one entry, covering every field of its items.
struct TellingEntry {
    int table;  // from 1, in walk order
    int entry;  // from 1
    const char* rat_type;
    std::vector<ItemFields> items;
};

// Table #5 is full form with rule 1. Table #1 is reduced with rule 2, so WCDMA_V_850 there has
// mask "1". Table #11 follows rule 3, so the same band has mask "5" but value1 only. Entry 56 of a
// full table is its first pair, and entry 53 of a reduced table is its first pair.
const TellingEntry kTelling[] = {
    {5, 1, "0", {{"WCDMA_I_IMT_2000", "0x1", "5", "160", "", "128", ""}}},
    {5, 35, "1", {{"Band66", "0x20000000000000000", "5", "124", "", "92", ""}}},
    {5, 49, "2", {{"N41", "0x10000000000", "15", "100", "52", "88", "68"}}},
    {5, 56, "3",
     {{"Band1", "0x1", "5", "160", "", "128", ""}, {"N8", "0x80", "5", "184", "", "176", ""}}},
    {5, 113, "3",
     {{"Band2", "0x2", "5", "128", "", "88", ""},
      {"N77", "0x10000000000000000000", "15", "72", "-16", "60", "20"}}},
    {1, 4, "0", {{"WCDMA_V_850", "0x10", "1", "100", "", "", ""}}},
    {1, 53, "3",
     {{"Band1", "0x1", "5", "100", "", "100", ""}, {"N8", "0x80", "1", "100", "", "", ""}}},
    {1, 72, "3",
     {{"Band5", "0x10", "1", "100", "", "", ""},
      {"N78", "0x20000000000000000000", "15", "100", "100", "100", "100"}}},
    {11, 4, "0", {{"WCDMA_V_850", "0x10", "5", "188", "", "", ""}}},
};

TEST(BodysarCatalogue, TellingEntries) {
    const auto w = walk();
    for (const auto& t : kTelling) {
        SCOPED_TRACE("table #" + std::to_string(t.table) + ", entry " + std::to_string(t.entry));
        // at() turns an entry number past the table's end into an exception rather than a read
        // past the vector.
        const data& d = w[t.table - 1].table->entries.at(t.entry - 1);
        EXPECT_EQ(d.rat_type, t.rat_type);
        EXPECT_EQ(d.band_count, std::to_string(t.items.size()));
        ASSERT_EQ(d.bands.size(), t.items.size());
        for (std::size_t k = 0; k < t.items.size(); ++k) {
            const band_740& b = d.bands[k];
            const ItemFields& x = t.items[k];
            EXPECT_EQ(std::tie(b.band_name, b.band_mask, b.value_mask, b.value1, b.value2,
                               b.value3, b.value4),
                      std::make_tuple(x.name, x.mask, x.value_mask, x.v1, x.v2, x.v3, x.v4));
        }
    }
}

}  // namespace
