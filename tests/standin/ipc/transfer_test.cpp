// Timed transfers over real connections: whole counts, timeouts, peers that
// go away and callers that share a connection.
#include "ipc_test_support.h"

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace vemo::ipc::test {
namespace {

using IpcTransfer = IpcTest;

TEST_F(IpcTransfer, MovesWholeBuffersBothWays)
{
    const Link link = Connect("both-ways");
    const auto request = Pattern(32, 1);
    std::vector<std::uint8_t> got(32);
    EXPECT_EQ(IPC_Send(link.client, request.data(), 32, 1000), 32);
    EXPECT_EQ(IPC_Recv(link.accepted, got.data(), 32, 1000), 32);
    EXPECT_EQ(got, request);

    const auto reply = Pattern(100, 2);
    got.assign(100, 0);
    EXPECT_EQ(IPC_Send(link.accepted, reply.data(), 100, 1000), 100);
    EXPECT_EQ(IPC_Recv(link.client, got.data(), 100, 1000), 100);
    EXPECT_EQ(got, reply);
}

// Far more than a socket buffer, in both directions at once, so each side
// needs many reads and writes within one timeout.
TEST_F(IpcTransfer, LargeBuffersCrossInBothDirections)
{
    const Link link = Connect("large");
    constexpr std::uint32_t kSize = 4u << 20;
    const auto up = Pattern(kSize, 3);
    const auto down = Pattern(kSize, 4);
    std::vector<std::uint8_t> gotUp(kSize);
    std::vector<std::uint8_t> gotDown(kSize);
    std::int32_t sentUp = 0;
    std::int32_t gotDownResult = 0;
    std::thread client([&] {
        std::thread reader([&] { gotDownResult = IPC_Recv(link.client, gotDown.data(), kSize, 10000); });
        sentUp = IPC_Send(link.client, up.data(), kSize, 10000);
        reader.join();
    });
    EXPECT_EQ(IPC_Send(link.accepted, down.data(), kSize, 10000), static_cast<std::int32_t>(kSize));
    EXPECT_EQ(IPC_Recv(link.accepted, gotUp.data(), kSize, 10000), static_cast<std::int32_t>(kSize));
    client.join();
    EXPECT_EQ(sentUp, static_cast<std::int32_t>(kSize));
    EXPECT_EQ(gotDownResult, static_cast<std::int32_t>(kSize));
    EXPECT_TRUE(gotUp == up);
    EXPECT_TRUE(gotDown == down);
}

TEST_F(IpcTransfer, ReceiveTimeoutWithNothingMovedKeepsConnection)
{
    const Link link = Connect("recv-timeout");
    std::vector<std::uint8_t> got(32);
    auto start = Clock::now();
    EXPECT_EQ(IPC_Recv(link.accepted, got.data(), 32, 60), -2);
    EXPECT_GE(MsSince(start), 55);
    EXPECT_LT(MsSince(start), 1000);

    start = Clock::now();
    EXPECT_EQ(IPC_Recv(link.accepted, got.data(), 32, 0), -2);
    EXPECT_LT(MsSince(start), 50);

    const auto frame = Pattern(32, 5);
    ASSERT_EQ(IPC_Send(link.client, frame.data(), 32, 1000), 32);
    EXPECT_EQ(IPC_Recv(link.accepted, got.data(), 32, 1000), 32);
    EXPECT_EQ(got, frame);

    // With no wait allowed, what is there already is still taken.
    ASSERT_EQ(IPC_Send(link.client, frame.data(), 32, 1000), 32);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    got.assign(32, 0);
    EXPECT_EQ(IPC_Recv(link.accepted, got.data(), 32, 0), 32);
    EXPECT_EQ(got, frame);
}

// Receives on one connection with timeouts that change from call to call,
// as the library's requests (30 s) and reply polls (1 s) do: each receive
// keeps its own timeout, whatever the one before it left on the socket.
TEST_F(IpcTransfer, EachReceiveKeepsItsOwnTimeoutWhenTimeoutsChange)
{
    const Link link = Connect("changing-timeouts");
    const auto frame = Pattern(32, 6);
    std::vector<std::uint8_t> got(32);
    struct Step {
        std::uint32_t timeoutMs;
        int dataAfterMs;  // -1: nothing is sent
    };
    const Step steps[] = {
        {30000, 0},                // a long timeout set on the socket ...
        {150, -1},                 // ... never makes a shorter wait outlast its own
        {1000, -1}, {5000, 1500},  // longer than a kept 1 s: the wait goes on
        {100, -1},  {3000, 1300},  // longer than a kept 100 ms
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.timeoutMs << " ms, data after " << step.dataAfterMs << " ms");
        std::thread sender;
        if (step.dataAfterMs >= 0) {
            sender = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(step.dataAfterMs));
                IPC_Send(link.client, frame.data(), 32, 1000);
            });
        }
        const auto start = Clock::now();
        const std::int32_t result = IPC_Recv(link.accepted, got.data(), 32, step.timeoutMs);
        const long long took = MsSince(start);
        if (sender.joinable()) sender.join();
        if (step.dataAfterMs >= 0) {
            EXPECT_EQ(result, 32);
            EXPECT_EQ(got, frame);
        } else {
            EXPECT_EQ(result, -2);
            EXPECT_GE(took, static_cast<long long>(step.timeoutMs) - 5);
            EXPECT_LT(took, static_cast<long long>(step.timeoutMs) + 500);
        }
    }
}

