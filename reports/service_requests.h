// One-way requests to the service: restart, settings and quarantine.
#ifndef VEMO_REPORTS_SERVICE_REQUESTS_H
#define VEMO_REPORTS_SERVICE_REQUESTS_H

#include <cstdint>

namespace vemo {

// Asks the service to restart the component, passing value on.
std::uint32_t SendRestartRequest(std::uint32_t value);

// Hands the service a settings block, the component's memory; a null block
// sends none.
std::uint32_t SendSettingsUpdate(const void* block, std::uint32_t size);

// Asks the service to quarantine path; 0 without traffic for an empty path.
std::uint32_t SendQuarantineRequest(const char* path, const char* secondText);

}  // namespace vemo

#endif
