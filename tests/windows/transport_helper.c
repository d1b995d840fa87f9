/* A library that the dependent stub transport imports. */
#include <stdint.h>

__declspec(dllexport) uint32_t transport_helper_version(void) { return 1; }
