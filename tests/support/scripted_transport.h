// A scripted stand-in for the transport's function table: every send is
// recorded, every receive takes the next scripted step. Installed as the
// table in use, so the library's exchanges run against it unchanged.
#ifndef VEMO_TESTS_SCRIPTED_TRANSPORT_H
#define VEMO_TESTS_SCRIPTED_TRANSPORT_H

#include "transport/ipc_binding.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace vemo::testing {

using Bytes = std::vector<std::uint8_t>;

struct ScriptedCall {
    std::string function;  // "send", "recv", "connect", "close", ...
    std::uint32_t handle = 0;
    std::uint32_t count = 0;
    std::uint32_t timeoutMs = 0;
    Bytes bytes;  // what was sent
};

class ScriptedTransport {
public:
    ScriptedTransport();
    ~ScriptedTransport();

    // The next receive gets these bytes (copied up to the count asked for,
    // returning the count) ...
    void pushRecv(Bytes bytes);
    // ... or returns this transfer result and moves nothing.
    void pushRecvResult(std::int32_t result);
    // The next send returns this instead of its count.
    void pushSendResult(std::int32_t result);
    // The next receive throws.
    void pushRecvThrow();

    // Ready-made frames.
    static Bytes CommandAck(std::uint32_t accepted = 1);
    static Bytes DataAck(std::uint32_t accepted = 1);
    static Bytes DataHeader(std::uint32_t blockSize);
    static Bytes CommandHeader(std::uint32_t code, std::uint32_t dataFlag, std::uint32_t thirdWord = 0);

    // The whole accepting side of one request: command ack, then the two
    // data acks of the block.
    void acceptRequest();
    // A reply block: data header, block, and room for the library's acks.
    void pushReplyBlock(const Bytes& block);

    std::vector<ScriptedCall> calls() const;
    // Forgets the calls recorded so far, for loops that must not grow.
    void clearCalls();
    std::vector<Bytes> sent() const;
    std::size_t pendingRecvs() const;
    // Receives that found the script run out: a wait past the scripted
    // steps has begun once this is non-zero. Any thread may read it.
    std::size_t exhaustedRecvs() const;

    // Value IPC_Connect returns next (default 0x101).
    void setConnectResult(std::uint32_t handle);
    void setServerWaitResult(std::uint32_t handle);
    // What a receive returns once the script has run out (default -2, a
    // timeout with nothing moved).
    void setExhaustedRecvResult(std::int32_t result);

    IpcFunctions table;
};

}  // namespace vemo::testing

#endif
