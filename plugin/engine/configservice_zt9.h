// Entry of the ZT9+ plug-in.
#ifndef WWANSAR_ENGINE_CONFIGSERVICE_ZT9_H
#define WWANSAR_ENGINE_CONFIGSERVICE_ZT9_H

#include "sar_export.h"

// Creates or opens the service message queue: 0, or -1.
SAR_EXPORT int init();

extern "C" {
// 0 when the run needed no upload or the upload completed, 1 when an upload
// was attempted and failed or no platform configuration identifier could be
// read, -1 when the service message queue failed.
SAR_EXPORT int configservice_zt9();
}

#endif  // WWANSAR_ENGINE_CONFIGSERVICE_ZT9_H
