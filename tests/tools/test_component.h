/* What the tool's test components share: a pause, and an attach callback
 * that accepts every attach. */
#ifndef VEMO_TESTS_TOOLS_TEST_COMPONENT_H
#define VEMO_TESTS_TOOLS_TEST_COMPONENT_H

#include "vemo_client.h"

#include <time.h>

static inline void pause_ms(unsigned ms)
{
    struct timespec t = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    nanosleep(&t, NULL);
}

static inline uint32_t VEMO_CALL on_attach(uint32_t connection, const void* data)
{
    (void)connection;
    (void)data;
    return 0;
}

#endif
