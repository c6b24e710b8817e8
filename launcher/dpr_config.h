// The built-in DPR configuration document, generated from DPRConfig.xml at
// build time. The array holds exactly dpr_config_xml_len bytes, no terminating zero.
#pragma once

#include <cstdint>

extern const unsigned char dpr_config_xml[];
extern const uint32_t dpr_config_xml_len;
