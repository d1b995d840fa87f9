// File operations that name a path and open nothing.
#ifndef VEMO_FILEIO_PATH_REQUESTS_H
#define VEMO_FILEIO_PATH_REQUESTS_H

#include <cstdint>
#include <optional>

namespace vemo {

class ServiceChannel;

// The service's result for a folder lock, unlock or directory creation
// (code 57, 58 or 56); none on failure.
std::optional<std::uint32_t> SendPathRequest(ServiceChannel& channel, std::uint32_t code, std::uint32_t pathContext,
                                             const char* path);

// The service's access test result; none on failure.
std::optional<std::uint32_t> SendAccessRequest(ServiceChannel& channel, std::uint32_t pathContext, const char* path,
                                               std::uint32_t mode);

}  // namespace vemo

#endif
