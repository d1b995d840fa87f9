// The real library, through the real transport, against peers that lie.
// From the service's side of the component's own server: damaged attach
// records and forwarded commands, headers that should not be, blocks whose
// sizes lie, connections dropped halfway. From a service that answers the
// component's reports and requests with damaged, foreign or missing
// acknowledgements, replies whose records lie, declined or huge blocks,
// stalls and closes. Fixed seeds; every export must come back within the
// protocol's timeouts, and afterwards a normal attach and report work.
// VEMO_HOSTILE_ROUNDS scales both (1 unless told).
#include "tests/reliability/mutation.h"
#include "tests/end_to_end/component_fixture.h"

#include "transport/frame.h"
#include "transport/wire.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>

namespace vemo::service::test {
namespace {

using reliability::Bytes;
using reliability::Mutate;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kStepMs = 5000;

std::uint32_t Rounds()
{
    const char* text = std::getenv("VEMO_HOSTILE_ROUNDS");
    const long value = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
    return value > 0 ? static_cast<std::uint32_t>(value) : 1;
}

Bytes AttachRecord(std::mt19937& rng)
{
    RecordWriter list(0);
    for (std::uint32_t i = 0; i < rng() % 35; ++i) {
        list.nested(1001, Mutate(RecordWriter(0).u32(1001, i).u32(1002, rng() % 2).text(1003, "alert").finish(), rng));
    }
    return RecordWriter(0xFF220001)
        .text(1003, std::string(rng() % 300, 'n'))
        .nested(1004, Mutate(list.finish(), rng))
        .finish();
}

// The report that proves the component still works: attach, then a report
// that reaches the service.
void ExpectWorkingAttachAndReport(ServiceEndpoint& service, ComponentLink& link)
{
    link.close();
    ASSERT_TRUE(link.connect(kComponentServer));
    const std::size_t from = service.messages().count();
    ASSERT_EQ(link.attach("after", {{5, 1, "found"}}), 0u);
    ASSERT_TRUE(Eventually([] { return VemoClientIsComponentWorksWithVemo() == 1; }));
    ASSERT_EQ(VemoClientSendStatistics("still here"), 1u);
    const auto found = service.messages().waitFor(
        [](const ReceivedMessage& m) { return m.code == kStatisticsMessage && m.text(1002) == "still here"; }, kWait,
        from);
    EXPECT_TRUE(found);
    char task[256];
    VemoClientGetTaskName(task);
    EXPECT_STREQ(task, "after");
}

// A callback is handed only the block's address, so a component that reads
// a lying record's sizes reads past it; these callbacks read nothing.
std::uint32_t VEMO_CALL Ignore(std::uint32_t, const void*) { return 0; }

using HostilePeer = ComponentTest;

TEST_F(HostilePeer, ServiceSideOfTheComponentServerSendsDamagedCommands)
{
    for (std::int32_t kind = 1; kind <= 11; ++kind) VemoClientRegisterClientCallback(kind, Ignore);
    InitComponent();
    std::mt19937 rng(20261224);
    const std::uint32_t sequences = 2000 * Rounds();
    const std::uint32_t forwards[] = {0xFF220003, 0xFF220004, 0xFF220006, 0xFF220007, 0xFF220008};
    ASSERT_TRUE(link_.connect(kComponentServer));
    link_.setTimeout(kStepMs);
    for (std::uint32_t s = 0; s < sequences; ++s) {
        const auto started = Clock::now();
        for (std::uint32_t step = 0, steps = 1 + rng() % 5; step < steps && link_.connected(); ++step) {
            switch (rng() % 6) {
            case 0: link_.attachWith(Mutate(AttachRecord(rng), rng)); break;
            case 1: link_.forward(forwards[rng() % 5], Mutate(RecordWriter(0).text(1001, "x").finish(), rng)); break;
            case 2: link_.queryStatus(); break;
            case 3: {
                // A header of any shape; when it is taken, a block whose
                // announced size may be declined, empty or anything small.
                Frame header = CommandHeader(0xFF220000 + rng() % 12, rng() % 2);
                if (rng() % 4 == 0) PutU32(header.data() + 4 * (rng() % 8), static_cast<std::uint32_t>(rng()));
                const std::uint32_t code = GetU32(header.data() + kFrameCodeOffset);
                if (code == 0xFF220002 || code == 0xFF220005) break;  // stop and query have their own ways
                const Acknowledgement ack = link_.sendRawHeader(header);
                if (!ack.isAcceptedCommandAck() || GetU32(header.data() + kFrameFlagOffset) == 0) break;
                const std::uint32_t sizes[] = {0, 1, 27, 28, 100, 600, 0x8FFFFFFF, 0xFFFFFFFF};
                const std::uint32_t size = sizes[rng() % std::size(sizes)];
                Frame data{};
                WriteDataHeader(data.data(), size);
                Frame answer{};
                if (link_.sendBytes(data.data(), 32, kStepMs) != 32 ||
                    link_.receiveBytes(answer.data(), 32, kStepMs) != 32 ||
                    GetU32(answer.data() + kFrameFlagOffset) != 1) {
                    break;
                }
                Bytes block(size);
                for (auto& b : block) b = static_cast<std::uint8_t>(rng());
                if (size > 0) link_.sendBytes(block.data(), size, kStepMs);
                link_.receiveBytes(answer.data(), 32, kStepMs);
                break;
            }
            case 4: {
                // Dropped halfway: after the header, or after the data header.
                link_.sendRawHeader(CommandHeader(forwards[rng() % 5], 1));
                if (rng() % 2) {
                    Frame data{};
                    WriteDataHeader(data.data(), 64);
                    link_.sendBytes(data.data(), 32, kStepMs);
                }
                link_.close();
                break;
            }
            default: link_.probe(); break;
            }
        }
        ASSERT_LT(Clock::now() - started, std::chrono::seconds(30)) << "sequence " << s;
        if (!link_.connected() || rng() % 4 == 0) {
            link_.close();
            ASSERT_TRUE(link_.connect(kComponentServer)) << "the component's server stopped taking connections";
        }
    }
    link_.setTimeout(static_cast<std::uint32_t>(kWait.count()));
    ExpectWorkingAttachAndReport(service_, link_);
}

// A service on the endpoint that follows the exchanges closely enough to
// stay in step, and damages what it sends back.
class LyingService {
public:
    explicit LyingService(std::uint32_t seed) : rng_(seed) {}
    ~LyingService() { Stop(); }

