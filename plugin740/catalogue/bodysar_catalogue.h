// Body-SAR profile catalogue of the ZR740 module family.
//
// Built-in data read by the first-module configuration flow: the AT port path,
// the default body-SAR data version of every supported platform configuration
// identifier, and the body-SAR profile tables that are written into the module
// when its data version differs from the default one.
//
// The catalogue is built while the library is loaded (bodysar_catalogue_init,
// run once by the static initialisation of bodysar_catalogue.cpp, ahead of the
// library's other load-time work) and destroyed when the library is finalised,
// in reverse order: bodysar_port, bodysar_tables, bodysar_versions.
//
// The catalogue offers no lookup functions: readers use the containers
// directly. The flow's version lookup is the map's own subscript,
//     const std::string& ver = bodysar_versions[id];
// which adds an empty version for an identifier that has none; that is the only
// change ever made to the catalogue after load. The tables are walked from the
// first entry to the last, keeping the entries whose key equals the identifier.
//
// Every field is text, numbers included; band masks exceed 64 bits and are
// never converted to numbers. The objects are internal to the library: the
// plug-in is built with hidden visibility and exports none of them.
#ifndef BODYSAR_CATALOGUE_H
#define BODYSAR_CATALOGUE_H

#include <map>
#include <string>
#include <vector>

// One band item of an entry.
struct band_740 {
    std::string rat;         // "WCDMA", "LTE" or "NR"; not sent
    std::string band_name;   // "WCDMA_I_IMT_2000", "Band66", "N77", ...; not sent
    std::string band_mask;   // "0x" + lower-case hex of 2^(band-1), e.g. "0x10000000000000000000"
    std::string value_mask;  // "1", "5" or "15": bit 0 value1 .. bit 3 value4
    std::string value1;      // decimal text, never empty
    std::string value2;      // decimal text or empty
    std::string value3;      // decimal text or empty
    std::string value4;      // decimal text or empty
};

// One entry of a profile table: one "at+bodysarcfg=" command.
struct data {
    std::string band_count;       // "1", or "2" for an LTE+NR pair; not sent
    std::string rat_type;         // "0" WCDMA, "1" LTE, "2" NR, "3" LTE+NR pair
    std::vector<band_740> bands;  // one item, or LTE item then NR item for "3"
};

// One body-SAR profile table.
struct table_740 {
    std::string profile;        // "4" to "7", sent after "at+bodysarprofile="
    std::vector<data> entries;  // 120 (full form) or 116 (reduced form) entries
};

// Identifier -> default body-SAR data version; 17 entries after load.
extern std::map<std::string, std::string> bodysar_versions;

// Identifier -> profile table; 32 entries under 13 identifiers after load.
// Tables of one identifier stand in the order of the built-in list.
extern std::multimap<std::string, table_740> bodysar_tables;

// AT port of the first-module flow: "/dev/wwan0at0".
extern std::string bodysar_port;

// Builds bodysar_versions, bodysar_tables and bodysar_port, in this order,
// from the built-in lists. Run once at library load; a further call rebuilds
// the three objects afresh.
void bodysar_catalogue_init();

#endif
