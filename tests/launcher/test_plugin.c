/* Stand-in plug-in for the loader tests: both entries return ENTRY_RESULT;
 * with NO_ENTRY the library exports neither entry; with NULL_ENTRY the entry
 * symbol exists but resolves to a null address, so dlsym fails without an
 * error text; with UNRESOLVED_CALL the entry calls a function that no loaded
 * library defines, which lazy binding lets load and the call then ends. */
#if defined(NO_ENTRY)
__attribute__((visibility("default"))) int configservice_other(void)
{
    return 0;
}
#elif defined(NULL_ENTRY)
static int (*resolve_entry(void))(void)
{
    return 0;
}

__attribute__((visibility("default"))) int configservice_zt9(void)
    __attribute__((ifunc("resolve_entry")));
#elif defined(UNRESOLVED_CALL)
int test_plugin_function_defined_nowhere(void);

__attribute__((visibility("default"))) int configservice_zt9(void)
{
    return test_plugin_function_defined_nowhere();
}
#else
__attribute__((visibility("default"))) int configservice_zt9(void)
{
    return ENTRY_RESULT;
}

__attribute__((visibility("default"))) int configservice_zr740(void)
{
    return ENTRY_RESULT;
}
#endif
