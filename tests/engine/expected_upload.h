// The upload dialogue as the catalogue tables state it: band order, masks and
// the value rows of the table sets used by the engine tests, and the command
// texts a ZT9+ module receives. Written down here, independent of the code
// under test.
#pragma once

#include <string>
#include <vector>

namespace expected {

// Band names in catalogue order (positions 1 to 36) and their masks.
struct BandMask {
    const char* name;
    const char* mask;
};

inline const std::vector<BandMask>& catalogue_bands() {
    static const std::vector<BandMask> bands = {
        {"WCDMA_B1", "0x1"},        {"WCDMA_B2", "0x2"},        {"WCDMA_B4", "0x8"},
        {"WCDMA_B5", "0x10"},       {"WCDMA_B8", "0x80"},       {"LTE_B1", "0x1"},
        {"LTE_B2", "0x2"},          {"LTE_B3", "0x4"},          {"LTE_B4", "0x8"},
        {"LTE_B5", "0x10"},         {"LTE_B7", "0x40"},         {"LTE_B8", "0x80"},
        {"LTE_B12", "0x800"},       {"LTE_B13", "0x1000"},      {"LTE_B14", "0x2000"},
        {"LTE_B17", "0x10000"},     {"LTE_B18", "0x20000"},     {"LTE_B19", "0x40000"},
        {"LTE_B20", "0x80000"},     {"LTE_B25", "0x1000000"},   {"LTE_B26", "0x2000000"},
        {"LTE_B28", "0x8000000"},   {"LTE_B29", "0x10000000"},  {"LTE_B30", "0x20000000"},
        {"LTE_B32", "0x80000000"},  {"LTE_B34", "0x200000000"}, {"LTE_B38", "0x2000000000"},
        {"LTE_B39", "0x4000000000"}, {"LTE_B40", "0x8000000000"}, {"LTE_B41", "0x10000000000"},
        {"LTE_B42", "0x20000000000"}, {"LTE_B43", "0x40000000000"}, {"LTE_B46", "0x200000000000"},
        {"LTE_B48", "0x800000000000"}, {"LTE_B66", "0x20000000000000000"},
        {"LTE_B71", "0x400000000000000000"},
    };
    return bands;
}

// Value rows of the catalogue, positions 1 to 36.
using Row = std::vector<const char*>;

inline const Row& row(int n) {
    static const Row r1 = {"235", "235", "235", "235", "235", "230", "230", "230", "230",
                           "240", "230", "240", "240", "240", "240", "240", "240", "240",
                           "240", "230", "240", "240", "240", "220", "230", "230", "230",
                           "230", "230", "250", "230", "230", "230", "210", "230", "240"};
    static const Row r6 = {"170", "130", "140", "155", "205", "180", "135", "195", "145",
                           "165", "115", "205", "170", "155", "155", "170", "165", "165",
                           "205", "205", "165", "230", "230", "130", "230", "180", "135",
                           "230", "190", "135", "190", "200", "230", "120", "145", "165"};
    static const Row r8 = {"185", "180", "195", "205", "205", "190", "180", "185", "190",
                           "210", "150", "215", "240", "225", "225", "240", "210", "210",
                           "240", "180", "210", "230", "240", "175", "230", "230", "170",
                           "230", "220", "170", "205", "230", "230", "205", "190", "240"};
    static const Row none;
    switch (n) {
        case 1: return r1;
        case 6: return r6;
        case 8: return r8;
        default: return none;
    }
}

inline std::string wcdma_arg(const Row& values) {
    std::string text = "1";
    for (std::size_t i = 0; i < 5 && i < values.size(); ++i) {
        text += std::string(",") + values[i] + ",\"" + catalogue_bands()[i].mask + "\"";
    }
    return text;
}

inline std::string lte_arg(const Row& values) {
    std::string text = "2,";
    for (std::size_t i = 5; i < values.size(); ++i) {
        if (i > 5) text += ",";
        text += std::string(values[i]) + ",\"" + catalogue_bands()[i].mask + "\"";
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
