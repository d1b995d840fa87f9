// Attaching to the service: the task name, the alert table and the
// connection to the service's endpoint.
#ifndef VEMO_RUNTIME_ATTACH_H
#define VEMO_RUNTIME_ATTACH_H

#include "runtime/client_state.h"
#include "transport/record_reader.h"

#include <cstdint>

namespace vemo {

constexpr const char* kServiceEndpoint = "zulvemo_ipc";
constexpr std::uint32_t kConnectTimeoutMs = 20000;
constexpr std::uint32_t kNewConnectionPauseMs = 1000;
constexpr std::uint32_t kReattachStatus = 6;

// Takes task name and alert list from the attach record, then keeps the
// service connection when it still answers a probe (reporting status 6) or
// opens a new one. 1 when a working connection is held afterwards; the same
// value goes into attached.
std::uint32_t AttachToService(RecordView attachRecord);

// Replaces the alert table of profile with the complete entries of list,
// the first 30 of them. The caller holds profile.lock.
void ParseAlertList(RecordView list, ServiceProfile& profile);

}  // namespace vemo

#endif