// A block that arrives in pieces is still received whole within one call.
TEST_F(IpcTransfer, BlockArrivingInPiecesIsReceivedWhole)
{
    const Link link = Connect("pieces");
    constexpr std::uint32_t kSize = 256 * 1024;
    const auto block = Pattern(kSize, 7);
    std::thread sender([&] {
        for (std::uint32_t at = 0; at < kSize; at += kSize / 4) {
            IPC_Send(link.client, block.data() + at, kSize / 4, 1000);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    });
    std::vector<std::uint8_t> got(kSize);
    EXPECT_EQ(IPC_Recv(link.accepted, got.data(), kSize, 5000), static_cast<std::int32_t>(kSize));
    sender.join();
    EXPECT_TRUE(got == block);
}

TEST_F(IpcTransfer, SendTimeoutWithNothingMovedKeepsConnection)
{
    const Link link = Connect("send-timeout");
    const std::uint8_t one = 0x5A;
    // Fill the socket one byte at a time, so no send is ever split.
    std::uint32_t queued = 0;
    for (;;) {
        const std::int32_t result = IPC_Send(link.client, &one, 1, 0);
        if (result == -2) {
            break;
        }
        ASSERT_EQ(result, 1);
        ASSERT_LT(++queued, 100000000u);
    }
    const auto start = Clock::now();
    EXPECT_EQ(IPC_Send(link.client, &one, 1, 60), -2);
    EXPECT_GE(MsSince(start), 55);
    EXPECT_LT(MsSince(start), 1000);

    std::vector<std::uint8_t> drained(queued);
    ASSERT_EQ(IPC_Recv(link.accepted, drained.data(), queued, 5000), static_cast<std::int32_t>(queued));
    EXPECT_EQ(drained, std::vector<std::uint8_t>(queued, one));

    const auto frame = Pattern(32, 6);
    std::vector<std::uint8_t> got(32);
    EXPECT_EQ(IPC_Send(link.client, frame.data(), 32, 1000), 32);
    EXPECT_EQ(IPC_Recv(link.accepted, got.data(), 32, 1000), 32);
    EXPECT_EQ(got, frame);
}

// A send that meets a full stream either moves its whole frame, which then
// arrives in order behind what was queued, or moves nothing at all; either
// way the next frame starts where the reader expects it.
TEST_F(IpcTransfer, SendIntoFullStreamMovesAllOrNothing)
{
    const Link link = Connect("all-or-nothing");
    const std::uint8_t one = 0x3C;
    std::uint32_t queued = 0;
    for (;;) {
        const std::int32_t result = IPC_Send(link.client, &one, 1, 0);
        if (result == -2) {
            break;
        }
        ASSERT_EQ(result, 1);
        ASSERT_LT(++queued, 100000000u);
    }
    const auto frame = Pattern(32, 11);
    const std::int32_t sent = IPC_Send(link.client, frame.data(), 32, 50);
    ASSERT_TRUE(sent == 32 || sent == -2) << sent;

    std::vector<std::uint8_t> drained(queued);
    ASSERT_EQ(IPC_Recv(link.accepted, drained.data(), queued, 5000), static_cast<std::int32_t>(queued));
    EXPECT_EQ(drained, std::vector<std::uint8_t>(queued, one));
    std::vector<std::uint8_t> got(32);
    if (sent == 32) {
        ASSERT_EQ(IPC_Recv(link.accepted, got.data(), 32, 1000), 32);
        EXPECT_EQ(got, frame);
    }
    const auto next = Pattern(32, 12);
    EXPECT_EQ(IPC_Send(link.client, next.data(), 32, 1000), 32);
    EXPECT_EQ(IPC_Recv(link.accepted, got.data(), 32, 1000), 32);
    EXPECT_EQ(got, next);
}

// Once a transfer stops halfway nobody can tell where the next frame starts.
TEST_F(IpcTransfer, PartialReceiveBreaksConnectionForGood)
{
    const Link link = Connect("partial-recv");
    const auto frame = Pattern(32, 7);
    std::vector<std::uint8_t> got(32);
    ASSERT_EQ(IPC_Send(link.client, frame.data(), 10, 1000), 10);
    EXPECT_EQ(IPC_Recv(link.accepted, got.data(), 32, 80), -1);

    ASSERT_EQ(IPC_Send(link.client, frame.data() + 10, 22, 1000), 22);
    EXPECT_EQ(IPC_Recv(link.accepted, got.data(), 22, 200), -1);
    EXPECT_EQ(IPC_Recv(link.accepted, got.data(), 0, 200), -1);
    EXPECT_EQ(IPC_Send(link.accepted, frame.data(), 32, 200), -1);
}

TEST_F(IpcTransfer, PartialSendBreaksConnectionForGood)
{
    const Link link = Connect("partial-send");
    // Far more than the socket holds, with nobody reading.
    const auto big = Pattern(16u << 20, 8);
    EXPECT_EQ(IPC_Send(link.client, big.data(), static_cast<std::uint32_t>(big.size()), 80), -1);
    EXPECT_EQ(IPC_Send(link.client, big.data(), 1, 200), -1);
    std::uint8_t byte = 0;
    EXPECT_EQ(IPC_Recv(link.client, &byte, 1, 50), -1);
}

TEST_F(IpcTransfer, ClosedPeerGivesMinusOne)
{
    const Link link = Connect("closed-peer");
    const auto frame = Pattern(32, 9);
    ASSERT_EQ(IPC_Send(link.client, frame.data(), 32, 1000), 32);
    ASSERT_EQ(IPC_CloseConnection(link.client), 1u);

    // What was sent before the close still arrives; then the end shows.
    std::vector<std::uint8_t> got(32);
    EXPECT_EQ(IPC_Recv(link.accepted, got.data(), 32, 1000), 32);
    EXPECT_EQ(got, frame);
    const auto start = Clock::now();
    EXPECT_EQ(IPC_Recv(link.accepted, got.data(), 32, 2000), -1);
    EXPECT_LT(MsSince(start), 1000);
    EXPECT_EQ(IPC_Send(link.accepted, frame.data(), 32, 100), -1);
}

TEST_F(IpcTransfer, CloseWakesReceiverBlockedOnSameConnection)
{
    const Link link = Connect("close-wakes");
    std::int32_t result = 0;
    std::atomic<bool> calling{false};
    Clock::time_point ended;
    std::thread reader([&] {
        std::uint8_t buffer[32];
        calling = true;
        result = IPC_Recv(link.client, buffer, sizeof(buffer), 5000);
        ended = Clock::now();
    });
    AwaitFlag(calling);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto closed = Clock::now();
    EXPECT_EQ(IPC_CloseConnection(link.client), 1u);
    reader.join();
    EXPECT_EQ(result, -1);
    // Still receiving when the close came, and woken by it.
    EXPECT_GE(ended, closed);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(ended - closed).count(), 1000);
}