    bool Start()
    {
        server_ = IPC_ServerStart("zulvemo_ipc");
        if (server_ == 0) return false;
        thread_ = std::thread([this] { Run(); });
        return true;
    }

    void Stop()
    {
        stopping_.store(true);
        if (thread_.joinable()) thread_.join();
        if (server_ != 0) IPC_ServerStop(server_);
        server_ = 0;
    }

    std::uint32_t Connections() const { return connections_.load(); }

private:
    void Run()
    {
        while (!stopping_.load()) {
            const std::uint32_t connection = IPC_ServerWaitForConnection(server_, 50);
            if (connection == 0 || connection == 0xFFFFFFFE) continue;
            connections_.fetch_add(1);
            Serve(connection);
            IPC_CloseConnection(connection);
        }
    }

    bool Chance(unsigned percent) { return rng_() % 100 < percent; }

    bool SendFrame(std::uint32_t connection, const Frame& frame)
    {
        return IPC_Send(connection, frame.data(), 32, kStepMs) == 32;
    }

    // A good acknowledgement, or now and then one that is declined, of the
    // other kind, or noise.
    bool Acknowledge(std::uint32_t connection, std::uint32_t kind, bool& good)
    {
        Frame frame{};
        good = !Chance(12);
        if (good) {
            WriteAckHeader(frame.data(), kind, 1);
        } else if (Chance(40)) {
            WriteAckHeader(frame.data(), kind, 0);
        } else if (Chance(50)) {
            WriteAckHeader(frame.data(), kind == kCommandAckKind ? kDataAckKind : kCommandAckKind, 1);
        } else {
            for (auto& b : frame) b = static_cast<std::uint8_t>(rng_());
        }
        return SendFrame(connection, frame);
    }

    Bytes Reply()
    {
        RecordWriter reply(0);
        reply.u32(1, rng_() % 3 == 0 ? 0 : static_cast<std::uint32_t>(rng_()));
        if (Chance(50)) {
            Bytes data(rng_() % 200);
            for (auto& b : data) b = static_cast<std::uint8_t>(rng_());
            reply.raw(2, data);
        } else {
            reply.nested(
                2, RecordWriter(0).u32(1001, 0x20).u32(1003, 77).text(1004, std::string(rng_() % 400, 'f')).finish());
        }
        reply.u32(1003, static_cast<std::uint32_t>(rng_() % 5)).u32(1012, static_cast<std::uint32_t>(rng_()));
        reply.raw(1001, "reply", 5);
        return Mutate(reply.finish(), rng_);
    }

    // False when the connection is to end.
    bool SendReply(std::uint32_t connection)
    {
        if (Chance(8)) return false;
        Frame header{};
        Frame answer{};
        if (Chance(10)) {
            // Too large to be taken: the component declines it.
            WriteDataHeader(header.data(), Chance(50) ? 0x8FFFFFFF : 0xFFFFFFFF);
            return SendFrame(connection, header) && IPC_Recv(connection, answer.data(), 32, kStepMs) == 32;
        }
        return service::SendBlock(connection, Reply(), kStepMs) != 2;
    }

