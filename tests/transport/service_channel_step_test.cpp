// The channel keeps its stream in step: an exchange that fails after its first
// frame went out gives its connection up, and nothing of a later exchange
// goes out on it; a declined or foreign frame keeps it; one the service
// closed stays given up until an attach.
#include "transport/service_channel.h"

#include "transport/protocol.h"
#include "transport/record_builder.h"

#include "tests/support/process_usage.h"
#include "tests/support/scripted_transport.h"
#include "tests/support/wire_reading.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <vector>

namespace vemo {
namespace step_test {

using enum ExchangeResult;
using testing::Bytes;
using testing::ScriptedCall;
using testing::ScriptedTransport;

constexpr std::uint32_t kOld = 0x42;
constexpr std::uint32_t kNew = 0x43;

Bytes StepRecord() { return testing::TakeRecord(FinishRecord(CreateRecord(kStatusMessage, 0, 0))); }

bool NeverStopped() { return false; }

enum class Afterwards {
    kKept,      // the next exchange goes out on the same connection
    kReplaced,  // closed at once; the next exchange connects anew
    kGivenUp,   // nothing more is tried until an attach
};

enum class Exchange { kRequest, kFileRequest, kCustomCommand };

struct StepCase {
    const char* name;
    Exchange exchange;
    std::function<void(ScriptedTransport&)> script;
    ExchangeResult result;
    Afterwards afterwards;
};

void PrintTo(const StepCase& c, std::ostream* out) { *out << c.name; }

// Sends whose results are scripted, after those that go through.
void SendsThen(ScriptedTransport& t, int through, std::int32_t result)
{
    for (int i = 0; i < through; ++i) t.pushSendResult(static_cast<std::int32_t>(kFrameSize));
    t.pushSendResult(result);
}

const StepCase kCases[] = {
    {"CommandAckLate", Exchange::kRequest, [](ScriptedTransport& t) { t.pushRecvResult(-2); }, kTimedOut,
     Afterwards::kReplaced},
    {"CommandAckFails", Exchange::kRequest, [](ScriptedTransport& t) { t.pushRecvResult(0); }, kFailed,
     Afterwards::kReplaced},
    {"FirstDataAckLate", Exchange::kRequest,
     [](ScriptedTransport& t) {
         t.pushRecv(ScriptedTransport::CommandAck());
         t.pushRecvResult(-2);
     },
     kTimedOut, Afterwards::kReplaced},
    {"SecondDataAckLate", Exchange::kRequest,
     [](ScriptedTransport& t) {
         t.pushRecv(ScriptedTransport::CommandAck());
         t.pushRecv(ScriptedTransport::DataAck());
         t.pushRecvResult(-2);
     },
     kTimedOut, Afterwards::kReplaced},
    {"BlockCutByTimeout", Exchange::kRequest,
     [](ScriptedTransport& t) {
         t.pushRecv(ScriptedTransport::CommandAck());
         t.pushRecv(ScriptedTransport::DataAck());
         SendsThen(t, 2, -2);
     },
     kTimedOut, Afterwards::kReplaced},
    {"BlockCutByFailure", Exchange::kRequest,
     [](ScriptedTransport& t) {
         t.pushRecv(ScriptedTransport::CommandAck());
         t.pushRecv(ScriptedTransport::DataAck());
         SendsThen(t, 2, 0);
     },
     kFailed, Afterwards::kReplaced},
    // Nothing went out: the stream is where it was.
    {"FirstHeaderNotSent", Exchange::kRequest, [](ScriptedTransport& t) { SendsThen(t, 0, -2); }, kTimedOut,
     Afterwards::kKept},
    {"CommandDeclined", Exchange::kRequest, [](ScriptedTransport& t) { t.pushRecv(ScriptedTransport::CommandAck(0)); },
     kRejected, Afterwards::kKept},
    {"ForeignCommandAck", Exchange::kRequest, [](ScriptedTransport& t) { t.pushRecv(ScriptedTransport::DataAck()); },
     kRejected, Afterwards::kKept},
    {"DataHeaderDeclined", Exchange::kRequest,
     [](ScriptedTransport& t) {
         t.pushRecv(ScriptedTransport::CommandAck());
         t.pushRecv(ScriptedTransport::DataAck(0));
     },
     kRejected, Afterwards::kKept},
    {"ClosedByTheService", Exchange::kRequest,
     [](ScriptedTransport& t) {
         t.pushRecv(ScriptedTransport::CommandAck());
         t.pushRecvResult(-1);
     },
     kFailed, Afterwards::kGivenUp},
    {"FileReplyLate", Exchange::kFileRequest,
     [](ScriptedTransport& t) {
         t.acceptRequest();
         t.pushRecvResult(-2);
     },
     kTimedOut, Afterwards::kReplaced},
    {"FileReplyBlockLate", Exchange::kFileRequest,
     [](ScriptedTransport& t) {
         t.acceptRequest();
         t.pushRecv(ScriptedTransport::DataHeader(40));
         t.pushRecvResult(-2);
     },
     kTimedOut, Afterwards::kReplaced},
    {"ForeignFrameForTheReply", Exchange::kFileRequest,
     [](ScriptedTransport& t) {
         t.acceptRequest();
         t.pushRecv(ScriptedTransport::CommandAck());
     },
     kFailed, Afterwards::kKept},
    // A poll that brings nothing is waited out; a block that stalls after
    // its header is not.
    {"CustomReplyBlockStalls", Exchange::kCustomCommand,
     [](ScriptedTransport& t) {
         t.acceptRequest();
         t.pushRecvResult(-2);
         t.pushRecv(ScriptedTransport::DataHeader(40));
         t.pushRecvResult(-2);
     },
     kTimedOut, Afterwards::kReplaced},
    {"ForeignFrameForTheCustomReply", Exchange::kCustomCommand,
     [](ScriptedTransport& t) {
         t.acceptRequest();
         t.pushRecv(ScriptedTransport::CommandAck());
     },
     kFailed, Afterwards::kKept},
};

class ChannelStep : public ::testing::TestWithParam<StepCase> {
protected:
    void SetUp() override
    {
        channel.setUp();
        channel.setNewConnectionPause(0);
        channel.adopt(kOld);
        t.setConnectResult(kNew);
    }
    void TearDown() override
    {
        channel.adopt(0);
        channel.tearDown();
    }

