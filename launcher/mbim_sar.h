// SAR files through the outside library "libmbimtools.so".
#pragma once

#include "vendor_ops.h"

// True when the operation table exists and holds every entry the launcher calls.
bool mbim_sar_ops_usable(const mbim_sar_ops_t* ops);
