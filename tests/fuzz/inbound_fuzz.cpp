// A whole inbound connection fed from the wire: the worker thread's loop and
// the dispatcher behind it read whatever a service might send (headers, data
// headers, blocks, failed and thrown transfers, blocks too large to
// allocate) and must end, close the connection and leave the client state
// sound.
#include "runtime/client_state.h"
#include "runtime/inbound_server.h"
#include "tests/support/scripted_transport.h"
#include "transport/frame.h"
#include "transport/protocol.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

using vemo::g_client;
using vemo::testing::Bytes;
using vemo::testing::ScriptedTransport;

constexpr std::uint32_t kInbound = 0x77;

void Check(bool condition)
{
    if (!condition) std::abort();
}

std::uint32_t VEMO_CALL Quiet(std::uint32_t, const void*) { return 0; }
std::uint32_t VEMO_CALL Throwing(std::uint32_t, const void*) { throw std::runtime_error("component failed"); }

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    Bytes bytes(std::size_t n)
    {
        n = std::min(n, size_ - at_);
        Bytes out(data_ + at_, data_ + at_ + n);
        at_ += n;
        return out;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ScriptedTransport t;
    // Connecting back to the service fails at once: no pause after a connect.
    t.setConnectResult(0);
    t.setExhaustedRecvResult(-1);
    Input in(data, size);

    const std::uint8_t mask = in.byte();
    for (std::uint32_t kind = 1; kind <= vemo::kCallbackKinds; ++kind) {
        g_client.setCallback(kind, mask & (1u << (kind % 8)) ? (kind == 4 ? Throwing : Quiet) : nullptr);
    }
    // The channel's lock is ready, and no connection to the service is held.
    g_client.channel.setUp();
    g_client.channel.reset();
    g_client.clearStop();
    g_client.setAttached(1);
    g_client.profile.clearAlerts();
    g_client.profile.clearTaskName();

    std::size_t steps = 0;
    while (!in.empty() && steps++ < 64) {
        switch (in.byte() % 5) {
        case 0: {
            const std::size_t n = in.byte() | std::size_t{in.byte()} << 8;
            t.pushRecv(in.bytes(n));
            break;
        }
        case 1: t.pushRecvResult(static_cast<std::int8_t>(in.byte())); break;
        case 2: t.pushRecvThrow(); break;
        case 3: {
            // A command header the loop will take, so that the fuzzer gets
            // past the header checks quickly.
            const std::uint8_t c = in.byte();
            t.pushRecv(ScriptedTransport::CommandHeader(c % 10 == 9 ? 0 : vemo::kCommandBase + c % 10, c >> 7));
            break;
        }
        default: {
            // A data header, often announcing a block too large to allocate.
            const std::uint8_t k = in.byte();
            const std::uint32_t sizes[] = {0, 1, 27, 28, 64, 0x10000000, 0x8FFFFFFE, 0x8FFFFFFF};
            t.pushRecv(ScriptedTransport::DataHeader(sizes[k % 8] + (k >> 3)));
            break;
        }
        }
    }

    vemo::ServeConnection(kInbound);

    const auto calls = t.calls();
    Check(!calls.empty() && calls.back().function == "close" && calls.back().handle == kInbound);
    Check(g_client.attached() == 0);
    Check(g_client.profile.alertCount() <= vemo::kAlertCapacity);
    char task[vemo::kTaskNameSize];
    g_client.profile.copyTaskName(task);
    Check(std::memchr(task, 0, sizeof task) != nullptr);
    // Every send stays on the inbound connection: there is no service
    // connection to send on.
    for (const auto& call : calls) {
        if (call.function == "send") Check(call.handle == kInbound);
    }
    return 0;
}
