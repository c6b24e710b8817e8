/*
 * Identifies the laptop model. It reads the first bytes of the DMI product family from sysfs and
 * maps the first table row whose family text begins those bytes to a product code. The code is
 * kept in product_code across calls.
 */
#include "product_detect.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

int product_code = -1;

namespace {
const char* const kProductFamilyPath = "/sys/class/dmi/id/product_family";
}

const ProductFamilyRow product_family_table[kProductFamilyRows] = {
    {"Ridgecast G7", 4},
    {"Ridgecast G2", 11},
    {"Veltrano Q9 Fold Gen 6", 5},
    {"Veltrano Q9 Slate Gen 9", 6},
    {"Veltrano Q9 Mini Gen 1", 7},
    {"Veltrano Q9 Mini Gen 2", 17},
    {"Veltrano Q9 Slate Gen 10", 8},
    {"Veltrano Q9 Fold Gen 7", 9},
    {"Veltrano R8 Gen 3", 10},
    {"Veltrano R8 Gen 4", 12},
    {"Veltrano R9 Gen 3", 13},
    {"Veltrano R9 Gen 4", 14},
    {"Veltrano Q9 Slate Gen 11", 15},
    {"Veltrano Q9 Fold Gen 8", 16},
    {"Veltrano V7 Gen 1", 18},
    {"Veltrano R7 Gen 4", 19},
    {"Veltrano R7 Fold Gen 4", 20},
    {"Veltrano P7 Gen 3", 21},
    {"Veltrano P7 Gen 4", 22},
    {"Veltrano P7e Gen 3", 23},
    {"Veltrano P7e Gen 4", 24},
    {"Veltrano P9 Gen 1", 25},
    {"Veltrano P9 Gen 2", 26},
    {"Veltrano Q9 Slate Gen 12", 35},
    {"Veltrano Q9 2-in-1 Gen 9", 36},
    {"Veltrano R7 Gen 5", 37},
    {"Veltrano R7 2-in-1 Gen 5", 38},
};

// A prefix test on a length-bounded buffer, since the read text has no terminator and may end in a
// newline. For an 18-byte read holding a 17-byte family and "\n", 18 >= 17 and the row matches.
// Rows are tried in order, so a row that prefixes a later one would shadow it.
int match_product_family(const char* text, std::size_t len)
{
    for (const ProductFamilyRow& row : product_family_table) {
        const std::size_t row_len = std::strlen(row.family);
        if (len >= row_len && std::memcmp(text, row.family, row_len) == 0)
            return row.code;
    }
    return -1;
}

int get_product_code()
{
    const int fd = open(kProductFamilyPath, O_RDONLY);
    // An unreadable family file leaves product_code as it was, -1 if never set.
    if (fd < 0)
        return product_code;
    // 29 bytes cover the longest row, which has 24 characters.
    char text[kProductFamilyReadSize];
    const ssize_t got = read(fd, text, sizeof text);
    // A failed or empty read passes length 0, which no row matches, since no row is empty.
    const int code = match_product_family(text, got > 0 ? static_cast<std::size_t>(got) : 0);
    if (code >= 0)
        product_code = code;
    close(fd);
    return product_code;
}