    ExchangeResult run(Exchange exchange)
    {
        OwnedRecord reply;
        switch (exchange) {
        case Exchange::kRequest: return channel.sendRequest(kStatusMessage, record.data());
        case Exchange::kFileRequest: return channel.exchange(kAccessRequest, record.data(), reply);
        case Exchange::kCustomCommand:
            return channel.exchangeUntilStopped(kCustomCommandMessage, record.data(), reply, NeverStopped);
        }
        return kFailed;
    }

    ScriptedTransport t;
    ServiceChannel channel;
    const Bytes record = StepRecord();
};

std::vector<ScriptedCall> Transfers(const std::vector<ScriptedCall>& calls, std::size_t from = 0)
{
    std::vector<ScriptedCall> out;
    for (std::size_t i = from; i < calls.size(); ++i) {
        if (calls[i].function == "send" || calls[i].function == "recv") out.push_back(calls[i]);
    }
    return out;
}

TEST_P(ChannelStep, LaterExchangesNeverMeetAStreamOutOfStep)
{
    const StepCase& c = GetParam();
    c.script(t);
    EXPECT_EQ(run(c.exchange), c.result);
    EXPECT_EQ(t.pendingRecvs(), 0u) << "the exchange went on past its failure";
    const std::size_t failedAt = t.calls().size();

    // The next request, accepted whole wherever it goes.
    t.acceptRequest();
    const ExchangeResult next = channel.sendRequest(kStatisticsMessage, record.data());
    const auto calls = t.calls();
    const auto later = Transfers(calls, failedAt);
    std::size_t closes = 0;
    std::size_t connects = 0;
    for (const ScriptedCall& call : calls) {
        closes += call.function == "close";
        connects += call.function.rfind("connect", 0) == 0;
    }

    switch (c.afterwards) {
    case Afterwards::kKept:
        EXPECT_EQ(next, kOk);
        EXPECT_EQ(closes, 0u);
        EXPECT_EQ(connects, 0u);
        ASSERT_EQ(later.size(), 6u);
        for (const ScriptedCall& call : later) EXPECT_EQ(call.handle, kOld);
        break;
    case Afterwards::kReplaced:
        EXPECT_EQ(next, kOk);
        // Closed as the exchange failed, before anything else happened.
        ASSERT_GT(failedAt, 0u);
        EXPECT_EQ(calls[failedAt - 1].function, "close");
        EXPECT_EQ(calls[failedAt - 1].handle, kOld);
        EXPECT_EQ(closes, 1u);
        EXPECT_EQ(connects, 1u);
        EXPECT_EQ(calls[failedAt].function, "connect:zulvemo_ipc");
        ASSERT_EQ(later.size(), 6u);
        for (const ScriptedCall& call : later) EXPECT_EQ(call.handle, kNew);
        EXPECT_EQ(GetU32(&later[0].bytes[4]), kStatisticsMessage) << "the new connection carries the request first";
        break;
    case Afterwards::kGivenUp:
        EXPECT_EQ(next, kFailed);
        EXPECT_FALSE(channel.isOpen());
        EXPECT_TRUE(later.empty());
        EXPECT_EQ(connects, 0u);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Exchanges, ChannelStep, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StepCase>& info) { return info.param.name; });

class ChannelReplacement : public ChannelStep {};

// An attach neither probes a connection out of step nor one the service
// closed: it connects anew at once.
TEST_F(ChannelReplacement, AttachConnectsAnewWithoutProbing)
{
    for (const std::int32_t broken : {-2, -1}) {
        SCOPED_TRACE(broken);
        channel.adopt(kOld);
        t.pushRecv(ScriptedTransport::CommandAck());
        t.pushRecvResult(broken);
        ASSERT_NE(channel.sendRequest(kStatusMessage, record.data()), kOk);
        const std::size_t failedAt = t.calls().size();
        {
            const ServiceChannel::Hold hold(channel);
            EXPECT_TRUE(channel.hasConnection(hold));
            EXPECT_FALSE(channel.probe(hold));
            EXPECT_TRUE(channel.reconnect(hold));
        }
        EXPECT_TRUE(Transfers(t.calls(), failedAt).empty()) << "probed";
        EXPECT_EQ(channel.connection(), kNew);
        EXPECT_TRUE(channel.isOpen());
        t.clearCalls();
    }
}

// A replacement that finds no service leaves no connection: every later
// request fails at once, as after a failed attach.
TEST_F(ChannelReplacement, FailedReconnectLeavesNoConnection)
{
    t.pushRecvResult(-2);
    ASSERT_EQ(channel.sendRequest(kStatusMessage, record.data()), kTimedOut);
    t.setConnectResult(0);
    EXPECT_EQ(channel.sendRequest(kStatusMessage, record.data()), kFailed);
    EXPECT_FALSE(channel.isOpen());
    const std::size_t before = t.calls().size();
    EXPECT_EQ(channel.sendRequest(kStatusMessage, record.data()), kFailed);
    EXPECT_EQ(t.calls().size(), before);
    const ServiceChannel::Hold hold(channel);
    EXPECT_FALSE(channel.hasConnection(hold));
}

// A thousand late acknowledgements and replies, each answered by a new
// connection: every replaced one is closed once and never used again, and
// the process holds no more memory or threads at the end than after the
// first hundred.
TEST_F(ChannelReplacement, ThousandLateFramesLeaveNothingBehind)
{
    constexpr int kRounds = 1000;
    constexpr int kWarmUp = 100;
    const std::function<void(ScriptedTransport&)> lateSteps[] = {
        [](ScriptedTransport& s) { s.pushRecvResult(-2); },
        [](ScriptedTransport& s) {
            s.pushRecv(ScriptedTransport::CommandAck());
            s.pushRecvResult(-2);
        },
        [](ScriptedTransport& s) {
            s.pushRecv(ScriptedTransport::CommandAck());
            s.pushRecv(ScriptedTransport::DataAck());
            s.pushRecvResult(-2);
        },
        [](ScriptedTransport& s) {
            s.acceptRequest();
            s.pushRecvResult(-2);
        },
    };
    std::size_t memory = 0;
    int threads = 0;
    std::uint32_t handle = kOld;
    for (int i = 0; i < kRounds; ++i) {
        if (i == kWarmUp) {
            memory = testing::ResidentBytes();
            threads = testing::ThreadCount();
        }
        t.clearCalls();
        const std::size_t kind = static_cast<std::size_t>(i) % std::size(lateSteps);
        lateSteps[kind](t);
        OwnedRecord reply;
        const ExchangeResult late = kind == 3 ? channel.exchange(kAccessRequest, record.data(), reply)
                                              : channel.sendRequest(kStatusMessage, record.data());
        ASSERT_EQ(late, kTimedOut) << "round " << i;
        const std::uint32_t next = 0x1000 + static_cast<std::uint32_t>(i);
        t.setConnectResult(next);
        t.acceptRequest();
        ASSERT_EQ(channel.sendRequest(kStatisticsMessage, record.data()), kOk) << "round " << i;

        std::size_t closes = 0;
        for (const ScriptedCall& call : t.calls()) {
            if (call.function == "close") {
                EXPECT_EQ(call.handle, handle);
                ++closes;
            } else if (call.function == "send" || call.function == "recv") {
                // The old handle until it was closed, the new one after.
                EXPECT_EQ(call.handle, closes == 0 ? handle : next) << "round " << i;
            }
        }
        ASSERT_EQ(closes, 1u) << "round " << i;
        handle = next;
    }
    EXPECT_EQ(testing::ThreadCount(), threads);
    // Sanitizer allocators keep freed memory in quarantine by design.
    if (!testing::kSanitizerBuild) {
        EXPECT_LT(testing::ResidentBytes(), memory + (1u << 20)) << "from " << memory << " bytes";
    }
}

}  // namespace step_test
}  // namespace vemo
