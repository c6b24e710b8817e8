// AT response tokenizer: takes one modifiable answer line apart in place.
// The cursor is passed by address and moves forward; NULL means nothing left.
//
// Linkage: C (plain symbol names).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

int at_command_start(char** cursor);      // past the first ':'
int at_command_start_ini(char** cursor);  // past the first '='
int at_tok_nextint(char** cursor, int* out);
int at_tok_nexthexint(char** cursor, int* out);
int at_tok_nextbool(char** cursor, char* out);
int at_tok_nextstr(char** cursor, char** out);
int at_tok_hasmore(char** cursor);
int at_tok_howmany_bracketstoken(char** cursor);
int at_tok_nextbracket(char** cursor, char** out);

#ifdef __cplusplus
}
#endif
