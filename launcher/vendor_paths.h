// Configuration paths through the outside module vendors' libraries.
#pragma once

// DPR configuration of an EM05-G through "mbim2sar_em05.so"; 0 on success.
int configure_em05_sar(int product_code);
// SAR files through "libmbimtools.so"; 0 on success.
int configure_mbim_sar(int module_code, int product_code);
