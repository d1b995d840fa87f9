// The calling convention of this test component's own routines, its
// callbacks and its allocator: VEMO_CALL, or in the stdcall build of these
// tests __stdcall, as a Windows component may declare them by habit. The
// library is handed them as the header's types either way.
#ifndef VEMO_TESTS_END_TO_END_COMPONENT_ROUTINES_H
#define VEMO_TESTS_END_TO_END_COMPONENT_ROUTINES_H

#include "vemo_client.h"

#ifndef VEMO_TEST_ROUTINE_CALL
#define VEMO_TEST_ROUTINE_CALL VEMO_CALL
#endif

namespace vemo::service::test {

template <typename Routine, typename Fn>
Routine AsRoutine(Fn fn)
{
    return reinterpret_cast<Routine>(fn);
}

}  // namespace vemo::service::test

#endif
