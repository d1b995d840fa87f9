/*
 * Compares raw Win32 code values and ignores the category, so the error must carry a Win32 code.
 */
#include "tests/standin/service/sandbox/tree_open_errors.h"

#include <windows.h>

namespace vemo::platform::testing {

bool IsNoSuchRoot(const std::error_code& error) { return error.value() == ERROR_FILE_NOT_FOUND; }

bool IsNoDirectory(const std::error_code& error) { return error.value() == ERROR_DIRECTORY; }

}  // namespace vemo::platform::testing
