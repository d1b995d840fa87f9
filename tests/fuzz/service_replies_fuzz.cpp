// Every export that sends a request, against a service whose answers are the
// fuzzer's bytes: well-formed exchanges that carry arbitrary reply records,
// exchanges refused, failed, timed out or thrown at any step, replies
// announced larger than their request can need, short transfers and
// free-form streams of frames. After each call the export's result is one it
// may give (where the exchange is known, exactly the one a second reading of
// the reply gives), nothing was written beyond the out-parameters and buffers
// it may fill, and the next request still gets its answer.
#include "fileio/file_request.h"
#include "runtime/client_state.h"
#include "tests/fuzz/reference_find_data.h"
#include "tests/support/attach_records.h"
#include "tests/support/scripted_transport.h"
#include "transport/frame.h"
#include "transport/protocol.h"
#include "transport/wire.h"
#include "vemo_client.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace vemo;
using vemo::fuzz::FirstWithTag;
using vemo::fuzz::ReferenceField;
using vemo::fuzz::ReferenceFields;
using vemo::testing::Bytes;
using vemo::testing::ScriptedTransport;

constexpr std::uint32_t kService = 0x4242;
constexpr std::size_t kGuard = 16;
constexpr std::uint8_t kCanary = 0xA5;
constexpr std::uint32_t kUntouched = 0xC0FFEE11;

