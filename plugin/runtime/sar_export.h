// Marks the operations and objects that a plug-in exports. The plug-ins are
// built with hidden visibility, so whatever lacks this mark stays inside the
// library.
#pragma once

#define SAR_EXPORT __attribute__((visibility("default")))
