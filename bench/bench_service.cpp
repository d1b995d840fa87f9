// The benchmark's service: as little as answers each case, so that what is
// measured is the client. Replies are built once; every connection is served
// on its own thread. Runs until stdin closes.
#include "bench_protocol.h"

#include "ipc_api.h"
#include "standin/service/attach_record.h"
#include "standin/service/component_link.h"
#include "transport/frame.h"
#include "transport/protocol.h"
#include "transport/record_builder.h"
#include "transport/record_reader.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace vemo;
using namespace vemo::bench;

// The largest block this service takes in.
constexpr std::uint32_t kBlockLimit = 64u * 1024 * 1024;

using Bytes = std::vector<std::uint8_t>;

// Set once, by main. The acceptor looks at it between waits of 200 ms and each connection between
// waits of one second, so stopping can take about that long.
std::atomic<bool> g_stopping{false};

Bytes Finish(RecordBuilder* b)
{
    std::uint8_t* record = FinishRecord(b);
    Bytes bytes(record, record + RecordTotalSize(record));
    std::free(record);
    return bytes;
}

Bytes ResultRecord(std::uint32_t result)
{
    RecordBuilder* b = CreateRecord(0, 0, kU32FieldSize);
    AddU32Field(b, 1, result);
    return Finish(b);
}

Bytes EntryRecord(std::uint32_t index)
{
    // The name is written first because the size of the record depends on it. Index 7 gives
    // "entry-007.dat" and 4103 in field 1003; the padding keeps all entries equally long.
    char name[32];
    std::snprintf(name, sizeof name, "entry-%03u.dat", index);
    RecordBuilder* b = CreateRecord(0, 0, 3 * kU32FieldSize + StringFieldSize(name));
    AddU32Field(b, 1001, 0x20);
    AddU32Field(b, 1002, 0);
    AddU32Field(b, 1003, 4096 + index);
    AddStringField(b, 1004, name);
    return Finish(b);
}

Bytes FindReply(std::uint32_t resultTag, std::uint32_t result, std::uint32_t index)
{
    // The entry is a complete record of its own, carried as the bytes of field 2. The tag differs
    // because find-first returns a search handle in field 1003, while find-next returns a plain
    // result in field 1.
    const Bytes entry = EntryRecord(index);
    RecordBuilder* b = CreateRecord(0, 0, kU32FieldSize + kFieldHeaderSize + static_cast<std::uint32_t>(entry.size()));
    AddU32Field(b, resultTag, result);
    AddField(b, 2, entry.data(), static_cast<std::uint32_t>(entry.size()));
    return Finish(b);
}

struct Replies {
    Bytes custom;
    Bytes read;
    Bytes write;
    Bytes created;
    Bytes ok;
    Bytes done;
    std::vector<Bytes> entries;  // [0] answers find-first, the rest find-next
};

Replies BuildReplies()
{
    Replies r;
    const Bytes custom(kCustomReplySize, 'r');
    RecordBuilder* b = CreateRecord(0, 0, kFieldHeaderSize + kCustomReplySize);
    AddField(b, 1001, custom.data(), kCustomReplySize);
    r.custom = Finish(b);

    const Bytes data(kReadSize, 'd');
    b = CreateRecord(0, 0, kU32FieldSize + kFieldHeaderSize + kReadSize);
    AddU32Field(b, 1, 1);
    AddField(b, 2, data.data(), kReadSize);
    r.read = Finish(b);

    b = CreateRecord(0, 0, 2 * kU32FieldSize);
    AddU32Field(b, 1, 1);
    AddU32Field(b, 1012, kWriteSize);
    r.write = Finish(b);

    r.created = ResultRecord(kBenchFile);
    r.ok = ResultRecord(1);
    r.done = ResultRecord(0);
    r.entries.push_back(FindReply(1003, kBenchSearch, 0));
    for (std::uint32_t i = 1; i < kListingEntries; ++i) r.entries.push_back(FindReply(1, 1, i));
    return r;
}

// Points at a local of main, set before the acceptor starts and left until all threads are joined.
// The replies are only read, so the threads share them without a lock.
const Replies* g_replies = nullptr;

bool Exact(std::int32_t result) { return result > 0; }

bool SendAck(std::uint32_t conn, std::uint32_t kind)
{
    std::uint8_t frame[kFrameSize] = {};
    WriteAckHeader(frame, kind, 1);
    return Exact(IPC_Send(conn, frame, kFrameSize, kTimeoutMs));
}

bool ReceiveBlockInto(std::uint32_t conn, Bytes& block)
{
    std::uint8_t frame[kFrameSize];
    if (!Exact(IPC_Recv(conn, frame, kFrameSize, kTimeoutMs)) || !IsDataHeader(frame)) return false;
    const std::uint32_t size = FrameWord(frame, kFrameCodeOffset);
    // The size comes from the peer and is checked before any memory is taken for it. An empty
    // block skips the second receive but is still acknowledged twice, once for the header and once
    // for the data.
    if (size > kBlockLimit) return false;
    if (!SendAck(conn, kDataAckKind)) return false;
    block.resize(size);
    if (size > 0 && !Exact(IPC_Recv(conn, block.data(), size, kTimeoutMs))) return false;
    return SendAck(conn, kDataAckKind);
}

