// The upload dialogue as the catalogue tables state it: the command texts a
// ZT9+ module receives for the table sets used by the engine tests. Band
// order, masks and values come from the catalogue's reference tables
// (catalogue_reference.h), independent of the code under test.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "catalogue_reference.h"

namespace expected {

// Value rows of the catalogue's reference tables, one value a band
// position; row 0 is the empty row of a profile without a table.
using Row = std::vector<std::string>;

inline const Row& row(int n) {
    static const Row none;
    return n == 0 ? none : catalogue_reference::bands().value_rows.at(static_cast<std::size_t>(n - 1));
}

// Band name and mask of position i (from 0).
inline const std::string& band_name(std::size_t i) {
    return catalogue_reference::bands().positions.at(i);
}
inline const std::string& band_mask(std::size_t i) { return catalogue_reference::mask_of(band_name(i)); }

inline std::string wcdma_arg(const Row& values) {
    std::string text = "1";
    for (std::size_t i = 0; i < 5 && i < values.size(); ++i) {
        text += "," + values[i] + ",\"" + band_mask(i) + "\"";
    }
    return text;
}

inline std::string lte_arg(const Row& values) {
    std::string text = "2,";
    for (std::size_t i = 5; i < values.size(); ++i) {
        if (i > 5) text += ",";
        text += values[i] + ",\"" + band_mask(i) + "\"";
    }
    return text;
}

// A supported identifier and its table set (rows of tables "0" and "1").
struct TableSet {
    std::string id;
    std::string xmlver;
    int row0;
    int row1;
};

inline TableSet set_0001() {
    return {"5003.0410.0001.0000", "0001.5003.0410.0001.0000.000000.0001.0000.003", 1, 6};
}
inline TableSet set_000D() {
    return {"5003.0410.000D.0000", "0001.5003.0410.000D.0000.000000.0001.0000.003", 1, 8};
}

// The texts the upload hands to the channel, each ending in CR LF (the
// channel adds a CR of its own on the wire).
inline std::vector<std::string> full_upload(const TableSet& set) {
    std::vector<std::string> cmds = {"AT+BODYSAREN=1\r\n"};
    for (int p = 0; p < 9; ++p) {
        cmds.push_back("AT+BODYSARPROFILE=" + std::to_string(p) + "\r\n");
        const Row& r = p == 0 ? row(set.row0) : p == 1 ? row(set.row1) : row(0);
        cmds.push_back("AT+BODYSAR=" + wcdma_arg(r) + "\r\n");
        cmds.push_back("AT+BODYSAR=" + lte_arg(r) + "\r\n");
    }
    cmds.push_back("AT+SETOEMTABLEVER=1,\"" + set.xmlver + "\"\r\n");
    cmds.push_back("AT+BODYSARON=1\r\n");
    return cmds;
}

inline std::vector<std::string> enable_only() {
    return {"AT+BODYSAREN=1\r\n", "AT+BODYSARON=1\r\n"};
}

}  // namespace expected
