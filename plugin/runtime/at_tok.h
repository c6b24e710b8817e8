// AT response tokenizer: takes one modifiable answer line apart in place.
// The cursor is passed by address and moves forward; NULL means nothing left.
//
// Linkage: C (plain symbol names).
#pragma once

#include "sar_export.h"

#ifdef __cplusplus
extern "C" {
#endif

SAR_EXPORT int at_command_start(char** cursor);      // past the first ':'
SAR_EXPORT int at_command_start_ini(char** cursor);  // past the first '='
SAR_EXPORT int at_tok_nextint(char** cursor, int* out);
SAR_EXPORT int at_tok_nexthexint(char** cursor, int* out);
SAR_EXPORT int at_tok_nextbool(char** cursor, char* out);
SAR_EXPORT int at_tok_nextstr(char** cursor, char** out);
SAR_EXPORT int at_tok_hasmore(char** cursor);
SAR_EXPORT int at_tok_howmany_bracketstoken(char** cursor);
SAR_EXPORT int at_tok_nextbracket(char** cursor, char** out);

#ifdef __cplusplus
}
#endif