TEST_F(IpcTransfer, BadArgumentsAndDeadHandles)
{
    const Link link = Connect("bad-args");
    std::uint8_t buffer[32] = {};

    // A missing buffer is refused and costs the connection nothing.
    EXPECT_EQ(IPC_Recv(link.accepted, nullptr, 32, 100), 0);
    EXPECT_EQ(IPC_Send(link.client, nullptr, 32, 100), 0);
    EXPECT_EQ(IPC_Recv(link.accepted, buffer, 0, 100), 0);
    EXPECT_EQ(IPC_Send(link.client, buffer, 0, 100), 0);
    EXPECT_EQ(IPC_Recv(link.accepted, nullptr, 0, 100), 0);
    EXPECT_EQ(IPC_Send(link.client, buffer, 0x80000000u, 100), 0);
    EXPECT_EQ(IPC_Send(link.client, buffer, 32, 1000), 32);
    EXPECT_EQ(IPC_Recv(link.accepted, buffer, 32, 1000), 32);

    // A handle that names no open connection gives the peer-gone result.
    const std::uint32_t dead[] = {0u, 0xFFFFFFFEu, 0xFFFFFFFFu, 0x7777777u, link.server};
    for (const std::uint32_t handle : dead) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(IPC_Recv(handle, buffer, 32, 10), -1);
        EXPECT_EQ(IPC_Send(handle, buffer, 32, 10), -1);
        EXPECT_EQ(IPC_CloseConnection(handle), 0u);
    }
    ASSERT_EQ(IPC_CloseConnection(link.client), 1u);
    EXPECT_EQ(IPC_Recv(link.client, buffer, 32, 10), -1);
    EXPECT_EQ(IPC_Send(link.client, buffer, 32, 10), -1);
    EXPECT_EQ(IPC_CloseConnection(link.client), 0u);
    EXPECT_EQ(IPC_ServerWaitForConnection(link.accepted, 10), 0u);
}

