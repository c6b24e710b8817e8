/*
 * Reads the catalogue's reference tables from a Markdown file and checks them. The file is parsed
 * on the first call to sections() into data rows per "## " heading; bands() then builds, also only
 * once, the band positions, the value rows and the WCDMA and LTE name/mask lists from those
 * sections. Each table is checked against its own numbering. Every malformed or missing part ends
 * in bad(), which throws with the file's path, and mask_of looks a band name up in both lists.
 */
#include "catalogue_reference.h"

#include <sstream>
#include <stdexcept>

#include "files.h"

namespace catalogue_reference {

namespace {

// Only spaces and tabs are stripped; a string of nothing else gives "".
std::string trim(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return "";
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// Removes one pair of enclosing quotes; a lone '"' is kept because at least two characters are
// required.
std::string unquote(const std::string& s)
{
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
        return s.substr(1, s.size() - 2);
    return s;
}

// Table lines less their header and rule, split into trimmed, unquoted
// cells. Every other line is commentary.
Sections parse_sections(const std::string& text)
{
    Sections sections;
    // Stays null until the first heading, so a table line seen before any heading throws.
    std::vector<Row>* current = nullptr;
    int table_line = 0;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Heading lines pick the section through operator[], so a repeated heading appends its
        // rows to the same section.
        if (line.rfind("## ", 0) == 0) {
            current = &sections[trim(line.substr(3))];
            table_line = 0;
            continue;
        }
        // Any blank or non-table line ends the table, so the first two lines of the next table are
        // skipped again as its header and rule.
        if (line.empty() || line[0] != '|') {
            table_line = 0;
            continue;
        }
        if (current == nullptr)
            bad("table before the first section: " + line);
        if (table_line++ < 2)
            continue;  // header and rule
        // Drops the leading bar and everything from the last bar onward, e.g. "| a | b |" gives "
        // a | b " and then the cells "a" and "b".
        const std::string inner = line.substr(1, line.rfind('|') - 1);
        Row cells;
        std::istringstream cin(inner);
        std::string cell;
        while (std::getline(cin, cell, '|'))
            cells.push_back(unquote(trim(cell)));
        // getline yields no final empty field, so "|a||" would give only "a"; this adds the empty
        // cell it loses.
        if (!inner.empty() && inner.back() == '|')
            cells.push_back("");
        current->push_back(std::move(cells));
    }
    return sections;
}

Bands read_bands(const Sections& s)
{
    Bands b;
    // Band names by position, checked against the numbering of each group.
    std::vector<std::size_t> group_sizes;
    // Each row names a group of bands; its first cell is three words whose first and last numbers
    // must continue the numbering. For example, with 3 names read, a row of 2 names must span 4 to
    // 5.
    for (const Row& r : section(s, kPositions, 2)) {
        const auto span = words(r[0]);
        const auto names = words(r[1]);
        if (span.size() != 3 || number(span[0]) != b.positions.size() + 1 ||
            number(span[2]) != b.positions.size() + names.size())
            bad("band positions " + r[0] + " do not match their names");
        b.positions.insert(b.positions.end(), names.begin(), names.end());
        group_sizes.push_back(names.size());
    }

    // Value rows, numbered 1, 2, ... in order, grouped as the positions are.
    for (const Row& r : section(s, kRows, 1 + group_sizes.size())) {
        if (number(r[0]) != b.value_rows.size() + 1)
            bad("row " + r[0] + " out of order");
        std::vector<std::string> values;
        for (std::size_t g = 0; g < group_sizes.size(); ++g) {
            const auto part = words(r[1 + g]);
            // Concatenating the groups keeps value_rows[i][k] aligned with positions[k].
            if (part.size() != group_sizes[g])
                bad("row " + r[0] + ": wrong number of values");
            values.insert(values.end(), part.begin(), part.end());
        }
        b.value_rows.push_back(std::move(values));
    }

    // Slot columns of the WCDMA half (0..2) and of the LTE half (4..6).
    for (const Row& r : section(s, kBandTables, 7)) {
        // Rows may leave the WCDMA half empty and still carry an LTE slot; column 3 is never read.
        if (!r[0].empty()) {
            if (number(r[0]) != b.wcdma.size())
                bad("WCDMA slot " + r[0] + " out of order");
            b.wcdma.emplace_back(r[1], r[2]);
        }
        if (number(r[4]) != b.lte.size())
            bad("LTE slot " + r[4] + " out of order");
        b.lte.emplace_back(r[5], r[6]);
    }
    return b;
}

}  // namespace

void bad(const std::string& what)
{
    throw std::runtime_error(std::string(CATALOGUE_TABLES_PATH) + ": " + what);
}

const Sections& sections()
{
    // The lambda runs on the first call only; if it throws, the language retries the
    // initialisation on the next call.
    static const Sections read = [] {
        const std::string text = test_support::read_file(CATALOGUE_TABLES_PATH);
        // An empty file is reported the same way as one that cannot be read.
        if (text.empty())
            bad("cannot be read");
        return parse_sections(text);
    }();
    return read;
}

const std::vector<Row>& section(const Sections& s, const char* name, std::size_t columns)
{
    const auto it = s.find(name);
    // A missing section and one without rows throw alike, as does any row whose cell count differs
    // from columns.
    if (it == s.end() || it->second.empty())
        bad(std::string("no section ") + name);
    for (const Row& r : it->second)
        if (r.size() != columns)
            bad(std::string(name) + ": a row without " + std::to_string(columns) + " cells");
    return it->second;
}

std::vector<std::string> words(const std::string& s, char sep)
{
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string w;
    // Consecutive separators give empty pieces, which are dropped, e.g. "a  b" gives "a" and "b".
    while (std::getline(in, w, sep))
        if (!trim(w).empty())
            out.push_back(trim(w));
    return out;
}

std::size_t number(const std::string& s)
{
    // A sign, a space or a decimal point is refused here; a digit string too large for unsigned
    // long makes std::stoul throw std::out_of_range instead.
    if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos)
        bad("not a number: \"" + s + "\"");
    return std::stoul(s);
}

const Bands& bands()
{
    static const Bands read = read_bands(sections());
    return read;
}

const std::string& mask_of(const std::string& name)
{
    // WCDMA is searched first, so a name present in both lists gives its WCDMA mask.
    for (const auto* table : {&bands().wcdma, &bands().lte})
        for (const auto& [band, mask] : *table)
            if (band == name)
                return mask;
    // bad never returns, so no value is needed after the loops.
    bad("no mask for band " + name);
}

}  // namespace catalogue_reference