    void Serve(std::uint32_t connection)
    {
        Frame header{};
        while (!stopping_.load()) {
            const std::int32_t got = IPC_Recv(connection, header.data(), 32, 50);
            if (got == -2 || got == 0) continue;
            if (got != 32) return;
            if (Chance(4)) return;  // closed instead of answered
            if (Chance(4)) std::this_thread::sleep_for(std::chrono::milliseconds(rng_() % 40));
            const std::uint32_t code = GetU32(header.data() + kFrameCodeOffset);
            const std::uint32_t flag = GetU32(header.data() + kFrameFlagOffset);
            bool good = false;
            if (!Acknowledge(connection, kCommandAckKind, good)) return;
            if (!good || code == 0 || flag == 0) continue;
            Bytes block;
            const std::uint32_t r = ReceiveBlockData(connection, block, 1u << 20, Chance(5), kStepMs);
            if (r == 2 || r == 3) return;
            if (r != 0) continue;
            if (!Acknowledge(connection, kDataAckKind, good)) return;
            if (!good) continue;
            if (code == kCustomCommandMessage || IsFileRequest(code)) {
                if (!SendReply(connection)) return;
            }
        }
    }

    std::mt19937 rng_;
    std::uint32_t server_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint32_t> connections_{0};
    std::thread thread_;
};

void* VEMO_CALL Allocate(std::uint32_t size) { return std::malloc(size > 0 ? size : 1); }
void VEMO_CALL Release(void* block) { std::free(block); }

// One export call of any kind, with arguments drawn from rng.
void CallAnyExport(std::mt19937& rng)
{
    char buffer[512];
    std::uint32_t count = 0;
    VemoFindData find{};
    void* reply = nullptr;
    std::uint32_t replySize = 0;
    const std::uint32_t handle = rng() % 4;
    switch (rng() % 12) {
    case 0: VemoClientSendStatusEx(rng() % 10, rng() % 120); break;
    case 1: VemoClientSendStatistics("statistics"); break;
    case 2:
        if (VemoClientSendCustomCommand("get", "abc", 3, &reply, &replySize) == 1) Release(reply);
        break;
    case 3: VemoClientIOCreateFile(0, "a.txt", 0xC0000000, 0, 2, 0x80); break;
    case 4: VemoClientIOReadFile(handle, buffer, rng() % sizeof buffer, &count); break;
    case 5: VemoClientIOWriteFile(handle, "data", 4, &count); break;
    case 6: VemoClientIOGetFileSize(handle); break;
    case 7: VemoClientIOSetFilePointer(handle, static_cast<std::int32_t>(rng() % 100) - 50, rng() % 3); break;
    case 8: {
        const std::uint32_t search = VemoClientIOFindFirstFile(0, "*", &find);
        if (search != 0 && search != 0xFFFFFFFF) VemoClientIOFindNextFile(search, &find);
        break;
    }
    case 9: VemoClientIOAccess(0, "a.txt", 0); break;
    case 10: VemoClientIOCloseHandle(handle); break;
    default: VemoClientUpdateSettings("settings", 8); break;
    }
    // Whatever came back, the name in the find data stays terminated.
    EXPECT_NE(std::memchr(find.fileName, 0, sizeof find.fileName), nullptr);
}

// Nearly every round ends with a connection the service dropped, and the
// next round's attach waits out the pause after a new connection: the rounds
// are shared among processes of their own (each test one, under ctest),
// each with its own seeds, so the pauses are spent side by side.
constexpr std::uint32_t kLyingShards = 5;

class LyingServiceShard : public HostilePeer, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(LyingServiceShard, ServiceAnswersReportsAndRequestsWithLies)
{
    const std::uint32_t shard = GetParam();
    // The fixture's well-behaved service makes way for the lying one.
    service_.stop();
    InitComponent(Allocate, Release);
    ASSERT_TRUE(link_.connect(kComponentServer));
    std::uint32_t calls = 0;
    {
        LyingService lying(424242 + shard);
        ASSERT_TRUE(lying.Start());
        std::mt19937 rng(1224 + shard);
        const std::uint32_t rounds = 25 / kLyingShards * Rounds();
        for (std::uint32_t round = 0; round < rounds; ++round) {
            // Each round attaches anew, so that a connection the service
            // dropped is replaced.
            ASSERT_EQ(link_.attach("hostile", {{5, 1, "found"}}), 0u) << "round " << round;
            for (int i = 0; i < 100; ++i, ++calls) {
                const auto started = Clock::now();
                CallAnyExport(rng);
                // The longest honest wait is one step of the protocol.
                ASSERT_LT(Clock::now() - started, std::chrono::seconds(31)) << "call " << calls;
            }
        }
        EXPECT_GT(lying.Connections(), 1u);
    }
    ASSERT_TRUE(service_.start());
    ExpectWorkingAttachAndReport(service_, link_);
    RecordProperty("export_calls", static_cast<int>(calls));
}

INSTANTIATE_TEST_SUITE_P(HostilePeer, LyingServiceShard, ::testing::Range<std::uint32_t>(0, kLyingShards));

}  // namespace
}  // namespace vemo::service::test
