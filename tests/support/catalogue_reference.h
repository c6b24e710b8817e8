// The SAR table catalogue's reference tables, tests/catalogue/catalogue_tables.md,
// transcribed once from the product's table definitions: its sections as
// rows of cells, and the band positions, value rows and band name/mask
// tables read from them. A malformed file throws std::runtime_error.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace catalogue_reference {

using Row = std::vector<std::string>;
// Data rows of each "## " section, by heading.
using Sections = std::map<std::string, std::vector<Row>>;

// Section headings of the file.
inline constexpr char kPositions[] = "Band positions";
inline constexpr char kRows[] = "Value rows";
inline constexpr char kTwoModeSets[] = "Two-mode sets";
inline constexpr char kNineModeSets[] = "Nine-mode sets";
inline constexpr char kTwoModeList[] = "Two-mode list";
inline constexpr char kNineModeList[] = "Nine-mode list";
inline constexpr char kSupported[] = "Supported identifiers";
inline constexpr char kBandTables[] = "Band names and masks";

// The file's sections, read once.
const Sections& sections();

// The rows of section `name`, each of `columns` cells.
const std::vector<Row>& section(const Sections& s, const char* name, std::size_t columns);
// The non-empty, trimmed pieces of `s` between `sep` characters.
std::vector<std::string> words(const std::string& s, char sep = ' ');
// `s` as a decimal number.
std::size_t number(const std::string& s);
// Throws the file's name and `what`.
[[noreturn]] void bad(const std::string& what);

struct Bands {
    std::vector<std::string> positions;              // band name of positions 1, 2, ...
    std::vector<std::vector<std::string>> value_rows;  // rows 1, 2, ...: one value a position
    std::vector<std::pair<std::string, std::string>> wcdma, lte;  // {name, mask} by slot
};

// The band tables of the file, read once.
const Bands& bands();
// The mask of a band name of either table; throws for an unknown name.
const std::string& mask_of(const std::string& name);

}  // namespace catalogue_reference
