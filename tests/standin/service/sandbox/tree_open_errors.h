// The system's reasons for a root that cannot be opened, as each backend
// tells them; one definition a system, in posix/ and windows/.
#ifndef VEMO_TESTS_SANDBOX_TREE_OPEN_ERRORS_H
#define VEMO_TESTS_SANDBOX_TREE_OPEN_ERRORS_H

#include <system_error>

namespace vemo::platform::testing {

// Nothing is there.
bool IsNoSuchRoot(const std::error_code& error);
// Something is there, but no directory.
bool IsNoDirectory(const std::error_code& error);

}  // namespace vemo::platform::testing

#endif
