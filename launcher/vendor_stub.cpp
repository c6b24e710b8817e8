// Stands in for the vendor-library paths when they are not part of the build.
#include "vendor_paths.h"

int configure_em05_sar(int)
{
    return -1;
}

int configure_mbim_sar(int, int)
{
    return -1;
}
