/* A tiny library for the shared-library tests: loaded, asked for a symbol and
   unloaded. Plain C, so the loader can really unload it. */
int HaldenTestValue(void) { return 42; }