// The other side of ReceiveBlockInto: header, acknowledgement, data, acknowledgement. The data
// must not go out before the first acknowledgement, and any failed step ends the exchange.
bool SendBlockFrom(std::uint32_t conn, const Bytes& block)
{
    std::uint8_t frame[kFrameSize] = {};
    WriteDataHeader(frame, static_cast<std::uint32_t>(block.size()));
    std::uint8_t ack[kFrameSize];
    return Exact(IPC_Send(conn, frame, kFrameSize, kTimeoutMs)) && Exact(IPC_Recv(conn, ack, kFrameSize, kTimeoutMs)) &&
           IsDataAck(ack) &&
           Exact(IPC_Send(conn, block.data(), static_cast<std::uint32_t>(block.size()), kTimeoutMs)) &&
           Exact(IPC_Recv(conn, ack, kFrameSize, kTimeoutMs)) && IsDataAck(ack);
}

// The servers attached so far, each with a connection kept open as the
// real service keeps one.
class Attacher {
public:
    bool Attach(const std::string& server)
    {
        // Held through the connect and the attach, so attaches run one at a time, even for
        // different servers.
        std::lock_guard<std::mutex> lock(mutex_);
        auto& link = links_[server];
        // A client of an earlier run may have left a dead connection.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!link) {
                link = std::make_unique<service::ComponentLink>();
                if (!link->connect(server)) {
                    link.reset();
                    return false;
                }
            }
            // A kept connection that fails is dropped and the second attempt opens a new one. A
            // failed connect gives up at once and leaves the entry empty, so a later request
            // starts afresh.
            if (link->attach("bench", {}) == service::kExchangeOk) return true;
            link.reset();
        }
        return false;
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<service::ComponentLink>> links_;
};

Attacher g_attacher;

void Serve(std::uint32_t conn)
{
    Bytes block;
    // The place in the listing belongs to the connection, not to a search handle, so a connection
    // can have one listing under way at a time. Find-first sets it back to 1.
    std::uint32_t nextEntry = 0;
    while (!g_stopping.load()) {
        std::uint8_t header[kFrameSize];
        const std::int32_t got = IPC_Recv(conn, header, kFrameSize, 1000);
        // The result -2 is taken as an idle wait and leads back to the stop flag. Every other
        // result that is not positive ends the connection.
        if (got == -2) continue;
        if (!Exact(got) || FrameWord(header, kFrameMagicOffset) != kCommandMagic) break;
        const std::uint32_t code = FrameWord(header, kFrameCodeOffset);
        const bool withData = FrameWord(header, kFrameFlagOffset) != 0;
        if (!SendAck(conn, kCommandAckKind)) break;
        if (!withData) continue;
        if (!ReceiveBlockInto(conn, block)) break;
        const RecordView record = ViewRecord(block.data(), block.size());
        const Bytes* reply = nullptr;
        switch (code) {
        case kCustomCommandMessage: reply = &g_replies->custom; break;
        case kReadFileRequest: reply = &g_replies->read; break;
        case kWriteFileRequest: reply = &g_replies->write; break;
        case kCreateFileRequest: reply = &g_replies->created; break;
        case kCloseHandleRequest:
        case kFindCloseRequest: reply = &g_replies->ok; break;
        case kFindFirstRequest:
            nextEntry = 1;
            reply = &g_replies->entries[0];
            break;
        case kFindNextRequest:
            // Entries 1 to 99 go out in turn; the next request gets the result 0, which ends the
            // client's loop.
            reply = nextEntry < kListingEntries ? &g_replies->entries[nextEntry++] : &g_replies->done;
            break;
        case kAttachMeCommand: {
            char server[256] = {};
            CopyFieldText(FindField(record, 1001), server, sizeof server);
            // The attach holds up only this connection. The client being attached sends its probe
            // and reports over another one, which has its own thread.
            g_attacher.Attach(server);
            break;
        }
        // Status reports and statistics end up here: they are acknowledged as they arrive and get
        // no reply.
        default: break;
        }
        if (reply != nullptr && !SendBlockFrom(conn, *reply)) break;
    }
    IPC_CloseConnection(conn);
}

}  // namespace

int main()
{
    IPC_Init();
    const Replies replies = BuildReplies();
    g_replies = &replies;
    const std::uint32_t server = IPC_ServerStart("zulvemo_ipc");
    if (server == 0) {
        std::fprintf(stderr, "bench service: cannot start zulvemo_ipc\n");
        return 1;
    }
    std::thread acceptor([server] {
        std::vector<std::thread> peers;
        while (!g_stopping.load()) {
            const std::uint32_t conn = IPC_ServerWaitForConnection(server, 200);
            // Neither of these two values is a connection, so the loop just checks the stop flag
            // and waits again.
            if (conn != 0 && conn != 0xFFFFFFFEu) peers.emplace_back(Serve, conn);
        }
        for (auto& peer : peers) peer.join();
    });
    std::printf("ready\n");
    // Flushed at once so that a program waiting on a pipe for this line sees it before the service
    // goes on to wait for its input.
    std::fflush(stdout);
    while (std::fgetc(stdin) != EOF) {}
    // The flag goes first so that the threads leave their loops. The acceptor joins every
    // connection's thread before it ends, so IPC_Done runs when no thread uses the transport any
    // more.
    g_stopping.store(true);
    IPC_ServerStop(server);
    acceptor.join();
    IPC_Done();
    return 0;
}
