// The transport floor: a client that sends prebuilt frames and records and
// does nothing else, over a plain Unix socket or over the transport library.
#ifndef VEMO_BENCH_RAW_LINK_H
#define VEMO_BENCH_RAW_LINK_H

#include <cstdint>
#include <string>
#include <vector>

namespace vemo::bench {

using Bytes = std::vector<std::uint8_t>;

// Exact transfers of one stream; false on any failure.
class Link {
public:
    virtual ~Link() = default;
    virtual bool Send(const void* data, std::uint32_t size) = 0;
    virtual bool Recv(void* data, std::uint32_t size) = 0;
};

// Both kinds of link to a server of the transport's directory, and the
// matching inbound server on which the service attaches the raw client.
class RawTransport {
public:
    virtual ~RawTransport() = default;
    virtual const char* Name() const = 0;
    virtual Link* Connect(const std::string& server) = 0;  // null on failure
    virtual bool Listen(const std::string& server) = 0;
    virtual Link* Accept() = 0;  // null on failure
};

// The plain system connection the transport is built on: a Unix socket in
// ipcDir, or on Windows a named pipe of the transport's name.
RawTransport* SystemTransport(const std::string& ipcDir);
// The transport library's file name on this system.
extern const char* const kIpcLibraryName;
RawTransport* IpcLibraryTransport();

// One request on a link: command header, its acknowledgement, the record as
// a data block and its two acknowledgements.
bool RawRequest(Link& link, const std::uint8_t* command, const Bytes& record);
// A reply block received into buffer, which keeps its capacity.
bool RawReceive(Link& link, Bytes& buffer);
// The component's side of an attach: header, block and their acknowledgements.
bool RawAcceptCommand(Link& link, Bytes& buffer);

}  // namespace vemo::bench

#endif