// Large frames need several kernel reads and writes each; callers sharing a
// connection must still never see parts of two frames mixed.
TEST_F(IpcTransfer, ConcurrentCallersNeverInterleaveFrames)
{
    const Link link = Connect("shared");
    constexpr std::uint32_t kFrame = 256u << 10;
    constexpr int kSenders = 4;
    constexpr int kFramesEach = 12;
    constexpr int kReaders = 2;
    constexpr int kFramesPerReader = kSenders * kFramesEach / kReaders;

    std::vector<std::thread> threads;
    std::vector<int> sendFailures(kSenders, 0);
    for (int s = 0; s < kSenders; ++s) {
        threads.emplace_back([&, s] {
            const std::vector<std::uint8_t> frame(kFrame, static_cast<std::uint8_t>(s + 1));
            for (int i = 0; i < kFramesEach; ++i) {
                if (IPC_Send(link.client, frame.data(), kFrame, 10000) != static_cast<std::int32_t>(kFrame)) {
                    ++sendFailures[s];
                }
            }
        });
    }
    std::vector<int> badFrames(kReaders, 0);
    std::vector<std::vector<int>> perSender(kReaders, std::vector<int>(kSenders, 0));
    for (int r = 0; r < kReaders; ++r) {
        threads.emplace_back([&, r] {
            std::vector<std::uint8_t> frame(kFrame);
            for (int i = 0; i < kFramesPerReader; ++i) {
                if (IPC_Recv(link.accepted, frame.data(), kFrame, 10000) != static_cast<std::int32_t>(kFrame) ||
                    frame[0] < 1 || frame[0] > kSenders || frame != std::vector<std::uint8_t>(kFrame, frame[0])) {
                    ++badFrames[r];
                    continue;
                }
                ++perSender[r][frame[0] - 1];
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (int s = 0; s < kSenders; ++s) {
        EXPECT_EQ(sendFailures[s], 0);
        int received = 0;
        for (int r = 0; r < kReaders; ++r) {
            received += perSender[r][s];
        }
        EXPECT_EQ(received, kFramesEach) << "sender " << s;
    }
    for (int r = 0; r < kReaders; ++r) {
        EXPECT_EQ(badFrames[r], 0) << "reader " << r;
    }
}

// A caller that finds the stream busy waits for its turn only within its own
// timeout. The holder is known to hold the stream by what it received: half
// of its block is there before the second caller comes, and a second caller
// with the stream to itself would have taken that half.
TEST_F(IpcTransfer, WaitForTurnCountsAgainstTimeout)
{
    bool tested = false;
    for (int attempt = 0; attempt < 5 && !tested; ++attempt) {
        SCOPED_TRACE(attempt);
        const Link link = Connect(("turn-" + std::to_string(attempt)).c_str());
        const std::vector<std::uint8_t> half(32, 0x5A);
        std::int32_t first = 0;
        std::atomic<bool> calling{false};
        std::thread holder([&] {
            std::uint8_t buffer[64];
            calling = true;
            first = IPC_Recv(link.accepted, buffer, sizeof(buffer), 3000);
        });
        AwaitFlag(calling);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(IPC_Send(link.client, half.data(), 32, 1000), 32);
        std::uint8_t buffer[32];
        const auto start = Clock::now();
        const std::int32_t second = IPC_Recv(link.accepted, buffer, sizeof(buffer), 100);
        const long long took = MsSince(start);
        // The rest of the holder's block, or the whole of it when the holder
        // only came after the second caller had taken its half.
        const std::uint32_t rest = second == 32 ? 64 : 32;
        const std::vector<std::uint8_t> more(rest, 0x5A);
        ASSERT_EQ(IPC_Send(link.client, more.data(), rest, 1000), static_cast<std::int32_t>(rest));
        holder.join();
        EXPECT_EQ(first, 64);
        if (second != 32) {
            tested = true;
            EXPECT_EQ(second, -2);
            EXPECT_LT(took, 400);
        }
        CloseLink(link);
    }
    EXPECT_TRUE(tested) << "the holder never took the stream first";
}

}  // namespace
}  // namespace vemo::ipc::test
