/*
 * Compares against portable error conditions, so any category that maps its code to them matches.
 */
#include "tests/standin/service/sandbox/tree_open_errors.h"

namespace vemo::platform::testing {

bool IsNoSuchRoot(const std::error_code& error) { return error == std::errc::no_such_file_or_directory; }

bool IsNoDirectory(const std::error_code& error) { return error == std::errc::not_a_directory; }

}  // namespace vemo::platform::testing
