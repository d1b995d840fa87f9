/*
 * Stands in for the transport by publishing a function table whose entries play back a script and
 * log what the library calls. Tests queue receive steps and send results beforehand; Recv and Send
 * use them up oldest first, and fall back to a default once their queue is empty. The table takes
 * plain functions, which carry no object, so the script and the log are shared by the whole file.
 * Constructing a ScriptedTransport resets them, so two must not be alive at once.
 */
#include "tests/support/scripted_transport.h"

#include "transport/frame.h"
#include "transport/wire.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>

namespace vemo::testing {

namespace {

// One scripted answer to a receive. The kind decides which other member counts: bytes for kBytes,
// result for kResult, neither for kThrow.
struct Step {
    enum Kind { kBytes, kResult, kThrow } kind = kBytes;
    Bytes bytes;
    std::int32_t result = 0;
};

// Guards the queues, the log and the scripted results, since the library may call from other
// threads than the test's. The count of exhausted receives is atomic and is read without it.
std::mutex g_mutex;
std::deque<Step> g_recvs;
std::deque<std::int32_t> g_sendResults;
std::vector<ScriptedCall> g_calls;
std::uint32_t g_connectResult = 0x101;
std::uint32_t g_serverWaitResult = 0;
std::int32_t g_exhaustedRecvResult = -2;
std::atomic<std::size_t> g_exhaustedRecvs{0};

void Record(ScriptedCall call)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.push_back(std::move(call));
}

int32_t IPC_CALL Recv(uint32_t connection, void* buffer, uint32_t count, uint32_t timeoutMs)
{
    Step step;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Logged before the outcome is known, so receives that fail, throw or find no step appear
        // in the log too.
        g_calls.push_back({"recv", connection, count, timeoutMs, {}});
        // An empty script returns at once instead of waiting out timeoutMs, and the count lets a
        // test see that the library asked for more than was queued.
        if (g_recvs.empty()) {
            g_exhaustedRecvs.fetch_add(1);
            return g_exhaustedRecvResult;
        }
        step = std::move(g_recvs.front());
        g_recvs.pop_front();
    }
    // The step has already left the queue, so the next receive goes on with the one after it.
    if (step.kind == Step::kThrow) throw std::runtime_error("scripted failure");
    if (step.kind == Step::kResult) return step.result;
    // One step serves one receive. With count 8 and 3 scripted bytes, 3 are copied, the other 5 in
    // the buffer stay untouched and 8 is returned; with 12 scripted bytes, the last 4 are dropped.
    if (!step.bytes.empty()) std::memcpy(buffer, step.bytes.data(), std::min<std::size_t>(count, step.bytes.size()));
    return static_cast<int32_t>(count);
}

int32_t IPC_CALL Send(uint32_t connection, const void* buffer, uint32_t count, uint32_t timeoutMs)
{
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    std::lock_guard<std::mutex> lock(g_mutex);
    // The bytes are copied because the caller's buffer need not outlive the call. A send that is
    // then scripted to fail is logged all the same.
    g_calls.push_back({"send", connection, count, timeoutMs, Bytes(bytes, bytes + count)});
    if (!g_sendResults.empty()) {
        const std::int32_t r = g_sendResults.front();
        g_sendResults.pop_front();
        return r;
    }
    return static_cast<int32_t>(count);
}

uint32_t IPC_CALL Connect(const char* name, uint32_t timeoutMs)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // The name becomes part of the function text, as in "connect:name", because a logged call has
    // no field for it; a null name gives "connect:".
    g_calls.push_back({std::string("connect:") + (name ? name : ""), 0, 0, timeoutMs, {}});
    return g_connectResult;
}

uint32_t IPC_CALL CloseConnection(uint32_t connection)
{
    Record({"close", connection, 0, 0, {}});
    return 0;
}

uint32_t IPC_CALL ServerWait(uint32_t server, uint32_t timeoutMs)
{
    Record({"wait", server, 0, timeoutMs, {}});
    return g_serverWaitResult;
}

uint32_t IPC_CALL Nothing() { return 0; }
uint32_t IPC_CALL ServerStart(const char*) { return 0x201; }
uint32_t IPC_CALL ServerStop(uint32_t server)
{
    Record({"serverStop", server, 0, 0, {}});
    return 0;
}

}  // namespace

