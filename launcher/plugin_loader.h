// Plug-in loader: loads one plug-in library, calls its entry once, releases it.
#pragma once

// Loads `library_path` with lazy binding, calls its entry `symbol` (no
// arguments, int result) and releases the library. Returns the entry's
// result, or -1 when the library or the entry can't be loaded.
int run_plugin(const char* library_path, const char* symbol);

int run_zt9_plugin();
int run_zr740_plugin();
