// What the benchmark's client and service agree on beyond the library's own
// protocol: the sizes of each case and the one command of the benchmark's
// own, which asks the service to attach a named server.
#ifndef VEMO_BENCH_PROTOCOL_H
#define VEMO_BENCH_PROTOCOL_H

#include <cstdint>

namespace vemo::bench {

constexpr std::uint32_t kCustomReplySize = 60;
constexpr std::uint32_t kReadSize = 1024 * 1024;
constexpr std::uint32_t kWriteSize = 64 * 1024;
constexpr std::uint32_t kListingEntries = 100;
constexpr std::uint32_t kBenchFile = 7;
constexpr std::uint32_t kBenchSearch = 9;

// Record field 1001: the name of the server to attach.
constexpr std::uint32_t kAttachMeCommand = 0xBE000001;

constexpr std::uint32_t kTimeoutMs = 30000;

}  // namespace vemo::bench

#endif
