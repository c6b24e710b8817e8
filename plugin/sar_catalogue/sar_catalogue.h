// Built-in SAR/DPR table catalogue of the ZT9+ plug-in: the table sets keyed
// by table-set name, the supported platform configuration identifiers, and the
// band name and band mask tables used to format the body-SAR band arguments.
//
// Every value is text; nothing is stored as a number. The list and the map are
// built once per library while it is loaded (static initialisation, ordered
// ahead of other initialisers of the library) and only read afterwards; their
// entries never move, so pointers to their texts stay valid until unload.
#ifndef WWANSAR_SAR_CATALOGUE_H
#define WWANSAR_SAR_CATALOGUE_H

#include <map>
#include <string>
#include <vector>

// One band of a table: its value (three decimal digits) and its name
// ("WCDMA_B1" .. "LTE_B71").
struct band {
    std::string value;
    std::string name;
};

// One table of a set: its number "0".."8" and its 36 bands in catalogue order.
struct table {
    std::string id;
    std::vector<band> band_list;
};

// One mode of a set: the number of the table that serves it, and its name.
struct mode_cfg {
    std::string tableid;
    std::string mode;
};

// One table set: name (equal to its map key), version, modes and tables.
struct sar_table {
    std::string xml_name;
    std::string xmlver;
    std::vector<mode_cfg> modecfg;
    std::vector<table> tables;
};

// The 41 table sets, keyed by "<identifier>_SAR_DPR_PV.xml" (and one
// "<identifier>_<MCC>_SAR_DPR_PV.xml"). Not const: operator[] is the
// inserting index access; readers use count()/find() before it.
extern std::map<std::string, sar_table> sar_table_map;

// The 38 supported platform configuration identifiers, in their fixed order.
extern const std::string wwan_config_id_list[38];

// Band names, one per 16-character NUL-filled slot. The slot number is the
// band's position in the WCDMA or LTE argument text.
extern const char wcdma_band_names[5][16];
extern const char lte_band_names[33][16];

// Band masks: pair i is {name, mask} for slot i of the matching name table
// ([i][0] the name, [i][1] the mask text "0x..."). Masks exceed 64 bits for
// "LTE_B66" and "LTE_B71": keep them as text.
extern const char *const wcdma_band_masks[5][2];
extern const char *const lte_band_masks[33][2];

#endif  // WWANSAR_SAR_CATALOGUE_H