// Names the check that failed, so a finding says what it broke.
void Check(bool condition, int line)
{
    if (condition) return;
    std::fprintf(stderr, "service_replies: check at line %d failed\n", line);
    std::abort();
}
#define CHECK(condition) Check((condition), __LINE__)

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint32_t word16() { return byte() | std::uint32_t{byte()} << 8; }
    std::uint32_t word32() { return word16() | word16() << 16; }
    Bytes bytes(std::size_t n)
    {
        n = std::min(n, size_ - std::min(at_, size_));
        Bytes out(data_ + at_, data_ + at_ + n);
        at_ += n;
        return out;
    }
    // A short text; null when its length byte says so.
    std::optional<std::string> text()
    {
        const std::uint8_t n = byte();
        if (n == 0xFF) return std::nullopt;
        const Bytes b = bytes(n % 64);
        return std::string(b.begin(), std::find(b.begin(), b.end(), 0));
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

const char* CStr(const std::optional<std::string>& s) { return s ? s->c_str() : nullptr; }

// What the component's allocator handed out last.
void* g_allocated = nullptr;
std::uint32_t g_allocatedSize = 0;
void* VEMO_CALL Allocate(std::uint32_t size)
{
    g_allocatedSize = size;
    g_allocated = size <= (1u << 20) ? std::malloc(size) : nullptr;
    return g_allocated;
}

enum class Op {
    kStatus,
    kStatusEx,
    kStatistics,
    kAlert,
    kEvent,
    kCustomCommand,
    kRestart,
    kSettings,
    kQuarantine,
    kLockFolder,
    kUnlockFolder,
    kCreateDirectory,
    kAccess,
    kCreateFile,
    kGetFileSize,
    kSetFilePointer,
    kReadFile,
    kWriteFile,
    kCloseHandle,
    kFindFirst,
    kFindNext,
    kFindClose,
    kCount
};

bool Replies(Op op)
{
    return op >= Op::kCustomCommand && op != Op::kRestart && op != Op::kSettings && op != Op::kQuarantine;
}

// What is known of the exchange that the script sets up.
enum class Known {
    kReply,    // it completes and carries the reply bytes
    kFailure,  // it ends before a reply is had
    kNothing,  // a short transfer or a free-form stream: only the invariants
};

// The second reading of a reply: the first field with tag and four bytes.
std::optional<std::uint32_t> U32(const Bytes& reply, const std::vector<ReferenceField>& fields, std::uint32_t tag)
{
    const ReferenceField* f = FirstWithTag(fields, tag);
    if (f == nullptr || f->length < 4) return std::nullopt;
    return vemo::fuzz::Word(reply.data() + f->offset + 8);
}

struct Script {
    Known known = Known::kReply;
    Bytes reply;            // for kReply with a reply
    bool declined = false;  // the reply's data header was over the bound
    bool whole = false;     // every step is answered as it should be
};

// The timeouts a custom command would wait through cost a pause each: one
// per input is enough to reach that path.
struct Budget {
    int timeouts = 1;
};

// The largest reply the library takes for the request.
std::uint32_t ReplyBound(Op op, std::uint32_t readCount)
{
    if (op == Op::kCustomCommand) return kMaxBlockSize;
    return op == Op::kReadFile ? ReadReplyLimit(readCount) : kFileReplyFieldsLimit;
}

std::uint32_t OversizedReply(Op op, std::uint32_t readCount, std::uint8_t k)
{
    if (op == Op::kCustomCommand) return kBlockSizeLimit + k;
    const std::uint32_t bound = ReplyBound(op, readCount);
    const std::uint32_t sizes[] = {bound + 1, bound + 1 + k, 0x7FFFFFFF, kBlockSizeLimit};
    return sizes[k % 4];
}

// The tags the readers look for, and one they do not know.
constexpr std::uint32_t kReplyTags[] = {1, 2, 1001, 1003, 1012, 0, 77, 1};
constexpr std::uint32_t kEntryTags[] = {1001, 1002, 1003, 1004, 1004, 0, 5, 1001};

// A record of fields the fuzzer picks from tags, with data of any length;
// field 2 of a reply may hold such a record in turn.
Bytes BuiltRecord(Input& in, const std::uint32_t (&tags)[8], int depth)
{
    RecordBuilder* b = CreateRecord(in.byte(), 0, 0);
    const int fields = in.byte() % 6;
    for (int i = 0; i < fields && !in.empty(); ++i) {
        const std::uint8_t pick = in.byte();
        const std::uint32_t tag = tags[pick % 8];
        Bytes data;
        if (tag == 2 && depth > 1 && (pick & 0x80) != 0) {
            data = BuiltRecord(in, kEntryTags, depth - 1);
        } else if ((pick & 0x40) != 0) {
            data = in.bytes(4);
        } else if (const std::uint8_t length = in.byte(); length != 0xFF) {
            data = in.bytes(length);
        } else {
            // A run of one byte, up to 512 KiB: replies large enough that
            // the channel keeps their blocks for the next one.
            const std::uint32_t run = in.word16() * 8;
            data.assign(run, in.byte());
        }
        AddField(b, tag, data.data(), static_cast<std::uint32_t>(data.size()));
    }
    return vemo::testing::TakeRecord(FinishRecord(b));
}

// A reply block: its data header, then its bytes, which an empty block has
// none of.
void PushReply(ScriptedTransport& t, const Bytes& reply)
{
    t.pushRecv(ScriptedTransport::DataHeader(static_cast<std::uint32_t>(reply.size())));
    if (!reply.empty()) t.pushRecv(reply);
}

// Sets up the service's side of one call.
Script MakeScript(ScriptedTransport& t, Input& in, Op op, std::uint32_t readCount, Budget& budget)
{
    Script s;
    const std::uint8_t mode = in.byte();
    const bool replies = Replies(op);
    const auto wellFormedReply = [&] {
        const std::uint8_t flags = in.byte();
        if ((flags & 2) != 0) {
            s.reply = BuiltRecord(in, kReplyTags, 2);
        } else {
            s.reply = in.bytes(in.word16() % 4096);
            // Often an honest total size, so that the fields can be reached.
            if ((flags & 1) != 0 && s.reply.size() >= 12) {
                PutU32(&s.reply[8], static_cast<std::uint32_t>(s.reply.size()));
            }
        }
        return s.reply;
    };
    switch (mode % 4) {
    case 0:
    case 1:
        t.acceptRequest();
        if (replies) PushReply(t, wellFormedReply());
        s.whole = true;
        return s;
    case 2: {
        // One fault in an otherwise whole exchange.
        const std::uint8_t kind = in.byte();
        const std::uint8_t k = in.byte();
        if (kind % 5 == 4) {
            // A failed send: the first sends go through, the chosen one fails.
            const int sends = replies ? 5 : 3;
            for (int i = 0; i < k % sends; ++i) t.pushSendResult(1);
            t.pushSendResult((kind & 0x80) != 0 ? -1 : 0);
            t.acceptRequest();
            if (replies) PushReply(t, wellFormedReply());
            s.known = Known::kFailure;
            return s;
        }
        if (kind % 5 == 3 && replies) {
            // A reply announced larger than the request can need.
            t.acceptRequest();
            t.pushRecv(ScriptedTransport::DataHeader(OversizedReply(op, readCount, k)));
            s.known = Known::kFailure;
            s.declined = true;
            return s;
        }
        std::vector<Bytes> steps = {ScriptedTransport::CommandAck(), ScriptedTransport::DataAck(),
                                    ScriptedTransport::DataAck()};
        if (replies) {
            const Bytes reply = wellFormedReply();
            steps.push_back(ScriptedTransport::DataHeader(static_cast<std::uint32_t>(reply.size())));
            if (!reply.empty()) steps.push_back(reply);
        }
        // The fault comes where step's answer is awaited; that answer and
        // the rest follow it.
        const int step = k % static_cast<int>(steps.size());
        const bool atBlock = step == 4;
        for (int i = 0; i < step; ++i) t.pushRecv(steps[static_cast<std::size_t>(i)]);
        switch (kind % 5) {
        case 0:
            // A frame that is not the one awaited at this step.
            if (step == 0) {
                t.pushRecv((kind & 0x80) != 0 ? ScriptedTransport::CommandAck(0) : ScriptedTransport::DataAck());
            } else if (step < 3) {
                t.pushRecv((kind & 0x80) != 0 ? ScriptedTransport::DataAck(0) : ScriptedTransport::CommandAck());
            } else {
                t.pushRecv(ScriptedTransport::CommandAck());
            }
            // At the block it is read as the block itself.
            s.known = atBlock ? Known::kNothing : Known::kFailure;
            break;
        case 1: {
            std::int32_t result = (kind & 0x80) != 0 ? -1 : 0;
            if ((kind & 0x40) != 0 && op == Op::kCustomCommand && budget.timeouts > 0) {
                --budget.timeouts;
                result = -2;
            }
            t.pushRecvResult(result);
            s.known = Known::kFailure;
            // A custom command waits through a timeout for its reply; one
            // in the block's place leaves the block to be read as a header.
            if (result == -2 && step == 3) s.known = Known::kReply;
            if (result == -2 && atBlock) s.known = Known::kNothing;
            break;
        }
        case 2:
            t.pushRecvThrow();
            s.known = Known::kFailure;
            break;
        default:
            // A transfer that says it moved bytes and moved none.
            t.pushRecvResult(1 + kind % 31);
            s.known = Known::kNothing;
            break;
        }
        for (std::size_t i = static_cast<std::size_t>(step); i < steps.size(); ++i) t.pushRecv(steps[i]);
        if (s.known != Known::kReply) s.reply.clear();
        return s;
    }
    default: {
        // A free-form stream of answers.
        s.known = Known::kNothing;
        const int steps = 1 + in.byte() % 12;
        for (int i = 0; i < steps && !in.empty(); ++i) {
            const std::uint8_t k = in.byte();
            switch (k % 8) {
            case 0: t.pushRecv(in.bytes(in.word16() % 4096)); break;
            case 1: {
                std::int32_t result = static_cast<std::int8_t>(in.byte());
                if (result == -2 && op == Op::kCustomCommand) {
                    if (budget.timeouts > 0) {
                        --budget.timeouts;
                    } else {
                        result = -1;
                    }
                }
                t.pushRecvResult(result);
                break;
            }
            case 2: t.pushRecvThrow(); break;
            case 3: t.pushRecv(ScriptedTransport::CommandAck(k >> 7)); break;
            case 4: t.pushRecv(ScriptedTransport::DataAck(k >> 7)); break;
            case 5: {
                const std::uint32_t sizes[] = {
                    0, 27, 28, 64, kFileReplyFieldsLimit, kFileReplyFieldsLimit + 1, 0x7FFFFFFF, kBlockSizeLimit};
                t.pushRecv(ScriptedTransport::DataHeader(sizes[(k >> 3) % 8] + (k >> 6)));
                break;
            }
            case 6: t.pushSendResult(static_cast<std::int8_t>(in.byte())); break;
            default: t.pushRecv(in.bytes(32)); break;
            }
        }
        return s;
    }
    }
}

bool Untouched(const std::uint8_t* p, std::size_t n)
{
    return std::all_of(p, p + n, [](std::uint8_t b) { return b == kCanary; });
}

// A buffer with canaries on both sides.
struct GuardedBuffer {
    explicit GuardedBuffer(std::size_t size) : bytes(size + 2 * kGuard, kCanary), size(size) {}
    std::uint8_t* data() { return bytes.data() + kGuard; }
    bool guardsIntact() const
    {
        return Untouched(bytes.data(), kGuard) && Untouched(bytes.data() + kGuard + size, kGuard);
    }
    Bytes bytes;
    std::size_t size;
};

// A stop that the service's command brings while a custom command waits for
// its reply: asked for after the given number of receives.
IPC_RecvFn g_scriptedRecv = nullptr;
int g_stopAfterRecvs = 0;
std::int32_t IPC_CALL RecvThenStop(std::uint32_t connection, void* buffer, std::uint32_t count, std::uint32_t timeoutMs)
{
    const std::int32_t result = g_scriptedRecv(connection, buffer, count, timeoutMs);
    if (g_stopAfterRecvs > 0 && --g_stopAfterRecvs == 0) g_client.requestStop();
    return result;
}

// One call of the export, its checks against what the script makes known.
// True when a reply is owed: a stop ended the wait for it.
bool RunCall(Op op, Input& in, Budget& budget)
{
    ScriptedTransport t;
    // Once the script has run out, the service is gone: no endless waits.
    t.setExhaustedRecvResult(-1);

    // Arguments first, so that the script's bytes follow them.
    const std::uint32_t a = in.word32();
    const std::uint32_t b = in.word32();
    const std::optional<std::string> text = in.text();
    const std::optional<std::string> text2 = in.text();
    const std::uint8_t flags = in.byte();
    const Bytes data = in.bytes(in.byte());
    const void* dataPtr = (flags & 1) != 0 ? nullptr : data.data();
    std::uint32_t readCount = 0;
    if (op == Op::kReadFile) readCount = (flags & 0x20) != 0 ? in.word16() * 8 : in.word16() % 8192;

    Script s = MakeScript(t, in, op, readCount, budget);
    if (s.known == Known::kReply && s.reply.size() > ReplyBound(op, readCount)) {
        s.known = Known::kFailure;
        s.declined = true;
        s.reply.clear();
    }
    const bool stopped = op == Op::kCustomCommand && (flags & 0x10) != 0 && s.whole && text && !text->empty();
    if (stopped) {
        // The request goes out whole; the stop comes before the reply.
        g_scriptedRecv = t.table.recv;
        g_stopAfterRecvs = 1 + (flags >> 6) % 3;
        t.table.recv = RecvThenStop;
        s.known = Known::kFailure;
        s.reply.clear();
    }
    const auto fields = ReferenceFields(s.reply.data(), s.reply.size());
    const auto field1 = U32(s.reply, fields, tag::fileReply::kResult);

    // Out-parameters and buffers, all filled with canaries.
    GuardedBuffer buffer(readCount);
    GuardedBuffer count(sizeof(std::uint32_t));
    std::uint32_t* countPlace = (flags & 2) != 0 ? nullptr : reinterpret_cast<std::uint32_t*>(count.data());
    GuardedBuffer find(sizeof(VemoFindData));
    VemoFindData* findData = (flags & 4) != 0 ? nullptr : reinterpret_cast<VemoFindData*>(find.data());
    void* replyPlace = reinterpret_cast<void*>(0x1);
    std::uint32_t replySize = kUntouched;
    g_allocated = nullptr;
    g_allocatedSize = 0;

    bool sends = true;
    std::uint32_t result = 0;
    std::uint32_t failure = 0;
    std::optional<std::uint32_t> expected;  // for a known reply
    switch (op) {
    case Op::kStatus: result = VemoClientSendStatus(a); break;
    case Op::kStatusEx: result = VemoClientSendStatusEx(a, b % 128); break;
    case Op::kStatistics: result = VemoClientSendStatistics(CStr(text)); break;
    case Op::kAlert:
        // Only alert 5 is enabled.
        sends = a % 8 == 5;
        result = VemoClientSendAlert(a % 8, CStr(text));
        break;
    case Op::kEvent: result = VemoClientSendEvent(CStr(text), a); break;
    case Op::kCustomCommand:
        sends = text && !text->empty();
        result = VemoClientSendCustomCommand(CStr(text), dataPtr, static_cast<std::uint32_t>(data.size()), &replyPlace,
                                             &replySize);
        break;
    case Op::kRestart: result = VemoClientNeedRestart(a); break;
    case Op::kSettings: result = VemoClientUpdateSettings(dataPtr, static_cast<std::uint32_t>(data.size())); break;
    case Op::kQuarantine:
        sends = text && !text->empty();
        result = VemoClientPlaceFileToQuarantine(CStr(text), CStr(text2));
        break;
    case Op::kLockFolder: result = VemoClientIOLockFolder(a, CStr(text)); break;
    case Op::kUnlockFolder: result = VemoClientIOUnLockFolder(a, CStr(text)); break;
    case Op::kCreateDirectory: result = VemoClientIOCreateDirectory(a, CStr(text)); break;
    case Op::kAccess:
        failure = kFileFailureAll;
        result = VemoClientIOAccess(a, CStr(text), b);
        break;
    case Op::kCreateFile:
        failure = kFileFailureAll;
        result = VemoClientIOCreateFile(a, CStr(text), b, a ^ b, 3, flags);
        break;
    case Op::kGetFileSize:
        failure = kFileFailureAll;
        result = VemoClientIOGetFileSize(a);
        break;
    case Op::kSetFilePointer:
        failure = kFileFailureAll;
        result = VemoClientIOSetFilePointer(a, static_cast<std::int32_t>(b), flags);
        break;
    case Op::kReadFile: {
        void* target = (flags & 8) != 0 ? nullptr : buffer.data();
        result = VemoClientIOReadFile(a, target, readCount, countPlace);
        if (s.known == Known::kReply) {
            const ReferenceField* f2 = FirstWithTag(fields, tag::fileReply::kData);
            const bool copies = field1 && *field1 != 0 && f2 != nullptr && (f2->length == 0 || target != nullptr);
            expected = copies ? *field1 : 0;
            if (copies) {
                const std::uint32_t copied = std::min(f2->length, readCount);
                if (countPlace != nullptr) CHECK(*countPlace == copied);
                CHECK(std::memcmp(buffer.data(), s.reply.data() + f2->offset + 8, copied) == 0);
                CHECK(Untouched(buffer.data() + copied, readCount - copied));
            }
        }
        if (result == 0) {
            CHECK(Untouched(buffer.data(), readCount));
            CHECK(Untouched(count.data(), sizeof(std::uint32_t)));
        } else if (countPlace != nullptr) {
            CHECK(*countPlace <= readCount);
            CHECK(Untouched(buffer.data() + *countPlace, readCount - *countPlace));
        }
        break;
    }
    case Op::kWriteFile: {
        result = VemoClientIOWriteFile(a, dataPtr, static_cast<std::uint32_t>(data.size()), countPlace);
        if (s.known == Known::kReply) {
            expected = field1.value_or(0);
            const auto written = U32(s.reply, fields, tag::fileReply::kWritten);
            if (field1 && written && countPlace != nullptr) {
                CHECK(*countPlace == *written);
            } else {
                CHECK(Untouched(count.data(), sizeof(std::uint32_t)));
            }
        }
        break;
    }
    case Op::kCloseHandle: result = VemoClientIOCloseHandle(a); break;
    case Op::kFindFirst:
    case Op::kFindNext: {
        result = op == Op::kFindFirst ? VemoClientIOFindFirstFile(a, CStr(text), findData)
                                      : VemoClientIOFindNextFile(a, findData);
        if (op == Op::kFindNext) CHECK(result <= 1);
        if (s.known == Known::kReply) {
            const auto handle = op == Op::kFindFirst ? U32(s.reply, fields, tag::fileReply::kSearch) : field1;
            const ReferenceField* f2 = FirstWithTag(fields, tag::fileReply::kData);
            const bool delivers = handle && *handle != 0 && f2 != nullptr && findData != nullptr;
            expected = delivers ? (op == Op::kFindFirst ? *handle : 1) : 0;
            if (delivers) {
                VemoFindData want;
                std::memset(&want, kCanary, sizeof want);
                vemo::fuzz::ApplyFindEntry(s.reply.data() + f2->offset + 8, f2->length, want);
                CHECK(std::memcmp(find.data(), &want, sizeof want) == 0);
            }
        }
        if (result == 0) CHECK(Untouched(find.data(), sizeof(VemoFindData)));
        break;
    }
    case Op::kFindClose: result = VemoClientIOFindClose(a); break;
    case Op::kCount: break;
    }
    if (g_allocated != nullptr && replyPlace != g_allocated) std::free(g_allocated);
    if (stopped) {
        CHECK(g_client.stopRequested());
        g_client.clearStop();
    }

    CHECK(buffer.guardsIntact() && count.guardsIntact() && find.guardsIntact());

    // Results the export may give.
    if (op <= Op::kQuarantine) CHECK(result <= 1);
    if (!Replies(op) && s.known == Known::kReply) expected = sends ? 1 : 0;
    if (op == Op::kCustomCommand) {
        const ReferenceField* f = FirstWithTag(fields, tag::customReply::kData);
        if (s.known == Known::kReply) {
            expected = sends ? 1 : 0;
            if (sends && f != nullptr && f->length > 0) {
                CHECK(replySize == f->length && g_allocatedSize == f->length && replyPlace == g_allocated);
                if (replyPlace != nullptr) {
                    CHECK(std::memcmp(replyPlace, s.reply.data() + f->offset + 8, f->length) == 0);
                }
            }
        }
        if (result == 0 || (s.known == Known::kReply && (f == nullptr || f->length == 0))) {
            CHECK(replyPlace == reinterpret_cast<void*>(0x1) && replySize == kUntouched);
        } else if (replyPlace != reinterpret_cast<void*>(0x1)) {
            CHECK(replySize == g_allocatedSize && replyPlace == g_allocated);
        }
        if (replyPlace != reinterpret_cast<void*>(0x1)) std::free(replyPlace);
    }
    if (!expected && s.known == Known::kReply) expected = field1.value_or(failure);
    if (!sends || s.known == Known::kFailure) expected = failure;
    if (expected && s.known != Known::kNothing) CHECK(result == *expected);

    const auto calls = t.calls();
    if (!sends) {
        CHECK(calls.empty());
        CHECK(result == failure);
        return false;
    }
    for (const auto& call : calls) CHECK(call.handle == kService);
    CHECK(!calls.empty() && calls.front().function == "send" && calls.front().bytes.size() == kFrameSize);
    CHECK(GetU32(&calls.front().bytes[kFrameMagicOffset]) == kCommandMagic);
    CHECK(GetU32(&calls.front().bytes[kFrameFlagOffset]) == 1);
    if (s.known == Known::kReply) CHECK(t.pendingRecvs() == 0);
    if (s.declined) {
        // Declined before anything was allocated, and nothing read after.
        CHECK(calls.back().function == "send" && GetU32(&calls.back().bytes[kFrameCodeOffset]) == kDataAckKind &&
              GetU32(&calls.back().bytes[kFrameFlagOffset]) == 0);
    }
    if (stopped) {
        // The whole request went out, and nothing of its reply was read.
        CHECK(std::count_if(calls.begin(), calls.end(), [](const auto& c) { return c.function == "send"; }) == 3);
    }
    // An exchange that broke off midway gives its connection up at once:
    // closed, and nothing goes out on it after.
    if (g_client.channel.isOpen() && g_client.channel.connection() == 0) {
        CHECK(calls.back().function == "close" && calls.back().handle == kService);
    }
    return stopped;
}

// A plain request and its reply on a fresh script: the channel is usable.
// A reply that a stop left owed comes first and is taken off before it.
void CheckNextRequestWorks(std::uint32_t value, bool replyOwed)
{
    ScriptedTransport t;
    t.setExhaustedRecvResult(-1);
    if (replyOwed) {
        RecordBuilder* late = CreateRecord(1, 0, 0);
        AddU32Field(late, tag::customReply::kData, 0xBAD);
        PushReply(t, vemo::testing::TakeRecord(FinishRecord(late)));
    }
    t.acceptRequest();
    RecordBuilder* b = CreateRecord(1, 0, 0);
    AddU32Field(b, tag::fileReply::kResult, value);
    t.pushReplyBlock(vemo::testing::TakeRecord(FinishRecord(b)));
    CHECK(VemoClientIOGetFileSize(1) == value);
    CHECK(t.pendingRecvs() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool ready = [] {
        g_client.channel.setUp();
        g_client.setAllocators(Allocate, nullptr);
        const std::vector<vemo::testing::ListedAlert> alerts = {{0x00010005, 1, "Threat found"}, {6, 0, "Trace"}};
        g_client.profile.replaceFrom(vemo::testing::AttachRecord("task", &alerts).view());
        return true;
    }();
    (void)ready;
    g_client.channel.adopt(kService);
    g_client.clearStop();

    Input in(data, size);
    Budget budget;
    for (int calls = 0; calls < 16 && !in.empty(); ++calls) {
        const Op op = static_cast<Op>(in.byte() % static_cast<std::uint8_t>(Op::kCount));
        const bool replyOwed = RunCall(op, in, budget);
        // A connection given up is replaced by the next attach or request;
        // the next request is checked on a connection of the same handle.
        if (!g_client.channel.isOpen() || g_client.channel.connection() != kService) g_client.channel.adopt(kService);
        CheckNextRequestWorks(0x1000 + static_cast<std::uint32_t>(calls), replyOwed);
    }
    return 0;
}
