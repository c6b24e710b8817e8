/* Stand-in plug-in for the loader tests: both entries return ENTRY_RESULT,
 * or, with NO_ENTRY, the library exports neither entry. */
#ifndef NO_ENTRY
__attribute__((visibility("default"))) int configservice_zt9(void)
{
    return ENTRY_RESULT;
}

__attribute__((visibility("default"))) int configservice_zr740(void)
{
    return ENTRY_RESULT;
}
#else
__attribute__((visibility("default"))) int configservice_other(void)
{
    return 0;
}
#endif
