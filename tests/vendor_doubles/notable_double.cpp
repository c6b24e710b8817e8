// A library at the path of an outside vendor library that lacks its
// operation table.
extern "C" {
__attribute__((visibility("default"))) int vendor_double_without_table = 1;
}