// The state is reset before the table is published, so no call through the new table can meet a
// former test's script.
ScriptedTransport::ScriptedTransport()
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_recvs.clear();
        g_sendResults.clear();
        g_calls.clear();
        g_connectResult = 0x101;
        g_serverWaitResult = 0;
        g_exhaustedRecvResult = -2;
        g_exhaustedRecvs = 0;
    }
    table.getVersion = Nothing;
    table.init = Nothing;
    table.done = Nothing;
    table.serverStart = ServerStart;
    table.serverStop = ServerStop;
    table.serverWaitForConnection = ServerWait;
    table.connect = Connect;
    table.closeConnection = CloseConnection;
    table.recv = Recv;
    table.send = Send;
    table.serverDgStart = Nothing;
    table.serverDgStop = Nothing;
    table.dgRecv = Nothing;
    table.dgSend = Nothing;
    table.setEvents = Nothing;
    table.getEvents = Nothing;
    table.resetEvents = Nothing;
    PublishIpc(&table);
}

// Withdraws the table, which is a member and ends with this object. Threads that still use the
// transport must have stopped by then.
ScriptedTransport::~ScriptedTransport() { PublishIpc(nullptr); }

void ScriptedTransport::pushRecv(Bytes bytes)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_recvs.push_back({Step::kBytes, std::move(bytes), 0});
}

void ScriptedTransport::pushRecvResult(std::int32_t result)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_recvs.push_back({Step::kResult, {}, result});
}

void ScriptedTransport::pushRecvThrow()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_recvs.push_back({Step::kThrow, {}, 0});
}

void ScriptedTransport::pushSendResult(std::int32_t result)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_sendResults.push_back(result);
}

// Zeroes a whole frame before filling it, so bytes that the writer leaves alone have a known
// value.
static Bytes Frame(void (*fill)(std::uint8_t*, std::uint32_t, std::uint32_t), std::uint32_t a, std::uint32_t b)
{
    Bytes frame(kFrameSize, 0);
    fill(frame.data(), a, b);
    return frame;
}

Bytes ScriptedTransport::CommandAck(std::uint32_t accepted) { return Frame(WriteAckHeader, kCommandAckKind, accepted); }

Bytes ScriptedTransport::DataAck(std::uint32_t accepted) { return Frame(WriteAckHeader, kDataAckKind, accepted); }

Bytes ScriptedTransport::DataHeader(std::uint32_t blockSize)
{
    Bytes frame(kFrameSize, 0);
    WriteDataHeader(frame.data(), blockSize);
    return frame;
}

Bytes ScriptedTransport::CommandHeader(std::uint32_t code, std::uint32_t dataFlag, std::uint32_t thirdWord)
{
    Bytes frame(kFrameSize, 0);
    WriteCommandHeader(frame.data(), code, dataFlag, thirdWord, 0);
    return frame;
}

// Queues the three acknowledgements a request with data uses up, in the order the library reads
// them: one for the command header, one for the data header and one for the record.
void ScriptedTransport::acceptRequest()
{
    pushRecv(CommandAck());
    pushRecv(DataAck());
    pushRecv(DataAck());
}

void ScriptedTransport::pushReplyBlock(const Bytes& block)
{
    // The header announces the block's exact size and must come first, since the library sizes its
    // next receive by it.
    pushRecv(DataHeader(static_cast<std::uint32_t>(block.size())));
    pushRecv(block);
}

std::vector<ScriptedCall> ScriptedTransport::calls() const
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_calls;
}

void ScriptedTransport::clearCalls()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.clear();
    // Gives the memory back as well, so a long log does not weigh on tests that measure the
    // process.
    g_calls.shrink_to_fit();
}

std::vector<Bytes> ScriptedTransport::sent() const
{
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<Bytes> out;
    for (const auto& c : g_calls)
        if (c.function == "send") out.push_back(c.bytes);
    return out;
}

std::size_t ScriptedTransport::exhaustedRecvs() const { return g_exhaustedRecvs.load(); }

// Zero after a test means that the library consumed the whole script.
std::size_t ScriptedTransport::pendingRecvs() const
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_recvs.size();
}

void ScriptedTransport::setConnectResult(std::uint32_t handle)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_connectResult = handle;
}

void ScriptedTransport::setServerWaitResult(std::uint32_t handle)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_serverWaitResult = handle;
}

void ScriptedTransport::setExhaustedRecvResult(std::int32_t result)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_exhaustedRecvResult = result;
}

}  // namespace vemo::testing
