// Laptop model detection: maps the DMI product family to a product code.
#pragma once

#include <cstddef>

// Product code of the recognised laptop model; -1 until detection sets it.
extern int product_code;

struct ProductFamilyRow {
    const char* family;
    int code;
};

constexpr std::size_t kProductFamilyRows = 27;
extern const ProductFamilyRow product_family_table[kProductFamilyRows];

// Number of bytes of the product family that are read and compared.
constexpr std::size_t kProductFamilyReadSize = 29;

// Code of the first row whose whole text begins `text` (of `len` bytes), or -1.
int match_product_family(const char* text, std::size_t len);

// Reads the product family from sysfs, stores a match in `product_code` and
// returns `product_code`.
int get_product_code();
