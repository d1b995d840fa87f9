// Whether the library's instance mutex exists, seen from outside the
// library the way each system names such a mutex.
#ifndef VEMO_TESTS_SUPPORT_NAMED_MUTEX_PROBE_H
#define VEMO_TESTS_SUPPORT_NAMED_MUTEX_PROBE_H

#include <string>

namespace vemo::testing {

/** True while a named mutex called name exists in this session. */
bool NamedMutexExists(const std::string& name);

}  // namespace vemo::testing

#endif
