/* A minimal component for lifecycle tests: starts the library under the
 * name given as first argument ("-" takes it from the command line), tries a
 * second start, stops, and prints the three results. Written in C against
 * the public header alone. */
#include "vemo_client.h"

#include <stdio.h>
#include <string.h>

int main(int argc, char** argv)
{
    const char* name = argc > 1 && strcmp(argv[1], "-") != 0 ? argv[1] : NULL;
    uint32_t first = VemoClientInit(1, name);
    uint32_t again = VemoClientInit(1, name);
    uint32_t done = VemoClientDone();
    printf("init=%u again=%u done=%u\n", (unsigned)first, (unsigned)again, (unsigned)done);
    return 0;
}
